#pragma once
// The OpenGL 3.3 core back end of the engine's renderer. It needs a current context (a window's, or
// the off-screen one of egl_context.h) and draws each DrawList into an off-screen framebuffer of the
// list's size; Present() copies that to the window's framebuffer. Keeping the frame in our own
// framebuffer makes screenshots read the same pixels whether a window shows them or not.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/renderer.h"

namespace platform::gl {

class GlRenderer : public engine::render::Renderer {
public:
    GlRenderer();
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compiles the shaders and makes the buffers; false (with `error`) when the context cannot.
    bool Init(std::string& error);

    std::string name() const override { return "opengl"; }
    engine::render::TextureId CreateTexture(int width, int height, const std::uint8_t* rgba) override;
    void UpdateTexture(engine::render::TextureId id, int x, int y, int width, int height, const std::uint8_t* rgba) override;
    void DestroyTexture(engine::render::TextureId id) override;
    void Render(const engine::render::DrawList& list) override;
    engine::render::TextureId CreateRenderTarget(int width, int height, int format) override;
    void RenderToTarget(engine::render::TextureId target, const engine::render::DrawList& list, bool clear) override;
    bool ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    // Copies the last frame to the bound default framebuffer of the given size.
    void Present(int windowWidth, int windowHeight);
    const std::string& glVersion() const { return version_; }

private:
    void EnsureTarget(int width, int height);
    unsigned program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
    unsigned fbo_ = 0, colour_ = 0;
    int targetW_ = 0, targetH_ = 0;
    int locScreen_ = -1, locTexture_ = -1, locFlip_ = -1, locGray_ = -1;
    struct Target {
        unsigned fbo = 0;
        int width = 0, height = 0;
    };
    std::unordered_map<engine::render::TextureId, Target> targets_;
    unsigned white_ = 0;
    std::unordered_map<engine::render::TextureId, unsigned> textures_;
    engine::render::TextureId next_ = 1;
    std::string version_;
};

}  // namespace platform::gl
