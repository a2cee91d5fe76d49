/*
 * Records box and text calls as a list of ops during a frame and replays that list as quads when
 * the UI renderer runs its overlay pass. BeginFrame starts a frame by storing the pointer and
 * emptying the op list and the scroll stack; Box, Label and Button then append to the list, and
 * Render reads it without clearing it. Scroll offsets and clips are resolved while recording, so
 * Render needs no scroll state. Layout queries and drawing measure text through the same cache.
 * Install drives the frame start and Attach the drawing, and the two are independent.
 */
#include "engine/gui/gui.h"

#include <algorithm>
#include <functional>

#include "engine/app/application.h"
#include "engine/assets/font.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/render/glyph_atlas.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_renderer.h"
#include "engine/ui/font_measurer.h"
#include "engine/ui/text_layout.h"

namespace engine::gui {

namespace {
// Measurements kept before the cache starts over (texts that change every frame, such as a frame
// rate, must not grow it without bound).
constexpr std::size_t kMaxCachedSizes = 4096;

// Writes `out` even without an overlap, with a size of zero: x ranges 0..10 and 20..30 give x 20,
// width 0. Rectangles that only touch count as apart. `out` may be the same object as an input, as
// in Label, because the edges are computed before it is written.
bool Intersect(const Rect& a, const Rect& b, Rect& out) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    out = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    return x1 > x0 && y1 > y0;
}
}  // namespace

std::size_t GuiPass::SizeKeyHash::operator()(const SizeKey& k) const {
    return std::hash<std::string>()(k.text) ^ (std::hash<const void*>()(k.font) * 31u) ^ (static_cast<std::size_t>(k.size) << 7);
}

GuiPass& GuiPass::Instance() {
    static GuiPass pass;
    return pass;
}

void GuiPass::Install(Engine& engine) {
    // Drops an earlier hook first, so installing twice does not begin each frame twice.
    Uninstall();
    engine_ = &engine;
    hook_ = engine.AddFrameHook(FramePhase::Input, [this] { BeginFrameFromInput(); });
}

void GuiPass::Uninstall() {
    // The hook is removed only while its engine is still the current one; otherwise the stored
    // pointer is just forgotten, without being dereferenced.
    if (engine_ && hook_ >= 0 && Engine::Current() == engine_) engine_->RemoveFrameHook(hook_);
    engine_ = nullptr;
    hook_ = -1;
}

void GuiPass::Attach(render::UiRenderer& ui) {
    // Detach calls into the renderer attached before, so that one must still be alive here.
    Detach();
    ui_ = &ui;
    overlay_ = ui.AddOverlayPass([this, &ui](render::DrawList& list, int w, int h) { Render(list, ui.atlas(), w, h); });
}

void GuiPass::Detach() {
    if (ui_ && overlay_ >= 0) ui_->RemoveOverlayPass(overlay_);
    ui_ = nullptr;
    overlay_ = -1;
}

void GuiPass::BeginFrameFromInput() {
    PointerState p;
    const int h = Screen::height();
    Vector3 m = Input::mousePosition();
    // Input counts y from the bottom: with a height of 600, a mouse y of 580 becomes GUI y 20.
    p.position = {m.x, static_cast<float>(h) - m.y};
    p.held = Input::GetMouseButton(0);
    p.pressed = Input::GetMouseButtonDown(0);
    p.released = Input::GetMouseButtonUp(0);
    BeginFrame(Screen::width(), h, p);
}

void GuiPass::BeginFrame(int width, int height, const PointerState& pointer) {
    width_ = width;
    height_ = height;
    pointer_ = pointer;
    // Must run before lastPosition_ is overwritten. It replaces whatever `moved` the caller
    // passed.
    pointer_.moved = pointer.position.x != lastPosition_.x || pointer.position.y != lastPosition_.y;
    lastPosition_ = pointer.position;
    // The remembered button press is not cleared here, since its release usually comes in a later
    // frame. Clearing the scroll stack stops a BeginScroll left open from affecting this frame.
    ops_.clear();
    scrolls_.clear();
}

bool GuiPass::Contains(const Rect& r, Vector2 p) const {
    // The right and bottom edges are outside, so a point on the border of two adjacent rectangles
    // hits one of them, and an empty rectangle contains nothing.
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

Rect GuiPass::ClipRect(const Rect& r) const {
    if (scrolls_.empty()) return r;
    Rect moved{r.x, r.y - scrolls_.back().offset, r.width, r.height};
    Rect out;
    // The result can be ignored: without an overlap `out` has no size, and Contains rejects every
    // point.
    Intersect(moved, scrolls_.back().view, out);
    return out;
}

void GuiPass::Box(const Rect& r, const Color& c) {
    Op op;
    op.rect = r;
    op.color = c;
    if (!scrolls_.empty()) {
        op.rect.y -= scrolls_.back().offset;
        op.clipped = true;
        op.clip = scrolls_.back().view;
    }
    ops_.push_back(std::move(op));
}

void GuiPass::Label(const Rect& r, std::string_view text, const GuiStyle& style) {
    if (text.empty()) return;
    Op op;
    op.text = true;
    op.rect = r;
    op.color = style.color;
    op.str = std::string(text);
    op.font = style.font;
    op.size = style.fontSize;
    op.align = style.alignment;
    // The clip starts as the unscrolled rectangle; inside a scroll region it is shifted with the
    // text below and then cut to the view.
    if (style.clip) {
        op.clipped = true;
        op.clip = r;
    }
    if (!scrolls_.empty()) {
        op.rect.y -= scrolls_.back().offset;
        Rect view = scrolls_.back().view;
        if (op.clipped) {
            op.clip.y -= scrolls_.back().offset;
            Intersect(op.clip, view, op.clip);
        } else {
            op.clip = view;
        }
        op.clipped = true;
    }
    ops_.push_back(std::move(op));
}

bool GuiPass::Button(const Rect& r, std::string_view text, const GuiStyle& style, const Color& fill, const Color& hoverFill) {
    // Hit testing uses the visible part only, so a button scrolled out of view does not react.
    const Rect hit = ClipRect(r);
    const bool over = Contains(hit, pointer_.position);
    Box(r, over ? hoverFill : fill);
    Label(r, text, style);
    if (pointer_.pressed && over) {
        pointer_.pressed = false;
        pressedButton_ = std::string(text);
        pressValid_ = true;
        return false;
    }
    // The matching button takes the release wherever the pointer is, but reports a click only if
    // the pointer is over it. Dragging off before letting go therefore cancels.
    if (pointer_.released && pressValid_ && pressedButton_ == text) {
        pressValid_ = false;
        pointer_.released = false;
        return over;
    }
    return false;
}

void GuiPass::BeginScroll(const Rect& view, float offset) {
    Rect clipped = view;
    // A nested region cannot show anything outside the view that encloses it.
    if (!scrolls_.empty()) Intersect(view, scrolls_.back().view, clipped);
    scrolls_.push_back({clipped, offset});
}

void GuiPass::EndScroll() {
    if (!scrolls_.empty()) scrolls_.pop_back();
}

const TextMeasurer& GuiPass::MeasurerFor(const std::shared_ptr<Font>& font) {
    static FixedMeasurer fixed;
    if (!font) return fixed;
    auto it = measurers_.find(font.get());
    // The key is a raw address, which a new font can reuse after the old one is freed. The weak
    // pointer reveals that, and the stale measurer is replaced.
    if (it == measurers_.end() || it->second.first.expired()) {
        auto m = std::make_unique<FontMeasurer>(font);
        it = measurers_.insert_or_assign(font.get(), std::make_pair(std::weak_ptr<Font>(font), std::move(m))).first;
    }
    return *it->second.second;
}

float GuiPass::TextWidth(std::string_view text, const std::shared_ptr<Font>& font, float size) {
    // Sizes are keyed in quarter steps: 16 and 16.2 both give 64, while 16.25 gives 65.
    SizeKey key{font.get(), static_cast<int>(size * 4), std::string(text)};
    if (auto it = sizes_.find(key); it != sizes_.end()) return it->second;
    const TextMeasurer& m = MeasurerFor(font);
    float w = 0;
    for (char32_t c : DecodeUtf8(text)) w += m.Advance(c, size, false);
    // Checked before inserting, so the cache never exceeds the limit; a new text arriving at a
    // full cache empties it first.
    if (sizes_.size() >= kMaxCachedSizes) sizes_.clear();
    sizes_.emplace(std::move(key), w);
    ++measured_;
    return w;
}

float GuiPass::LineHeight(const std::shared_ptr<Font>& font, float size) { return MeasurerFor(font).LineHeight(size); }

bool GuiPass::HasCharacter(const std::shared_ptr<Font>& font, char32_t c) { return font && font->HasCharacter(c); }

Vector2 GuiPass::CalcSize(std::string_view text, const GuiStyle& style) {
    return {TextWidth(text, style.font, style.fontSize), LineHeight(style.font, style.fontSize)};
}

void GuiPass::Render(render::DrawList& list, render::GlyphAtlas& atlas, int width, int height) {
    using render::kWhiteTexture;
    const float H = static_cast<float>(height);
    (void)width;
    // A rectangle's origin is its lower edge in list coordinates: y 10 and height 20 on a 100 high
    // screen give 100 - 30 = 70.
    auto toList = [&](const Rect& clip) { return Rect{clip.x, H - (clip.y + clip.height), clip.width, clip.height}; };
    auto quad = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, const Color& c,
                    render::TextureId tex, bool clipped, const Rect& clip) {
        if (x1 <= x0 || y1 <= y0) return;
        // GUI y downwards to the list's y upwards: y0 (top) becomes the higher list coordinate.
        const Vector2 pos[4] = {{x0, H - y1}, {x1, H - y1}, {x1, H - y0}, {x0, H - y0}};
        const Vector2 uv[4] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
        list.AddQuad(pos, uv, c, tex, 0, clipped, clipped ? toList(clip) : Rect{});
    };
    atlas.Flush();
    for (const Op& op : ops_) {
        if (!op.text) {
            quad(op.rect.x, op.rect.y, op.rect.x + op.rect.width, op.rect.y + op.rect.height, 0, 0, 1, 1, op.color, kWhiteTexture,
                 op.clipped, op.clip);
            continue;
        }
        const TextMeasurer& m = MeasurerFor(op.font);
        const float textW = TextWidth(op.str, op.font, op.size);
        const float lineH = m.LineHeight(op.size);
        float pen = op.align == TextAlign::MiddleCenter ? op.rect.x + (op.rect.width - textW) / 2 : op.rect.x;
        // Centres the line vertically, then goes down by the ascent: height 30, line height 20 and
        // ascent 15 put the baseline 20 below the top.
        const float baseline = op.rect.y + (op.rect.height - lineH) / 2 + m.Ascent(op.size);
        const render::TextureId tex = atlas.texture();
        for (char32_t c : DecodeUtf8(op.str)) {
            const float adv = m.Advance(c, op.size, false);
            if (c != ' ') {
                render::AtlasGlyph g = atlas.Glyph(op.font, c, op.size, false);
                if (g.valid) {
                    const float top = baseline - g.top;
                    quad(pen + g.left, top, pen + g.left + g.width, top + g.height, g.u0, g.v0, g.u1, g.v1, op.color, tex, op.clipped,
                         op.clip);
                } else {
                    quad(pen + adv * 0.1f, baseline - op.size * 0.7f, pen + adv * 0.9f, baseline, 0, 0, 1, 1,
                         {op.color.r, op.color.g, op.color.b, op.color.a * 0.5f}, kWhiteTexture, op.clipped, op.clip);
                }
            }
            pen += adv;
        }
    }
    atlas.Flush();
}

}  // namespace engine::gui
