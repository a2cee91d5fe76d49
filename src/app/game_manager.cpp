/*
 * Runs the registered callbacks once per Update and shuts down networking and Lua when destroyed.
 */
#include "app/game_manager.h"

#include <algorithm>

#include "app/managers.h"
#include "base/log/log.h"

namespace GameLogic {

void GameManager::AddUpdateEvent(const UpdateCallback& updateEvent) {
    if (updateEvent) UpdateAction.push_back(updateEvent);
}

void GameManager::RemoveUpdateEvent(const UpdateCallback& updateEvent) {
    if (!updateEvent || UpdateAction.empty()) return;
    // Compares pointers, not function contents: pass the same UpdateCallback that was added. One
    // call removes one entry, even if it was added twice.
    auto it = std::find(UpdateAction.begin(), UpdateAction.end(), updateEvent);
    if (it != UpdateAction.end()) UpdateAction.erase(it);
}

void GameManager::Awake() {
    engine::DontDestroyOnLoad(&gameObject());
    XDebug::Log::BindUpdateEvent([this](std::function<void()> fn) { AddUpdateEvent(MakeCallback(std::move(fn))); });
}

void GameManager::Update() {
    if (UpdateAction.empty()) return;
    // A copy: a callback may add or remove callbacks.
    auto callbacks = UpdateAction;
    for (auto& cb : callbacks)
        if (cb && *cb) (*cb)();
}

void GameManager::OnDestroy() {
    if (auto* net = NetworkManager::Existing()) net->Unload();
    if (auto* lua = LuaManager::Existing()) lua->Close();
}

}  // namespace GameLogic
