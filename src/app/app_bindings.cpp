/*
 * Publishes App, GameManager and SceneController to Lua scripts, with small adapters where a
 * method cannot be bound as it stands. AddAppBindings hands over RegisterAppBindings as a module
 * and adds the SDK's bindings; the classes are filled in when that function runs with a Lua state.
 * Scripts that start Lua go through RestartsLua, which may postpone the call so that the running
 * state outlives its caller. Update events go through one process-wide map, which gives a Lua
 * function the same callback on removal as on adding.
 */
#include "app/app_bindings.h"

#include <map>
#include <utility>

#include "app/app.h"
#include "app/game_manager.h"
#include "app/scene_controller.h"
#include "engine/engine.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "net/image_download_manager.h"
#include "net/network_manager.h"
#include "sdk/sdk_bindings.h"

namespace GameLogic {

namespace {

// Starting Lua again replaces the state; from a script running in that state the call takes
// effect right after the current frame's timers (the state must not be closed under its caller).
template <void (App::*Fn)()>
void RestartsLua(App& app, lua_State* L) {
    LuaManager* lua = LuaManager::Existing();
    std::shared_ptr<binder::StateLife> life = binder::LifeOf(L);
    // With no manager, no open state, or a caller from a state other than the manager's, Fn can
    // run at once. The comparison uses the life record and not L itself, because a coroutine runs
    // on a lua_State pointer of its own.
    if (!lua || lua->state() == nullptr || lua->state() != life->L.load()) {
        (app.*Fn)();
        return;
    }
    engine::Engine* e = engine::Engine::Current();
    if (!e) throw std::logic_error("the running Lua state cannot be replaced from its own scripts without an engine");
    engine::Ref<App> handle = engine::Ref<App>::FromRaw(&app);
    e->CallAfter(0, [handle] {
        // The handle is resolved only when the postponed call runs; if the App is gone by then,
        // the restart is dropped.
        if (App* live = handle.get()) (live->*Fn)();
    }, true);
}

// The class-level forms scripts call (`App.ReStart()`), on the application object.
template <void (*Fn)(App&, lua_State*)>
void OnApp(lua_State* L) {
    // Without an application object the script's call does nothing and raises no error.
    if (App* app = App::Instance()) Fn(*app, L);
}
void ReStart(App& app, lua_State*) { app.ReStart(); }
void InitResMgr(App& app, lua_State*) { app.InitResMgr(); }
void InitManager(App& app, lua_State*) { app.InitManager(); }
void CallLuaMessage(const std::string& msgID, const LuaArg& data) {
    if (App* app = App::Instance()) app->CallLuaMessage(msgID, data);
}

ResourcesManager& ResMgrOf() { return App::ResMgr(); }
VersionManager& VersionMgrOf() { return App::VersionMgr(); }
ConfigManager& ConfigMgrOf() { return App::ConfigMgr(); }
bool Quitting() { return App::isApplicationQuitting; }
void SetQuitting(bool v) { App::isApplicationQuitting = v; }

// One callback per Lua function, so that removing a function removes what adding it added. Keyed
// by the function's address in its state; an entry whose callback is gone, or whose state has been
// closed, is stale.
struct CallbackEntry {
    // Weak, so the map never keeps a callback alive by itself: once the last outside owner drops
    // it, the entry turns stale.
    std::weak_ptr<const std::function<void()>> callback;
    std::weak_ptr<binder::StateLife> life;
};
std::map<std::pair<const binder::StateLife*, const void*>, CallbackEntry>& Callbacks() {
    static std::map<std::pair<const binder::StateLife*, const void*>, CallbackEntry> callbacks;
    return callbacks;
}

UpdateCallback CallbackFor(lua_State* L, int idx, bool create) {
    std::shared_ptr<binder::StateLife> life = binder::LifeOf(L);
    auto key = std::make_pair(life.get(), lua_topointer(L, idx));
    auto& map = Callbacks();
    if (auto it = map.find(key); it != map.end()) {
        auto liveLife = it->second.life.lock();
        // The key holds raw addresses, which can be reused after a state is closed, so a hit
        // counts only if the entry's own life record is still alive, is this state's, and is still
        // open. Adding one function twice therefore yields the same callback.
        if (auto cb = it->second.callback.lock(); cb && liveLife == life && liveLife->L.load()) return cb;
        map.erase(it);
    }
    // Removal stops here: a function that was never added gets no callback made for it.
    if (!create) return nullptr;
    // Forget the functions whose callbacks are gone, so the map stays as large as the live list.
    for (auto it = map.begin(); it != map.end();) {
        auto entryLife = it->second.life.lock();
        if (it->second.callback.expired() || !entryLife || !entryLife->L.load()) it = map.erase(it);
        else ++it;
    }
    binder::LuaFunction fn = binder::LuaFunction::FromStack(L, idx);
    UpdateCallback cb = MakeCallback([fn] { fn.Call(); });
    map[key] = CallbackEntry{cb, life};
    return cb;
}

void AddUpdateEvent(GameManager& gm, lua_State* L, const binder::LuaFunction& updateEvent) {
    if (!updateEvent) return;  // a missing callback is ignored
    // The function is taken from the stack again, at index 2 behind the object, because the key
    // needs its address there and the converted argument does not give it.
    gm.AddUpdateEvent(CallbackFor(L, 2, true));
}
void RemoveUpdateEvent(GameManager& gm, lua_State* L, const binder::LuaFunction& updateEvent) {
    if (!updateEvent) return;
    if (UpdateCallback cb = CallbackFor(L, 2, false)) gm.RemoveUpdateEvent(cb);
}
int UpdateCount(const GameManager& gm) { return static_cast<int>(gm.UpdateAction.size()); }

// App's start methods are registered twice: as a Static that looks up the object, and as a Method
// on the object the script passes. StartUp and InitLuaMgr go through RestartsLua in both forms,
// while ReStart is called directly in both.
void RegisterAppBindings(lua_State* L) {
    binder::Class<App>(L, "App")
        .Base<engine::Component>()
        .StaticProperty<&Quitting, &SetQuitting>("isApplicationQuitting")
        .Static<&App::TryGetLuaMgr>("TryGetLuaMgr")
        .StaticGetter<&ResMgrOf>("ResMgr")
        .StaticGetter<&App::LuaMgr>("LuaMgr")
        .StaticGetter<&App::ObjectPoolMgr>("ObjectPoolMgr")
        .StaticGetter<&App::GameMgr>("GameMgr")
        .StaticGetter<&App::NetWorkMgr>("NetWorkMgr")
        .StaticGetter<&App::SpeakMgr>("SpeakMgr")
        .StaticGetter<&App::SDKMgr>("SDKMgr")
        .StaticGetter<&App::TAMgr>("TAMgr")
        .StaticGetter<&App::TBDMgr>("TBDMgr")
        .StaticGetter<&App::BuglyMgr>("BuglyMgr")
        .StaticGetter<&App::ImageDownloadMgr>("ImageDownloadMgr")
        .StaticGetter<&VersionMgrOf>("VersionMgr")
        .StaticGetter<&ConfigMgrOf>("ConfigMgr")
        .Static<&OnApp<&RestartsLua<&App::StartUp>>>("StartUp")
        .Static<&OnApp<&RestartsLua<&App::InitLuaMgr>>>("InitLuaMgr")
        .Static<&OnApp<&ReStart>>("ReStart")
        .Static<&OnApp<&InitResMgr>>("InitResMgr")
        .Static<&OnApp<&InitManager>>("InitManager")
        .Static<&CallLuaMessage>("CallLuaMessage")
        .Method<&RestartsLua<&App::StartUp>>("StartUp")
        .Method<&RestartsLua<&App::InitLuaMgr>>("InitLuaMgr")
        .Method<&App::ReStart>("ReStart")
        .Method<&App::CallLuaMessage>("CallLuaMessage")
        .Method<&App::InitResMgr>("InitResMgr")
        .Method<&App::InitManager>("InitManager");

    binder::Class<GameManager>(L, "GameLogic.GameManager")
        .Base<engine::Component>()
        .Method<&AddUpdateEvent>("AddUpdateEvent")
        .Method<&RemoveUpdateEvent>("RemoveUpdateEvent")
        .Method<&GameManager::Restart>("Restart")
        .Method<&GameManager::Reset>("Reset")
        .Getter<&UpdateCount>("updateCount");

    binder::Class<SceneController>(L, "GameLogic.SceneController")
        .Method<&SceneController::LoadScene>("LoadScene");
}

}  // namespace

void AddAppBindings() {
    bindings::AddModule("app", &RegisterAppBindings);
    SDK::AddSdkBindings();
}

}  // namespace GameLogic
