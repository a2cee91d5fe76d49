#pragma once
// Which camera draws each screen-space canvas, and so the order the frame draws the walked
// interface elements in. The frame composer draws by this rule and the pointer raycaster hits by
// it, so what takes a click is what is drawn on top.
//
// The rule: usable cameras draw by ascending depth (ties: the order they were met in). A canvas in
// ScreenSpaceCamera mode draws with its `worldCamera` when that camera is usable and draws to the
// frame, else with the first camera by depth that draws to the frame and whose culling mask holds
// the canvas's layer; with none it draws as an overlay. Overlay canvases draw after every camera.
// Inside one camera or among the overlays, the walk's order holds (sorting order, then tree).
// World-space canvases are drawn by the cameras like scene renderers and take no place here.
#include <map>
#include <vector>

#include "engine/ui/canvas_walk.h"

namespace engine {

class Camera;
class Canvas;
class Component;
class Engine;

// Enabled, active and not destroyed.
bool ComponentUsable(const Component* c);

class CanvasCameras {
public:
    // `cameras` in any order; the unusable ones are left out.
    explicit CanvasCameras(const std::vector<Camera*>& cameras);
    // Usable cameras in drawing order.
    const std::vector<Camera*>& cameras() const { return cameras_; }
    // The camera a root canvas draws with; nullptr: it draws as an overlay (or, world space, as a
    // scene renderer).
    Camera* CameraFor(const Canvas* root);
    // A screen element's drawing slot: the position of its camera in cameras(), cameras().size()
    // for an overlay, -1 for a world-space element.
    int SlotOf(const UiElement& e);
    // Reorders walked elements (already in walk order) into the frame's drawing order, world-space
    // elements first, and renumbers `order`.
    void SortIntoDrawOrder(std::vector<UiElement>& elements);

private:
    std::vector<Camera*> cameras_;
    std::map<const Canvas*, Camera*> chosen_;
};

// Every camera component of the active objects of the engine's scene, in tree order.
void GatherCameras(Engine& engine, std::vector<Camera*>& out);

}  // namespace engine
