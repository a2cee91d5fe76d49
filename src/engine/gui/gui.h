#pragma once
// The immediate-mode GUI pass: components call Box / Label / Button from their OnGUI step each
// frame; the calls are recorded in GUI coordinates (origin at the top-left, y downwards) and turned
// into quads of the frame's DrawList by an overlay pass of the UI renderer, so they are drawn in
// front of every canvas. The pointer is read from Input once a frame (button 0 is the primary one);
// a handler that takes a press or release consumes it, and later calls in that frame no longer see it.
//
// Text sizes are measured through FreeType (one measurer per font) and cached per font, size and
// text, so a frame that draws the same texts again measures nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"

namespace engine {
class Engine;
class Font;
class FontMeasurer;
class TextMeasurer;
namespace render {
class UiRenderer;
struct DrawList;
class GlyphAtlas;
}  // namespace render
}  // namespace engine

namespace engine::gui {

enum class TextAlign { MiddleLeft, MiddleCenter };

struct GuiStyle {
    std::shared_ptr<Font> font;  // none: fixed proportions, drawn as boxes
    float fontSize = 16;
    Color color{1, 1, 1, 1};
    TextAlign alignment = TextAlign::MiddleLeft;
    bool clip = true;
};

// The primary pointer as the GUI sees it this frame.
struct PointerState {
    Vector2 position;      // GUI coordinates
    bool held = false;     // button 0 is down
    bool pressed = false;  // went down this frame (and not consumed yet)
    bool released = false; // went up this frame (and not consumed yet)
    bool moved = false;    // position differs from the last frame's
};

class GuiPass {
public:
    // The process's pass (created on first use).
    static GuiPass& Instance();

    // Reads the pointer from Input at the start of every frame and clears the last frame's calls.
    void Install(Engine& engine);
    void Uninstall();
    // Draws the recorded calls after every canvas of this renderer.
    void Attach(render::UiRenderer& ui);
    void Detach();

    // Tests and headless use: begin a frame by hand with a pointer state and a screen size.
    void BeginFrame(int width, int height, const PointerState& pointer);
    // The Input reading BeginFrame uses each frame.
    void BeginFrameFromInput();

    int width() const { return width_; }
    int height() const { return height_; }
    PointerState& pointer() { return pointer_; }
    bool Contains(const Rect& r, Vector2 p) const;
    bool Hover(const Rect& r) const { return Contains(ClipRect(r), pointer_.position); }

    void Box(const Rect& r, const Color& c);
    void Label(const Rect& r, std::string_view text, const GuiStyle& style);
    // A filled button: true when a press that started on it is released over it. Buttons are told
    // apart by their text.
    bool Button(const Rect& r, std::string_view text, const GuiStyle& style, const Color& fill, const Color& hoverFill);

    // Vertical scroll region: calls between Begin and End are clipped to `view` and moved up by
    // `offset`.
    void BeginScroll(const Rect& view, float offset);
    void EndScroll();

    // The size of a single line of text (width, line height).
    Vector2 CalcSize(std::string_view text, const GuiStyle& style);
    float TextWidth(std::string_view text, const std::shared_ptr<Font>& font, float size);
    float LineHeight(const std::shared_ptr<Font>& font, float size);
    bool HasCharacter(const std::shared_ptr<Font>& font, char32_t c);
    std::size_t measuredCount() const { return measured_; }   // measurements that missed the cache
    std::size_t cachedCount() const { return sizes_.size(); }

    // Turns the recorded calls into quads (GUI y flipped to the list's y upwards).
    void Render(render::DrawList& list, render::GlyphAtlas& atlas, int width, int height);
    std::size_t recordedCount() const { return ops_.size(); }

private:
    GuiPass() = default;
    const TextMeasurer& MeasurerFor(const std::shared_ptr<Font>& font);
    Rect ClipRect(const Rect& r) const;

    struct Op {
        bool text = false;
        Rect rect;
        Color color;
        std::string str;
        std::shared_ptr<Font> font;
        float size = 16;
        TextAlign align = TextAlign::MiddleLeft;
        bool clipped = false;
        Rect clip;  // GUI coordinates
    };
    std::vector<Op> ops_;
    struct Scroll { Rect view; float offset; };
    std::vector<Scroll> scrolls_;
    PointerState pointer_;
    Vector2 lastPosition_;
    // The button a press started on, by its text (its rectangle may move while the button is held).
    std::string pressedButton_;
    bool pressValid_ = false;
    int width_ = 0, height_ = 0;
    Engine* engine_ = nullptr;
    int hook_ = -1;
    render::UiRenderer* ui_ = nullptr;
    int overlay_ = -1;
    struct SizeKey {
        const Font* font; int size; std::string text;
        bool operator==(const SizeKey&) const = default;
    };
    struct SizeKeyHash { std::size_t operator()(const SizeKey& k) const; };
    std::unordered_map<SizeKey, float, SizeKeyHash> sizes_;
    std::size_t measured_ = 0;
    std::unordered_map<const Font*, std::pair<std::weak_ptr<Font>, std::unique_ptr<FontMeasurer>>> measurers_;
};

}  // namespace engine::gui
