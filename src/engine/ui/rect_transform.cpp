/*
 * Computes where an element lies by working down from its topmost ancestor rectangle. Resolve
 * gathers the chain of ancestors, takes a starting frame and rectangle from the canvas or the
 * screen, then applies FrameIn and RectIn once per level; rect(), frame() and ContainsScreenPoint
 * all rest on it. Nothing is cached here, so each query repeats the walk and sees the current
 * anchors and positions.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"

namespace engine {

bool UiFrame::ToLocal(Vector2 screen, Vector2& local) const {
    if (scale.x == 0 || scale.y == 0 || !std::isfinite(scale.x) || !std::isfinite(scale.y)) return false;
    local = {(screen.x - origin.x) / scale.x, (screen.y - origin.y) / scale.y};
    return true;
}

Rect UiFrame::ToScreen(const Rect& r) const {
    Vector2 a = ToScreen(Vector2{r.x, r.y});
    Vector2 b = ToScreen(Vector2{r.x + r.width, r.y + r.height});
    // A negative scale swaps the corners, hence min and fabs. With origin 100 and scale -2, a span
    // from 10 to 30 maps to 80 and 40, giving x 40 and width 40.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

Vector2 RectTransform::anchoredPosition() const {
    const Vector3& p = transform().localPosition;
    return {p.x, p.y};
}
void RectTransform::setAnchoredPosition(Vector2 p) {
    Vector3& lp = transform().localPosition;
    lp.x = p.x;
    lp.y = p.y;
}
Vector3 RectTransform::anchoredPosition3D() const { return transform().localPosition; }
void RectTransform::setAnchoredPosition3D(Vector3 p) { transform().localPosition = p; }

namespace {
float Finite(float v, float fallback = 0) { return std::isfinite(v) ? v : fallback; }
}  // namespace

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    Rect parent = {0, 0, 0, 0};
    if (RectTransform* p = ParentRectTransform(*this)) parent = p->rect();
    // Solves RectIn's width formula for sizeDelta. In a parent 800 wide with anchors 0 and 1, a
    // size of 300 stores -500, and RectIn then yields 800 - 500 = 300.
    if (axis == 0) sizeDelta.x = size - parent.width * (anchorMax.x - anchorMin.x);
    else sizeDelta.y = size - parent.height * (anchorMax.y - anchorMin.y);
}

Rect RectTransform::RectIn(const Rect& parent) const {
    float w = parent.width * (Finite(anchorMax.x) - Finite(anchorMin.x)) + Finite(sizeDelta.x);
    float h = parent.height * (Finite(anchorMax.y) - Finite(anchorMin.y)) + Finite(sizeDelta.y);
    // Written as a negated comparison so that NaN also becomes zero.
    if (!(w > 0)) w = 0;
    if (!(h > 0)) h = 0;
    return {-Finite(pivot.x, 0.5f) * w, -Finite(pivot.y, 0.5f) * h, w, h};
}

Vector2 RectTransform::PivotIn(const Rect& parent) const {
    float px = Finite(pivot.x, 0.5f), py = Finite(pivot.y, 0.5f);
    // The reference point lies between the anchors at the pivot's fraction. Anchors 0.25 and 0.75
    // with pivot 0.5 give 0.5, the middle of the parent, to which the anchored position is added.
    float ax = Finite(anchorMin.x) + (Finite(anchorMax.x) - Finite(anchorMin.x)) * px;
    float ay = Finite(anchorMin.y) + (Finite(anchorMax.y) - Finite(anchorMin.y)) * py;
    Vector2 ap = anchoredPosition();
    return {parent.x + parent.width * ax + Finite(ap.x), parent.y + parent.height * ay + Finite(ap.y)};
}

UiFrame RectTransform::FrameIn(const UiFrame& parentFrame, const Rect& parentRect) const {
    Vector2 p = PivotIn(parentRect);
    // A non-finite scale falls back to 1, not 0, which would collapse the element and make ToLocal
    // fail.
    const Vector3& s = transform().localScale;
    return {parentFrame.ToScreen(p), {parentFrame.scale.x * Finite(s.x, 1), parentFrame.scale.y * Finite(s.y, 1)}};
}

RectTransform* ParentRectTransform(const Component& c) {
    for (Transform* t = c.transform().parent(); t; t = t->parent())
        if (auto* r = t->gameObject().GetComponent<RectTransform>()) return r;
    return nullptr;
}

void RectTransform::Resolve(UiFrame& frame, Rect& rect) const {
    // The chain from the top element down to this one.
    std::vector<const RectTransform*> chain{this};
    for (RectTransform* p = ParentRectTransform(*this); p; p = ParentRectTransform(*p)) chain.push_back(p);
    const RectTransform* top = chain.back();
    Canvas* canvas = top->gameObject().GetComponent<Canvas>();
    if (canvas) {
        canvas->RootLayout(frame, rect);
    } else {
        Rect screen{0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
        frame = top->FrameIn(UiFrame{}, screen);
        rect = top->RectIn(screen);
    }
    // The top element is already laid out, so the loop starts one below it. The frame must be
    // updated before the rectangle, since FrameIn still needs the parent's rectangle that the next
    // line overwrites.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        frame = chain[i]->FrameIn(frame, rect);
        rect = chain[i]->RectIn(rect);
    }
}

Rect RectTransform::rect() const {
    UiFrame f;
    Rect r;
    Resolve(f, r);
    return r;
}

UiFrame RectTransform::frame() const {
    UiFrame f;
    Rect r;
    Resolve(f, r);
    return f;
}

bool RectTransform::ContainsScreenPoint(Vector2 screen) const {
    UiFrame f;
    Rect r;
    // One Resolve serves both values; calling frame() and rect() would walk the chain twice.
    Resolve(f, r);
    Vector2 local;
    if (!f.ToLocal(screen, local)) return false;
    return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

void RectTransform::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["anchorMin"] = uijson::Write(anchorMin);
    out["anchorMax"] = uijson::Write(anchorMax);
    out["sizeDelta"] = uijson::Write(sizeDelta);
    out["pivot"] = uijson::Write(pivot);
}

void RectTransform::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uijson::Read(in, "anchorMin", anchorMin);
    uijson::Read(in, "anchorMax", anchorMax);
    uijson::Read(in, "sizeDelta", sizeDelta);
    uijson::Read(in, "pivot", pivot);
    // The anchored position may come with the rectangle (it lives in the transform otherwise).
    Vector2 ap;
    // `ap` is meaningful only when the read succeeds; otherwise the transform keeps its position.
    if (uijson::Read(in, "anchoredPosition", ap)) setAnchoredPosition(ap);
}

}  // namespace engine
