#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/json_read.h"

namespace engine {

using uijson::Read;

RectTransform* ScrollRect::View() const {
    if (auto* v = viewport.get()) return v;
    return gameObject().GetComponent<RectTransform>();
}

bool ScrollRect::Bounds(Rect& c, Rect& v) const {
    RectTransform* view = View();
    RectTransform* cont = content.get();
    if (!view || !cont || cont->transform().parent() != &view->transform()) return false;
    v = view->rect();
    Vector2 pivot = cont->PivotIn(v);
    Rect local = cont->RectIn(v);
    c = {pivot.x + local.x, pivot.y + local.y, local.width, local.height};
    return true;
}

float ScrollRect::NormalizedPosition(int axis) const {
    Rect c, v;
    if (!Bounds(c, v)) return 0;
    float extra = axis == 0 ? c.width - v.width : c.height - v.height;
    if (extra <= 0) return 0;
    float t = axis == 0 ? (v.x - c.x) / extra : (v.y - c.y) / extra;
    return std::clamp(t, 0.0f, 1.0f);
}

void ScrollRect::SetNormalizedPosition(int axis, float t) {
    Rect c, v;
    if (!std::isfinite(t) || !Bounds(c, v)) return;
    t = std::clamp(t, 0.0f, 1.0f);
    float extra = std::max(0.0f, axis == 0 ? c.width - v.width : c.height - v.height);
    // Wanted content edge: view edge - t * extra.
    float want = (axis == 0 ? v.x : v.y) - t * extra;
    float have = axis == 0 ? c.x : c.y;
    Vector2 p = content->anchoredPosition();
    if (axis == 0) p.x += want - have;
    else p.y += want - have;
    content->setAnchoredPosition(p);
}

void ScrollRect::OnBeginDrag(PointerEventData&) { dragging_ = isActiveAndEnabled(); }

void ScrollRect::OnDrag(PointerEventData& e) {
    if (!dragging_) return;
    RectTransform* view = View();
    if (!view || !content) return;
    UiFrame f = view->frame();
    if (f.scale.x == 0 || f.scale.y == 0) return;
    // Pointer pixels to local units, then kept inside the bounds through the normalised position.
    Rect c, v;
    if (!Bounds(c, v)) return;
    for (int axis = 0; axis < 2; ++axis) {
        if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
        float extra = axis == 0 ? c.width - v.width : c.height - v.height;
        if (extra <= 0) continue;
        float d = axis == 0 ? e.delta.x / f.scale.x : e.delta.y / f.scale.y;
        SetNormalizedPosition(axis, NormalizedPosition(axis) - d / extra);
    }
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::SyncScrollbars() {
    Rect c, v;
    bool bounds = Bounds(c, v);
    for (int axis = 0; axis < 2; ++axis) {
        Scrollbar* bar = (axis == 0 ? horizontalScrollbar : verticalScrollbar).get();
        if (!bar) {
            lastBar_[axis] = -1;
            continue;
        }
        if (bounds) {
            float contentLen = axis == 0 ? c.width : c.height, viewLen = axis == 0 ? v.width : v.height;
            bar->setSize(contentLen > viewLen && contentLen > 0 ? viewLen / contentLen : 1);
        }
        if (lastBar_[axis] >= 0 && bar->value() != lastBar_[axis]) SetNormalizedPosition(axis, bar->value());
        else bar->setValue(NormalizedPosition(axis));  // its listeners hear the content move
        lastBar_[axis] = bar->value();
    }
}

void ScrollRect::Serialize(nlohmann::json& out) const {
    out["horizontal"] = horizontal;
    out["vertical"] = vertical;
    if (!contentPath.empty()) out["content"] = contentPath;
    if (!viewportPath.empty()) out["viewport"] = viewportPath;
    if (!horizontalScrollbarPath.empty()) out["horizontalScrollbar"] = horizontalScrollbarPath;
    if (!verticalScrollbarPath.empty()) out["verticalScrollbar"] = verticalScrollbarPath;
}
void ScrollRect::Deserialize(const nlohmann::json& in) {
    Read(in, "horizontal", horizontal);
    Read(in, "vertical", vertical);
    Read(in, "content", contentPath);
    Read(in, "viewport", viewportPath);
    Read(in, "horizontalScrollbar", horizontalScrollbarPath);
    Read(in, "verticalScrollbar", verticalScrollbarPath);
}
void ScrollRect::ResolveReferences(const nlohmann::json&) {
    auto find = [&](const std::string& path, const char* what) -> RectTransform* {
        if (path.empty()) return nullptr;
        Transform* t = transform().Find(path);
        RectTransform* rt = t ? t->gameObject().GetComponent<RectTransform>() : nullptr;
        if (!rt) Debug::LogWarning("ScrollRect on \"" + gameObject().name() + "\": " + what + " \"" + path + "\" not found");
        return rt;
    };
    if (auto* v = find(viewportPath, "viewport")) viewport = Ref<RectTransform>::FromRaw(v);
    if (auto* c = find(contentPath, "content")) content = Ref<RectTransform>::FromRaw(c);
    auto bar = [&](const std::string& path, const char* what) -> Scrollbar* {
        if (path.empty()) return nullptr;
        Transform* t = transform().Find(path);
        Scrollbar* b = t ? t->gameObject().GetComponent<Scrollbar>() : nullptr;
        if (!b) Debug::LogWarning("ScrollRect on \"" + gameObject().name() + "\": " + what + " \"" + path + "\" not found");
        return b;
    };
    if (auto* b = bar(horizontalScrollbarPath, "horizontalScrollbar")) horizontalScrollbar = Ref<Scrollbar>::FromRaw(b);
    if (auto* b = bar(verticalScrollbarPath, "verticalScrollbar")) verticalScrollbar = Ref<Scrollbar>::FromRaw(b);
}

bool PolygonCollider2D::OverlapPoint(Vector2 p) const {
    if (points.size() < 3) return false;
    p = {p.x - offset.x, p.y - offset.y};
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Vector2 a = points[i], b = points[j];
        if ((a.y > p.y) != (b.y > p.y)) {
            float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

void PolygonCollider2D::Serialize(nlohmann::json& out) const {
    auto arr = nlohmann::json::array();
    for (auto& p : points) arr.push_back({p.x, p.y});
    out["points"] = arr;
    out["offset"] = {offset.x, offset.y};
}
void PolygonCollider2D::Deserialize(const nlohmann::json& in) {
    Read(in, "offset", offset);
    auto it = in.find("points");
    if (it == in.end() || !it->is_array()) return;
    points.clear();
    for (auto& e : *it) {
        if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number()) continue;
        float x = e[0].get<float>(), y = e[1].get<float>();
        if (std::isfinite(x) && std::isfinite(y)) points.push_back({x, y});
    }
}

void RegisterScrollComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<ScrollRect>("ScrollRect");
    r.Register<PolygonCollider2D>("PolygonCollider2D");
}

}  // namespace engine
