// Engine.Material, Engine.Texture2D and Engine.Shader as scripts use them.
#include <gtest/gtest.h>

#include <string>

#include "engine/assets/material.h"
#include "engine/render/frame_composer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/render/sorting_layer.h"
#include "luabind/lua_fixture.h"

namespace {

using RenderBindings = luatest::LuaTest;

TEST_F(RenderBindings, MaterialPropertiesFromScripts) {
    Ok(R"(
        local m = Engine.Material.New("Custom/Role")
        assert(m.shader == "Custom/Role")
        m.shader = "UI/Default"
        assert(m.renderQueue == 3000)
        m.renderQueue = 99999
        assert(m.renderQueue == 5000)
        assert(not m:HasProperty("_Speed"))
        m:SetFloat("_Speed", 2.5)
        local id = Engine.Shader.PropertyToID("_Speed")
        assert(m:HasProperty(id) and m:GetFloat(id) == 2.5)
        m:SetFloat(id, 3)
        assert(m:GetFloat("_Speed") == 3)
        m:SetColor("_TintColor", 1, 0.5, 0.25, 0.5)
        local r, g, b, a = m:GetColor("_TintColor")
        assert(r == 1 and g == 0.5 and b == 0.25 and a == 0.5)
        m:SetColor(Engine.Shader.PropertyToID("_RimColor"), 0, 1, 0)
        r, g, b, a = m:GetColor("_RimColor")
        assert(g == 1 and a == 1)
        local t = Engine.Texture2D.New(8, 4)
        assert(t.width == 8 and t.height == 4)
        m:SetTexture("_MainTex", t)
        assert(m:GetTexture("_MainTex") == t and m.mainTexture == t)
        m:SetTextureScale("_MainTex", 2, 0.5)
        m:SetTextureOffset("_MainTex", 0.25, 0)
        local sx, sy = m:GetTextureScale("_MainTex")
        local ox, oy = m:GetTextureOffset(Engine.Shader.PropertyToID("_MainTex"))
        assert(sx == 2 and sy == 0.5 and ox == 0.25 and oy == 0)
        m.mainTexture = nil
        assert(m:GetTexture("_MainTex") == nil)
        local copy = Engine.Material.New(m)
        assert(copy:GetFloat("_Speed") == 3 and copy.shader == "UI/Default")
        copy:SetFloat("_Speed", 1)
        assert(m:GetFloat("_Speed") == 3)
    )");
}

TEST_F(RenderBindings, ScriptsSetHowATextureWrapsPastItsEdges) {
    Ok(R"(
        local W = Engine.TextureWrapMode
        assert(W.Clamp == 0 and W.Repeat == 1 and W.Mirror == 2)
        local t = Engine.Texture2D.New(4, 4)
        assert(t.wrapMode == W.Clamp)
        t.wrapMode = W.Repeat
        local m = Engine.Material.New("UI/Default")
        m.mainTexture = t
        assert(m.mainTexture.wrapMode == W.Repeat)
        m.mainTexture.wrapMode = W.Mirror
        assert(t.wrapMode == W.Mirror)
        local rt = Engine.RenderTexture.New(8, 8)
        assert(rt.wrapMode == W.Clamp)
        rt.wrapMode = W.Repeat
        assert(rt.wrapMode == W.Repeat)
    )");
}

TEST_F(RenderBindings, BadArgumentsRaiseClearErrors) {
    struct {
        const char* code;
        const char* fragment;
    } cases[] = {
        {"Engine.Material.New():SetFloat('_A', 'x')", "SetFloat"},
        {"Engine.Material.New():SetColor('_A')", "SetColor"},
        {"Engine.Texture2D.New(0, 4)", "a size within the texture limits"},
        {"Engine.Texture2D.New(100000, 100000)", "a size within the texture limits"},
        {"Engine.Texture2D.New(2, 2).wrapMode = 3", "an Engine.TextureWrapMode"},
        {"Engine.Texture2D.New(2, 2).wrapMode = -1", "an Engine.TextureWrapMode"},
    };
    for (const auto& c : cases) {
        auto err = Fails(c.code);
        EXPECT_NE(err.find(c.fragment), std::string::npos) << c.code << ": " << err;
    }
}

// Each enumeration a setter or function takes back: its table's last value passes, one past it
// and -1 are refused with the table's name and the argument's place.
TEST_F(RenderBindings, EnumerationsTakenBackAreCheckedAgainstTheirTables) {
    Ok(R"(
        local cam = Engine.GameObject.New("EnumCamera"):AddComponent("Camera")
        cam.clearFlags = Engine.CameraClearFlags.Nothing
        assert(cam.clearFlags == 2)
        local buf = Engine.CommandBuffer.New()
        cam:AddCommandBuffer(Engine.CameraStage.AfterEverything, buf)
        cam:RemoveCommandBuffers(6)
        local canvas = Engine.GameObject.New("EnumCanvas"):AddComponent("Canvas")
        canvas.renderMode = Engine.RenderMode.WorldSpace
        assert(canvas.renderMode == 2)
        assert(Engine.RenderTexture.New(4, 4, 0, Engine.RenderTextureFormat.RGB565).format == 2)
    )");
    struct {
        const char* code;
        const char* fragment;
    } cases[] = {
        {"Engine.GameObject.New('C'):AddComponent('Camera').clearFlags = 3", "clearFlags: argument 1 expected an Engine.CameraClearFlags, got number 3"},
        {"Engine.GameObject.New('C'):AddComponent('Camera').clearFlags = -1", "expected an Engine.CameraClearFlags, got number -1"},
        {"Engine.GameObject.New('C'):AddComponent('Camera'):RemoveCommandBuffers(7)",
         "RemoveCommandBuffers: argument 1 expected an Engine.CameraStage, got number 7"},
        {"Engine.GameObject.New('C'):AddComponent('Camera'):AddCommandBuffer(-1, Engine.CommandBuffer.New())",
         "expected an Engine.CameraStage, got number -1"},
        {"Engine.GameObject.New('V'):AddComponent('Canvas').renderMode = 3", "renderMode: argument 1 expected an Engine.RenderMode, got number 3"},
        {"Engine.RenderTexture.New(4, 4, 0, 3)", "Engine.RenderTexture.New: argument 4 expected an Engine.RenderTextureFormat, got number 3"},
        {"Engine.RenderTexture.GetTemporary(4, 4, 0, -1)", "argument 4 expected an Engine.RenderTextureFormat, got number -1"},
        {"Engine.CommandBuffer.New():GetTemporaryRT(1, 4, 4, 0, 3)",
         "GetTemporaryRT: argument 5 expected an Engine.RenderTextureFormat, got number 3"},
    };
    for (const auto& c : cases) {
        auto err = Fails(c.code);
        EXPECT_NE(err.find(c.fragment), std::string::npos) << c.code << ": " << err;
    }
}

}  // namespace

namespace {

TEST_F(RenderBindings, ScriptsBuildCamerasMeshesAndCommandListsThatTheFrameDraws) {
    engine::SortingLayer::Reset();
    engine::Shader::ClearGlobals();
    Ok(R"(
        local camGo = Engine.GameObject.New("UICamera")
        local cam = camGo:AddComponent("Camera")
        cam.clearFlags = Engine.CameraClearFlags.Nothing
        cam.cullingMask = 1
        assert(cam.cullingMask == 1 and cam.orthographic)
        cam:SetRect(0, 0, 2, 1)
        local x, y, w, h = cam:GetRect()
        assert(w == 1 and h == 1)

        local mesh = Engine.Mesh.New()
        mesh:SetVertices({-1, -1, 0, 1, -1, 0, 1, 1, 0})
        mesh:SetUVs({0, 1, 1, 1, 1, 0})
        mesh:SetTriangles({0, 1, 2})
        assert(mesh.vertexCount == 3 and #mesh:GetTriangles() == 3)
        local ok, err = pcall(function() mesh:SetTriangles({0, 1, 3}) end)
        assert(not ok and err:find("vertex indices"))

        local role = Engine.GameObject.New("Role")
        role.layer = 9
        role:AddComponent("MeshFilter").mesh = mesh
        local r = role:AddComponent("MeshRenderer")
        assert(Engine.SortingLayer.Add("Cards") == 1)
        r.sortingLayerName = "Cards"
        r.sortingOrder = 4
        assert(r.sortingLayerName == "Cards" and r.sortingLayerID == 1 and r.sortingOrder == 4)
        r.sortingLayerName = "Nope"
        assert(r.sortingLayerName == "Cards")

        local rt = Engine.Shader.PropertyToID("_Card_RT")
        local cmd = Engine.CommandBuffer.New("Cards")
        cmd:GetTemporaryRT(rt, 32, 48)
        cmd:SetRenderTarget(rt)
        cmd:ClearRenderTarget(false, true, 0, 0, 0, 0)
        cmd:DrawRenderer(r)
        cmd:SetGlobalTexture(Engine.Shader.PropertyToID("_Card"), rt)
        cmd:SetRenderTarget()
        assert(cmd.sizeInCommands == 6)
        cam:AddCommandBuffer(Engine.CameraStage.BeforeInterface, cmd)
        assert(cam.commandBufferCount == 1)
        local ok2, err2 = pcall(function() cam:AddCommandBuffer(99, cmd) end)
        assert(not ok2 and err2:find("CameraStage"))

        assert(Engine.RenderTexture.New(0, 4) == nil)
        local t = Engine.RenderTexture.GetTemporary(8, 8)
        assert(t.width == 8)
        Engine.RenderTexture.ReleaseTemporary(t)
        Engine.RenderTexture.ReleaseTemporary(t)
        cam.targetTexture = nil

        local canvasGo = Engine.GameObject.New("Hud")
        local canvas = canvasGo:AddComponent("Canvas")
        assert(canvas.renderMode == Engine.RenderMode.ScreenSpaceOverlay and canvas.worldCamera == nil)
        canvas.renderMode = Engine.RenderMode.ScreenSpaceCamera
        canvas.worldCamera = cam
        assert(canvas.worldCamera == cam)
    )");
    engine::render::NullRenderer backend;
    engine::render::UiRenderer ui(backend);
    engine::render::FrameComposer frames(backend, ui);
    frames.setTracing(true);
    frames.RenderFrame(*engine, 100, 100);
    EXPECT_EQ(frames.trace(), (std::vector<std::string>{"frame 100x100", "camera UICamera depth 0 -> frame",
                                                        "stage BeforeInterface: Cards", "temp _Card_RT 32x48",
                                                        "target temp _Card_RT", "clear temp _Card_RT 0.00,0.00,0.00,0.00",
                                                        "draw Role material (default)", "global _Card = temp _Card_RT",
                                                        "target frame"}));
    Ok(R"(assert(Engine.Shader.GetGlobalTexture("_Card").width == 32))");
    engine::Shader::ClearGlobals();
    engine::RenderTexture::ClearTemporaries();
    engine::SortingLayer::Reset();
}

}  // namespace
