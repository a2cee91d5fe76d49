/*
 * Turns a scroll view into pages and moves it between them by timer, by call or by drag.
 * RebuildPages fills items, pageArray and pageCount, on which the paging methods rely. GoTo and
 * the timer only choose currentPage and targetPagePosition; Step then moves the scroll position
 * towards that target frame by frame. The indicator is redrawn whenever the page is chosen anew.
 */
#include "visual/widgets/center_on_child.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/assets/sprite.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "engine/time/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"
#include "res/resources_manager.h"

namespace GameLogic {

namespace {
constexpr const char* kDot = "Dian_01";
constexpr const char* kCurrentDot = "Dian_02";
}  // namespace

void UUICenterOnChild::Awake() {
    // A scroll view assigned beforehand is kept; otherwise the one on the same object is used.
    if (!scrollRect) scrollRect = engine::Ref<engine::ScrollRect>::FromRaw(gameObject().GetComponent<engine::ScrollRect>());
    auto& res = ResourcesManager::Instance();
    dian_01 = res.LoadSpriteAsset(kDot);
    dian_02 = res.LoadSpriteAsset(kCurrentDot);
    // Lets OnDestroy skip the unloads when Awake never ran.
    spritesLoaded_ = true;
    if (engine::Transform* parent = transform().parent())
        ScrollView_Tip_Grid = engine::Ref<engine::Transform>::FromRaw(parent->Find("ScrollView_Tip/Grid"));
}

void UUICenterOnChild::OnDestroy() {
    if (!spritesLoaded_) return;
    // Each load above is paired with one unload.
    auto& res = ResourcesManager::Instance();
    res.UnLoadAsset(kDot);
    res.UnLoadAsset(kCurrentDot);
    spritesLoaded_ = false;
}

void UUICenterOnChild::OnEnable() { RebuildPages(); }

void UUICenterOnChild::RebuildPages() {
    items.clear();
    if (auto* grid = uUIGrid.get()) {
        engine::Transform& t = grid->transform();
        for (int i = 0; i < t.childCount(); ++i) {
            engine::Transform* c = t.GetChild(i);
            // Inactive children are left out, so a page index can differ from the child index.
            if (c && c->gameObject().activeSelf()) items.push_back(engine::Ref<engine::Transform>::FromRaw(c));
        }
    }
    pageCount = static_cast<int>(items.size());
    pageArray.assign(static_cast<size_t>(pageCount), 0.0f);
    // Three pages get 0, 0.5 and 1. The test for more than one page avoids a division by zero and
    // leaves a single page at 0.
    for (int i = 0; i < pageCount && pageCount > 1; ++i)
        pageArray[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(pageCount - 1);
    // If five pages shrink to three, page 4 becomes page 2, so the index into pageArray stays
    // valid.
    currentPage = pageCount > 0 ? std::clamp(currentPage, 0, pageCount - 1) : 0;
    targetPagePosition = pageCount > 0 ? pageArray[static_cast<size_t>(currentPage)] : 0;
    UpdateIndicator();
}

void UUICenterOnChild::GoTo(int page) {
    if (pageCount <= 0) return;
    // The view does not jump: Step eases to the new target. Timer keeps running as it was.
    currentPage = std::clamp(page, 0, pageCount - 1);
    targetPagePosition = pageArray[static_cast<size_t>(currentPage)];
    UpdateIndicator();
}

void UUICenterOnChild::ToLeft() {
    if (currentPage > 0) GoTo(currentPage - 1);
}
void UUICenterOnChild::ToRight() {
    if (currentPage < pageCount - 1) GoTo(currentPage + 1);
}
void UUICenterOnChild::SetCurrentPageIndex(int index) { GoTo(index); }

void UUICenterOnChild::UpdateIndicator() {
    engine::Transform* row = ScrollView_Tip_Grid.get();
    if (!row) return;
    for (int k = 0; k < row->childCount(); ++k) {
        auto* img = row->GetChild(k)->gameObject().GetComponent<engine::Image>();
        if (!img) continue;
        // currentPage is never negative, so child 0 is not picked and keeps dian_01.
        img->sprite = (k == currentPage + 1) ? dian_02 : dian_01;
    }
}

void UUICenterOnChild::Step(float dt) {
    // The negated comparison rejects NaN as well as negative times, which would otherwise spoil
    // the position and Timer.
    if (isDrag || pageCount <= 0 || !(dt >= 0) || !std::isfinite(dt)) return;
    if (auto* sr = scrollRect.get()) {
        float pos = sr->horizontalNormalizedPosition();
        // With speed 8 and a frame of 0.02 s, 16% of the remaining way is covered. The upper clamp
        // stops a long frame from overshooting: 0.2 s would give 1.6.
        float t = std::clamp(scrollSpeed * dt, 0.0f, 1.0f);
        sr->setHorizontalNormalizedPosition(pos + (targetPagePosition - pos) * t);
    }
    Timer -= dt;
    if (Timer > 0) return;
    // Set afresh rather than added to, so one very long frame still moves a single page.
    Timer = kAutoMoveSeconds;
    if (currentPage < pageCount - 1 && AbleToRight) {
        ++currentPage;
    } else {
        // Three pages run 0, 1, 2, 1, 0, 0, 1: the repeated 0 is the step that only turns the
        // direction.
        AbleToRight = false;
        if (currentPage > 0) --currentPage;
        else AbleToRight = true;  // back on the first page: one step here, then right again
    }
    targetPagePosition = pageArray[static_cast<size_t>(currentPage)];
    UpdateIndicator();
}

void UUICenterOnChild::Update() { Step(static_cast<float>(engine::Time::deltaTime())); }

void UUICenterOnChild::OnBeginDrag(engine::PointerEventData&) { isDrag = true; }

void UUICenterOnChild::OnEndDrag(engine::PointerEventData&) {
    isDrag = false;
    if (pageCount <= 0) return;
    // Without a scroll view the target stands in for the position, so the nearest page is the one
    // already targeted.
    float pos = scrollRect ? scrollRect->horizontalNormalizedPosition() : targetPagePosition;
    int best = 0;
    // The strict comparison keeps the lower page on a tie: at 0.25 between pages at 0 and 0.5,
    // page 0 wins.
    for (int i = 1; i < pageCount; ++i)
        if (std::fabs(pageArray[static_cast<size_t>(i)] - pos) < std::fabs(pageArray[static_cast<size_t>(best)] - pos)) best = i;
    GoTo(best);
}

void UUICenterOnChild::Serialize(nlohmann::json& out) const {
    out["scrollSpeed"] = scrollSpeed;
    if (!gridPath.empty()) out["grid"] = gridPath;
}
void UUICenterOnChild::Deserialize(const nlohmann::json& in) {
    engine::uijson::Read(in, "scrollSpeed", scrollSpeed);
    engine::uijson::Read(in, "grid", gridPath);
}
void UUICenterOnChild::ResolveReferences(const nlohmann::json&) {
    if (gridPath.empty()) return;
    engine::Transform* t = transform().Find(gridPath);
    auto* rt = t ? t->gameObject().GetComponent<engine::RectTransform>() : nullptr;
    if (!rt) {
        engine::Debug::LogWarning("UUICenterOnChild on \"" + gameObject().name() + "\": grid \"" + gridPath + "\" not found");
        return;
    }
    uUIGrid = engine::Ref<engine::RectTransform>::FromRaw(rt);
    // An active component may have counted its pages before the grid was known; an inactive one
    // counts them in OnEnable.
    if (isActiveAndEnabled()) RebuildPages();
}

}  // namespace GameLogic
