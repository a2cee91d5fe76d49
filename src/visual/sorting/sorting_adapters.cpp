/*
 * Applies sorting orders to canvases and renderers and fits backgrounds to the screen. SortLayer
 * writes a fixed order when it changes, whereas UIEffect and UIDepthAdapter derive theirs from a
 * canvas again each frame. Canvases and renderers are held as references that may become empty, so
 * they are checked at each use. Numbers and flags pass through Serialize and Deserialize, while
 * the background list is saved as paths and turned back into objects by ResolveReferences.
 */
#include "visual/sorting/sorting_adapters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"
#include "engine/ui/rect_transform.h"
#include "visual/sorting/renderer_order.h"
#include "visual/ui_refs.h"

namespace GameLogic {

using engine::Canvas;
using engine::Component;
using engine::GameObject;
using engine::GraphicRaycaster;

namespace {

// The nearest canvas on `from` or above it.
Canvas* CanvasAbove(engine::Transform* from) {
    for (engine::Transform* t = from; t; t = t->parent())
        if (auto* c = t->gameObject().GetComponent<Canvas>()) return c;
    return nullptr;
}

void CollectCanvases(const GameObject& go, std::vector<Canvas*>& out) { go.GetComponentsInChildren(out, true); }

}  // namespace

// ---- SortLayer

void SortLayer::ResetSortLayer(int order) {
    LayerOrder = order;
    // Set together with LayerOrder, so the next Update sees no difference and does not apply the
    // order a second time.
    _lastOrder = order;
    GameObject& go = gameObject();
    if (IsUI) {
        Canvas* canvas = go.GetComponent<Canvas>();
        if (!canvas) {
            canvas = go.AddComponent<Canvas>();
            canvas->overrideSorting = true;
            canvas->sortingOrder = LayerOrder;
            // Only a raycaster added here is noted as our own; one that was already on the object
            // must survive a later switch to renderer mode.
            if (!go.GetComponent<GraphicRaycaster>()) {
                go.AddComponent<GraphicRaycaster>();
                addedRaycaster_ = true;
            }
            isAddCanvas = true;
        } else if (IsSetAllChild) {
            std::vector<Canvas*> canvases;
            CollectCanvases(go, canvases);
            for (Canvas* c : canvases) c->sortingOrder = LayerOrder;
        } else {
            canvas->sortingOrder = LayerOrder;
        }
        return;
    }
    // Reached when IsUI is off. What interface mode added is removed first, and the flags are
    // cleared so that a later call does not destroy a canvas or raycaster that someone else has
    // put there.
    if (isAddCanvas) {
        if (Canvas* canvas = go.GetComponent<Canvas>()) engine::DestroyImmediate(canvas);
        if (addedRaycaster_)
            if (auto* raycaster = go.GetComponent<GraphicRaycaster>()) engine::DestroyImmediate(raycaster);
        isAddCanvas = false;
        addedRaycaster_ = false;
    }
    // With this flag the object's whole tree gets the same order, so differences between its
    // renderers are lost; without it only the first renderer on the object itself is changed.
    if (IsSetAllChild) {
        std::vector<Component*> renderers;
        CollectRenderers(go, renderers);
        for (Component* r : renderers) SetRendererSortingOrder(r, LayerOrder);
    } else if (Component* r = FindRenderer(go)) {
        SetRendererSortingOrder(r, LayerOrder);
    }
}

void SortLayer::Start() { ResetSortLayer(LayerOrder); }

void SortLayer::Update() {
    // Catches scripts that write LayerOrder directly. A change of IsUI or IsSetAllChild alone is
    // not noticed and takes effect at the next reset.
    if (LayerOrder != _lastOrder) ResetSortLayer(LayerOrder);
}

void SortLayer::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["LayerOrder"] = LayerOrder;
    out["IsUI"] = IsUI;
    out["IsSetAllChild"] = IsSetAllChild;
    // A copy of a live object carries the canvas this component added, and must know it is its own.
    if (isAddCanvas) out["isAddCanvas"] = true;
    if (addedRaycaster_) out["addedRaycaster"] = true;
}

void SortLayer::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    engine::uijson::Read(in, "LayerOrder", LayerOrder);
    engine::uijson::Read(in, "IsUI", IsUI);
    engine::uijson::Read(in, "IsSetAllChild", IsSetAllChild);
    engine::uijson::Read(in, "isAddCanvas", isAddCanvas);
    engine::uijson::Read(in, "addedRaycaster", addedRaycaster_);
    // The loaded order counts as already seen, so Update does not react to it; Start is what
    // applies it.
    _lastOrder = LayerOrder;
}

// ---- UIEffect

void UIEffect::Awake() {
    std::vector<Component*> renderers;
    CollectRenderers(gameObject(), renderers);
    // Apply counts ranks in one pass and relies on this ascending order. The list is taken only
    // here, so renderers added below the object later are not managed.
    std::stable_sort(renderers.begin(), renderers.end(), RendererCompare::Instance());
    list_.clear();
    for (Component* r : renderers) list_.push_back(engine::Ref<Component>::FromRaw(r));
}

std::vector<Component*> UIEffect::list() const {
    std::vector<Component*> out;
    for (const auto& r : list_)
        if (Component* c = r.get()) out.push_back(c);
    return out;
}

bool UIEffect::Apply() {
    // Once found, the canvas is kept while it lives, even if the object is moved below another
    // one.
    if (!canvas_) canvas_ = engine::Ref<Canvas>::FromRaw(CanvasAbove(&transform()));
    Canvas* canvas = canvas_.get();
    if (!canvas) return false;
    int counter = 0;
    long long largest = std::numeric_limits<int>::min();
    for (const auto& ref : list_) {
        Component* r = ref.get();
        if (!r) continue;
        const int current = RendererSortingOrder(r);
        // Rank rises only when the order does: with canvas order 10, offset 0 and renderers at 0,
        // 0 and 3, the ranks are 1, 1 and 2 and the new orders 11, 11 and 12. The next frame reads
        // 11, 11 and 12, finds the same ranks and writes the same orders, so repeated passes do
        // not drift.
        if (current > largest) {
            ++counter;
            largest = current;
        }
        SetRendererSortingOrder(r, AddOrders(canvas->sortingOrder, counter, offset));
    }
    return true;
}

void UIEffect::LateUpdate() { Apply(); }

void UIEffect::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["offset"] = offset;
}

void UIEffect::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    engine::uijson::Read(in, "offset", offset);
}

// ---- UIDepthAdapter

void UIDepthAdapter::Awake() {
    // A canvas or raycaster already on the object is reused, so neither is added twice.
    GameObject& go = gameObject();
    Canvas* canvas = go.GetComponent<Canvas>();
    if (!canvas) canvas = go.AddComponent<Canvas>();
    canvas_ = engine::Ref<Canvas>::FromRaw(canvas);
    GraphicRaycaster* raycaster = go.GetComponent<GraphicRaycaster>();
    if (!raycaster) raycaster = go.AddComponent<GraphicRaycaster>();
    raycaster_ = engine::Ref<GraphicRaycaster>::FromRaw(raycaster);
}

void UIDepthAdapter::Start() {
    if (targetCanvas) return;
    // The search starts at the parent because Awake has put a canvas on this object. Starting here
    // would make that canvas its own target, and with an offset of 1 its order would climb by 1
    // each frame.
    if (engine::Transform* parent = transform().parent()) targetCanvas = engine::Ref<Canvas>::FromRaw(CanvasAbove(parent));
}

void UIDepthAdapter::Update() {
    Canvas* canvas = canvas_.get();
    Canvas* target = targetCanvas.get();
    if (!canvas || !target) return;
    canvas->overrideSorting = true;
    const int wanted = AddOrders(target->sortingOrder, offset);
    if (canvas->sortingOrder != wanted) canvas->sortingOrder = wanted;
}

void UIDepthAdapter::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["offset"] = offset;
}

void UIDepthAdapter::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    engine::uijson::Read(in, "offset", offset);
}

// ---- UIBgAdaptive

bool UIBgAdaptive::BackgroundSize(int width, int height, engine::Vector2& size) {
    if (width <= 0) return false;
    // Integer division, so the fixed size of 1296 by 2304 serves all screens less than twice as
    // tall as wide: 1080 by 2159 gives 1 and stays here, 1080 by 2160 gives 2 and goes on. A
    // height of 0 also ends here, which keeps it away from the logarithm below.
    if (height / width < 2) {
        size = {1080 * 1.2f, 1920 * 1.2f};
        return true;
    }
    const double w = width, h = height;
    // Averaging the logarithms gives the geometric mean of the two scale factors. A screen of 1080
    // by 2400 has factors 1 and 1.25, so o is about 1.118 and the size about 1207 by 2147: the
    // height fills the screen and the width follows from it at 1080 to 1920.
    const double o = std::pow(10.0, (std::log10(w / 1080.0) + std::log10(h / 1920.0)) / 2.0);
    size = {static_cast<float>(h / o / 1920.0 * 1080.0), static_cast<float>(h / o)};
    return true;
}

bool UIBgAdaptive::Fit() {
    engine::Vector2 size;
    const int width = engine::Screen::width(), height = engine::Screen::height();
    if (!BackgroundSize(width, height, size)) {
        engine::Debug::LogWarning("UIBgAdaptive on \"" + gameObject().name() + "\": the screen has no width yet; backgrounds not sized");
        return false;
    }
    for (const auto& ref : bgList) {
        GameObject* bg = ref.get();
        if (!bg) continue;
        engine::Transform& t = bg->transform();
        // A leftover scale would multiply the size set below.
        t.localScale = engine::Vector3::one();
        t.localPosition = engine::Vector3{};
        if (auto* rt = bg->GetComponent<engine::RectTransform>()) {
            // With both anchors at one point, sizeDelta is the size itself and not a difference
            // from the parent's size.
            rt->anchorMin = {0.5f, 0.5f};
            rt->anchorMax = {0.5f, 0.5f};
            rt->pivot = {0.5f, 0.5f};
            rt->sizeDelta = size;
        }
    }
    return true;
}

void UIBgAdaptive::Start() { Fit(); }

void UIBgAdaptive::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& ref : bgList) {
        GameObject* bg = ref.get();
        // A missing background still gets an entry, so the others keep their index.
        list.push_back(bg ? uiref::PathOf(transform(), &bg->transform()) : "");
    }
    out["bgList"] = std::move(list);
}

void UIBgAdaptive::ResolveReferences(const nlohmann::json& in) {
    auto it = in.find("bgList");
    // Without an array under this key the current list is left as it is.
    if (it == in.end() || !it->is_array()) return;
    bgList.clear();
    for (const auto& p : *it) {
        engine::Transform* t = nullptr;
        if (p.is_string()) {
            const std::string& path = p.get_ref<const std::string&>();
            if (path == ".") t = &transform();
            else if (!path.empty()) t = transform().Find(path);
        }
        // A path that leads nowhere adds an empty reference, which holds the position and is
        // skipped by Fit.
        bgList.push_back(t ? engine::Ref<GameObject>::FromRaw(&t->gameObject()) : engine::Ref<GameObject>());
    }
}

// Each name equals what the type's TypeName returns; the two have to be changed together.
void RegisterSortingComponents() {
    auto& r = engine::ComponentRegistry::Instance();
    r.Register<SortLayer>("SortLayer");
    r.Register<UIEffect>("UIEffect");
    r.Register<UIDepthAdapter>("UIDepthAdapter");
    r.Register<UIBgAdaptive>("UIBgAdaptive");
}

}  // namespace GameLogic
