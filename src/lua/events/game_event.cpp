/*
 * Delivers named events to subscribed Lua functions, either at once or from a queue that
 * UpdateEvent empties. An immediate dispatch first tries to run all handlers of a type inside a
 * single Lua loop over a cached table, and falls back to calling them one by one from C++ when
 * that cannot be set up. Handlers may subscribe, unsubscribe or dispose the hub while a pass runs:
 * each change raises a counter and marks the cached table, and the pass then asks before each
 * call. The first handler error reaches the caller after the pass, and later ones are logged.
 */
#include "lua/events/game_event.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "base/log/base_logger.h"

namespace GameLogic {

namespace {
// Holds plain pointers, kept in step by the constructor and destructor, so ReleaseAllLua can reach
// each hub.
std::vector<GameEvent*>& LiveHubs() {
    static std::vector<GameEvent*> hubs;
    return hubs;
}
}  // namespace

// The function's address becomes the handler's id. Holding the reference keeps the function alive,
// so the address cannot pass to another function meanwhile. Without an id the reference is
// released too, and the handler counts as having none.
GameEventHandler::GameEventHandler(binder::LuaFunction fn) : fn_(std::move(fn)) {
    if (lua_State* L = fn_.state(); L && fn_.Push()) {
        id_ = lua_topointer(L, -1);
        lua_pop(L, 1);
    }
    if (!id_) fn_.Release();
}

// Accepts true functions only; a table with a __call metamethod gives an empty handler.
GameEventHandler GameEventHandler::FromStack(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TFUNCTION) return {};
    return GameEventHandler(binder::LuaFunction::FromStack(L, idx));
}

void GameEventHandler::Invoke(const luaevents::LuaValueRef& args) const {
    if (empty()) return;
    // A queued handler may be called long after it was subscribed, and its state can have closed
    // in between.
    if (!fn_.IsValid()) {
        GameCore::BaseLogger::LogWarning("[GameEvent] handler not called: its Lua state is closed");
        return;
    }
    fn_.Call(args);
}

namespace {

// The delivery loop, run inside the handlers' state so each handler costs a Lua call. `list[0]`
// is set once the type's subscribers changed during the pass: from then on every handler's turn
// is asked of the hub (skip, call, call as the one-shot subscriber, or end: the hub was disposed).
const char* const kPassLoop = R"lua(
local xpcall = xpcall
return function(list, n, args, traceback, once, turn, ctx)
  local err
  for i = 1, n do
    local h = list[i]
    local call, isOnce = true, h == once
    if list[0] then
      local t = turn(ctx, 0, h)
      if t == 3 then break end
      call, isOnce = t ~= 0, t == 2
    end
    if call then
      local ok, e = xpcall(h, traceback, args)
      if isOnce then turn(ctx, 1, h) end
      if not ok then
        if err == nil then err = e else turn(ctx, 2, e) end
      end
    end
  end
  return err
end
)lua";

// Only the address matters: it is a registry key no other code uses by accident. Each state has
// its own registry, so the loop is compiled once per state.
char kPassLoopKey;

// Pushes the state's delivery loop (made on first use); false (nothing pushed) when it cannot.
bool PushPassLoop(lua_State* L) {
    lua_pushlightuserdata(L, &kPassLoopKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    // Loading leaves the compiled chunk, and running it leaves the inner function. Whichever step
    // fails, exactly one value is on top, which the error path reads and pops.
    if (luaL_loadbuffer(L, kPassLoop, std::strlen(kPassLoop), "=GameEvent") != 0 || lua_pcall(L, 0, 1, 0) != 0 ||
        !lua_isfunction(L, -1)) {
        GameCore::BaseLogger::LogError(std::string("[GameEvent] delivery loop unavailable: ") +
                                       (lua_isstring(L, -1) ? lua_tostring(L, -1) : "not a function"));
        lua_pop(L, 1);
        return false;
    }
    // The function is copied before storing because rawset pops key and value; the original stays
    // on top for the caller.
    lua_pushlightuserdata(L, &kPassLoopKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

// What PassTurn needs to find its way back from Lua. It lives on DispatchInState's stack and must
// not be used after that pass.
struct PassContext {
    GameEvent* hub;
    const std::string* type;
};

// The passes running now, innermost last: the loop's context is only trusted when listed here.
std::vector<PassContext*>& ActivePasses() {
    // A list and not a single pointer, because a handler may dispatch another event and start a
    // pass inside this one.
    static std::vector<PassContext*> passes;
    return passes;
}

// Ties the listing to a scope, so the context is struck off however the pass ends.
class ActivePass {
public:
    explicit ActivePass(PassContext* c) : c_(c) { ActivePasses().push_back(c); }
    ~ActivePass() { std::erase(ActivePasses(), c_); }
    ActivePass(const ActivePass&) = delete;
    ActivePass& operator=(const ActivePass&) = delete;

private:
    PassContext* c_;
};

// The length is taken along, so zero bytes in a message are kept. Error values such as tables have
// no string form here and get a fixed text.
std::string ErrorText(lua_State* L, int idx) {
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return s ? std::string(s, n) : std::string("(error object is not a string)");
}

void LogLaterError(const std::string& msg) { GameCore::BaseLogger::LogError("[GameEvent] handler failed: " + msg); }

// Runs each call, keeps the first error for the caller and logs the later ones.
class FirstError {
public:
    template <class F>
    void Run(F&& call) {
        try {
            call();
        } catch (const std::exception& e) {
            // If handlers 1 and 3 of three fail, error 1 is kept for Rethrow and error 3 is
            // logged; handler 2 still runs.
            if (!first_) first_ = std::current_exception();
            else LogLaterError(e.what());
        }
    }
    void Rethrow() const {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

}  // namespace

GameEvent::GameEvent() { LiveHubs().push_back(this); }

GameEvent::~GameEvent() { std::erase(LiveHubs(), this); }

void GameEvent::CheckUsable() const {
    if (disposed_) throw std::logic_error("GameEvent has been disposed");
}

bool GameEvent::IsSubscribed(const std::string& type, const GameEventHandler& h) const {
    auto it = mEventDic.find(type);
    return it != mEventDic.end() &&
           std::find(it->second.handlers.begin(), it->second.handlers.end(), h) != it->second.handlers.end();
}

// Marks the cached table and then drops it. A loop still running over that table sees slot 0 set
// and starts asking PassTurn, while the next dispatch builds a new table.
void GameEvent::Invalidate(Subscribers& s) {
    if (lua_State* L = s.pass.state(); L && lua_checkstack(L, 3)) {
        s.pass.Push(L);
        lua_pushboolean(L, 1);
        // Slot 0 lies outside the handlers at 1 to n, so the mark disturbs no entry.
        lua_rawseti(L, -2, 0);
        lua_pop(L, 1);
    }
    s.pass.Release();
}

void GameEvent::InvalidateAll() {
    for (auto& [type, s] : mEventDic) Invalidate(s);
}

void GameEvent::AddEvent(const std::string& type, const GameEventHandler& handler, bool isUseOnce) {
    CheckUsable();
    // Must come before the lookup below, which creates the type's entry: an empty handler would
    // otherwise make HasEvent true.
    if (handler.empty()) return;
    auto& s = mEventDic[type];
    // A repeated subscription changes nothing, not even the one-shot setting.
    if (std::find(s.handlers.begin(), s.handlers.end(), handler) != s.handlers.end()) return;
    Invalidate(s);
    s.handlers.push_back(handler);
    ++changes_;
    // A type has at most one one-shot subscriber. If one is already recorded, the new handler is
    // subscribed without that mark.
    if (isUseOnce && !mUseOnceEventDic.count(type)) mUseOnceEventDic.emplace(type, handler);
}

void GameEvent::RemoveEvent(const std::string& type, const GameEventHandler& handler) {
    CheckUsable();
    RemoveHandler(type, handler.id());
}

// Works by id, since PassTurn has only the function's address at hand, and skips the disposed
// check, which throws. The type's entry stays even when its last handler goes, which is why
// DispatchInState treats zero handlers as done.
void GameEvent::RemoveHandler(const std::string& type, const void* id) {
    ++changes_;
    if (auto it = mEventDic.find(type); it != mEventDic.end()) {
        Invalidate(it->second);
        std::erase_if(it->second.handlers, [id](const GameEventHandler& h) { return h.id() == id; });
    }
    if (auto it = mUseOnceEventDic.find(type); it != mUseOnceEventDic.end() && it->second.id() == id)
        mUseOnceEventDic.erase(it);
}

void GameEvent::RemoveEvent(const std::string& type) {
    CheckUsable();
    ++changes_;
    if (auto it = mEventDic.find(type); it != mEventDic.end()) {
        // Comes before the erase, because the entry owns the reference to the table that has to be
        // marked.
        Invalidate(it->second);
        mEventDic.erase(it);
    }
    mUseOnceEventDic.erase(type);
}

void GameEvent::RemoveEvent() {
    CheckUsable();
    ++changes_;
    InvalidateAll();
    mEventDic.clear();
    mUseOnceEventDic.clear();
}

// Decides what a running pass does with a handler after a change. The values must agree with the
// numbers in kPassLoop: 0 skips, 2 calls and then reports the one-shot, 3 ends the pass.
GameEvent::Turn GameEvent::TurnOf(const std::string& type, const void* id) const {
    if (disposed_) return kEnd;
    auto it = mEventDic.find(type);
    if (it == mEventDic.end()) return kSkip;
    const auto& hs = it->second.handlers;
    if (std::none_of(hs.begin(), hs.end(), [id](const GameEventHandler& h) { return h.id() == id; })) return kSkip;
    auto once = mUseOnceEventDic.find(type);
    return once != mUseOnceEventDic.end() && once->second.id() == id ? kCallOnce : kCall;
}

// The loop's way back into the hub. The second argument picks the job: 0 asks for a handler's
// turn, 1 removes the one-shot just called, and any other value logs a later error.
int GameEvent::PassTurn(lua_State* L) {
    auto* ctx = static_cast<PassContext*>(lua_touserdata(L, 1));
    const auto& passes = ActivePasses();
    // The pointer is only compared until it is found among the running passes, so a context whose
    // pass has ended is never read.
    if (!ctx || std::find(passes.begin(), passes.end(), ctx) == passes.end())
        return luaL_error(L, "GameEvent: no delivery pass is running");
    GameEvent& hub = *ctx->hub;
    switch (lua_tointeger(L, 2)) {
    case 0:
        lua_pushinteger(L, hub.TurnOf(*ctx->type, lua_topointer(L, 3)));
        return 1;
    case 1:
        if (!hub.disposed_) hub.RemoveHandler(*ctx->type, lua_topointer(L, 3));
        return 0;
    default:
        LogLaterError(ErrorText(L, 3));
        return 0;
    }
}

void GameEvent::DispatchEvent(const std::string& type, const luaevents::LuaValueRef& args) {
    CheckUsable();
    auto it = mEventDic.find(type);
    if (it == mEventDic.end()) return;
    // False is returned only before any handler has run, so the fallback below cannot call one
    // twice.
    if (DispatchInState(type, it->second, args)) return;
    // The pass works on the handlers present when it began.
    const std::vector<GameEventHandler> pass = it->second.handlers;
    DispatchEach(type, pass, args);
}

bool GameEvent::DispatchInState(const std::string& type, Subscribers& subscribers, const luaevents::LuaValueRef& args) {
    const size_t n = subscribers.handlers.size();
    if (n == 0) return true;
    // The first handler's state is taken for the whole pass; the others are checked against it
    // while the table is built.
    lua_State* L = subscribers.handlers.front().function().state();
    if (!L || n > static_cast<size_t>(std::numeric_limits<int>::max()) || !lua_checkstack(L, 12)) return false;
    const int base = lua_gettop(L);
    if (!PushPassLoop(L)) return false;
    // Taken before the table is made, so any later difference shows that the subscriptions moved
    // in the meantime.
    const uint64_t began = changes_;
    // A kept table is always current, because changes to the type's handlers release it through
    // Invalidate.
    if (subscribers.pass.state() == L) {
        subscribers.pass.Push(L);
    } else {
        // The pass's copy of the list, kept for the next passes until a change drops it.
        lua_createtable(L, static_cast<int>(n), 1);
        // Making the table may have run finalizers that changed the hub.
        auto it = mEventDic.find(type);
        bool usable = changes_ == began && it != mEventDic.end() && it->second.handlers.size() == n;
        for (size_t i = 0; usable && i < n; ++i) {
            const auto& f = it->second.handlers[i].function();
            // A function of another state cannot go into this table, so a mixed list is left to
            // DispatchEach.
            usable = f.state() == L;
            if (usable) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, f.ref());
                // Lua lists start at 1: handlers[0] goes to list[1].
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
        }
        if (!usable) {
            lua_settop(L, base);
            return false;
        }
        auto ref = luaevents::LuaValueRef::FromStack(L, -1);
        it = mEventDic.find(type);
        // Making the reference can run finalizers as well. If the hub changed, the table is not
        // kept, and slot 0 is set so this pass asks about each handler.
        if (changes_ == began && it != mEventDic.end()) {
            it->second.pass = std::move(ref);
        } else {
            lua_pushboolean(L, 1);
            lua_rawseti(L, -2, 0);
        }
    }
    // From here the pushes follow the loop's parameter order: list, n, args, traceback, once,
    // turn, ctx. That makes the seven arguments of the call below.
    lua_pushinteger(L, static_cast<lua_Integer>(n));
    args.Push(L);
    binder::PushTracebackHandler(L);
    const auto once = mUseOnceEventDic.find(type);
    // The last test also pushes the function, so exactly one value is added either way. Nil equals
    // no handler, so the loop then treats none as one-shot.
    if (once == mUseOnceEventDic.end() || once->second.function().state() != L || !once->second.function().Push())
        lua_pushnil(L);
    lua_pushcfunction(L, &GameEvent::PassTurn);
    PassContext ctx{this, &type};
    lua_pushlightuserdata(L, &ctx);
    int rc = 0;
    {
        ActivePass active(&ctx);
        rc = lua_pcall(L, 7, 1, 0);
    }
    // The loop returns nil when all went well. A failing handler gives its message as the result
    // with rc 0, while rc differs from 0 when the loop itself broke off.
    if (rc == 0 && lua_isnil(L, -1)) {
        lua_settop(L, base);
        return true;
    }
    // Copied before the stack is reset, since Lua may collect the string once it is off the stack.
    std::string msg = ErrorText(L, -1);
    lua_settop(L, base);
    throw binder::LuaError(msg);
}

void GameEvent::DispatchEach(const std::string& type, const std::vector<GameEventHandler>& pass,
                             const luaevents::LuaValueRef& args) {
    const uint64_t began = changes_;
    // Returns a copy, because the handler's call may erase the entry it came from.
    auto onceOf = [this, &type]() -> GameEventHandler {
        auto once = mUseOnceEventDic.find(type);
        return once == mUseOnceEventDic.end() ? GameEventHandler{} : once->second;
    };
    const GameEventHandler onceAtStart = onceOf();
    FirstError errors;
    for (const auto& h : pass) {
        if (disposed_) break;
        // Unchanged since the pass began: every handler of the pass is still subscribed, and the
        // one-shot subscriber is the one it began with.
        const bool changed = changes_ != began;
        // A handler removed by an earlier one is skipped. One added during the pass is not in the
        // copied list and waits for the next dispatch.
        if (changed && !IsSubscribed(type, h)) continue;
        const GameEventHandler once = changed ? onceOf() : onceAtStart;
        // A one-shot subscriber is called once, even when its call fails.
        errors.Run([&] { h.Invoke(args); });
        if (!once.empty() && once == h && !disposed_) RemoveHandler(type, h.id());
    }
    errors.Rethrow();
}

// Queues one entry for each current handler, with the arguments; unsubscribing later does not take
// queued entries back.
void GameEvent::DispatchAsyncEvent(const std::string& type, const luaevents::LuaValueRef& args) {
    CheckUsable();
    auto it = mEventDic.find(type);
    if (it == mEventDic.end()) return;
    const std::vector<GameEventHandler> pass = it->second.handlers;
    for (const auto& h : pass) {
        mAsyncEventList.push_back(GameEventInfo{h, args});
        auto once = mUseOnceEventDic.find(type);
        // The one-shot leaves when queued, not when called. With handlers A and one-shot B, two
        // dispatches before UpdateEvent queue A, B, A.
        if (once != mUseOnceEventDic.end() && once->second == h) RemoveEvent(type, h);
    }
}

bool GameEvent::HasEvent(const std::string& type) const {
    CheckUsable();
    return mEventDic.count(type) > 0;
}

void GameEvent::UpdateEvent() {
    CheckUsable();
    FirstError errors;
    // Runs until the queue is empty, so events queued by a handler are delivered in this same
    // call; disposing the hub ends it.
    while (!disposed_ && !mAsyncEventList.empty()) {
        // Moved out and popped before the call, since the handler may clear the queue and would
        // destroy the entry being run.
        GameEventInfo info = std::move(mAsyncEventList.front());
        mAsyncEventList.pop_front();
        errors.Run([&] { info.eventHandler.Invoke(info.args); });
    }
    errors.Rethrow();
}

void GameEvent::Dispose() {
    ++changes_;
    // Tables are marked before the entries go, so a running loop asks again, learns that the hub
    // is disposed and stops.
    InvalidateAll();
    mAsyncEventList.clear();
    mEventDic.clear();
    mUseOnceEventDic.clear();
    disposed_ = true;
}

std::vector<GameEventHandler> GameEvent::HandlersOf(const std::string& type) const {
    auto it = mEventDic.find(type);
    return it == mEventDic.end() ? std::vector<GameEventHandler>{} : it->second.handlers;
}

// Drops everything that refers to Lua, as Dispose does, but leaves the hub usable for new
// subscriptions.
void GameEvent::ReleaseLua() {
    ++changes_;
    InvalidateAll();
    mAsyncEventList.clear();
    mEventDic.clear();
    mUseOnceEventDic.clear();
}

void GameEvent::ReleaseAllLua() {
    // A copy: releasing arguments may end the last hold on a hub.
    const std::vector<GameEvent*> hubs = LiveHubs();
    // Each pointer is looked up again because an earlier release may have destroyed that hub.
    for (GameEvent* h : hubs)
        if (std::find(LiveHubs().begin(), LiveHubs().end(), h) != LiveHubs().end()) h->ReleaseLua();
}

// The static pointer holds the hub until the program ends, so the reference returned by inst stays
// valid that long.
std::shared_ptr<GlobalEvent> GlobalEvent::instShared() {
    static const std::shared_ptr<GlobalEvent> hub = std::make_shared<GlobalEvent>();
    return hub;
}

GlobalEvent& GlobalEvent::inst() { return *instShared(); }

}  // namespace GameLogic
