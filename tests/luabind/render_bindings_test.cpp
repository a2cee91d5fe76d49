// Engine.Material, Engine.Texture2D and Engine.Shader as scripts use them.
#include <gtest/gtest.h>

#include <string>

#include "engine/assets/material.h"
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

TEST_F(RenderBindings, BadArgumentsRaiseClearErrors) {
    struct {
        const char* code;
        const char* fragment;
    } cases[] = {
        {"Engine.Material.New():SetFloat('_A', 'x')", "SetFloat"},
        {"Engine.Material.New():SetColor('_A')", "SetColor"},
        {"Engine.Texture2D.New(0, 4)", "a size within the texture limits"},
        {"Engine.Texture2D.New(100000, 100000)", "a size within the texture limits"},
    };
    for (const auto& c : cases) {
        auto err = Fails(c.code);
        EXPECT_NE(err.find(c.fragment), std::string::npos) << c.code << ": " << err;
    }
}

}  // namespace
