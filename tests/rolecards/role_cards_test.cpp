// Role cards from scripts over real bundles: the root prefab with its role camera and the six card
// materials come through the resources facade; each frame's command list is compared as data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/render/frame_composer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "luabind/lua_fixture.h"
#include "resloader/resloader_fixture.h"
#include "support/log_capture.h"
#include "visual/role_property.h"
#include "visual/role_render_manager.h"

namespace {

using namespace resloadertest;
using Lines = std::vector<std::string>;

// Drives RoleRenderManager from Lua against a bundle packed by the test itself and compares the
// text trace of each composed frame. A drawing test adds its assets, runs kScene, which leaves
// uiCam, mgr and role() as Lua globals, and then calls mgr:Init before it renders. Shader globals,
// temporary render textures and the static TargetMaterial list outlive a single test, so they are
// emptied on both sides of each one. RoleProperty is covered separately at the end and needs no
// bundle.
constexpr const char* kRoot = R"({"name": "CardRendererRoot2", "children": [
    {"name": "Stage", "children": [{"name": "RoleCamera", "components": [{"type": "Camera", "orthographicSize": 1}]}]}]})";

class RoleCardsTest : public luatest::LuaTestOn<ResLoaderTest> {
protected:
    void SetUp() override {
        engine::Shader::ClearGlobals();
        engine::RenderTexture::ClearTemporaries();
        RoleRenderManager::TargetMaterial = {};
        // Frame returns the recorded trace, so tracing has to be on before the first frame is
        // rendered.
        frames.setTracing(true);
    }
    void TearDown() override {
        engine::Shader::ClearGlobals();
        engine::RenderTexture::ClearTemporaries();
        RoleRenderManager::TargetMaterial = {};
    }
    // The root prefab and the card materials R0 .. R<materials - 1>.
    void AddAssets(int materials) {
        std::vector<AssetDef> assets = {{"CardRendererRoot2", kRoot, false, "", "", "GameObject", ".prefab"}};
        // For i = 2 this adds R2, whose _MainTex names the global _RoleTex2 instead of holding a
        // texture. The card therefore shows whatever is published under that name.
        for (int i = 0; i < materials; ++i)
            assets.push_back({"R" + std::to_string(i),
                              R"({"shader": "UI/RoleCard", "textures": {"_MainTex": {"global": "_RoleTex)" + std::to_string(i) + R"("}}})",
                              false, "", "", "Material", ".mat"});
        AddBundle("lz4/rolecards.resbk", assets);
        Init();
    }
    // Each call renders one more frame, so checks about the same frame must share one returned
    // trace. The 200x300 frame differs from the 64x96 cards, which keeps the two sizes apart in
    // the results.
    Lines Frame() {
        frames.RenderFrame(*engine, 200, 300);
        return frames.trace();
    }
    // The trace lines of one kind.
    static Lines Only(const Lines& trace, const std::string& prefix) {
        // Only the start of a line counts: "temp" picks "temp _RoleTex0_RT 64x96" but neither
        // "clear temp" lines nor "global _RoleTex0 = temp _RoleTex0_RT".
        Lines out;
        for (const auto& l : trace)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // Declaration order matters: ui and frames are built from backend, so it must be constructed
    // first and destroyed last.
    engine::render::NullRenderer backend;
    engine::render::UiRenderer ui{backend};
    engine::render::FrameComposer frames{backend, ui};
};

// uiCam culls to mask 32, which is bit 5 alone, while role() puts its object on layer 8. The mesh
// and renderer sit on a child called name .. "Model", so a role's renderer has to be found below
// the object that is passed in, and the trace shows the child's name.
constexpr const char* kScene = R"lua(
    local camGo = Engine.GameObject.New("UICamera")
    uiCam = camGo:AddComponent("Camera")
    uiCam.clearFlags = Engine.CameraClearFlags.Nothing
    uiCam.cullingMask = 32
    mgr = GameLogic.RoleRenderManager.Instance
    mgr.width, mgr.height = 64, 96
    function role(name)
        local go = Engine.GameObject.New(name)
        go.layer = 8
        local mesh = Engine.Mesh.New()
        mesh:SetVertices({-1, -1, 0, 1, -1, 0, 0, 1, 0})
        mesh:SetTriangles({0, 1, 2})
        local model = Engine.GameObject.New(name .. "Model")
        model.transform:SetParent(go.transform)
        model:AddComponent("MeshFilter").mesh = mesh
        model:AddComponent("MeshRenderer")
        return go
    end
)lua";

// One continuous scenario: later steps rely on the slots, camera and enabled state left by earlier
// ones, so blocks cannot be reordered or removed on their own.
TEST_F(RoleCardsTest, SixTargetsAreDrawnAndPublishedEachFrameAtTheInterfaceCamerasStage) {
    AddAssets(6);
    Ok(kScene);
    // Slots count from 1 in Lua, but materials and textures count from 0: slot 3 is R2,
    // TargetMaterial[2] and _RoleTex2.
    Ok(R"lua(
        assert(mgr:Init(uiCam) == true)
        assert(mgr.roleCam ~= nil and not mgr.roleCam.enabled, "the role camera is found and kept disabled")
        assert(mgr.root ~= nil and mgr.root.transform.parent == mgr.transform)
        assert(mgr.camEvent == Engine.CameraStage.BeforeTransparent)
        assert(uiCam.commandBufferCount == 1)
        local m = mgr:SetCardRender(3, role("Hero"))
        assert(m ~= nil and m.name == "R2", "slot 3 gives the third material")
        assert(mgr:GetCardRender(3) == m)
        assert(mgr.roleRenderer[3] ~= nil and mgr.roleRenderer[3].gameObject.name == "HeroModel")
        assert(mgr:GetRoleRenderer(2) == nil)
    )lua");
    EXPECT_TRUE(log->Contains("加载材质："));
    EXPECT_TRUE(log->Contains("目标材质：R5"));

    Lines trace = Frame();
    Lines temps, globals;
    // Slot 0 gives "temp _RoleTex0_RT 64x96" and "global _RoleTex0 = temp _RoleTex0_RT"; the size
    // is the width and height that kScene set on mgr. Comparing whole vectors fixes the slot order
    // too.
    for (int i = 0; i < 6; ++i) {
        temps.push_back("temp _RoleTex" + std::to_string(i) + "_RT 64x96");
        globals.push_back("global _RoleTex" + std::to_string(i) + " = temp _RoleTex" + std::to_string(i) + "_RT");
    }
    EXPECT_EQ(Only(trace, "stage"), Lines{"stage BeforeTransparent: RoleRender"});
    EXPECT_EQ(Only(trace, "temp"), temps);
    EXPECT_EQ(Only(trace, "global"), globals);
    EXPECT_EQ(Only(trace, "clear temp").size(), 6u);  // empty slots are still cleared and published
    // Slot 3 alone holds a role, hence a single draw. Its renderer was never given a material, so
    // the default one is named.
    EXPECT_EQ(Only(trace, "draw"), Lines{"draw HeroModel material (default)"});
    // The list must hand the target back to the frame, or later drawing would land in the last
    // card's texture.
    EXPECT_EQ(trace.back(), "target frame");
    // The card material reads its slot's global texture: the slot's render target.
    auto r2 = RoleRenderManager::TargetMaterial[2];
    auto shown = engine::Shader::Resolve(r2.get(), engine::Material::PropertyToID("_MainTex"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown, engine::Shader::GetGlobalTexture("_RoleTex2"));
    EXPECT_EQ(shown->width(), 64);
    // Pooled: the next frame reuses the six targets.
    const auto targets = backend.targets().size();
    Frame();
    EXPECT_EQ(backend.targets().size(), targets);
    // All six are back in the pool once the frame ends; a target that was not released would lower
    // this number.
    EXPECT_EQ(engine::RenderTexture::TemporaryStats().free, 6);

    // Clearing rebuilds the list (the cleared role is not drawn again); out-of-range slots are nil.
    Ok(R"lua(
        mgr:ClearRender(3)
        assert(mgr:SetCardRender(0, nil) == nil and mgr:SetCardRender(7, nil) == nil and mgr:GetCardRender(9) == nil)
        mgr:ClearRender(-1)
    )lua");
    // No explicit update is called after ClearRender, so the empty result shows that clearing
    // alone is enough to drop HeroModel.
    EXPECT_TRUE(Only(Frame(), "draw").empty());
    EXPECT_TRUE(log->Contains("RoleRenderManager.SetCardRender: slot 7 is not 1 to 6"));

    // Disabled: the list leaves the camera; enabled again: it is back and rebuilt.
    Ok(R"lua(mgr:SetCardRender(1, role("Mage")); mgr.enabled = false; assert(uiCam.commandBufferCount == 0))lua");
    EXPECT_TRUE(Only(Frame(), "stage").empty());
    Ok(R"lua(mgr.enabled = true; assert(uiCam.commandBufferCount == 1))lua");
    // Mage was placed just before the manager was disabled, so the slot's content has to survive
    // the list leaving the camera.
    EXPECT_EQ(Only(Frame(), "draw"), Lines{"draw MageModel material (default)"});

    // Init again with another interface camera: the list moves to it.
    Ok(R"lua(
        local other = Engine.GameObject.New("OtherCamera"):AddComponent("Camera")
        other.cullingMask = 0
        other.clearFlags = Engine.CameraClearFlags.Nothing
        assert(mgr:Init(other))
        assert(uiCam.commandBufferCount == 0 and other.commandBufferCount == 1)
        assert(mgr.root.transform.parent == mgr.transform and mgr.transform.childCount == 1, "the root is made once")
    )lua");
    // Exactly one stage line: a list left behind on uiCam would add a second.
    EXPECT_EQ(Only(Frame(), "stage"), Lines{"stage BeforeTransparent: RoleRender"});

    // A role destroyed while in its slot is skipped with one line, never a crash.
    Ok(R"lua(Engine.Object.DestroyImmediate(mgr:GetRoleRenderer(1).gameObject))lua");
    EXPECT_TRUE(Only(Frame(), "draw").empty());
    Frame();
    // Two frames were rendered with the destroyed role, yet one error is logged, so the message
    // does not repeat per frame. Nothing in this test clears the log, so this also requires the
    // earlier slot 7 message to be logged at another level.
    EXPECT_EQ(log->texts(engine::LogType::Error).size(), 1u);
}

TEST_F(RoleCardsTest, MissingMaterialsOrRootStopTheSetUpWithAClearLine) {
    AddAssets(4);  // R4 and R5 are missing
    Ok(kScene);
    EXPECT_EQ(Eval("mgr:Init(uiCam)"), "false");
    EXPECT_TRUE(log->Contains("RoleRenderManager: the card material \"R4\" is missing or not a material"));
    // R5 is reported as well as R4, so loading must go on after the first missing material.
    EXPECT_TRUE(log->Contains("RoleRenderManager: the card material \"R5\" is missing or not a material"));
    // A failed Init keeps what it did load: slot 2 still gives R1, while slot 6 has nothing.
    EXPECT_EQ(Eval("mgr:GetCardRender(2).name"), "R1");
    EXPECT_EQ(Eval("tostring(mgr:GetCardRender(6))"), "nil");
}

TEST_F(RoleCardsTest, NoRootPrefabIsReported) {
    // A bundle exists but holds only an unrelated asset, so the failure comes from the missing
    // prefab and not from an empty setup.
    AddBundle("lz4/other.resbk", {{"Unrelated", "x"}});
    Init();
    Ok(kScene);
    EXPECT_EQ(Eval("mgr:Init(uiCam)"), "false");
    EXPECT_TRUE(log->Contains("RoleRenderManager: the prefab \"CardRendererRoot2\" cannot be loaded; role cards are not drawn"));
    Ok("mgr:UpdateCMD()");  // no role camera: nothing to draw, one warning
    EXPECT_TRUE(Only(Frame(), "temp").empty());
}

TEST_F(RoleCardsTest, RolePropertySheetKeepsOrderAndRefusesUnknownIds) {
    // Set before the script creates the component, because the record directory checked below is
    // expected under this path.
    engine::Application::setPersistentDataPath(dataDir());
    // Order follows the first add: ids 4, 1, 4 give two names, 攻击力 then 等级, and the second add of
    // 4 replaces 120 with 150 in place. SetValue changes only ids already added. Ids are 1-based
    // positions in the 26 names, so 0 and 27 are refused.
    Ok(R"lua(
        local go = Engine.GameObject.New("Hero")
        local p = go:AddComponent("RoleProperty")
        local names = GameLogic.RoleProperty.ERoleProperty
        assert(#names == 26 and names[1] == "等级" and names[26] == "初始怒气值")
        assert(p:SetValue(2, 5) == false, "an id never added stays out")
        assert(#p:GetNames() == 0)
        assert(p:AddProperty(4, 120) and p:AddProperty(1, 30) and p:AddProperty(4, 150))
        assert(p:SetValue(1, 31))
        local got = p:GetNames()
        assert(#got == 2 and got[1] == "攻击力" and got[2] == "等级")
        assert(p:GetValue("攻击力") == 150 and p:GetValue("等级") == 31)
        assert(p:GetValue("生命") == nil)
        assert(p:AddProperty(0, 1) == false and p:AddProperty(27, 1) == false)
        p.uid = 1234567
        assert(p.uid == 1234567)
    )lua");
    EXPECT_TRUE(log->Contains("RoleProperty.AddProperty: id 27 is not 1 to 26"));
    // The battle record directory is made in the writable data directory, never beside it.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(dataDir()) / "BattleRecord"));
    EXPECT_EQ(RoleProperty::BattleRecordDir(), (std::filesystem::path(dataDir()) / "BattleRecord").string());
}

}  // namespace
