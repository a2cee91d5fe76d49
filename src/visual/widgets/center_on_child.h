#pragma once
// A paged carousel on a horizontal scroll view: the active children of `uUIGrid` are the pages, at
// normalised positions i / (pageCount - 1). When not dragged the view eases to the target page
// (lerp by scrollSpeed x frame time) and every `Timer` seconds moves one page on its own, right
// until the last page, then left back to the first (where it stays one step), then right again.
// A drag's release snaps to the nearest page. An indicator row shows "Dian_02" on child k + 1 for
// page k and "Dian_01" on every other child.
//
// Pages are rebuilt each time the component is enabled; page indexes are clamped to the pages
// there are; the grid, the scroll view, the indicator row and the pages are weak handles. A single
// page sits at position 0; no page leaves the view where it is.
//
// Thread rule: main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "engine/scene/transform.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

namespace engine {
class Sprite;
}

namespace GameLogic {

class UUICenterOnChild : public engine::Component, public engine::IBeginDragHandler, public engine::IEndDragHandler {
public:
    std::string TypeName() const override { return "UUICenterOnChild"; }
    static constexpr float kAutoMoveSeconds = 5;

    float scrollSpeed = 8;
    engine::Ref<engine::RectTransform> uUIGrid;
    engine::Ref<engine::ScrollRect> scrollRect;
    std::vector<float> pageArray;
    float targetPagePosition = 0;
    bool isDrag = false;
    int pageCount = 0;
    int currentPage = 0;
    std::vector<engine::Ref<engine::Transform>> items;
    std::shared_ptr<engine::Sprite> dian_01, dian_02;
    engine::Ref<engine::Transform> ScrollView_Tip_Grid;
    float Timer = kAutoMoveSeconds;
    bool AbleToRight = true;
    std::string gridPath;  // prefab path of uUIGrid below the object

    void ToLeft();
    void ToRight();
    int GetCurrentPageIndex() const { return currentPage; }
    void SetCurrentPageIndex(int index);
    int GetTotalPages() const { return pageCount; }

    // Rebuilds the pages from the grid's active children (what enabling does).
    void RebuildPages();
    // The indicator row's pictures for the current page.
    void UpdateIndicator();
    // One frame of easing and of the automatic timer.
    void Step(float dt);

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;
    void Update() override;
    void OnBeginDrag(engine::PointerEventData& e) override;
    void OnEndDrag(engine::PointerEventData& e) override;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    void GoTo(int page);
    bool spritesLoaded_ = false;
};

}  // namespace GameLogic
