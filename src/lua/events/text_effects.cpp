/*
 * Implements the shadow and outline components' data, the Util functions that set or clear them on
 * an object, and the raw Lua functions that expose those to scripts. A script call enters
 * SetEffect or ClearEffect, which check the arguments inside Raising and then call the Util
 * function; that one finds or adds the component and writes its fields through Set. Since Outline
 * derives from Shadow, the code that looks for components has to tell the two apart or match both
 * on purpose.
 */
#include "engine/core/float_narrow.h"
#include "lua/events/text_effects.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "base/log/base_logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "lua/bind/binder.h"
#include "lua/lua_util.h"

namespace GameLogic {

void Shadow::Serialize(nlohmann::json& out) const {
    out["effectColor"] = {effectColor.r, effectColor.g, effectColor.b, effectColor.a};
    out["effectDistance"] = {effectDistance.x, effectDistance.y};
    out["useGraphicAlpha"] = useGraphicAlpha;
}

// Fields are read independently, so a missing or malformed one does not block the others. For
// example, an effectColor of [1, 0, 0] has three elements instead of four, so the colour stays
// while a valid effectDistance is still applied.
void Shadow::Deserialize(const nlohmann::json& in) {
    // Every element a number within float's range, or the field is left as it is.
    auto floats = [](const nlohmann::json& a, size_t n, float* out) {
        if (!a.is_array() || a.size() != n) return false;
        for (auto& e : a)
            if (!e.is_number() || !engine::FitsFloat(e.get<double>())) return false;
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(a[i].get<double>());
        return true;
    };
    // Shared by both reads below; floats fills it after the whole array has passed, and && keeps
    // it from being used otherwise.
    float v[4];
    if (auto c = in.find("effectColor"); c != in.end() && floats(*c, 4, v)) effectColor = {v[0], v[1], v[2], v[3]};
    if (auto d = in.find("effectDistance"); d != in.end() && floats(*d, 2, v)) effectDistance = {v[0], v[1]};
    if (auto u = in.find("useGraphicAlpha"); u != in.end() && u->is_boolean()) useGraphicAlpha = u->get<bool>();
}

void RegisterTextEffectComponents() {
    auto& r = engine::ComponentRegistry::Instance();
    r.Register<Shadow>("Shadow");
    r.Register<Outline>("Outline");
}

namespace {
void Set(Shadow& s, float r, float g, float b, float a, float distX, float distY) {
    s.effectColor = {r, g, b, a};
    s.effectDistance = {distX, distY};
    // Every set call turns this back on, even if loaded data had switched it off.
    s.useGraphicAlpha = true;
}
}  // namespace

bool Util::SetTextOutline(engine::GameObject* go, float r, float g, float b, float a, float distX, float distY) {
    if (!go) return false;
    auto* o = go->GetComponent<Outline>();
    if (!o) o = go->AddComponent<Outline>();
    Set(*o, r, g, b, a, distX, distY);
    return true;
}

// An object can carry a shadow and an outline together. A cast to Shadow also accepts an Outline,
// so outlines are excluded explicitly; otherwise setting a shadow could overwrite the outline's
// values.
bool Util::SetTextShadow(engine::GameObject* go, float r, float g, float b, float a, float distX, float distY) {
    if (!go) return false;
    Shadow* s = nullptr;
    for (const auto& c : go->components())
        if (auto* sh = dynamic_cast<Shadow*>(c.get()); sh && !sh->isDestroyed() && !dynamic_cast<Outline*>(sh)) {
            s = sh;
            break;
        }
    if (!s) s = go->AddComponent<Shadow>();
    Set(*s, r, g, b, a, distX, distY);
    return true;
}

// Here the cast to Shadow matching an Outline is intended, so both effects go. The result is true
// even when there was nothing to clear, and false just for a null object.
bool Util::ClearTextEffect(engine::GameObject* go) {
    if (!go) return false;
    for (const auto& c : go->components())
        if (dynamic_cast<Shadow*>(c.get()) && !c->isDestroyed()) engine::Destroy(c.get());
    return true;
}

namespace {

// Runs a raw function's body; a failure's message is copied out of every C++ scope before
// lua_error.
template <class Body>
int Raising(lua_State* L, Body&& body) {
    // luaL_error may leave by longjmp, which skips destructors, so the message sits in a plain
    // array. snprintf cuts longer texts to 511 characters.
    char msg[512] = {0};
    try {
        body();
        // Zero results: scripts do not receive the bool that the Util functions return.
        return 0;
    } catch (const binder::ArgError& e) {
        std::snprintf(msg, sizeof msg, "argument %d expected %s, got %s", e.index, e.expected.c_str(), e.got.c_str());
    } catch (const binder::DeadError& e) {
        std::snprintf(msg, sizeof msg, "the %s has been destroyed", e.className.c_str());
    } catch (const std::exception& e) {
        std::snprintf(msg, sizeof msg, "%s", e.what());
    }
    return luaL_error(L, "%s", msg);
}

template <bool (*Op)(engine::GameObject*, float, float, float, float, float, float)>
int SetEffect(lua_State* L) {
    return Raising(L, [L] {
        if (lua_gettop(L) != 7) throw std::invalid_argument("expected 7 arguments (go, r, g, b, a, distX, distY), got " + std::to_string(lua_gettop(L)));
        engine::GameObject* go = binder::GetObject<engine::GameObject>(L, 1, false, false);
        float v[6];
        for (int i = 0; i < 6; ++i) {
            // lua_type is strict, so a numeric string such as "1" is refused, although
            // lua_tonumber would convert it. Numbers start at stack index 2, after the object: r
            // at index 2 goes to v[0] and distY at index 7 to v[5].
            if (lua_type(L, i + 2) != LUA_TNUMBER) throw std::invalid_argument("argument " + std::to_string(i + 2) + " expected number, got " + luaL_typename(L, i + 2));
            v[i] = static_cast<float>(lua_tonumber(L, i + 2));
        }
        Op(go, v[0], v[1], v[2], v[3], v[4], v[5]);
    });
}

int ClearEffect(lua_State* L) {
    return Raising(L, [L] {
        if (lua_gettop(L) != 1) throw std::invalid_argument("expected 1 argument (go), got " + std::to_string(lua_gettop(L)));
        Util::ClearTextEffect(binder::GetObject<engine::GameObject>(L, 1, false, false));
    });
}

}  // namespace

void TextEffectLuaBinder::Register(lua_State* L) {
    // Remembered so that each exit can restore the caller's stack, whatever was pushed by then.
    const int top = lua_gettop(L);
    lua_getglobal(L, "GameLogic");
    if (!lua_istable(L, -1)) {
        GameCore::BaseLogger::LogError("[TextEffectLuaBinder] 全局 GameLogic 表不存在，文字描边/投影不可用");
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, "Util");
    if (!lua_istable(L, -1)) {
        GameCore::BaseLogger::LogError("[TextEffectLuaBinder] GameLogic.Util 不是 table，文字描边/投影不可用");
        lua_settop(L, top);
        return;
    }
    lua_pushstring(L, "SetTextOutline");
    lua_pushcfunction(L, &SetEffect<&Util::SetTextOutline>);
    // With key and function on top, the Util table is at -3. The raw set bypasses any __newindex
    // metamethod and pops both, so the table is on top again for the next entry.
    lua_rawset(L, -3);
    lua_pushstring(L, "SetTextShadow");
    lua_pushcfunction(L, &SetEffect<&Util::SetTextShadow>);
    lua_rawset(L, -3);
    lua_pushstring(L, "ClearTextEffect");
    lua_pushcfunction(L, &ClearEffect);
    lua_rawset(L, -3);
    lua_settop(L, top);
}

}  // namespace GameLogic
