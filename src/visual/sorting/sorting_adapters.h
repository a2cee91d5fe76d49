#pragma once
// Components that keep effects, 3-D renderers and nested canvases drawn in the right order against
// the interface, and that size full-screen backgrounds for the screen's aspect ratio.
//
// SortLayer: puts its object at `LayerOrder`, through a canvas (interface mode, IsUI) or through
//   its renderers (renderer mode); applied on start and again in the first Update after LayerOrder
//   changes.
// UIEffect: keeps the renderers below it just above the nearest canvas, each frame (LateUpdate, so
//   a canvas order changed in this frame's Update counts): renderers keep their relative ranks,
//   equal orders share one.
// UIDepthAdapter: keeps its own canvas at a target canvas's order + offset (Update).
// UIBgAdaptive: on start, centres and sizes its backgrounds for the screen.
// Orders computed from a base and an offset are clamped to the int range.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

namespace GameLogic {

class SortLayer : public engine::Component {
public:
    std::string TypeName() const override { return "SortLayer"; }
    int LayerOrder = 0;
    int _lastOrder = 0;
    bool IsUI = true;
    bool IsSetAllChild = false;
    bool isAddCanvas = false;

    void ResetSortLayer(int order);

    void Start() override;
    void Update() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    bool addedRaycaster_ = false;
};

class UIEffect : public engine::Component {
public:
    std::string TypeName() const override { return "UIEffect"; }
    int offset = 0;

    void SetOffset(int value) { offset = value; }
    // The nearest canvas at or above the object (found on first use; none before).
    engine::Canvas* canvas() const { return canvas_.get(); }
    // The renderers below, sorted by sorting order when the component woke (destroyed ones skipped).
    std::vector<engine::Component*> list() const;
    // One pass over the list (LateUpdate runs it); false when no canvas is found.
    bool Apply();

    void Awake() override;
    void LateUpdate() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    engine::Ref<engine::Canvas> canvas_;
    std::vector<engine::Ref<engine::Component>> list_;
};

class UIDepthAdapter : public engine::Component {
public:
    std::string TypeName() const override { return "UIDepthAdapter"; }
    engine::Ref<engine::Canvas> targetCanvas;
    int offset = 0;
    engine::Canvas* canvas() const { return canvas_.get(); }
    engine::GraphicRaycaster* graphicRaycaster() const { return raycaster_.get(); }

    void Awake() override;
    void Start() override;
    void Update() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    engine::Ref<engine::Canvas> canvas_;
    engine::Ref<engine::GraphicRaycaster> raycaster_;
};

class UIBgAdaptive : public engine::Component {
public:
    std::string TypeName() const override { return "UIBgAdaptive"; }
    std::vector<engine::Ref<engine::GameObject>> bgList;

    // The background size for a screen; false (nothing to do) for a screen of no width.
    static bool BackgroundSize(int width, int height, engine::Vector2& size);
    // Fits every background for the current screen (Start runs it); false when skipped.
    bool Fit();

    void Start() override;
    void Serialize(nlohmann::json& out) const override;
    // "bgList": child paths from this object.
    void ResolveReferences(const nlohmann::json& in) override;
};

void RegisterSortingComponents();

}  // namespace GameLogic
