// Greying from Lua: the grey material's single reference per object, the materials put back, and
// the reference let go on un-greying, destruction and for clones.
#include <gtest/gtest.h>

#include <array>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "frontend/offscreen_frame.h"
#include "platform/gl/gl_renderer.h"
#include "scriptutil/util_assets_fixture.h"
#include "util/util_gray.h"

namespace {

using engine::GameObject;
using engine::Image;
using engine::Material;
using utilassets::UtilAssetsTest;

// Greys objects from Lua and checks two things after each step: which material every graphic under
// an object holds, and how many references the loader counts for the grey one. An object holds at
// most one such reference however often or by whichever call it is greyed, and gives it up once
// nothing keeps it grey or it is destroyed. BuildPanel supplies the tree, and Graphics and
// MaterialNames turn its materials into one comparable string. Further tests draw the result
// through OpenGL, go through a restart of the loader and read a button's disabled colour from
// JSON.
class UtilGrayTest : public UtilAssetsTest {
protected:
    void SetUp() override {
        AddUiBundle();
        Init();
        // Kept for the whole test, so that later checks can compare material pointers and not just
        // names.
        special = Facade().LoadAsset<Material>("Special");
        ASSERT_TRUE(special);
    }
    // panel: an image, an inactive child with an image and a text, a child whose image has its own
    // material, and a grandchild image.
    GameObject* BuildPanel() {
        Ok(R"lua(
            panel = Engine.GameObject.New("panel"); panel:AddComponent("Image")
            local hidden = Engine.GameObject.New("hidden"); hidden.transform.parent = panel.transform
            hidden:AddComponent("Image"); hidden:SetActive(false)
            local label = Engine.GameObject.New("label"); label.transform.parent = hidden.transform; label:AddComponent("Text")
            local own = Engine.GameObject.New("own"); own.transform.parent = panel.transform; own:AddComponent("Image")
        )lua");
        GameObject* panel = GameObject::Find("panel");
        // The only graphic with a material before greying; SetGray has to leave it alone.
        GameObject::Find("panel/own")->GetComponent<Image>()->material = special;
        return panel;
    }
    static std::vector<engine::Graphic*> Graphics(GameObject* go) {
        std::vector<engine::Graphic*> out;
        // The true includes inactive objects, without which the hidden branch would be missing
        // from the comparisons.
        go->GetComponentsInChildren(out, true);
        return out;
    }
    static std::string MaterialNames(GameObject* go) {
        std::string s;
        // A graphic without a material is written as "default". The order is that of the tree:
        // panel, hidden, label, own.
        for (auto* g : Graphics(go)) s += (s.empty() ? "" : ",") + (g->material ? g->material->name() : std::string("default"));
        return s;
    }
    std::shared_ptr<Material> special;
};

TEST_F(UtilGrayTest, GreyingTwiceHoldsOneReferenceAndUngreyingPutsEveryMaterialBack) {
    GameObject* panel = BuildPanel();
    const std::string before = MaterialNames(panel);
    EXPECT_EQ(before, "default,default,default,Special");

    struct Step {
        const char* call;
        std::string materials;
        int refs;
    };
    // Greying three times, once through the transform, still counts 1, and un-greying twice stops
    // at 0. The nil call at the end must change nothing.
    const Step steps[] = {
        {"GameLogic.Util.SetGray(panel, true)", "UI-DefaultGray,UI-DefaultGray,UI-DefaultGray,Special", 1},
        {"GameLogic.Util.SetGray(panel, true)", "UI-DefaultGray,UI-DefaultGray,UI-DefaultGray,Special", 1},
        {"GameLogic.Util.SetGray(panel.transform, true)", "UI-DefaultGray,UI-DefaultGray,UI-DefaultGray,Special", 1},
        {"GameLogic.Util.SetGray(panel, false)", before, 0},
        {"GameLogic.Util.SetGray(panel, false)", before, 0},
        {"GameLogic.Util.SetGray(nil, true)", before, 0},
    };
    for (const auto& s : steps) {
        Ok(s.call);
        EXPECT_EQ(MaterialNames(panel), s.materials) << s.call;
        EXPECT_EQ(Refs("UI-DefaultGray"), s.refs) << s.call;
    }
    // Put back means the very object it had, not a copy of its name.
    EXPECT_EQ(GameObject::Find("panel/own")->GetComponent<Image>()->material, special);
}

TEST_F(UtilGrayTest, DestroyingAGreyedObjectOrItsCloneLetsItsReferenceGo) {
    BuildPanel();
    // The copy is made while the panel is grey, so it starts with grey materials and has to count
    // a reference for itself.
    Ok("GameLogic.Util.SetGray(panel, true); copy = Engine.GameObject.Instantiate(panel)");
    EXPECT_EQ(Refs("UI-DefaultGray"), 2);  // the clone is an object of its own
    GameObject* copy = GameObject::Find("panel(Clone)");
    ASSERT_TRUE(copy);
    EXPECT_EQ(MaterialNames(copy), "UI-DefaultGray,UI-DefaultGray,UI-DefaultGray,Special");

    // The clone un-greys to its own original materials.
    Ok("GameLogic.Util.SetGray(copy, false)");
    // The copy was made from grey graphics, yet it returns to the materials from before the
    // greying: the originals are carried over to a clone.
    EXPECT_EQ(MaterialNames(copy), "default,default,default,Special");
    // The one left belongs to the panel, which is still grey.
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);

    Ok("Engine.Object.Destroy(panel)");
    // Destroy takes effect as a frame runs, so the reference is checked only after one.
    Frame();
    EXPECT_EQ(Refs("UI-DefaultGray"), 0);
    // Greys and destroys in the same chunk, with no frame between, so the release must also work
    // for an object greyed just before.
    Ok("GameLogic.Util.SetGray(copy, true); Engine.Object.Destroy(copy)");
    Frame();
    EXPECT_EQ(Refs("UI-DefaultGray"), 0);
}

TEST_F(UtilGrayTest, SkeletonGreyingSwapsOnlyTheSkeletonMaterialAndSwapsItBack) {
    auto skeletonDefault = Facade().LoadAsset<Material>("SkeletonGraphicDefault");
    Ok(R"lua(
        hero = Engine.GameObject.New("hero"); heroGraphic = hero:AddComponent("Image")
        other = Engine.GameObject.New("other"); otherGraphic = other:AddComponent("Image")
    )lua");
    auto* hero = GameObject::Find("hero")->GetComponent<Image>();
    auto* other = GameObject::Find("other")->GetComponent<Image>();
    // SetSkeletonGray acts only on a graphic that holds this material, so hero qualifies and
    // other, with "Special", does not.
    hero->material = skeletonDefault;
    other->material = special;

    Ok("GameLogic.Util.SetSkeletonGray(heroGraphic, true); GameLogic.Util.SetSkeletonGray(heroGraphic, true)");
    ASSERT_TRUE(hero->material);
    EXPECT_EQ(hero->material->name(), "UI-DefaultGray");
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);
    Ok("GameLogic.Util.SetSkeletonGray(otherGraphic, true)");
    EXPECT_EQ(other->material, special);  // any other material is left alone
    // A graphic that was left alone must not count a reference either.
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);

    Ok("GameLogic.Util.SetSkeletonGray(heroGraphic, false)");
    // Compares pointers: the same material object comes back, not another one of that name.
    EXPECT_EQ(hero->material, skeletonDefault);
    EXPECT_EQ(Refs("UI-DefaultGray"), 0);
    Ok("GameLogic.Util.SetSkeletonGray(nil, true)");
}

TEST_F(UtilGrayTest, DisableButtonGreysItsGraphicAndEnablingGivesItBack) {
    Ok(R"lua(
        btnGo = Engine.GameObject.New("btn"); btnGo:AddComponent("Image"); btn = btnGo:AddComponent("Button")
        fancyGo = Engine.GameObject.New("fancy"); fancyGo:AddComponent("Image"); fancy = fancyGo:AddComponent("Button")
    )lua");
    auto* button = GameObject::Find("btn")->GetComponent<engine::Button>();
    auto* image = GameObject::Find("btn")->GetComponent<Image>();
    GameObject::Find("fancy")->GetComponent<Image>()->material = special;

    struct Step {
        const char* call;
        bool interactable;
        std::string material;
        int refs;
    };
    // The second argument is the enabled state, so false disables and greys. Repeating a state
    // changes nothing, the GameExtension call gives the same result as the Util one, and a
    // transform is accepted in place of the button.
    const Step steps[] = {
        {"GameLogic.Util.DisableButton(btn, false)", false, "UI-DefaultGray", 1},
        {"GameLogic.GameExtension.DisableButton(btn, false)", false, "UI-DefaultGray", 1},
        {"GameLogic.Util.DisableButton(btn, true)", true, "default", 0},
        {"GameLogic.Util.DisableButton(btn, true)", true, "default", 0},
        {"GameLogic.Util.DisableButton(btnGo.transform, false)", false, "UI-DefaultGray", 1},
        {"GameLogic.Util.DisableButton(btn, true)", true, "default", 0},
    };
    for (const auto& s : steps) {
        Ok(s.call);
        EXPECT_EQ(button->interactable, s.interactable) << s.call;
        EXPECT_EQ(image->material ? image->material->name() : "default", s.material) << s.call;
        EXPECT_EQ(Refs("UI-DefaultGray"), s.refs) << s.call;
        // Checked after each step, so the blue disabled colour set by the first call also stays
        // while the button is enabled.
        EXPECT_EQ(button->disabledColor.b, 1.0f);
        EXPECT_EQ(button->disabledColor.r, 0.0f);
    }
    // A graphic with its own material keeps it, and holds nothing.
    Ok("GameLogic.Util.DisableButton(fancy, false)");
    EXPECT_EQ(GameObject::Find("fancy")->GetComponent<Image>()->material, special);
    EXPECT_EQ(Refs("UI-DefaultGray"), 0);
    // The button is still disabled, even though its graphic was not greyed.
    EXPECT_FALSE(GameObject::Find("fancy")->GetComponent<engine::Button>()->interactable);
    Ok("GameLogic.Util.DisableButton(nil, false)");
}

TEST_F(UtilGrayTest, GreyingAndDisablingOneObjectShareItsReference) {
    Ok(R"lua(
        btnGo = Engine.GameObject.New("btn"); btnGo:AddComponent("Image"); btn = btnGo:AddComponent("Button")
        GameLogic.Util.SetGray(btnGo, true)
        GameLogic.Util.DisableButton(btn, false)
    )lua");
    // Both calls want the grey material, but the object holds a single reference for the two of
    // them.
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);
    Ok("GameLogic.Util.DisableButton(btn, true)");
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);  // still greyed by SetGray
    Ok("GameLogic.Util.SetGray(btnGo, false)");
    EXPECT_EQ(Refs("UI-DefaultGray"), 0);
    // No material again: the graphic returns to what it had before the first of the two calls, not
    // to the grey it had when the button was disabled.
    EXPECT_FALSE(GameObject::Find("btn")->GetComponent<Image>()->material);
}

// Has no SetUp, because the test must choose the bundle without the grey material before Init
// runs.
class UtilGrayMissingTest : public UtilAssetsTest {};

TEST_F(UtilGrayMissingTest, WithoutTheGreyMaterialNothingChangesAndAWarningSaysWhy) {
    AddUiBundle(false);
    Init();
    Ok(R"lua(
        panel = Engine.GameObject.New("panel"); panel:AddComponent("Image")
        GameLogic.Util.SetGray(panel, true)
    )lua");
    // When the material cannot be loaded, the graphic keeps what it had, which here is none.
    EXPECT_FALSE(GameObject::Find("panel")->GetComponent<Image>()->material);
    bool warned = false;
    for (const auto& w : log->texts(engine::LogType::Warning))
        warned = warned || w.find("Util.SetGray: material \"UI-DefaultGray\" not found") != std::string::npos;
    EXPECT_TRUE(warned);
    // Un-greying an object whose greying did not succeed must pass without an error.
    Ok("GameLogic.Util.SetGray(panel, false)");
}

}  // namespace

// What a player sees: a greyed image drawn off-screen by the OpenGL back end is the luminance of
// its colour, the others keep theirs, and un-greying brings the colour back.
class UtilGrayDrawTest : public UtilGrayTest {
protected:
    // The base SetUp comes first, since the Lua chunk below needs a running engine. The off-screen
    // target and the screen size are ready before the canvas is built, and both use kW by kH.
    void SetUp() override {
        UtilGrayTest::SetUp();
        ASSERT_TRUE(off.Open()) << off.error;
        engine::Screen::setSize(kW, kH);
        Ok(R"lua(
            local canvas = Engine.GameObject.New("Canvas"); canvas:AddComponent("RectTransform"); canvas:AddComponent("Canvas")
            local function box(name)
                local go = Engine.GameObject.New(name); go.transform.parent = canvas.transform
                go:AddComponent("RectTransform"); go:AddComponent("Image")
                return go
            end
            red = box("red"); green = box("green")
        )lua");
        Place("Canvas/red", 0, {1, 0, 0, 1});
        Place("Canvas/green", 40, {0, 1, 0, 1});
    }
    void Place(const char* path, float x, engine::Color c) {
        GameObject* go = GameObject::Find(path);
        auto* rt = go->GetComponent<engine::RectTransform>();
        // With both anchors and the pivot at the bottom left, the position is simply the offset of
        // the box's corner from that of the canvas.
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->sizeDelta = {40, 40};
        rt->setAnchoredPosition({x, 0});
        go->GetComponent<Image>()->color = c;
    }
    // The colour drawn at (x, y) from the bottom left, as 0..255 channels.
    std::array<int, 3> At(int x, int y) {
        // Each call draws a fresh frame, so it shows the materials as they are at that moment.
        engine::render::UiRenderer ui(gl);
        ui.RenderFrame(*engine, kW, kH);
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(gl.ReadPixels(rgba, w, h));
        // The rows are stored from the top while y counts from the bottom, hence the flip. With 4
        // bytes a pixel, (20, 20) in the 80 by 40 image is row 19, so the index is (19 * 80 + 20)
        // * 4 = 6160.
        size_t i = (static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    // Just large enough for the two 40 by 40 boxes side by side: red covers x from 0 to 39, green
    // from 40 to 79.
    static constexpr int kW = 80, kH = 40;
    frontendtest::OffscreenGl off;
    platform::gl::GlRenderer& gl = off.gl;
};

TEST_F(UtilGrayDrawTest, AGreyedImageIsDrawnAsItsLuminance) {
    struct Step {
        const char* call;
        std::array<int, 3> red, green;
    };
    // Luminance 0.299 R + 0.587 G + 0.114 B: 76 for red.
    const Step steps[] = {
        {"", {255, 0, 0}, {0, 255, 0}},
        {"GameLogic.Util.SetGray(red, true)", {76, 76, 76}, {0, 255, 0}},
        {"GameLogic.Util.SetGray(red, false)", {255, 0, 0}, {0, 255, 0}},
    };
    for (const auto& s : steps) {
        // The empty first step draws the boxes untouched, which gives the colours to compare the
        // grey with.
        if (*s.call) Ok(s.call);
        // The centres of the two boxes, well away from their edges.
        auto r = At(20, 20), g = At(60, 20);
        for (int c = 0; c < 3; ++c) {
            // 0.299 * 255 is 76.2; the tolerance of 2 allows for rounding on the way through the
            // shader and the frame buffer.
            EXPECT_NEAR(r[c], s.red[c], 2) << s.call << " channel " << c;
            EXPECT_NEAR(g[c], s.green[c], 2) << s.call << " channel " << c;
        }
    }
}

// A restart unloads everything: a reference greyed before it is gone, and un-greying afterwards
// must not release the reference a new load counted since.
TEST_F(UtilGrayTest, UngreyingAfterARestartLeavesTheNewReferencesAlone) {
    BuildPanel();
    Ok("GameLogic.Util.SetGray(panel, true)");
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);
    Facade().UnLoadAll();
    // The panel is still drawn grey at this point, but the loader has forgotten its reference.
    EXPECT_EQ(Refs("UI-DefaultGray"), 0);
    auto again = Facade().LoadAsset<Material>("UI-DefaultGray");  // someone else's, after the restart
    ASSERT_TRUE(again);
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);
    Ok("GameLogic.Util.SetGray(panel, false)");
    // The one reference is held by the load above. Had the panel released its own stale one, the
    // count would be 0.
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);
    // The materials go back even though there was no reference to release.
    EXPECT_EQ(MaterialNames(GameObject::Find("panel")), "default,default,default,Special");
    // Greying again counts a new reference of its own, and lets it go.
    Ok("GameLogic.Util.SetGray(panel, true)");
    // One for the load made after the restart and one for the panel.
    EXPECT_EQ(Refs("UI-DefaultGray"), 2);
    Ok("Engine.Object.Destroy(panel)");
    Frame();
    // Destroying the panel releases only its own reference.
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);

    // Greyed again across a restart without un-greying: the object counts a fresh reference.
    Ok("panel = Engine.GameObject.New('panel2'); panel:AddComponent('Image'); GameLogic.Util.SetGray(panel, true)");
    EXPECT_EQ(Refs("UI-DefaultGray"), 2);
    Facade().UnLoadAll();
    // The object is already grey, but its reference went with the restart. Greying must notice
    // that and count anew, or the result would be 0.
    Ok("GameLogic.Util.SetGray(panel, true)");
    EXPECT_EQ(Refs("UI-DefaultGray"), 1);
    Ok("GameLogic.Util.SetGray(panel, false)");
    // The fresh reference is released as usual, so the count does not stay at 1.
    EXPECT_EQ(Refs("UI-DefaultGray"), 0);
}

// The disabled colour a button's prefab gives it, read and written back (DisableButton sets blue).
TEST(SelectableDisabledColour, PrefabFieldRoundTrips) {
    struct Case {
        const char* json;
        engine::Color expected;
    };
    // Only an array of four numbers is taken. A missing field, a short array and a string each
    // leave the button's default colour as it was, and no part of the short array is used.
    const Case cases[] = {
        {R"({})", {0.784314f, 0.784314f, 0.784314f, 0.501961f}},
        {R"({"disabledColor": [0.5, 0.25, 1, 1]})", {0.5f, 0.25f, 1, 1}},
        {R"({"disabledColor": [0.5, 0.25]})", {0.784314f, 0.784314f, 0.784314f, 0.501961f}},
        {R"({"disabledColor": "blue"})", {0.784314f, 0.784314f, 0.784314f, 0.501961f}},
    };
    for (const auto& k : cases) {
        engine::Button b;
        b.Deserialize(nlohmann::json::parse(k.json));
        EXPECT_EQ(b.disabledColor, k.expected) << k.json;
        nlohmann::json out;
        b.Serialize(out);
        // Reads into a new button, so its colour can come only from what Serialize wrote or from
        // the default, and the second case tells those two apart.
        engine::Button back;
        back.Deserialize(out);
        EXPECT_EQ(back.disabledColor, b.disabledColor) << k.json;
    }
}
