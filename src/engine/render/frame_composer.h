#pragma once
// Draws a whole frame: every enabled camera by ascending depth (into its target texture or the
// frame, inside its viewport), with the command lists attached at its stages, the scene renderers
// its culling mask holds in sorting order, and at its interface stage the screen-space canvases
// that draw with it; then the overlay canvases and the overlay passes over everything. With no
// camera at all the frame is the canvases alone, as before cameras existed. World-space canvases
// draw like scene renderers (by every camera whose mask holds their layer, in the transparent pass).
//
// Scene renderers are projected on the CPU into the target's pixels and handed to the back end as
// triangles, far to near (there is no depth buffer): the back end stays the small textured-
// triangle interface of renderer.h plus render targets.
//
// Each frame can be recorded as a trace (one line per step: which camera, which target, which
// renderer, which global), which tests compare as data. Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/matrix.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_renderer.h"

namespace engine {
class Engine;
class GameObject;
class SceneRenderer;
class MeshRenderer;
}  // namespace engine

namespace engine::render {

class FrameComposer {
public:
    FrameComposer(Renderer& backend, UiRenderer& ui);

    // Walks the engine's scene and draws the frame at a screen size.
    void RenderFrame(Engine& engine, int width, int height);
    // Draws from what was gathered already (tests, benchmarks): cameras, renderers in tree order
    // and the walked interface elements.
    void RenderFrom(const std::vector<Camera*>& cameras, const std::vector<SceneRenderer*>& renderers,
                    const std::vector<UiElement>& elements, int width, int height);

    // Records the steps of each frame into trace() (cleared at the start of every frame).
    void setTracing(bool on) { tracing_ = on; }
    const std::vector<std::string>& trace() const { return trace_; }
    long long frame() const { return frame_; }

private:
    struct TargetState {
        TextureId id = kFrameTarget;
        int width = 0, height = 0;
        std::string label;
        bool needsClear = false;
        Color clearColor{0, 0, 0, 1};
    };
    struct CameraRun;

    void RunCamera(Camera& camera, const std::vector<SceneRenderer*>& renderers, const std::vector<UiElement>& interface,
                   int width, int height);
    void RunStage(CameraRun& run, CameraStage stage);
    void RunBuffer(CameraRun& run, CommandBuffer& buffer);
    void DrawRenderers(CameraRun& run, bool opaque);
    void DrawRenderer(CameraRun& run, SceneRenderer& renderer, const std::shared_ptr<Material>& material);
    void Bind(TargetState target);
    void Flush();
    struct WorldCanvas {
        Canvas* canvas;
        std::vector<UiElement> elements;
    };
    void DrawWorldCanvas(CameraRun& run, const WorldCanvas& world);
    void Trace(std::string line);
    void Gather(const GameObject& go);
    std::string TargetLabel(const RenderTargetIdentifier& id, const CameraRun& run) const;

    Renderer& backend_;
    UiRenderer& ui_;
    long long frame_ = 0;
    bool tracing_ = false;
    std::vector<std::string> trace_;
    TargetState current_;
    bool frameTouched_ = false;
    bool frameNeedsClear_ = true;
    Color frameClearColor_{0, 0, 0, 1};
    DrawList list_;
    DrawList uiList_;
    std::vector<Vertex> verts_;
    std::vector<std::uint32_t> indices_;
    struct Tri {
        float depth;
        std::uint32_t a, b, c;
    };
    std::vector<Tri> tris_;
    std::vector<UiElement> elements_;
    std::vector<UiElement> groupElements_;
    std::vector<WorldCanvas> worldCanvases_;
    std::vector<Camera*> cameras_;
    std::vector<SceneRenderer*> renderers_;
};

}  // namespace engine::render
