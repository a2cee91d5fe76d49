#include "config/version_manager.h"

namespace GameLogic {

engine::Routine VersionManager::Initialize() { co_return; }

}  // namespace GameLogic
