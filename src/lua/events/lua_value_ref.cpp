/*
 * Keeps a Lua value alive through a registry reference in a Slot that copies share; the last copy
 * to go frees it.
 */
#include "lua/events/lua_value_ref.h"

#include <thread>

namespace GameLogic::luaevents {

LuaValueRef LuaValueRef::FromStack(lua_State* L, int idx) {
    LuaValueRef r;
    if (lua_isnoneornil(L, idx)) return r;
    auto slot = std::make_shared<Slot>();
    slot->life = binder::LifeOf(L);
    // luaL_ref pops what it stores, so a duplicate is pushed and the caller's stack stays
    // unchanged.
    lua_pushvalue(L, idx);
    slot->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    r.slot_ = std::move(slot);
    return r;
}

void LuaValueRef::Push(lua_State* L) const {
    lua_State* owner = slot_ ? slot_->life->L.load() : nullptr;
    if (!owner || owner != L) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
}

LuaValueRef::Slot::~Slot() {
    if (ref == LUA_NOREF || ref == LUA_REFNIL || !life) return;
    // The Lua state must not be touched from another thread, so there the reference is queued
    // under the mutex instead.
    if (std::this_thread::get_id() != life->mainThread) {
        std::lock_guard lock(life->pendingMutex);
        life->pendingUnrefs.push_back(ref);
        return;
    }
    if (lua_State* L = life->L.load()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

}  // namespace GameLogic::luaevents
