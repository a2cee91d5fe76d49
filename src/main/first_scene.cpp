/*
 * Registers a builder that creates the settings and entry objects detached, then adds both as
 * roots, settings first.
 */
#include "main/first_scene.h"

#include "app/game_start.h"
#include "engine/engine.h"

namespace kvbshell {

void RegisterFirstScene(std::optional<GameLogic::SettingInfo> record) {
    // Captured by value, because the parameter is gone once this function returns.
    engine::Engine::Current()->RegisterScene(kFirstScene, [record] {
        // Settings first: its creation step runs before any component's start step.
        auto settings = engine::GameObject::CreateDetached("GameSettings");
        // Filled in before AddRoot, so the record is present when the object joins the scene.
        settings->AddComponent<GameLogic::GameSettings>()->settingInfo = record;
        auto start = engine::GameObject::CreateDetached("GameStart");
        start->AddComponent<GameStart>();
        engine::Engine::Current()->AddRoot(settings);
        engine::Engine::Current()->AddRoot(start);
    });
}

}  // namespace kvbshell
