#include "lua/events/game_event.h"

#include <algorithm>
#include <stdexcept>

#include "base/log/base_logger.h"

namespace GameLogic {

namespace {
std::vector<GameEvent*>& LiveHubs() {
    static std::vector<GameEvent*> hubs;
    return hubs;
}
}  // namespace

GameEventHandler::GameEventHandler(binder::LuaFunction fn) : fn_(std::move(fn)) {
    if (lua_State* L = fn_.state(); L && fn_.Push()) {
        id_ = lua_topointer(L, -1);
        lua_pop(L, 1);
    }
    if (!id_) fn_.Release();
}

GameEventHandler GameEventHandler::FromStack(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TFUNCTION) return {};
    return GameEventHandler(binder::LuaFunction::FromStack(L, idx));
}

void GameEventHandler::Invoke(const luaevents::LuaValueRef& args) const {
    if (empty()) return;
    if (!fn_.IsValid()) {
        GameCore::BaseLogger::LogWarning("[GameEvent] handler not called: its Lua state is closed");
        return;
    }
    fn_.Call(args);
}

void GameEventHandler::InvokeInPass(lua_State* L, int handlerIdx, const luaevents::LuaValueRef& args) const {
    if (empty()) return;
    if (fn_.state() != L) {
        Invoke(args);
        return;
    }
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn_.ref());
    args.Push(L);
    if (lua_pcall(L, 1, 0, handlerIdx) == 0) return;
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string msg = s ? std::string(s, n) : std::string("(error object is not a string)");
    lua_settop(L, base);
    throw binder::LuaError(msg);
}

namespace {
// The message handler pushed once for a whole pass, and the stack put back however the pass ends.
class PassFrame {
public:
    explicit PassFrame(const std::vector<GameEventHandler>& pass) {
        if (pass.empty()) return;
        owner_ = pass.front().function();
        L_ = owner_.state();
        if (!L_ || !lua_checkstack(L_, 8)) {
            L_ = nullptr;
            return;
        }
        base_ = lua_gettop(L_);
        binder::PushTracebackHandler(L_);
        handler_ = lua_gettop(L_);
    }
    ~PassFrame() {
        // Not when a handler closed the state meanwhile.
        if (L_ && owner_.state() == L_) lua_settop(L_, base_);
    }
    PassFrame(const PassFrame&) = delete;
    PassFrame& operator=(const PassFrame&) = delete;
    void Invoke(const GameEventHandler& h, const luaevents::LuaValueRef& args) const {
        // The state may close during the pass (a handler restarting Lua): then the careful way.
        if (L_ && owner_.state() == L_ && h.function().state() == L_) h.InvokeInPass(L_, handler_, args);
        else h.Invoke(args);
    }

private:
    binder::LuaFunction owner_;  // tells whether the state is still open
    lua_State* L_ = nullptr;
    int base_ = 0;
    int handler_ = 0;
};
}  // namespace

GameEvent::GameEvent() { LiveHubs().push_back(this); }

GameEvent::~GameEvent() { std::erase(LiveHubs(), this); }

void GameEvent::CheckUsable() const {
    if (disposed_) throw std::logic_error("GameEvent has been disposed");
}

bool GameEvent::IsSubscribed(const std::string& type, const GameEventHandler& h) const {
    auto it = mEventDic.find(type);
    return it != mEventDic.end() && std::find(it->second.begin(), it->second.end(), h) != it->second.end();
}

void GameEvent::AddEvent(const std::string& type, const GameEventHandler& handler, bool isUseOnce) {
    CheckUsable();
    if (handler.empty()) return;
    auto& list = mEventDic[type];
    if (std::find(list.begin(), list.end(), handler) != list.end()) return;
    list.push_back(handler);
    ++changes_;
    if (isUseOnce && !mUseOnceEventDic.count(type)) mUseOnceEventDic.emplace(type, handler);
}

void GameEvent::RemoveEvent(const std::string& type, const GameEventHandler& handler) {
    CheckUsable();
    ++changes_;
    if (auto it = mEventDic.find(type); it != mEventDic.end()) std::erase(it->second, handler);
    if (auto it = mUseOnceEventDic.find(type); it != mUseOnceEventDic.end() && it->second == handler)
        mUseOnceEventDic.erase(it);
}

void GameEvent::RemoveEvent(const std::string& type) {
    CheckUsable();
    ++changes_;
    mEventDic.erase(type);
    mUseOnceEventDic.erase(type);
}

void GameEvent::RemoveEvent() {
    CheckUsable();
    ++changes_;
    mEventDic.clear();
    mUseOnceEventDic.clear();
}

void GameEvent::DispatchEvent(const std::string& type, const luaevents::LuaValueRef& args) {
    CheckUsable();
    auto it = mEventDic.find(type);
    if (it == mEventDic.end()) return;
    // The pass works on the handlers present when it began.
    const std::vector<GameEventHandler> pass = it->second;
    const uint64_t began = changes_;
    auto onceOf = [this, &type]() -> GameEventHandler {
        auto once = mUseOnceEventDic.find(type);
        return once == mUseOnceEventDic.end() ? GameEventHandler{} : once->second;
    };
    const GameEventHandler onceAtStart = onceOf();
    PassFrame frame(pass);
    for (const auto& h : pass) {
        if (disposed_) break;
        // Unchanged since the pass began: every handler of the pass is still subscribed, and the
        // one-shot subscriber is the one it began with.
        const bool changed = changes_ != began;
        if (changed && !IsSubscribed(type, h)) continue;
        const GameEventHandler once = changed ? onceOf() : onceAtStart;
        const bool isOnce = !once.empty() && once == h;
        if (!isOnce) {
            frame.Invoke(h, args);
            continue;
        }
        // A one-shot subscriber is called once, even when its call fails.
        try {
            frame.Invoke(h, args);
        } catch (...) {
            if (!disposed_) RemoveEvent(type, h);
            throw;
        }
        if (!disposed_) RemoveEvent(type, h);
    }
}

void GameEvent::DispatchAsyncEvent(const std::string& type, const luaevents::LuaValueRef& args) {
    CheckUsable();
    auto it = mEventDic.find(type);
    if (it == mEventDic.end()) return;
    const std::vector<GameEventHandler> pass = it->second;
    for (const auto& h : pass) {
        mAsyncEventList.push_back(GameEventInfo{h, args});
        auto once = mUseOnceEventDic.find(type);
        if (once != mUseOnceEventDic.end() && once->second == h) RemoveEvent(type, h);
    }
}

bool GameEvent::HasEvent(const std::string& type) const {
    CheckUsable();
    return mEventDic.count(type) > 0;
}

void GameEvent::UpdateEvent() {
    CheckUsable();
    while (!disposed_ && !mAsyncEventList.empty()) {
        GameEventInfo info = std::move(mAsyncEventList.front());
        mAsyncEventList.pop_front();
        info.eventHandler.Invoke(info.args);
    }
}

void GameEvent::Dispose() {
    ++changes_;
    mAsyncEventList.clear();
    mEventDic.clear();
    mUseOnceEventDic.clear();
    disposed_ = true;
}

std::vector<GameEventHandler> GameEvent::HandlersOf(const std::string& type) const {
    auto it = mEventDic.find(type);
    return it == mEventDic.end() ? std::vector<GameEventHandler>{} : it->second;
}

void GameEvent::ReleaseLua() {
    ++changes_;
    mAsyncEventList.clear();
    mEventDic.clear();
    mUseOnceEventDic.clear();
}

void GameEvent::ReleaseAllLua() {
    // A copy: releasing arguments may end the last hold on a hub.
    const std::vector<GameEvent*> hubs = LiveHubs();
    for (GameEvent* h : hubs)
        if (std::find(LiveHubs().begin(), LiveHubs().end(), h) != LiveHubs().end()) h->ReleaseLua();
}

std::shared_ptr<GlobalEvent> GlobalEvent::instShared() {
    static const std::shared_ptr<GlobalEvent> hub = std::make_shared<GlobalEvent>();
    return hub;
}

GlobalEvent& GlobalEvent::inst() { return *instShared(); }

}  // namespace GameLogic
