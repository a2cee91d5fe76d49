#include "config/config_manager.h"

namespace GameLogic {

engine::Routine ConfigManager::Init() { co_return; }

}  // namespace GameLogic
