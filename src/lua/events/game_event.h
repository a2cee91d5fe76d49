#pragma once
// The scripts' publish/subscribe hub: string-keyed subscriber lists, at most one one-shot
// subscriber per type, and a deferred queue the scripts deliver with UpdateEvent. GlobalEvent::inst
// is the process-wide hub. Main thread only; nothing in the shell pumps the queue.
//
// Rules kept here:
//  - One Lua function is one handler identity: subscribing it twice gives one entry.
//  - A delivery pass calls the handlers subscribed when it began that are still subscribed when
//    their turn comes; handlers that (un)subscribe during the pass never break it.
//  - A handler's error does not stop its pass (or an update's queue): the rest are still called,
//    then the first error goes to the dispatcher and any later ones to the log.
//  - A pass over handlers of one state runs as one loop inside that state (a Lua table of the
//    subscribers, rebuilt after a change, is the pass's copy), so a handler costs about what a
//    call from a Lua loop costs.
//  - Before the Lua state closes (restart) every hub releases its Lua handlers and arguments;
//    a handler called after its state closed logs a warning and does nothing.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lua/bind/binder.h"
#include "lua/events/lua_value_ref.h"

namespace GameLogic {

// A callback taking one argument list (the value the dispatcher passed).
class GameEventHandler {
public:
    GameEventHandler() = default;
    explicit GameEventHandler(binder::LuaFunction fn);
    // The function at `idx` (nil gives an empty handler).
    static GameEventHandler FromStack(lua_State* L, int idx);

    bool empty() const { return id_ == nullptr; }
    // Same Lua function.
    bool operator==(const GameEventHandler& o) const { return id_ == o.id_; }
    // Calls the function with `args`; a Lua error becomes binder::LuaError. After the state closed:
    // a warning and no call.
    void Invoke(const luaevents::LuaValueRef& args) const;
    const binder::LuaFunction& function() const { return fn_; }
    // The function's identity (what lua_topointer gives for it).
    const void* id() const { return id_; }

private:
    binder::LuaFunction fn_;
    const void* id_ = nullptr;
};

struct GameEventInfo {
    GameEventHandler eventHandler;
    luaevents::LuaValueRef args;
};

class GameEvent {
public:
    GameEvent();
    virtual ~GameEvent();
    GameEvent(const GameEvent&) = delete;
    GameEvent& operator=(const GameEvent&) = delete;

    void AddEvent(const std::string& type, const GameEventHandler& handler, bool isUseOnce);
    void RemoveEvent(const std::string& type, const GameEventHandler& handler);
    void RemoveEvent(const std::string& type);
    void RemoveEvent();
    void DispatchEvent(const std::string& type, const luaevents::LuaValueRef& args);
    void DispatchAsyncEvent(const std::string& type, const luaevents::LuaValueRef& args);
    bool HasEvent(const std::string& type) const;
    // Delivers the queued entries in order; entries queued meanwhile are delivered in this call too.
    void UpdateEvent();
    // Clears and drops the collections: every later use raises "GameEvent has been disposed".
    void Dispose();
    bool disposed() const { return disposed_; }

    // Subscribers of a type in order (empty when none), for inspection.
    std::vector<GameEventHandler> HandlersOf(const std::string& type) const;
    size_t QueuedCount() const { return mAsyncEventList.size(); }

    // Drops every Lua handler and argument, keeping the hub usable (the state is closing).
    void ReleaseLua();
    // ReleaseLua on every live hub.
    static void ReleaseAllLua();

private:
    // What a pass asks of the hub when the type's subscribers changed under it.
    enum Turn { kSkip = 0, kCall = 1, kCallOnce = 2, kEnd = 3 };
    Turn TurnOf(const std::string& type, const void* id) const;
    void RemoveHandler(const std::string& type, const void* id);
    // The hub's side of a pass running inside Lua (the turn of a handler, a one-shot's removal, a
    // later error to log).
    static int PassTurn(lua_State* L);
    struct Subscribers {
        std::vector<GameEventHandler> handlers;
        // The handlers as a Lua table (empty until a pass builds it, dropped by every change).
        luaevents::LuaValueRef pass;
    };
    void CheckUsable() const;
    bool IsSubscribed(const std::string& type, const GameEventHandler& h) const;
    // Marks the type's pass table as changed (a pass running over it then asks TurnOf) and drops it.
    static void Invalidate(Subscribers& s);
    void InvalidateAll();
    // The pass inside the handlers' state; false when the handlers do not share one open state.
    bool DispatchInState(const std::string& type, Subscribers& s, const luaevents::LuaValueRef& args);
    // The pass handler by handler from native code.
    void DispatchEach(const std::string& type, const std::vector<GameEventHandler>& pass, const luaevents::LuaValueRef& args);

    std::deque<GameEventInfo> mAsyncEventList;
    std::map<std::string, Subscribers> mEventDic;
    std::map<std::string, GameEventHandler> mUseOnceEventDic;
    bool disposed_ = false;
    // Bumped by every change of a subscriber list: a pass checks membership only after one.
    uint64_t changes_ = 0;
};

class GlobalEvent : public GameEvent {
public:
    // The process-wide hub, created on first use.
    static GlobalEvent& inst();
    static std::shared_ptr<GlobalEvent> instShared();
};

}  // namespace GameLogic
