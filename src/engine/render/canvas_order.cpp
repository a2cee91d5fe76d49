/*
 * Collects the scene's cameras, matches screen-space canvases to them and sorts interface elements
 * by the resulting slot. GatherCameras supplies the candidates, the CanvasCameras constructor
 * filters and sorts them, and SortIntoDrawOrder asks SlotOf, which asks CameraFor. Choices are
 * remembered per root canvas, so build a new CanvasCameras once cameras or canvases change.
 */
#include "engine/render/canvas_order.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"

namespace engine {

bool ComponentUsable(const Component* c) { return c && !c->isDestroyed() && c->isActiveAndEnabled(); }

CanvasCameras::CanvasCameras(const std::vector<Camera*>& cameras) {
    for (Camera* c : cameras)
        if (ComponentUsable(c)) cameras_.push_back(c);
    std::stable_sort(cameras_.begin(), cameras_.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
}

Camera* CanvasCameras::CameraFor(const Canvas* root) {
    if (!root || root->renderMode != Canvas::RenderMode::ScreenSpaceCamera) return nullptr;
    if (auto found = chosen_.find(root); found != chosen_.end()) return found->second;
    auto* chosen = dynamic_cast<Camera*>(root->worldCamera.get());
    // A canvas's own camera is not tested against the culling mask; only the fallback search below
    // is.
    if (chosen && (!ComponentUsable(chosen) || chosen->targetTexture)) chosen = nullptr;
    if (!chosen)
        for (Camera* c : cameras_)
            if (!c->targetTexture && !c->Culls(root->gameObject().layer())) {
                chosen = c;
                break;
            }
    // A null result is stored too, so a canvas without a camera is not searched for again.
    chosen_[root] = chosen;
    return chosen;
}

int CanvasCameras::SlotOf(const UiElement& e) {
    const Canvas* root = e.canvas ? e.canvas->rootCanvas() : nullptr;
    if (root && root->renderMode == Canvas::RenderMode::WorldSpace) return -1;
    Camera* cam = CameraFor(root);
    if (!cam) return static_cast<int>(cameras_.size());
    // A chosen camera absent from the list gives the list's size, the same slot as an overlay.
    return static_cast<int>(std::find(cameras_.begin(), cameras_.end(), cam) - cameras_.begin());
}

void CanvasCameras::SortIntoDrawOrder(std::vector<UiElement>& elements) {
    std::vector<std::pair<int, UiElement>> slotted;
    slotted.reserve(elements.size());
    for (UiElement& e : elements) slotted.emplace_back(SlotOf(e), e);
    // Stability keeps walk order within a slot: slots 1, 0, -1, 0 become -1, 0, 0, 1, then order
    // is renumbered 0 to 3.
    std::stable_sort(slotted.begin(), slotted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < slotted.size(); ++i) {
        elements[i] = slotted[i].second;
        elements[i].order = static_cast<int>(i);
    }
}

namespace {
// An inactive object ends the descent for its whole subtree. Disabled cameras are still collected
// here.
void Gather(const GameObject& go, std::vector<Camera*>& out) {
    if (!go.activeInHierarchy() || go.isDestroyed()) return;
    for (const auto& c : go.components())
        if (auto* cam = dynamic_cast<Camera*>(c.get()); cam && !cam->isDestroyed()) out.push_back(cam);
    const Transform& t = go.transform();
    for (int i = 0; i < t.childCount(); ++i)
        if (Transform* child = t.GetChild(i)) Gather(child->gameObject(), out);
}
}  // namespace

void GatherCameras(Engine& engine, std::vector<Camera*>& out) {
    for (auto& r : engine.roots())
        if (r && !r->isDestroyed()) Gather(*r, out);
}

}  // namespace engine
