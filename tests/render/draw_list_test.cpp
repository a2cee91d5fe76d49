/*
 * Builds small canvases of images and text for an 800 by 600 view and checks the draw list that
 * UiRenderer makes of them as plain numbers. A test fills the shared canvas through Add; Build
 * then turns the scene into a DrawList, hands it to the NullRenderer so that its counters move,
 * and returns it. A plain quad is four vertices and six indices in drawing order, so quad n starts
 * at vertex 4n, and the indices used in the checks follow from that. Tests change the scene and
 * build again to see what one change does.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/app/application.h"
#include "engine/assets/font.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "support/log_capture.h"

using namespace engine;
using namespace engine::render;

namespace {

class DrawListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same size that Build passes, so the screen and the list agree.
        Screen::setSize(800, 600);
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
    }
    // With anchors and pivot at (0, 0), the rectangle is measured from the parent's lower left
    // corner, so expected positions can be read straight from the call. The object outlives the
    // local shared_ptr, and callers work on through the raw pointer.
    template <class G = Image>
    G* Add(GameObject& parent, const char* name, Rect at) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&parent.transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->sizeDelta = {at.width, at.height};
        rt->setAnchoredPosition({at.x, at.y});
        return go->AddComponent<G>();
    }
    // Renders the list as well as building it, because the figures in backend.stats() come from
    // Render.
    DrawList Build() {
        DrawList list;
        ui.Build(engine, 800, 600, list);
        backend.Render(list);
        return list;
    }
    Engine engine{true};
    testsupport::LogCapture log;
    NullRenderer backend;
    // Built from backend, so it has to be declared below it; members are destroyed in reverse
    // order, so ui goes first.
    UiRenderer ui{backend};
    std::shared_ptr<GameObject> canvas;
};

TEST_F(DrawListTest, NeighboursOnOneTextureShareADrawCallAndOrderIsKept) {
    auto sheet = std::make_shared<Texture2D>(64, 64);
    auto other = std::make_shared<Texture2D>(8, 8);
    auto a = Sprite::Create(sheet, {0, 0, 32, 32});
    auto b = Sprite::Create(sheet, {32, 0, 32, 32});
    auto c = Sprite::Create(other);
    // sheet, sheet, other, sheet: three commands (the third breaks the run), four quads.
    Add(*canvas, "1", {0, 0, 10, 10})->sprite = a;
    Add(*canvas, "2", {10, 0, 10, 10})->sprite = b;
    Add(*canvas, "3", {20, 0, 10, 10})->sprite = c;
    Add(*canvas, "4", {30, 0, 10, 10})->sprite = a;
    DrawList list = Build();
    ASSERT_EQ(list.commands.size(), 3u);
    // The first two quads merged: 2 * 6 indices.
    EXPECT_EQ(list.commands[0].indexCount, 12u);
    EXPECT_EQ(list.commands[0].texture, list.commands[2].texture);
    EXPECT_NE(list.commands[0].texture, list.commands[1].texture);
    EXPECT_EQ(backend.stats().drawCalls, 3);
    EXPECT_EQ(backend.stats().triangles, 8);
    // The second sprite's uvs are the right half of the sheet (v from the top).
    EXPECT_FLOAT_EQ(list.vertices[4].u, 0.5f);
    EXPECT_FLOAT_EQ(list.vertices[5].u, 1.0f);
    // The sprite covers the top 32 of the sheet's 64 rows and a quad's first corner is its lower
    // left one, so v there is 32 / 64 = 0.5.
    EXPECT_FLOAT_EQ(list.vertices[4].v, 0.5f);
    // Textures upload once and go when their object does.
    EXPECT_EQ(backend.stats().texturesLive, 3);  // sheet, other, the glyph atlas
    // The image and c both hold the sprite, which holds the texture, and the local variable holds
    // the texture too. These references have to go before the next build can drop it; the sheet
    // and the atlas stay.
    canvas->transform().Find("3")->gameObject().GetComponent<Image>()->sprite.reset();
    c.reset();
    other.reset();
    Build();
    EXPECT_EQ(backend.stats().texturesLive, 2);
}

TEST_F(DrawListTest, ClipAlphaAndMaskGraphicsShapeTheCommands) {
    auto* panel = Add(*canvas, "Panel", {100, 100, 200, 100});
    panel->gameObject().AddComponent<RectMask2D>();
    // Reaches past the panel's 200 pixels. The clip expected below is the panel's own rectangle,
    // not the child's.
    auto* inside = Add(panel->gameObject(), "Inside", {0, 0, 500, 50});
    inside->color = {1, 0, 0, 1};
    auto* group = panel->gameObject().AddComponent<CanvasGroup>();
    group->alpha = 0.5f;
    // This and the next two elements must add nothing: a mask with its graphic hidden, an alpha of
    // zero, and a rectangle that starts at x 900 in a view 800 wide.
    auto* hiddenMask = Add(*canvas, "HiddenMask", {0, 400, 50, 50});
    hiddenMask->gameObject().AddComponent<Mask>()->showMaskGraphic = false;
    auto* invisible = Add(*canvas, "Invisible", {0, 0, 50, 50});
    invisible->color.a = 0;
    Add(*canvas, "Offscreen", {900, 0, 50, 50});
    DrawList list = Build();
    ASSERT_EQ(list.commands.size(), 2u);  // the panel (unclipped), the child (clipped)
    EXPECT_FALSE(list.commands[0].clipped);
    EXPECT_TRUE(list.commands[1].clipped);
    EXPECT_EQ(list.commands[1].clip, (Rect{100, 100, 200, 100}));
    // 255 * 0.5 = 127.5, rounded up.
    EXPECT_EQ(list.vertices[0].a, 128);  // the group's half alpha
    EXPECT_EQ(list.vertices[4].r, 255);
    EXPECT_EQ(list.vertices[4].g, 0);
}

TEST_F(DrawListTest, SlicedFilledAndPlaceholderImagesMakeTheirQuads) {
    auto tex = std::make_shared<Texture2D>(30, 30);
    auto sprite = Sprite::Create(tex);
    sprite->border = {10, 10, 10, 10};
    auto* sliced = Add(*canvas, "Sliced", {0, 0, 100, 60});
    sliced->sprite = sprite;
    sliced->type = Image::Type::Sliced;
    DrawList list = Build();
    // The borders cut the image into three columns and three rows, so nine patches of six indices.
    ASSERT_EQ(list.indices.size(), 9u * 6);
    // The corner keeps its 10 pixels; the centre stretches.
    EXPECT_FLOAT_EQ(list.vertices[1].x, 10);
    // The columns are 0..10, 10..90 and 90..100. Patches run along a row first, so vertex 5 is the
    // right edge of the second column: 100 - 10 = 90.
    EXPECT_FLOAT_EQ(list.vertices[5].x, 90);
    sliced->fillCenter = false;
    EXPECT_EQ(Build().indices.size(), 8u * 6);
    // Taken out so that the lists below hold the filled image alone.
    sliced->setEnabled(false);

    // x1 and y1 are the upper right corner (vertex 2) of what is left of a 100 by 60 image: 0.25 *
    // 100 = 25 wide, or 0.5 * 60 = 30 high. An amount of 0 leaves no vertices, so its corner is
    // not read.
    struct Case { Image::FillMethod method; int origin; float amount; float x1, y1; size_t indices; };
    const Case cases[] = {
        {Image::FillMethod::Horizontal, 0, 0.25f, 25, 60, 6},
        {Image::FillMethod::Vertical, 0, 0.5f, 100, 30, 6},
        {Image::FillMethod::Horizontal, 0, 0, 0, 0, 0},
    };
    auto* filled = Add(*canvas, "Filled", {0, 0, 100, 60});
    filled->type = Image::Type::Filled;
    for (const Case& c : cases) {
        filled->fillMethod = c.method;
        filled->fillOrigin = c.origin;
        filled->fillAmount = c.amount;
        DrawList l = Build();
        ASSERT_EQ(l.indices.size(), c.indices);
        if (c.indices) {
            EXPECT_FLOAT_EQ(l.vertices[2].x, c.x1);
            EXPECT_FLOAT_EQ(l.vertices[2].y, c.y1);
        }
    }
    filled->fillMethod = Image::FillMethod::Radial360;
    filled->fillAmount = 0.5f;
    EXPECT_GT(Build().indices.size(), 6u);

    filled->missingSprite = true;  // a picture that was named but not found
    DrawList l = Build();
    // The half radial fill is still set, yet the placeholder comes out as two quads, the first in
    // magenta.
    ASSERT_EQ(l.indices.size(), 12u);
    EXPECT_EQ(l.vertices[0].r, 255);
    EXPECT_EQ(l.vertices[0].g, 0);
    EXPECT_EQ(l.vertices[0].b, 255);
}

TEST_F(DrawListTest, OverlayPassesDrawAfterEveryCanvasAndAThrowingOneIsLogged) {
    Add(*canvas, "Top", {0, 0, 800, 600})->color = {0, 0, 1, 1};
    auto high = GameObject::Create("High");
    high->AddComponent<RectTransform>();
    high->AddComponent<Canvas>()->sortingOrder = 1000;
    Add(*high, "Higher", {0, 0, 10, 10});
    // Corners go in the order the checks rely on: lower left, lower right, upper right, upper
    // left. The returned id is what RemoveOverlayPass takes.
    int red = ui.AddOverlayPass([](DrawList& l, int w, int h) {
        const Vector2 pos[4] = {{0, 0}, {float(w), 0}, {float(w), float(h)}, {0, float(h)}};
        const Vector2 uv[4] = {};
        l.AddQuad(pos, uv, {1, 0, 0, 1}, kWhiteTexture, 0, false, {});
    });
    // The exception must not leave Build, and the quads made before it must survive.
    ui.AddOverlayPass([](DrawList&, int, int) { throw std::runtime_error("overlay broke"); });
    DrawList list = Build();
    ASSERT_EQ(list.vertices.size(), 12u);
    EXPECT_EQ(list.vertices[8].r, 255);  // the overlay's quad comes last, above the highest canvas
    EXPECT_EQ(list.vertices[8].b, 0);
    EXPECT_FLOAT_EQ(list.vertices[10].x, 800);
    EXPECT_TRUE(log.Contains("Overlay pass threw: overlay broke"));
    ui.RemoveOverlayPass(red);
    // The throwing pass is still registered and still adds nothing, which leaves the two images.
    EXPECT_EQ(Build().vertices.size(), 8u);
}

TEST_F(DrawListTest, TextDrawsGlyphsFromTheAtlasAndBoxesWithoutAFont) {
    auto* text = Add<Text>(*canvas, "Label", {0, 0, 400, 100});
    text->text = "ab c";
    text->fontSize = 20;
    DrawList none = Build();
    EXPECT_EQ(none.indices.size(), 3u * 6);  // no font: one box per visible character

    const std::filesystem::path path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    // Ends the test here on machines without the font; the check without a font has run by then.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes the bytes as they are; istream_iterator would drop those that look
    // like white space.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ui.setDefaultFont(std::make_shared<Font>("Noto", std::move(bytes)));
    // Two characters of three UTF-8 bytes, a space and a coloured "ok". The tags and the space
    // make no quads, so four glyphs remain and "o" is the third, starting at vertex 8.
    text->text = "\xe6\x9b\xb4\xe6\x96\xb0 <color=#FF0000>ok</color>";
    DrawList list = Build();
    ASSERT_EQ(list.commands.size(), 1u);
    EXPECT_EQ(list.commands[0].texture, ui.atlas().texture());
    EXPECT_EQ(list.indices.size(), 4u * 6);
    EXPECT_EQ(list.vertices[8].r, 255);  // "o" in red
    EXPECT_EQ(list.vertices[8].g, 0);
    // The atlas holds coverage for the glyphs it placed.
    int covered = 0;
    // Pixels are four bytes apart and the count reads the fourth byte, hence the start at index 3.
    for (size_t i = 3; i < ui.atlas().pixels().size(); i += 4) covered += ui.atlas().pixels()[i] > 128;
    EXPECT_GT(covered, 100);
    // Every glyph quad lies inside the text's rectangle horizontally and near its top line.
    for (auto& v : list.vertices) {
        EXPECT_GE(v.x, -1);
        EXPECT_LE(v.x, 400);
        EXPECT_GT(v.y, 60);
    }
}

// A text is laid out again only when its characters, settings, rectangle or font change; what is
// drawn is always what a fresh renderer draws for the same scene.
TEST_F(DrawListTest, AnUnchangedTextIsNotLaidOutAgainAndAChangedOneIs) {
    auto* text = Add<Text>(*canvas, "Label", {0, 0, 400, 100});
    text->text = "ab c";
    text->fontSize = 20;
    auto* rt = text->gameObject().GetComponent<RectTransform>();
    // The steps build on one another: they run in order on the same text, so a changing step has
    // to differ from the state the previous one left.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool laidOut;
    } steps[] = {
        {"first frame", [] {}, true},
        {"nothing changed", [] {}, false},
        {"the characters", [&] { text->text = "ab cd"; }, true},
        {"the size", [&] { text->fontSize = 24; }, true},
        {"the colour", [&] { text->color = {1, 0, 0, 1}; }, true},
        {"the alignment", [&] { text->alignment = TextAnchor::MiddleCenter; }, true},
        {"the rectangle", [&] { rt->sizeDelta = {300, 100}; }, true},
        {"moved only", [&] { rt->setAnchoredPosition({40, 10}); }, false},
        {"a font", [&] { ui.setDefaultFont(std::make_shared<Font>("NotAFont", std::vector<uint8_t>{1, 2, 3})); }, true},
        {"nothing changed again", [] {}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The counter runs on from build to build, so the difference is what this build did; with
        // one text in the scene it is 1 or 0.
        const size_t before = ui.layoutsMade();
        DrawList list = Build();
        EXPECT_EQ(ui.layoutsMade() - before, step.laidOut ? 1u : 0u);
        NullRenderer freshBackend;
        // With nothing cached, this renderer gives the reference for the same scene. The default
        // font belongs to the renderer and not to the scene, so it has to be handed over once the
        // font step has run.
        UiRenderer fresh{freshBackend};
        if (step.what == std::string("a font") || step.what == std::string("nothing changed again"))
            fresh.setDefaultFont(ui.defaultFont());
        DrawList expected;
        fresh.Build(engine, 800, 600, expected);
        ASSERT_EQ(list.vertices.size(), expected.vertices.size());
        for (size_t i = 0; i < list.vertices.size(); ++i) {
            // For the step that only moves the text, this shows that the new position reaches the
            // vertices although the layout was reused.
            EXPECT_EQ(list.vertices[i].x, expected.vertices[i].x) << i;
            EXPECT_EQ(list.vertices[i].y, expected.vertices[i].y) << i;
            EXPECT_EQ(list.vertices[i].r, expected.vertices[i].r) << i;
        }
    }
}

}  // namespace
