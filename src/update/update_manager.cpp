#include "update/update_manager.h"

#include "app/app.h"
#include "base/log/base_logger.h"

namespace GameLogic {

void UpdateManager::StartUp() {
    ++startUpCount_;
    GameCore::BaseLogger::Log("[UpdateManager] StartUp");
    if (App* app = App::Instance()) app->StartUp();
}

}  // namespace GameLogic
