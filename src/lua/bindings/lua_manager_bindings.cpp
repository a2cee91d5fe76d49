// GameLogic.LuaManager as scripts see it. Closing or re-creating the state a script is running in
// would free the machine under its own feet, so those calls made from that state take effect
// right after the current frame's timers instead of at once.
#include "engine/engine.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/lua_manager.h"

namespace GameLogic::bindings {

namespace {

using M = LuaManager;

// Runs `fn` on the manager now, or later when the manager's state is the one calling.
template <void (*Fn)(M&)>
void Deferred(M& m, lua_State* L) {
    std::shared_ptr<binder::StateLife> life = binder::LifeOf(L);
    if (m.state() == nullptr || m.state() != life->L.load()) {
        Fn(m);
        return;
    }
    engine::Engine* e = engine::Engine::Current();
    if (!e) throw std::logic_error("the running Lua state cannot be replaced from its own scripts without an engine");
    engine::Ref<M> handle = engine::Ref<M>::FromRaw(&m);
    e->CallAfter(0, [handle] {
        if (M* live = handle.get()) Fn(*live);
    }, true);
}
void DoClose(M& m) { m.Close(); }
void DoReset(M& m) { m.Reset(); }
void DoInitLua(M& m) { m.InitLua(); }
void DoDestroy(M&) { M::DestroyInstance(); }

void DestroyInstance(lua_State* L) {
    if (M* m = M::FindExisting()) Deferred<&DoDestroy>(*m, L);
}
// CallFunction(funcName, ...): the further arguments are the call's arguments.
void CallFunction(M& m, const std::string& funcName, const LuaArgs& args) { m.CallFunction(funcName, args); }
const char* BytesName() { return M::LUA_BYTES_NAME; }

}  // namespace

void RegisterLuaManager(lua_State* L) {
    binder::Class<LuaManager>(L, "GameLogic.LuaManager")
        .Base<engine::Component>()
        .StaticGetter<&BytesName>("LUA_BYTES_NAME")
        .Method<&Deferred<&DoInitLua>>("InitLua")
        .Method<&M::InitStart>("InitStart")
        .Method<&M::DoFile>("DoFile")
        .Method<&M::DoString>("DoString")
        .Method<&CallFunction>("CallFunction")
        .Method<&M::CallLuaFunction>("CallLuaFunction")
        .Method<&M::AddSearchPath>("AddSearchPath")
        .Method<&M::RemoveSearchPath>("RemoveSearchPath")
        .Method<&M::LuaGC>("LuaGC")
        .Method<&M::CanUseLua>("CanUseLua")
        .Method<&Deferred<&DoClose>>("Close")
        .Method<&Deferred<&DoReset>>("Reset")
        .Method<&M::AttachProfiler>("AttachProfiler")
        .Method<&M::DetachProfiler>("DetachProfiler")
        .Method<&M::ReportLuaBytes>("ReportLuaBytes")
        .Static<&M::FindExisting>("FindExisting")
        .Static<&DestroyInstance>("DestroyInstance")
        .Static<&M::CalcMD5>("CalcMD5");
}

}  // namespace GameLogic::bindings
