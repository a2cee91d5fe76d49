#pragma once
// The engine's draw model and the small interface a graphics back end implements.
//
// The engine decides what is drawn, in which order and with which texture and material: a frame is
// a DrawList of textured, coloured triangles in screen pixels (origin at the bottom-left, as the
// pointer), cut into commands that each name one texture, one material and one clip rectangle. A
// back end only uploads textures and runs the commands in order; it never sees scene objects. The
// null back end draws nothing (headless runs); the OpenGL one lives in the platform layer.
//
// Texture ids are the back end's; 0 is always a 1x1 white texture (solid colour quads). Render
// targets are textures too: a list drawn into one leaves its pixels there for later commands to
// sample. As a target, 0 means the frame itself.
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/math.h"

namespace engine::render {

using TextureId = std::uint32_t;
constexpr TextureId kWhiteTexture = 0;
constexpr TextureId kFrameTarget = 0;
// Set in a command's material id when its material draws in grey: the luminance of texture x
// vertex colour, the alpha kept (the shader "UI/DefaultGray" of the grey interface material).
constexpr std::uint32_t kGrayscaleMaterialBit = 0x80000000u;
inline constexpr const char* kGrayscaleShader = "UI/DefaultGray";

struct Vertex {
    float x, y;       // screen pixels
    float u, v;       // texture coordinates, v = 0 at the texture's top row
    std::uint8_t r, g, b, a;
};

struct DrawCommand {
    TextureId texture = kWhiteTexture;
    std::uint32_t material = 0;  // 0: the default interface material (texture x vertex colour)
    bool clipped = false;
    Rect clip;                   // screen pixels, when clipped
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

struct DrawList {
    int width = 0, height = 0;
    Color clearColor{0, 0, 0, 1};
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DrawCommand> commands;

    void Clear();
    // Appends a quad (corners counter-clockwise from the bottom-left) to the current command, or
    // starts a new one when the texture, material or clip differ from the last command's.
    void AddQuad(const Vector2 (&pos)[4], const Vector2 (&uv)[4], const Color& color, TextureId texture,
                 std::uint32_t material, bool clipped, const Rect& clip);
    // A triangle fan around pos[0] (filled radial images).
    void AddFan(const std::vector<Vector2>& pos, const std::vector<Vector2>& uv, const Color& color, TextureId texture,
                std::uint32_t material, bool clipped, const Rect& clip);
    // Indexed triangles (indices into `verts`, which are in screen pixels); a mesh whose indices
    // point past its vertices is dropped whole.
    void AddTriangles(const std::vector<Vertex>& verts, const std::vector<std::uint32_t>& idx, TextureId texture,
                      std::uint32_t material, bool clipped, const Rect& clip);

private:
    DrawCommand& CommandFor(TextureId texture, std::uint32_t material, bool clipped, const Rect& clip);
};

struct RendererStats {
    long long frames = 0;
    long long drawCalls = 0;      // in the last frame (every pass since BeginFrameStats)
    long long triangles = 0;      // in the last frame
    long long texturesLive = 0;
};

// A drawn frame's pixels read back for whoever asked (RGBA8, top row first), or why there are none.
struct FrameCapture {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    std::string error;  // empty when the pixels are there
};
using FrameCaptureDone = std::function<void(FrameCapture)>;

class Renderer {
public:
    // Answers the captures still waiting with a failure.
    virtual ~Renderer();
    virtual std::string name() const = 0;
    // RGBA8 pixels, top row first. Returns a new id (never 0).
    virtual TextureId CreateTexture(int width, int height, const std::uint8_t* rgba) = 0;
    virtual void UpdateTexture(TextureId id, int x, int y, int width, int height, const std::uint8_t* rgba) = 0;
    virtual void DestroyTexture(TextureId id) = 0;
    // Draws a frame: clears to the list's colour, runs the commands in order.
    virtual void Render(const DrawList& list) = 0;
    // An off-screen target of the size (format: engine::RenderTextureFormat as a number); its id
    // samples as a texture and is freed with DestroyTexture.
    virtual TextureId CreateRenderTarget(int width, int height, int format) = 0;
    // Draws a list into a target (kFrameTarget: the frame, sized by the list), clearing it to the
    // list's colour first when `clear` is set. The list's coordinates are the target's pixels.
    virtual void RenderToTarget(TextureId target, const DrawList& list, bool clear) = 0;
    // The last frame's pixels, RGBA8 top row first; false when the back end keeps none.
    virtual bool ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) { return false; }
    const RendererStats& stats() const { return stats_; }
    // Starts a frame's counts: the passes that follow add their draw calls and triangles.
    void BeginFrameStats() {
        stats_.drawCalls = 0;
        stats_.triangles = 0;
    }
    // Expires with the back end: objects that keep its ids (render textures) check it before
    // handing them back.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

    // Asks for the pixels of the next frame once it is completely drawn: `done` is called exactly
    // once, by whoever drives this back end when that frame is finished (AnswerCaptures), or at once
    // with the reason when the back end keeps no pixels.
    virtual void CaptureNextFrame(FrameCaptureDone done);
    // The frame is complete: every waiting capture gets its pixels (ReadPixels) or the reason.
    void AnswerCaptures();
    size_t waitingCaptures() const { return captures_.size(); }

protected:
    void FailCaptures(const std::string& why);
    RendererStats stats_;

private:
    std::vector<FrameCaptureDone> captures_;
    std::shared_ptr<void> lifetime_ = std::make_shared<int>(0);
};

// The back end the frames of this process are drawn with: the front end's while one is installed
// (SetFrameRenderer), else a null one (a headless run draws no frames).
Renderer& FrameRenderer();
void SetFrameRenderer(Renderer* renderer);

// Draws nothing; counts what it was given, and keeps a record of the targets it was asked to make
// and the lists drawn into them (tests compare the record as data).
class NullRenderer : public Renderer {
public:
    std::string name() const override { return "null"; }
    TextureId CreateTexture(int, int, const std::uint8_t*) override;
    void UpdateTexture(TextureId, int, int, int, int, const std::uint8_t*) override {}
    void DestroyTexture(TextureId) override;
    void Render(const DrawList& list) override;
    TextureId CreateRenderTarget(int width, int height, int format) override;
    void RenderToTarget(TextureId target, const DrawList& list, bool clear) override;

    struct Pass {
        TextureId target = kFrameTarget;
        bool clear = false;
        int width = 0, height = 0;
        std::vector<TextureId> textures;  // sampled by the commands, in order
        long long triangles = 0;
        Rect bounds;                      // of the vertices the indices use (zero size: none)
    };
    struct Target {
        int width = 0, height = 0, format = 0;
        bool live = true;
    };
    // Passes since the last TakePasses.
    std::vector<Pass> TakePasses() { return std::exchange(passes_, {}); }
    const std::unordered_map<TextureId, Target>& targets() const { return targets_; }
    // Fails at once: there are no pixels to read.
    void CaptureNextFrame(FrameCaptureDone done) override;

private:
    TextureId next_ = 1;
    std::vector<Pass> passes_;
    std::unordered_map<TextureId, Target> targets_;
};

// The reason a capture from the null back end gives.
inline constexpr const char* kNoFramePixels =
    "no frame is drawn in this run (headless: run with --window, --offscreen or --screenshot for frames)";

}  // namespace engine::render
