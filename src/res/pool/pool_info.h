#pragma once
// A settings record describing one scene-object pool. The shell itself does not read it.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/scene/game_object.h"

namespace GameLogic {

struct PoolInfo {
    std::string poolName;
    std::shared_ptr<engine::GameObject> prefab;
    int32_t poolSize = 0;
    bool fixedSize = false;
};

}  // namespace GameLogic
