#pragma once
// A reference to any Lua value held by native code (a table of arguments, a string, a function),
// shared by its copies and released with the last one. Safe to keep past the state's close: it
// then pushes nothing and releases nothing. Main thread only.
#include <memory>

#include "lua/bind/binder.h"

namespace GameLogic::luaevents {

class LuaValueRef {
public:
    LuaValueRef() = default;
    // The value at `idx` (none or nil gives an empty reference that pushes nil).
    static LuaValueRef FromStack(lua_State* L, int idx);
    // Pushes the value onto `L` (nil when empty, the state closed or `L` another state).
    void Push(lua_State* L) const;
    bool empty() const { return !slot_; }
    // The state holding the value (null when empty or closed).
    lua_State* state() const { return slot_ ? slot_->life->L.load() : nullptr; }
    void Release() { slot_.reset(); }

private:
    struct Slot {
        std::shared_ptr<binder::StateLife> life;
        int ref = LUA_NOREF;
        ~Slot();
    };
    std::shared_ptr<Slot> slot_;
};

}  // namespace GameLogic::luaevents

namespace binder {
// Taken as whatever value the script passed (nil included), pushed back unchanged.
template <>
struct Value<GameLogic::luaevents::LuaValueRef> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "any value"; }
    static bool Is(lua_State*, int) { return true; }
    static GameLogic::luaevents::LuaValueRef Get(lua_State* L, int i) { return GameLogic::luaevents::LuaValueRef::FromStack(L, i); }
    static void Push(lua_State* L, const GameLogic::luaevents::LuaValueRef& v) { v.Push(L); }
};
}  // namespace binder
