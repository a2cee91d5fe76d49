// Stack conversion that is not a template: type names for messages and the shell's boxed values.
#include "lua/bind/binder.h"

#include "lua/shell_bindings.h"

namespace binder {

std::string TypeNameAt(lua_State* L, int idx) {
    // A box still knows its class after its object is gone, so a message can say
    // "Engine.GameObject (destroyed)".
    if (Box* b = ToBox(L, idx)) return Resolve(b) ? b->cls->name : b->cls->name + " (destroyed)";
    int t = lua_type(L, idx);
    // An argument that was not passed reads as "nil", not as Lua's own "no value".
    return t == LUA_TNONE ? "nil" : lua_typename(L, t);
}

GameLogic::LuaArg Value<GameLogic::LuaArg>::Get(lua_State* L, int i) {
    switch (lua_type(L, i)) {
        case LUA_TNONE:
        case LUA_TNIL: return std::monostate{};
        case LUA_TBOOLEAN: return lua_toboolean(L, i) != 0;
        case LUA_TNUMBER: return static_cast<double>(lua_tonumber(L, i));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, i, &n);
            return std::string(s, n);
        }
        default: break;
    }
    // Tables, functions and foreign userdata end up here without a box and raise; a box of any
    // bound class is accepted.
    Box* b = ToBox(L, i);
    if (!b) throw ArgError{i, Name(), TypeNameAt(L, i)};
    void* p = Resolve(b);
    if (!p) return std::monostate{};  // a destroyed object is nil
    GameLogic::LuaObjectRef ref;
    ref.type = b->cls->type;
    // The aliasing constructor shares the owner's count while pointing at p, so the object stays
    // alive as long as the LuaArg holds it.
    if (b->kind == Box::Shared) ref.object = std::shared_ptr<void>(b->owner, p);
    else if (b->kind == Box::Weak) ref.object = std::shared_ptr<void>(b->weak.lock(), p);
    else ref.object = std::shared_ptr<void>(std::shared_ptr<void>(), p);
    return ref;
}

void Value<GameLogic::LuaArg>::Push(lua_State* L, const GameLogic::LuaArg& v) {
    std::visit(
        [L](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) lua_pushnil(L);
            else if constexpr (std::is_same_v<X, bool>) lua_pushboolean(L, x);
            else if constexpr (std::is_same_v<X, double>) lua_pushnumber(L, x);
            else if constexpr (std::is_same_v<X, std::string>) lua_pushlstring(L, x.data(), x.size());
            else GameLogic::PushBoundObject(L, x);
        },
        v);
}

}  // namespace binder
