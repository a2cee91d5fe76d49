/*
 * Follows one prefab from its JSON through loading and cloning to the vertices drawn for it, with
 * some of the assets it names absent. Loading has to succeed and put each missing name in the log,
 * the clone has to keep the placeholder flags, and the draw list has to show them as magenta
 * corners. The asset root is set through a static call, so the test points it at a temporary
 * directory and clears it at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/assets/resources.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

// Pictures and fonts a prefab names come from its own store; missing ones are named in the log and
// drawn as placeholders, never a failed load.
TEST(PrefabAssets, MissingPicturesAndFontsAreLoggedAndDrawnAsPlaceholders) {
    Engine engine{true};
    testsupport::TempDir dir;
    // Has to exist before the load, because the messages checked below are written while the
    // prefab loads.
    testsupport::LogCapture log;
    // A 1x1 PNG (white) for the picture that is there.
    const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
                                 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
                                 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xff, 0xff, 0xff,
                                 0x7f, 0x00, 0x09, 0xfb, 0x03, 0xfd, 0x05, 0x43, 0x45, 0xca, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
                                 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is passed along because the PNG holds zero bytes, and a string made from the bare
    // pointer would end at the first one.
    dir.Write("UI/there.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    // Pictures are named without folder or extension: "there" has to lead to UI/there.png, next to
    // the prefab.
    dir.Write("UI/Panel.prefab.json", R"({"components": [{"type": "RectTransform"}, {"type": "Canvas"}], "children": [
        {"name": "Ok", "components": [{"type": "RectTransform"}, {"type": "Image", "sprite": "there"}]},
        {"name": "Logo", "components": [{"type": "RectTransform"}, {"type": "Image", "sprite": "logo"}]},
        {"name": "Photo", "components": [{"type": "RectTransform"}, {"type": "RawImage", "texture": "photo"}]},
        {"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "x", "font": "Fancy"}]},
        {"name": "Odd", "components": [{"type": "RectTransform"}, {"type": "Wobbler"}]}]})");
    Resources::SetRoot(dir.str());
    auto prefab = Resources::Load<GameObject>("UI/Panel");
    ASSERT_TRUE(prefab);
    EXPECT_TRUE(log.Contains("Image on \"Logo\": sprite \"logo\" not found; drawn as a placeholder"));
    EXPECT_TRUE(log.Contains("RawImage on \"Photo\": texture \"photo\" not found; drawn as a placeholder"));
    EXPECT_TRUE(log.Contains("Text on \"Label\": font \"Fancy\" not found; drawn with the default font"));
    EXPECT_TRUE(log.Contains("The referenced component type \"Wobbler\" on object \"Odd\" is missing"));
    EXPECT_FALSE(log.Contains("\"there\" not found"));

    // The flags are read from a clone, not from the loaded prefab. The names given to Find have to
    // match the children in the JSON above.
    auto panel = Instantiate(*prefab);
    auto* ok = panel->transform().Find("Ok")->gameObject().GetComponent<Image>();
    auto* logo = panel->transform().Find("Logo")->gameObject().GetComponent<Image>();
    ASSERT_TRUE(ok->sprite);
    EXPECT_FALSE(ok->isPlaceholder());
    EXPECT_TRUE(logo->isPlaceholder()) << "the flag survives cloning";
    EXPECT_TRUE(panel->transform().Find("Photo")->gameObject().GetComponent<RawImage>()->isPlaceholder());

    // Drawn: the placeholders are magenta, the found picture is its own texture.
    render::NullRenderer backend;
    render::UiRenderer ui(backend);
    render::DrawList list;
    ui.Build(engine, 800, 600, list);
    int magenta = 0;
    // Each comparison adds 0 or 1, so the sum counts pure magenta vertices. The found picture and
    // the label must add none.
    for (auto& v : list.vertices) magenta += v.r == 255 && v.g == 0 && v.b == 255;
    EXPECT_EQ(magenta, 8) << "two placeholders, four corners each";
    Resources::SetRoot("");
    Resources::UnloadUnusedAssets();
}

}  // namespace
