#pragma once
// Scene loading for scripts.
#include <functional>
#include <string>

#include "base/singleton.h"

namespace GameLogic {

class SceneController : public GameCore::Singleton<SceneController> {
public:
    // Requests the scene and at once, without waiting for the load, calls `func` when present.
    void LoadScene(const std::string& name, const std::function<void()>& func);
};

}  // namespace GameLogic
