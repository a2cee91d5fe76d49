// The immediate-mode GUI pass on hand-made frames: clicks, consumed presses, scroll clipping, the
// text size cache, and the quads it adds to a draw list (GUI y down turned to the list's y up).
#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "engine/render/glyph_atlas.h"
#include "engine/render/renderer.h"

using engine::gui::GuiPass;
using engine::gui::GuiStyle;
using engine::gui::PointerState;

namespace {
PointerState At(float x, float y, bool held, bool pressed, bool released) {
    PointerState p;
    p.position = {x, y};
    p.held = held;
    p.pressed = pressed;
    p.released = released;
    return p;
}
}  // namespace

TEST(GuiPassButtons, AClickNeedsThePressAndTheReleaseOnTheSameButton) {
    GuiPass& gui = GuiPass::Instance();
    const GuiStyle style;
    const engine::Color fill{1, 1, 1, 0.09f}, hover{1, 1, 1, 0.2f};
    struct Case {
        const char* name;
        float pressX;
        engine::Rect releaseRect;  // where "OK" is drawn in the release frame
        float releaseX;
        bool clicked;
    };
    const Case cases[] = {
        {"press and release on it", 15, {10, 10, 50, 20}, 15, true},
        {"the button moved while held", 15, {10, 40, 50, 20}, 15, false},  // released outside its new place
        {"moved under the pointer", 15, {10, 0, 50, 30}, 15, true},
        {"released off it", 15, {10, 10, 50, 20}, 200, false},
        {"pressed elsewhere", 200, {10, 10, 50, 20}, 15, false},
    };
    for (const Case& c : cases) {
        gui.BeginFrame(400, 300, At(c.pressX, 15, true, true, false));
        EXPECT_FALSE(gui.Button({10, 10, 50, 20}, "OK", style, fill, hover)) << c.name;
        gui.BeginFrame(400, 300, At(c.releaseX, 15, false, false, true));
        EXPECT_EQ(gui.Button(c.releaseRect, "OK", style, fill, hover), c.clicked) << c.name;
    }
    // A press one button takes is not seen by a later call in the frame.
    gui.BeginFrame(400, 300, At(15, 15, true, true, false));
    gui.Button({10, 10, 50, 20}, "A", style, fill, hover);
    EXPECT_FALSE(gui.pointer().pressed);
    gui.BeginFrame(400, 300, At(15, 15, false, false, true));
    EXPECT_FALSE(gui.Button({10, 10, 50, 20}, "B", style, fill, hover)) << "another button's press";
}

TEST(GuiPassDrawing, BoxesTurnIntoQuadsWithYUpAndScrollRegionsClip) {
    GuiPass& gui = GuiPass::Instance();
    engine::render::NullRenderer backend;
    engine::render::GlyphAtlas atlas(backend);
    gui.BeginFrame(200, 100, At(0, 0, false, false, false));
    gui.Box({10, 20, 30, 40}, {1, 0, 0, 1});
    gui.BeginScroll({0, 50, 200, 50}, 30);
    gui.Box({0, 60, 10, 10}, {0, 1, 0, 1});
    gui.EndScroll();
    engine::render::DrawList list;
    list.width = 200;
    list.height = 100;
    gui.Render(list, atlas, 200, 100);
    ASSERT_GE(list.vertices.size(), 8u);
    // The first box: GUI top 20, bottom 60 -> list y from 40 to 80.
    EXPECT_FLOAT_EQ(list.vertices[0].x, 10);
    EXPECT_FLOAT_EQ(list.vertices[0].y, 40);
    EXPECT_FLOAT_EQ(list.vertices[2].y, 80);
    // The scrolled box moved up by 30 and clipped to the view (GUI 50..100 -> list 0..50).
    EXPECT_FLOAT_EQ(list.vertices[4].y, 100 - 40);
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_TRUE(list.commands[1].clipped);
    EXPECT_FLOAT_EQ(list.commands[1].clip.y, 0);
    EXPECT_FLOAT_EQ(list.commands[1].clip.height, 50);
}

TEST(GuiPassText, SizesAreMeasuredOnceAndTheCacheIsBounded) {
    GuiPass& gui = GuiPass::Instance();
    GuiStyle style;
    style.fontSize = 20;
    const auto before = gui.measuredCount();
    const auto a = gui.CalcSize("测Ag", style);
    const auto b = gui.CalcSize("测Ag", style);
    EXPECT_EQ(gui.measuredCount(), before + 1);
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.x, 20 + 10 + 10);  // no font: a wide character is the size, narrow ones half
    style.fontSize = 30;
    gui.CalcSize("测Ag", style);
    EXPECT_EQ(gui.measuredCount(), before + 2) << "another size is another measurement";
    for (int i = 0; i < 5000; ++i) gui.TextWidth(std::to_string(i), nullptr, 16);
    EXPECT_LE(gui.cachedCount(), 4096u);
}
