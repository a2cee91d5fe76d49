/*
 * Triangles for one target at a time gather in list_, while current_ names that target and holds
 * its pending clear. Bind switches targets and Flush hands the batch to the back end. RenderFrame
 * collects the scene, RenderFrom orders the cameras and assigns canvases to them, and RunCamera
 * takes each camera through its stages with a CameraRun holding its matrices, viewport and
 * temporaries. DrawRenderer and DrawWorldCanvas project geometry into viewport pixels and append
 * it to list_. Screen-space interface is built in uiList_ and submitted directly, so list_ has to
 * be flushed before it or the layering would break.
 */
#include "engine/render/frame_composer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/render/sorting_layer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"

namespace engine::render {

namespace {

// Clamps before scaling, so a product above 1 saturates instead of wrapping in the 8-bit result.
// 0.25 gives 63.75 and rounds to 64; 1.7 gives 255.
std::uint8_t Channel(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Two fixed decimals keep trace lines stable enough to compare as text.
std::string ColorText(const Color& c) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f,%.2f,%.2f,%.2f", c.r, c.g, c.b, c.a);
    return b;
}

// A property id without a name appears as its number, such as "#12", so the trace or log line
// still tells ids apart.
std::string PropName(int id) {
    std::string n = Material::PropertyName(id);
    return n.empty() ? "#" + std::to_string(id) : n;
}

// The id is looked up on the first call and reused, which spares a lookup by name for every
// renderer drawn.
int MainTexId() {
    static const int id = Material::PropertyToID("_MainTex");
    return id;
}

// Checked again at several points of a frame, because a command list can disable or destroy a
// component after the lists were gathered.
bool Usable(const Component* c) { return c && !c->isDestroyed() && c->isActiveAndEnabled(); }

}  // namespace

// State of one camera's pass, living on the stack of RunCamera. Command lists may change viewport,
// view and projection; the camera-prefixed copies are what RunStage restores from. Temporaries are
// keyed by property id and last across stages, so a texture taken before the opaque pass can still
// be used after the transparent one.
struct FrameComposer::CameraRun {
    Camera& camera;
    TargetState cameraTarget;
    Rect cameraViewport;  // pixels of the camera's target
    Rect viewport;        // pixels of the current target
    bool viewportIsFull = true;
    Matrix4 view, projection;
    Matrix4 cameraView, cameraProjection;
    std::map<int, std::shared_ptr<RenderTexture>> temporaries;
    std::vector<SceneRenderer*> renderers;  // culled and sorted
    const std::vector<UiElement>* interface = nullptr;
    int width = 0, height = 0;              // the frame's
    CommandBuffer* buffer = nullptr;        // the list running now
    size_t command = 0;                     // its command being run
};

// Both services are held by reference and must outlive the composer.
FrameComposer::FrameComposer(Renderer& backend, UiRenderer& ui) : backend_(backend), ui_(ui) {}

// Callers build the text before this test, so a line costs its string work even with tracing off.
void FrameComposer::Trace(std::string line) {
    if (tracing_) trace_.push_back(std::move(line));
}

// Submits the gathered triangles and the pending clear as one pass. A clear with no triangles
// still goes out, so a camera that draws nothing still colors its target. needsClear is dropped
// afterwards so that a second pass into the same target adds to the first instead of wiping it.
void FrameComposer::Flush() {
    if (list_.commands.empty() && !current_.needsClear) return;
    list_.width = current_.width;
    list_.height = current_.height;
    list_.clearColor = current_.clearColor;
    backend_.RenderToTarget(current_.id, list_, current_.needsClear);
    if (current_.id == kFrameTarget) {
        frameTouched_ = true;
        frameNeedsClear_ = false;
    }
    current_.needsClear = false;
    list_.Clear();
}

// Binding a target with the same id and size changes nothing: triangles keep gathering in one
// batch and the pending clear stands. Any other switch submits the batch to the old target first,
// since list_ carries triangles for a single target.
void FrameComposer::Bind(TargetState target) {
    if (target.id == current_.id && target.width == current_.width && target.height == current_.height) return;
    if (current_.id == kFrameTarget && list_.commands.empty() && current_.needsClear) {
        // Nothing drawn into the frame yet: its clear waits for the next pass into it.
        frameNeedsClear_ = true;
        frameClearColor_ = current_.clearColor;
        current_.needsClear = false;
    }
    Flush();
    // The clear that was held back returns with its color. If a camera clears the frame to red and
    // its BeforeOpaque list then switches to a temporary, red waits in frameClearColor_ and is
    // applied when the frame is bound again.
    if (target.id == kFrameTarget && frameNeedsClear_) {
        target.needsClear = true;
        target.clearColor = frameClearColor_;
    }
    current_ = std::move(target);
}

void FrameComposer::RenderFrame(Engine& engine, int width, int height) {
    cameras_.clear();
    renderers_.clear();
    for (auto& root : engine.roots())
        if (root && !root->isDestroyed()) Gather(*root);
    std::vector<Camera*> cameras;
    std::vector<SceneRenderer*> renderers;
    cameras.swap(cameras_);
    renderers.swap(renderers_);
    elements_.clear();
    WalkScene(engine, elements_);
    RenderFrom(cameras, renderers, elements_, width, height);
    cameras.swap(cameras_);  // the vectors keep their room for the next frame
    renderers.swap(renderers_);
}

// One walk over the active objects for both kinds (a frame of interface only pays one walk).
void FrameComposer::Gather(const GameObject& go) {
    // An inactive object cuts off its whole subtree. Parents are recorded before children and
    // siblings by index, and this order later settles ties in the stable sorts. Disabled
    // components are still collected here; Usable filters them when the frame is drawn.
    if (!go.activeInHierarchy()) return;
    for (const auto& c : go.components()) {
        if (!c || c->isDestroyed()) continue;
        if (auto* cam = dynamic_cast<Camera*>(c.get())) cameras_.push_back(cam);
        else if (auto* r = dynamic_cast<SceneRenderer*>(c.get())) renderers_.push_back(r);
    }
    const Transform& t = go.transform();
    for (int i = 0; i < t.childCount(); ++i) Gather(t.GetChild(i)->gameObject());
}

void FrameComposer::RenderFrom(const std::vector<Camera*>& cameras, const std::vector<SceneRenderer*>& renderers,
                               const std::vector<UiElement>& elements, int width, int height) {
    ++frame_;
    trace_.clear();
    backend_.BeginFrameStats();
    RenderTexture::CollectTemporaries(frame_);
    width = std::max(width, 1);
    height = std::max(height, 1);
    Trace("frame " + std::to_string(width) + "x" + std::to_string(height));
    frameTouched_ = false;
    frameNeedsClear_ = true;
    frameClearColor_ = {0, 0, 0, 1};
    list_.Clear();
    // Assigned directly rather than through Bind: the last frame ended on the frame target, so at
    // an unchanged size Bind would return early and this frame would start without its clear.
    current_ = TargetState{kFrameTarget, width, height, "frame", true, {0, 0, 0, 1}};

    std::vector<Camera*> order;
    for (Camera* c : cameras)
        if (Usable(c)) order.push_back(c);
    // Higher depth draws later and so lands on top. Cameras of equal depth keep the order they
    // were passed in.
    std::stable_sort(order.begin(), order.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });

    // Which canvases draw with which camera.
    std::map<Camera*, std::vector<UiElement>> byCamera;
    std::vector<UiElement> overlay;
    std::map<const Canvas*, Camera*> canvasCamera;
    worldCanvases_.clear();
    for (const UiElement& e : elements) {
        Canvas* root = e.canvas ? e.canvas->rootCanvas() : nullptr;
        // World-space elements are grouped under their root canvas and kept out of the screen
        // lists. The groups are built once per frame, and each camera whose mask holds the
        // canvas's layer projects them again.
        if (root && root->renderMode == Canvas::RenderMode::WorldSpace) {
            auto it = std::find_if(worldCanvases_.begin(), worldCanvases_.end(), [&](const WorldCanvas& w) { return w.canvas == root; });
            if (it == worldCanvases_.end()) it = worldCanvases_.insert(worldCanvases_.end(), WorldCanvas{root, {}});
            it->elements.push_back(e);
            continue;
        }
        Camera* cam = nullptr;
        if (root && root->renderMode == Canvas::RenderMode::ScreenSpaceCamera) {
            auto found = canvasCamera.find(root);
            if (found != canvasCamera.end()) {
                cam = found->second;
            } else {
                // The canvas's own camera is taken if it is usable and draws to the frame, without
                // asking its culling mask. Otherwise the first camera in depth order that draws to
                // the frame and whose mask holds the canvas's layer takes over. With none left,
                // the canvas falls through to the overlay.
                auto* chosen = dynamic_cast<Camera*>(root->worldCamera.get());
                if (chosen && (!Usable(chosen) || chosen->targetTexture)) chosen = nullptr;
                if (!chosen)
                    for (Camera* c : order)
                        if (!c->targetTexture && !c->Culls(root->gameObject().layer())) {
                            chosen = c;
                            break;
                        }
                // A null choice is remembered too, so the search runs once per canvas and all its
                // elements end up in the same place.
                canvasCamera[root] = chosen;
                cam = chosen;
            }
        }
        (cam ? byCamera[cam] : overlay).push_back(e);
    }

    // Static because CameraRun keeps a pointer to the element list it is given, and cameras
    // without canvases need an empty one that outlives the call.
    static const std::vector<UiElement> kNone;
    for (Camera* cam : order) {
        auto it = byCamera.find(cam);
        RunCamera(*cam, renderers, it == byCamera.end() ? kNone : it->second, width, height);
    }

    // Overlay canvases and passes, over everything.
    Bind(TargetState{kFrameTarget, width, height, "frame", false, {0, 0, 0, 1}});
    // Triangles and any clear still waiting must reach the frame before the interface, which
    // bypasses list_. With no camera at all, this is what paints the frame opaque black. The
    // overlay pass after it is submitted even when there are no overlay elements.
    Flush();
    ui_.BuildFrom(overlay, width, height, uiList_, true);
    if (!overlay.empty()) Trace("overlay " + std::to_string(overlay.size()) + " elements");
    uiList_.clearColor = current_.needsClear ? current_.clearColor : frameClearColor_;
    backend_.RenderToTarget(kFrameTarget, uiList_, frameNeedsClear_ || current_.needsClear);
    current_.needsClear = false;
    frameNeedsClear_ = false;
    frameTouched_ = true;
}

void FrameComposer::RunCamera(Camera& camera, const std::vector<SceneRenderer*>& renderers,
                              const std::vector<UiElement>& interface, int width, int height) {
    // Filled by position, so the values must follow the field order of CameraRun; a field inserted
    // there shifts everything after it.
    CameraRun run{camera, {}, {}, {}, true, {}, {}, {}, {}, {}, {}, &interface, width, height, nullptr, 0};
    if (camera.targetTexture && !camera.targetTexture->isDestroyed()) {
        auto& rt = *camera.targetTexture;
        run.cameraTarget = TargetState{rt.BackendId(backend_), rt.width(), rt.height(), rt.name(), false, {}};
    } else {
        run.cameraTarget = TargetState{kFrameTarget, width, height, "frame", false, {}};
    }
    const float tw = static_cast<float>(run.cameraTarget.width), th = static_cast<float>(run.cameraTarget.height);
    const Rect& r = camera.rect;
    // The camera's rect is in fractions of its target. On an 800x600 target, a rect of x 0.5, y 0,
    // width 0.5, height 1 gives a viewport at x 400 that is 400 wide and 600 high.
    run.cameraViewport = {std::clamp(r.x, 0.0f, 1.0f) * tw, std::clamp(r.y, 0.0f, 1.0f) * th,
                          std::clamp(r.width, 0.0f, 1.0f) * tw, std::clamp(r.height, 0.0f, 1.0f) * th};
    // A viewport under one pixel would make the aspect ratio below meaningless or divide by zero.
    // The camera is skipped whole, including its command lists and canvases.
    if (run.cameraViewport.width < 1 || run.cameraViewport.height < 1) {
        Trace("camera " + camera.gameObject().name() + ": empty viewport, skipped");
        return;
    }
    run.viewport = run.cameraViewport;
    run.viewportIsFull = run.viewport.x <= 0 && run.viewport.y <= 0 && run.viewport.width >= tw && run.viewport.height >= th;
    run.cameraView = run.view = camera.worldToCameraMatrix();
    run.cameraProjection = run.projection = camera.projectionMatrix(run.viewport.width / run.viewport.height);
    Trace("camera " + camera.gameObject().name() + " depth " + std::to_string(static_cast<int>(camera.depth)) + " -> " +
          run.cameraTarget.label);

    for (SceneRenderer* sr : renderers)
        if (Usable(sr) && !camera.Culls(sr->gameObject().layer())) run.renderers.push_back(sr);
    // Sorting layer decides first, then sorting order, then render queue; full ties keep tree
    // order. A renderer without a material counts as being in the geometry queue. Both the opaque
    // and the transparent pass read this one list.
    std::stable_sort(run.renderers.begin(), run.renderers.end(), [](SceneRenderer* a, SceneRenderer* b) {
        int la = SortingLayer::GetLayerValue(a->sortingLayerID()), lb = SortingLayer::GetLayerValue(b->sortingLayerID());
        if (la != lb) return la < lb;
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        int qa = a->sharedMaterial ? a->sharedMaterial->renderQueue() : Material::kGeometryQueue;
        int qb = b->sharedMaterial ? b->sharedMaterial->renderQueue() : Material::kGeometryQueue;
        return qa < qb;
    });

    Bind(run.cameraTarget);
    if (camera.clearFlags == CameraClearFlags::SolidColor) {
        Trace("clear " + run.cameraTarget.label + " " + ColorText(camera.backgroundColor));
        if (run.viewportIsFull) {
            // The clear covers the whole target, so triangles still waiting for it would be
            // painted over and are dropped. An earlier pending clear is simply replaced by this
            // color.
            list_.Clear();
            current_.needsClear = true;
            current_.clearColor = camera.backgroundColor;
        } else {
            // RenderToTarget clears without taking a rectangle, so a camera that covers part of
            // the target paints its area with a plain quad. What other cameras drew outside it
            // stays, as does a clear still pending for the whole target.
            const Rect& v = run.viewport;
            const Vector2 pos[4] = {{v.x, v.y}, {v.x + v.width, v.y}, {v.x + v.width, v.y + v.height}, {v.x, v.y + v.height}};
            const Vector2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            list_.AddQuad(pos, uv, camera.backgroundColor, kWhiteTexture, 0, false, {});
        }
    }

    RunStage(run, CameraStage::BeforeOpaque);
    DrawRenderers(run, true);
    RunStage(run, CameraStage::AfterOpaque);
    RunStage(run, CameraStage::BeforeTransparent);
    // The transparent pass: renderers and this camera's canvases interleaved by sorting layer and
    // order (a canvas is in "Default" at its sorting order; on a tie the renderer draws first, so
    // the interface stays on top). BeforeInterface runs just before the first canvas, AfterInterface
    // just after the last (both at the end of the pass when the camera draws no canvas).
    struct Group {
        int order;
        size_t begin, end;
    };
    std::vector<Group> groups;
    // Only neighbors are merged: sorting orders 0, 0, 5 give the groups [0, 2) and [2, 3). A
    // camera that draws into a texture gets no screen canvases.
    if (run.cameraTarget.id == kFrameTarget)
        for (size_t i = 0; i < interface.size();) {
            size_t j = i;
            while (j < interface.size() && interface[j].sortingOrder == interface[i].sortingOrder) ++j;
            groups.push_back({interface[i].sortingOrder, i, j});
            i = j;
        }
    // One sequence of renderers, screen canvas groups and world canvases, by layer, order, then
    // renderers before canvases, then the order each was met in.
    struct Item {
        int layer, order, rank;
        size_t seq;
        SceneRenderer* renderer;
        const Group* group;
        const WorldCanvas* world;
    };
    std::vector<Item> items;
    const int canvasLayer = SortingLayer::GetLayerValue(0);
    for (size_t i = 0; i < run.renderers.size(); ++i) {
        SceneRenderer* r = run.renderers[i];
        if (!Usable(r)) continue;
        const int queue = r->sharedMaterial ? r->sharedMaterial->renderQueue() : Material::kGeometryQueue;
        if (queue < Material::kTransparentQueue) continue;
        items.push_back({SortingLayer::GetLayerValue(r->sortingLayerID()), r->sortingOrder, 0, i, r, nullptr, nullptr});
    }
    for (const Group& g : groups) items.push_back({canvasLayer, g.order, 1, items.size(), nullptr, &g, nullptr});
    for (const WorldCanvas& w : worldCanvases_)
        if (!camera.Culls(w.canvas->gameObject().layer()))
            items.push_back({canvasLayer, w.canvas->sortingOrder, 1, items.size(), nullptr, nullptr, &w});
    // On equal layer and order, rank 0 (renderers) precedes rank 1 (canvases). In the default
    // layer, a transparent renderer at order 2 draws under a canvas at order 2, while one at order
    // 3 draws over it.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.order != b.order) return a.order < b.order;
        return a.rank < b.rank;
    });
    bool interfaceBegun = false;
    // AfterInterface runs when this group is drawn, which makes it the final one as long as the
    // elements arrive in ascending sorting order. The items hold pointers into groups, so that
    // vector must not grow from here on.
    const Group* lastGroup = groups.empty() ? nullptr : &groups.back();
    auto drawGroup = [&](const Group& g) {
        if (!interfaceBegun) {
            RunStage(run, CameraStage::BeforeInterface);
            interfaceBegun = true;
        }
        // The target is bound again because BeforeInterface may have run lists, then flushed so
        // that everything sorted below this group is already in the frame. The elements are laid
        // out against the full frame size, not the camera's viewport.
        Bind(run.cameraTarget);
        Flush();
        groupElements_.assign(interface.begin() + static_cast<std::ptrdiff_t>(g.begin), interface.begin() + static_cast<std::ptrdiff_t>(g.end));
        ui_.BuildFrom(groupElements_, width, height, uiList_, false);
        Trace("interface " + std::to_string(g.end - g.begin) + " elements");
        uiList_.clearColor = current_.clearColor;
        backend_.RenderToTarget(kFrameTarget, uiList_, current_.needsClear);
        current_.needsClear = false;
        frameNeedsClear_ = false;
        frameTouched_ = true;
        if (&g == lastGroup) RunStage(run, CameraStage::AfterInterface);
    };
    for (const Item& item : items) {
        if (item.renderer) {
            // Lists run at the interface stages can disable a renderer after the items were
            // collected.
            if (Usable(item.renderer)) DrawRenderer(run, *item.renderer, item.renderer->sharedMaterial);
        } else if (item.group) {
            drawGroup(*item.group);
        } else if (item.world) {
            DrawWorldCanvas(run, *item.world);
        }
    }
    // Lists attached to the interface stages still run for a camera without screen canvases, for
    // example one that draws into a texture.
    if (!interfaceBegun) {
        RunStage(run, CameraStage::BeforeInterface);
        RunStage(run, CameraStage::AfterInterface);
    }
    RunStage(run, CameraStage::AfterTransparent);
    RunStage(run, CameraStage::AfterEverything);
    // The last triangles may sample the temporaries or be meant for them, so they are submitted
    // before those textures are given back.
    Flush();
    // Temporaries a list took and did not release go back at the end of the camera.
    for (auto& [id, rt] : run.temporaries) RenderTexture::ReleaseTemporary(rt);
}

void FrameComposer::RunStage(CameraRun& run, CameraStage stage) {
    // A copy: a list may be removed while the stage runs (a script reacting to a log line).
    const auto buffers = run.camera.GetCommandBuffers(stage);
    for (const auto& b : buffers) {
        if (!b) continue;
        Trace(std::string("stage ") + CameraStageName(stage) + ": " + b->name());
        RunBuffer(run, *b);
        // Back to the camera's own target and matrices after each list.
        Bind(run.cameraTarget);
        // The next list and the scene passes start from the camera's own state. Temporaries and
        // global textures are not reset here, which lets a later list use what an earlier one
        // prepared.
        run.viewport = run.cameraViewport;
        run.view = run.cameraView;
        run.projection = run.cameraProjection;
    }
}

// The name serves the trace alone; an unset texture reads "(none)" instead of being dereferenced.
std::string FrameComposer::TargetLabel(const RenderTargetIdentifier& id, const CameraRun& run) const {
    switch (id.kind) {
    case RenderTargetIdentifier::Kind::CameraTarget: return run.cameraTarget.label;
    case RenderTargetIdentifier::Kind::Temporary: return "temp " + PropName(id.nameId);
    case RenderTargetIdentifier::Kind::Texture: return id.texture ? id.texture->name() : "(none)";
    }
    return "?";
}

void FrameComposer::RunBuffer(CameraRun& run, CommandBuffer& buffer) {
    auto& logged = buffer.logged();
    // One flag per command, kept in the buffer between frames: a command that fails every frame
    // reaches the log once, while the trace shows it each time. Resizing keeps the flags already
    // set and starts added commands unlogged.
    logged.resize(buffer.commands().size(), false);
    auto fault = [&](size_t i, const std::string& what) {
        Trace("skip: " + what);
        if (logged[i]) return;
        logged[i] = true;
        Debug::LogError("CommandBuffer \"" + buffer.name() + "\": " + what);
    };
    // Resolves a target or texture the list names; none (logged) when it cannot.
    auto resolve = [&](size_t i, const RenderTargetIdentifier& id) -> std::shared_ptr<RenderTexture> {
        if (id.kind == RenderTargetIdentifier::Kind::Texture) {
            if (!id.texture || id.texture->isDestroyed()) fault(i, "a render texture it names is gone; skipped");
            return id.texture && !id.texture->isDestroyed() ? id.texture : nullptr;
        }
        auto it = run.temporaries.find(id.nameId);
        if (it == run.temporaries.end()) {
            fault(i, "temporary \"" + PropName(id.nameId) + "\" is used before GetTemporaryRT or after its release; skipped");
            return nullptr;
        }
        return it->second;
    };

    const auto& commands = buffer.commands();
    for (size_t i = 0; i < commands.size(); ++i) {
        const auto& command = commands[i];
        if (auto* c = std::get_if<CommandBuffer::GetTemporaryCmd>(&command)) {
            if (run.temporaries.count(c->nameId)) {
                fault(i, "temporary \"" + PropName(c->nameId) + "\" is taken twice; the first is kept");
                continue;
            }
            auto rt = RenderTexture::GetTemporary(c->width, c->height, c->depth, c->format);
            // A temporary that could not be created is not recorded, so later commands naming it
            // are reported and skipped by resolve.
            if (!rt) continue;
            run.temporaries[c->nameId] = rt;
            Trace("temp " + PropName(c->nameId) + " " + std::to_string(c->width) + "x" + std::to_string(c->height));
        } else if (auto* c = std::get_if<CommandBuffer::ReleaseTemporaryCmd>(&command)) {
            auto it = run.temporaries.find(c->nameId);
            if (it == run.temporaries.end()) {
                fault(i, "temporary \"" + PropName(c->nameId) + "\" is released without being taken (or twice)");
                continue;
            }
            // Triangles already gathered may draw into this texture or sample it. They are
            // submitted before it goes back and can be handed to someone else.
            Flush();
            RenderTexture::ReleaseTemporary(it->second);
            run.temporaries.erase(it);
            Trace("release " + PropName(c->nameId));
        } else if (auto* c = std::get_if<CommandBuffer::SetTargetCmd>(&command)) {
            if (c->target.kind == RenderTargetIdentifier::Kind::CameraTarget) {
                Bind(run.cameraTarget);
                run.viewport = run.cameraViewport;
            } else {
                auto rt = resolve(i, c->target);
                if (!rt) continue;
                Bind(TargetState{rt->BackendId(backend_), rt->width(), rt->height(), TargetLabel(c->target, run), false, {}});
                // The viewport becomes the whole texture but the matrices stay. An 800x600 camera
                // drawing into a 256x256 texture therefore squeezes its 4:3 view into a square
                // unless the list sets its own projection.
                run.viewport = {0, 0, static_cast<float>(rt->width()), static_cast<float>(rt->height())};
            }
            Trace("target " + current_.label);
        } else if (auto* c = std::get_if<CommandBuffer::ClearTargetCmd>(&command)) {
            // There is no depth buffer, so a clear that leaves out color has nothing to do.
            if (!c->color) continue;
            // The clear takes the whole target whatever the viewport, so triangles waiting for it
            // are dropped instead of being drawn and wiped.
            list_.Clear();
            current_.needsClear = true;
            current_.clearColor = c->background;
            Trace("clear " + current_.label + " " + ColorText(c->background));
        } else if (auto* c = std::get_if<CommandBuffer::DrawRendererCmd>(&command)) {
            // An explicit draw checks only that the renderer still exists. Its enabled state, the
            // camera's culling mask and the render queue are not consulted, so a list can draw a
            // renderer the scene passes leave out.
            SceneRenderer* r = c->renderer.get();
            if (!r) {
                fault(i, "DrawRenderer names renderer \"" + c->rendererName + "\", which was destroyed; skipped");
                continue;
            }
            DrawRenderer(run, *r, c->material ? c->material : r->sharedMaterial);
        } else if (auto* c = std::get_if<CommandBuffer::SetGlobalCmd>(&command)) {
            auto rt = resolve(i, c->texture);
            if (!rt) continue;
            Flush();  // what was drawn into it is there before anything samples it
            Shader::SetGlobalTexture(c->nameId, rt);
            Trace("global " + PropName(c->nameId) + " = " + TargetLabel(c->texture, run));
        } else if (auto* c = std::get_if<CommandBuffer::SetMatricesCmd>(&command)) {
            // Either matrix can be set alone. No flush is needed, because triangles already in
            // list_ are in target pixels; only later draws use the new values, until RunStage
            // restores the camera's.
            if (c->view) run.view = *c->view;
            if (c->projection) run.projection = *c->projection;
            Trace(std::string("matrices") + (c->view ? " view" : "") + (c->projection ? " projection" : ""));
        }
    }
}

void FrameComposer::DrawWorldCanvas(CameraRun& run, const WorldCanvas& world) {
    Canvas& canvas = *world.canvas;
    Trace("world canvas " + canvas.gameObject().name() + " " + std::to_string(world.elements.size()) + " elements");
    // Built in the canvas's own units (no culling against a screen), then placed by its transform.
    ui_.BuildFrom(world.elements, 0, 0, uiList_, false, /*cullOffscreen=*/false);
    // Applied right to left: canvas units to world, world to view, view to clip space. run.view
    // and run.projection are used, so matrices set by a list take effect.
    const Matrix4 mvp = run.projection * run.view * LocalToWorld(canvas.transform());
    const Rect& vp = run.viewport;
    // Clipping is requested only when the viewport leaves part of the current target uncovered.
    const bool clipped = !(vp.x <= 0 && vp.y <= 0 && vp.width >= current_.width && vp.height >= current_.height);
    for (const DrawCommand& c : uiList_.commands) {
        if (c.indexCount == 0) continue;
        // Each command is expanded to one vertex per index with no sharing, so a triangle can be
        // taken back by trimming the ends of both vectors.
        verts_.clear();
        indices_.clear();
        // Masks clip in screen space only: inside a world canvas they do not cut.
        for (std::uint32_t k = 0; k < c.indexCount; ++k) {
            const std::uint32_t src = uiList_.indices[c.firstIndex + k];
            if (src >= uiList_.vertices.size()) continue;
            Vertex v = uiList_.vertices[src];
            const Vector4 clip = mvp * Vector4{v.x, v.y, 0, 1};
            if (!(clip.w > 1e-6f)) {
                // A vertex behind the camera drops its triangle.
                const std::uint32_t start = k - k % 3;
                verts_.resize(verts_.size() - (k - start));
                indices_.resize(indices_.size() - (k - start));
                k = start + 2;
                continue;
            }
            // The divide by w gives -1 to 1, which is stretched over the viewport: with x 400 and
            // width 400, a value of 0 lands on pixel 600. Texture coordinates and color stay as
            // the interface built them.
            v.x = vp.x + (clip.x / clip.w * 0.5f + 0.5f) * vp.width;
            v.y = vp.y + (clip.y / clip.w * 0.5f + 0.5f) * vp.height;
            indices_.push_back(static_cast<std::uint32_t>(verts_.size()));
            verts_.push_back(v);
        }
        indices_.resize(indices_.size() - indices_.size() % 3);
        if (!indices_.empty()) list_.AddTriangles(verts_, indices_, c.texture, c.material, clipped, vp);
    }
}

void FrameComposer::DrawRenderers(CameraRun& run, bool opaque) {
    for (SceneRenderer* r : run.renderers) {
        if (!Usable(r)) continue;  // gone during a list earlier in the frame
        // The queue alone splits the passes: below kTransparentQueue is opaque. A renderer without
        // a material counts as geometry and so draws in the opaque pass.
        const int queue = r->sharedMaterial ? r->sharedMaterial->renderQueue() : Material::kGeometryQueue;
        if ((queue < Material::kTransparentQueue) != opaque) continue;
        DrawRenderer(run, *r, r->sharedMaterial);
    }
}

// The material is a parameter because a command list may replace the renderer's own. Triangles go
// to whatever target is bound, using the run's current viewport and matrices, so both must be set
// before the call.
void FrameComposer::DrawRenderer(CameraRun& run, SceneRenderer& renderer, const std::shared_ptr<Material>& material) {
    const std::string matName = material ? material->name() : std::string("(default)");
    auto* mr = dynamic_cast<MeshRenderer*>(&renderer);
    Mesh* mesh = mr ? mr->mesh() : nullptr;
    if (!mesh) {
        Trace("draw " + renderer.gameObject().name() + " (no mesh)");
        return;
    }
    Trace("draw " + renderer.gameObject().name() + " material " + matName);
    const size_t n = mesh->vertices.size();
    // Optional streams count only if they match the vertex count. Otherwise texture coordinates
    // are taken as zero and colors as white, which avoids reading past a shorter array.
    const bool hasUv = mesh->uv.size() == n, hasColors = mesh->colors.size() == n;
    const Matrix4 mvp = run.projection * run.view * LocalToWorld(renderer.transform());

    Vector2 scale{1, 1}, offset{0, 0};
    Color tint{1, 1, 1, 1};
    if (material) {
        scale = material->GetTextureScale(MainTexId());
        offset = material->GetTextureOffset(MainTexId());
        tint = material->color();
    }
    const TextureId tex = ui_.TextureIdFor(Shader::Resolve(material.get(), MainTexId()));
    const std::uint32_t matId = ui_.MaterialIdFor(material);

    // The buffer is reused between draws, so a vertex rejected below keeps old contents. That does
    // no harm because triangles touching an invalid vertex are left out of the index list.
    verts_.resize(n);
    std::vector<float> depth(n, 0);
    std::vector<bool> valid(n, true);
    const Rect& vp = run.viewport;
    for (size_t i = 0; i < n; ++i) {
        const Vector3& p = mesh->vertices[i];
        Vector4 clip = mvp * Vector4{p.x, p.y, p.z, 1};
        // Written as a negated comparison so that a NaN w is rejected along with points at or
        // behind the camera, before the divide.
        if (!(clip.w > 1e-6f) || !std::isfinite(clip.x) || !std::isfinite(clip.y)) {
            valid[i] = false;
            continue;
        }
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        depth[i] = clip.z / clip.w;
        Vertex& v = verts_[i];
        v.x = vp.x + (x * 0.5f + 0.5f) * vp.width;
        v.y = vp.y + (y * 0.5f + 0.5f) * vp.height;
        Vector2 uv = hasUv ? mesh->uv[i] : Vector2{0, 0};
        // Scale applies before offset: a coordinate of 0.5 with scale 2 and offset 0.25 becomes
        // 1.25.
        v.u = uv.x * scale.x + offset.x;
        v.v = uv.y * scale.y + offset.y;
        Color c = hasColors ? mesh->colors[i] : Color{1, 1, 1, 1};
        v.r = Channel(c.r * tint.r);
        v.g = Channel(c.g * tint.g);
        v.b = Channel(c.b * tint.b);
        v.a = Channel(c.a * tint.a);
    }
    tris_.clear();
    const auto& t = mesh->triangles;
    // One or two indices left over at the end do not form a triangle and are ignored.
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const int a = t[i], b = t[i + 1], c = t[i + 2];
        if (a < 0 || b < 0 || c < 0 || static_cast<size_t>(a) >= n || static_cast<size_t>(b) >= n || static_cast<size_t>(c) >= n)
            continue;  // a mesh edited into a bad state draws what is sound
        if (!valid[static_cast<size_t>(a)] || !valid[static_cast<size_t>(b)] || !valid[static_cast<size_t>(c)]) continue;
        // The sum stands for the average, so the limits are three times the -1 to 1 range. Depths
        // 0.9, 1.0 and 1.4 add up to 3.3 and the triangle is dropped; 0.5, 1.0 and 1.4 make 2.9
        // and it is kept whole, since triangles are not cut at the planes.
        const float d = depth[static_cast<size_t>(a)] + depth[static_cast<size_t>(b)] + depth[static_cast<size_t>(c)];
        // Outside the depth range: behind the far plane or in front of the near one.
        if (d > 3 || d < -3) continue;
        tris_.push_back({d, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(c)});
    }
    // Larger depth is farther, so nearer triangles are painted over farther ones. Equal depths
    // keep mesh order, which prevents flicker between frames. This orders triangles within one
    // renderer; between renderers the order of the draw calls decides.
    std::stable_sort(tris_.begin(), tris_.end(), [](const Tri& x, const Tri& y) { return x.depth > y.depth; });
    indices_.clear();
    for (const Tri& tri : tris_) {
        indices_.push_back(tri.a);
        indices_.push_back(tri.b);
        indices_.push_back(tri.c);
    }
    if (indices_.empty()) return;
    // A viewport smaller than the target needs a clip rectangle, since triangles reaching past its
    // edge are projected in full.
    const bool clipped = !(vp.x <= 0 && vp.y <= 0 && vp.width >= current_.width && vp.height >= current_.height);
    list_.AddTriangles(verts_, indices_, tex, matId, clipped, vp);
}

}  // namespace engine::render
