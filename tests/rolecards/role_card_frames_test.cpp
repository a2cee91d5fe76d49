// Six role cards over the sample game's own bundle (examples/demo/bundles/lz4/rolecards: the root
// "CardRendererRoot2" with its role camera and two role meshes, the card materials R0..R5): each
// frame's command list is compared as data (which targets, which renderers, which globals), slots
// and ids out of range answer nil with a line, the pooled targets go back and are freed, and the
// six cards drawn by OpenGL off-screen (EGL, the software driver) match their golden picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/texture2d.h"
#include "engine/render/frame_composer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_components.h"
#include "frontend/golden_image.h"
#include "frontend/offscreen_frame.h"
#include "luabind/lua_fixture.h"
#include "resloader/resloader_fixture.h"
#include "support/log_capture.h"
#include "visual/role_render_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace resloadertest;
using Lines = std::vector<std::string>;

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bundle folder of the sample game as kvbpack packs it: prefabs, materials and meshes.
std::vector<AssetDef> DemoRoleCardAssets() {
    std::vector<AssetDef> assets;
    const fs::path dir = fs::path(KVB_TEST_SOURCE_DIR) / "examples/demo/bundles/lz4/rolecards";
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        const std::string name = file.substr(0, file.find('.'));
        const std::string text = ReadText(entry.path());
        auto ends = [&](const std::string& suffix) {
            return file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (ends(".prefab.json")) assets.push_back({name, text, false, "", "", "GameObject", ".prefab"});
        else if (ends(".mat.json")) assets.push_back({name, text, false, "", "", "Material", ".mat"});
        else if (ends(".mesh.json")) assets.push_back({name, text, false, "", "", "Mesh", ".mesh"});
    }
    return assets;
}

// An interface camera, the manager over the demo's root at 64 x 96, and six roles (knights in the
// odd slots, mages in the even ones; each a copy named "Role<slot>") in the six slots.
constexpr const char* kSixCards = R"lua(
    local camGo = Engine.GameObject.New("UICamera")
    uiCam = camGo:AddComponent("Camera")
    uiCam.clearFlags = Engine.CameraClearFlags.Nothing
    uiCam.cullingMask = 32
    mgr = GameLogic.RoleRenderManager.Instance
    mgr.width, mgr.height = 64, 96
    assert(mgr:Init(uiCam))
    local stage = mgr.root.transform:Find("Stage")
    roles = {}
    for slot = 1, 6 do
        local model = Engine.GameObject.Instantiate(stage:Find(slot % 2 == 1 and "Knight" or "Mage").gameObject)
        model.name = "Role" .. slot
        roles[slot] = model
        local m = mgr:SetCardRender(slot, model)
        assert(m ~= nil and m.name == "R" .. (slot - 1), "slot " .. slot .. " gives its own material")
    end
)lua";

class RoleCardFramesTest : public luatest::LuaTestOn<ResLoaderTest> {
protected:
    void SetUp() override {
        engine::Shader::ClearGlobals();
        engine::RenderTexture::ClearTemporaries();
        RoleRenderManager::TargetMaterial = {};
        frames.setTracing(true);
        AddBundle("lz4/rolecards.resbk", DemoRoleCardAssets());
        Init();
    }
    void TearDown() override {
        engine::Shader::ClearGlobals();
        engine::RenderTexture::ClearTemporaries();
        RoleRenderManager::TargetMaterial = {};
    }
    Lines Frame() {
        frames.RenderFrame(*engine, 200, 300);
        return frames.trace();
    }
    // The role list's part of a frame: from its stage line to its return to the camera's target.
    static Lines RoleList(const Lines& trace) {
        Lines out;
        bool in = false;
        for (const auto& l : trace) {
            if (l == "stage BeforeTransparent: RoleRender") in = true;
            if (in) out.push_back(l);
            if (in && l == "target frame") break;
        }
        return out;
    }
    // What the list must do for the given role in each slot ("" for an empty slot).
    static Lines Expected(const std::vector<std::string>& drawn) {
        Lines want{"stage BeforeTransparent: RoleRender", "matrices view projection"};
        for (size_t i = 0; i < drawn.size(); ++i) {
            const std::string rt = "_RoleTex" + std::to_string(i) + "_RT";
            want.push_back("temp " + rt + " 64x96");
            want.push_back("target temp " + rt);
            want.push_back("clear temp " + rt + " 0.00,0.00,0.00,0.00");
            if (!drawn[i].empty()) want.push_back("draw " + drawn[i] + " material (default)");
            want.push_back("global _RoleTex" + std::to_string(i) + " = temp " + rt);
        }
        want.push_back("matrices view projection");
        want.push_back("target frame");
        return want;
    }
    engine::render::NullRenderer backend;
    engine::render::UiRenderer ui{backend};
    engine::render::FrameComposer frames{backend, ui};
};

TEST_F(RoleCardFramesTest, SixCardsGiveTheSameListEveryFrameAndClearingRebuildsIt) {
    Ok(kSixCards);
    const Lines six = Expected({"Role1", "Role2", "Role3", "Role4", "Role5", "Role6"});
    // The same list frame after frame while the roles turn (their Rotate runs each step).
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(RoleList(Frame()), six) << "frame " << f;
        engine->Step(1.0 / 60.0);
    }
    // Each card material reads its own slot's target.
    for (int i = 0; i < RoleRenderManager::kSlots; ++i) {
        auto m = RoleRenderManager::TargetMaterial[static_cast<size_t>(i)];
        ASSERT_TRUE(m);
        auto shown = engine::Shader::Resolve(m.get(), engine::Material::PropertyToID("_MainTex"));
        EXPECT_EQ(shown, engine::Shader::GetGlobalTexture("_RoleTex" + std::to_string(i))) << "slot " << i + 1;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width(), 64);
        EXPECT_EQ(shown->height(), 96);
    }

    struct Change {
        const char* lua;
        std::vector<std::string> drawn;
    };
    const Change changes[] = {
        {"mgr:ClearRender(4)", {"Role1", "Role2", "Role3", "", "Role5", "Role6"}},
        {"mgr:SetCardRender(4, roles[1])", {"Role1", "Role2", "Role3", "Role1", "Role5", "Role6"}},
        {"mgr:SetCardRender(1, nil)", {"", "Role2", "Role3", "Role1", "Role5", "Role6"}},
        {"mgr:ClearAllRender()", {"", "", "", "", "", ""}},
        {"mgr:SetCardRender(6, roles[6])", {"", "", "", "", "", "Role6"}},
    };
    for (const Change& c : changes) {
        Ok(c.lua);
        EXPECT_EQ(RoleList(Frame()), Expected(c.drawn)) << c.lua;
    }
    EXPECT_TRUE(log->texts(engine::LogType::Error).empty());
}

TEST_F(RoleCardFramesTest, SlotsOutOfRangeAreNilWithALineAndLeaveTheListAlone) {
    Ok(kSixCards);
    const Lines six = Expected({"Role1", "Role2", "Role3", "Role4", "Role5", "Role6"});
    struct Case {
        const char* call;
        const char* line;
    };
    const Case cases[] = {
        {"mgr:SetCardRender(0, roles[1])", "RoleRenderManager.SetCardRender: slot 0 is not 1 to 6"},
        {"mgr:SetCardRender(7, roles[1])", "RoleRenderManager.SetCardRender: slot 7 is not 1 to 6"},
        {"mgr:GetCardRender(-1)", "RoleRenderManager.GetCardRender: slot -1 is not 1 to 6"},
        {"mgr:GetCardRender(2147483647)", "RoleRenderManager.GetCardRender: slot 2147483647 is not 1 to 6"},
        {"mgr:GetRoleRenderer(0)", "RoleRenderManager.roleRenderer: slot 0 is not 1 to 6"},
        {"mgr:ClearRender(7)", "RoleRenderManager.ClearRender: slot 7 is not 1 to 6"},
        {"mgr:ClearRender(-2147483648)", "RoleRenderManager.ClearRender: slot -2147483648 is not 1 to 6"},
    };
    for (const Case& c : cases) {
        log->Clear();
        EXPECT_EQ(Eval("tostring((" + std::string(c.call) + "))"), "nil") << c.call;
        EXPECT_TRUE(log->Contains(c.line)) << c.call;
        EXPECT_EQ(RoleList(Frame()), six) << c.call << " changed the list";
    }
    // The array view answers nil outside 1..6 as well.
    EXPECT_EQ(Eval("tostring(mgr.roleRenderer[0]) .. tostring(mgr.roleRenderer[7])"), "nilnil");
    EXPECT_EQ(Eval("mgr.roleRenderer[6].gameObject.name"), "Role6");
}

TEST_F(RoleCardFramesTest, RoleIdsOutOfRangeAreRefusedWithALine) {
    engine::Application::setPersistentDataPath(dataDir());
    Ok(R"lua(p = Engine.GameObject.New("Hero"):AddComponent("RoleProperty"); assert(p:AddProperty(26, 7)))lua");
    struct Case {
        int id;
        const char* line;
    };
    const Case cases[] = {{0, "RoleProperty.AddProperty: id 0 is not 1 to 26"},
                          {27, "RoleProperty.AddProperty: id 27 is not 1 to 26"},
                          {-1, "RoleProperty.AddProperty: id -1 is not 1 to 26"}};
    for (const Case& c : cases) {
        log->Clear();
        EXPECT_EQ(Eval("tostring(p:AddProperty(" + std::to_string(c.id) + ", 1))"), "false") << c.id;
        EXPECT_TRUE(log->Contains(c.line)) << c.id;
        EXPECT_EQ(Eval("tostring(p:SetValue(" + std::to_string(c.id) + ", 1))"), "false") << c.id;
    }
    EXPECT_EQ(Eval("#p:GetNames() .. ' ' .. p:GetValue('初始怒气值')"), "1 7");
}

TEST_F(RoleCardFramesTest, PooledTargetsAreReusedWhileDrawnAndFreedOnceTheManagerStops) {
    Ok(kSixCards);
    Frame();
    size_t made = backend.targets().size();
    EXPECT_EQ(made, 6u);
    // Reused: twenty frames later there are still the same six, all back in the pool between frames.
    for (int f = 0; f < 20; ++f) Frame();
    EXPECT_EQ(backend.targets().size(), made);
    EXPECT_EQ(engine::RenderTexture::TemporaryStats().inUse, 0);
    EXPECT_EQ(engine::RenderTexture::TemporaryStats().free, 6);

    // Disabled: the list leaves the camera and the pool frees the six targets after its unused
    // frames; nothing keeps their back-end targets alive.
    Ok("mgr.enabled = false");
    for (int f = 0; f < 20; ++f) EXPECT_TRUE(RoleList(Frame()).empty());
    EXPECT_EQ(engine::RenderTexture::TemporaryStats().free, 0);
    EXPECT_EQ(engine::RenderTexture::TemporaryStats().inUse, 0);
    for (const auto& [id, target] : backend.targets()) EXPECT_FALSE(target.live) << "target " << id;

    // Enabled again: six new targets, drawn and published as before.
    Ok("mgr.enabled = true");
    EXPECT_EQ(RoleList(Frame()), Expected({"Role1", "Role2", "Role3", "Role4", "Role5", "Role6"}));
    EXPECT_EQ(engine::RenderTexture::TemporaryStats().free, 6);
    EXPECT_EQ(backend.targets().size(), made + 6);
}

// A card still on the interface while the manager is stopped: the globals it reads no longer name
// the targets the manager drew (the pool frees them), no back-end target stays alive, and started
// again the manager publishes six fresh ones.
TEST_F(RoleCardFramesTest, ACardShownWhileTheManagerIsStoppedKeepsNoTargetAlive) {
    Ok(kSixCards);
    Ok(R"lua(
        local canvas = Engine.GameObject.New("Canvas")
        canvas.layer = 5
        canvas:AddComponent("RectTransform")
        canvas:AddComponent("Canvas").renderMode = Engine.RenderMode.ScreenSpaceCamera
    )lua");
    auto* canvas = engine::GameObject::Find("Canvas");
    ASSERT_TRUE(canvas);
    auto card = engine::GameObject::Create("Card1");
    card->setLayer(5);
    card->transform().SetParent(&canvas->transform(), false);
    card->AddComponent<engine::RectTransform>()->sizeDelta = {64, 96};
    card->AddComponent<engine::RawImage>()->material = RoleRenderManager::TargetMaterial[0];
    Frame();
    EXPECT_EQ(engine::RenderTexture::TemporaryStats().free, 6);

    struct Stop {
        const char* lua;
        const char* restore;  // none: the manager is gone
    };
    const Stop stops[] = {{"mgr.enabled = false", "mgr.enabled = true"},
                          {"mgr.gameObject:SetActive(false)", "mgr.gameObject:SetActive(true)"},
                          {"Engine.Object.DestroyImmediate(mgr.gameObject)", nullptr}};
    for (const Stop& stop : stops) {
        Ok(stop.lua);
        for (int f = 0; f < 20; ++f) EXPECT_TRUE(RoleList(Frame()).empty()) << stop.lua;
        EXPECT_EQ(engine::RenderTexture::TemporaryStats().free, 0) << stop.lua;
        for (const auto& [id, target] : backend.targets()) EXPECT_FALSE(target.live) << stop.lua << ": target " << id;
        for (int i = 0; i < RoleRenderManager::kSlots; ++i)
            EXPECT_FALSE(engine::Shader::GetGlobalTexture("_RoleTex" + std::to_string(i))) << stop.lua << ": slot " << i + 1;
        if (!stop.restore) continue;
        Ok(stop.restore);
        EXPECT_EQ(RoleList(Frame()), Expected({"Role1", "Role2", "Role3", "Role4", "Role5", "Role6"})) << stop.restore;
        EXPECT_EQ(engine::RenderTexture::TemporaryStats().free, 6) << stop.restore;
    }
    EXPECT_TRUE(log->texts(engine::LogType::Error).empty());
}

// Six cards in a 3 x 2 grid on an interface camera's screen-space canvas, each a RawImage with its
// card material, the fourth slot empty (the card shows the canvas behind it).
TEST_F(RoleCardFramesTest, SixCardsDrawnByOpenGlMatchTheirGoldenPicture) {
    frontendtest::OffscreenGl off;
    ASSERT_TRUE(off.Open()) << off.error;
    auto& gl = off.gl;
    engine::Screen::setSize(240, 240);
    {
        engine::render::UiRenderer glUi(gl);
        engine::render::FrameComposer glFrames(gl, glUi);
        Ok(kSixCards);
        Ok(R"lua(
            uiCam.clearFlags = Engine.CameraClearFlags.SolidColor
            uiCam:SetBackgroundColor(0.12, 0.12, 0.16, 1)
            mgr:ClearRender(4)
            local canvas = Engine.GameObject.New("Canvas")
            canvas.layer = 5
            canvas:AddComponent("RectTransform")
            canvas:AddComponent("Canvas").renderMode = Engine.RenderMode.ScreenSpaceCamera
        )lua");
        // The cards are placed from C++: interface graphics are prefab- and engine-side only.
        auto* canvas = engine::GameObject::Find("Canvas");
        ASSERT_TRUE(canvas);
        for (int i = 0; i < RoleRenderManager::kSlots; ++i) {
            auto go = engine::GameObject::Create("Card" + std::to_string(i + 1));
            go->setLayer(5);
            go->transform().SetParent(&canvas->transform(), false);
            auto* rt = go->AddComponent<engine::RectTransform>();
            rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
            rt->sizeDelta = {64, 96};
            rt->setAnchoredPosition({static_cast<float>(12 + (i % 3) * 76), static_cast<float>(i < 3 ? 132 : 12)});
            auto* back = go->AddComponent<engine::Image>();
            back->color = {0.2f, 0.24f, 0.34f, 1};
            auto role = engine::GameObject::Create("Role");
            role->setLayer(5);
            role->transform().SetParent(&go->transform(), false);
            auto* rrt = role->AddComponent<engine::RectTransform>();
            rrt->anchorMin = {0, 0};
            rrt->anchorMax = {1, 1};
            rrt->sizeDelta = {0, 0};
            role->AddComponent<engine::RawImage>()->material = RoleRenderManager::TargetMaterial[static_cast<size_t>(i)];
        }
        glFrames.RenderFrame(*engine, 240, 240);
        EXPECT_TRUE(log->texts(engine::LogType::Error).empty());
        auto picture = frontendtest::ReadOpaque(gl);
        ASSERT_TRUE(picture) << "the frame could not be read back";
        auto at = [&](int x, int yFromBottom) { return picture->GetPixel(x, picture->height() - 1 - yFromBottom); };
        // Card centres (x from the left, y from the bottom): knights blue, mages violet or gold,
        // the empty fourth card its own backing colour.
        const struct {
            int x, y;
            const char* what;
        } centres[] = {{44, 180, "knight 1"}, {120, 180, "mage 2"}, {196, 180, "knight 3"},
                       {44, 60, "empty 4"},   {120, 60, "knight 5"}, {196, 60, "mage 6"}};
        for (const auto& c : centres) {
            const auto p = at(c.x, c.y);
            const std::string what = c.what;
            if (what.rfind("knight", 0) == 0) {
                EXPECT_GT(p.b, 0.4f) << what;
                EXPECT_GT(p.b, p.r + 0.2f) << what;
            } else if (what.rfind("mage", 0) == 0) {
                EXPECT_GT(std::max(p.r, p.b), 0.4f) << what;
                EXPECT_GT(p.r, p.g) << what;
            } else {
                EXPECT_NEAR(p.r, 0.2f, 0.03f) << what;
                EXPECT_NEAR(p.b, 0.34f, 0.03f) << what;
            }
        }
        // Between the cards: the camera's clear colour.
        EXPECT_NEAR(at(4, 120).r, 0.12f, 0.03f);
        auto cmp = frontendtest::CompareWithGolden(*picture, "role_cards_six.png");
        EXPECT_TRUE(cmp.matches) << cmp.report;
    }
    engine::Shader::ClearGlobals();
    engine::RenderTexture::ClearTemporaries();
}

}  // namespace
