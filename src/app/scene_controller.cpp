/*
 * Forwards a scene request to the current engine; the callback runs even when there is no engine.
 */
#include "app/scene_controller.h"

#include "engine/engine.h"

namespace GameLogic {

void SceneController::LoadScene(const std::string& name, const std::function<void()>& func) {
    if (engine::Engine* e = engine::Engine::Current()) e->LoadScene(name);
    if (func) func();
}

}  // namespace GameLogic
