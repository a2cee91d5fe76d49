#pragma once
// The application layer's Lua bindings (App, GameLogic.GameManager, GameLogic.SceneController).
// The binding layer sits below this one, so the application hands them over: call AddAppBindings
// before the Lua state is created; RegisterShellBindings then registers them with the rest.
namespace GameLogic {

void AddAppBindings();

}  // namespace GameLogic
