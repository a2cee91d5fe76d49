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
    for (const auto& h : pass) {
        if (disposed_) break;
        // Unchanged since the pass began: every handler of the pass is still subscribed.
        if (changes_ != began && !IsSubscribed(type, h)) continue;
        auto once = mUseOnceEventDic.find(type);
        const bool isOnce = once != mUseOnceEventDic.end() && once->second == h;
        if (!isOnce) {
            h.Invoke(args);
            continue;
        }
        // A one-shot subscriber is called once, even when its call fails.
        try {
            h.Invoke(args);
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
