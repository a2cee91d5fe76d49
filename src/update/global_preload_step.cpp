// The update flow's last step (the update screen's final phase): global preload, hold, hand-over.
#include "app/app.h"
#include "res/global_res_loader.h"
#include "res/res_resources_manager.h"
#include "update/update_manager.h"

namespace GameLogic {

// The update screen's last step: the global assets load while the bar fills, then the screen
// holds 0.1 s and fades for 0.2 s before the game starts.
engine::Routine UpdateManager::PreloadThenStartUp(std::shared_ptr<GlobalResLoader> loader) {
    while (!loader->IsLoadFinish()) co_await engine::NextFrame();
    co_await engine::WaitForSeconds(0.1);
    co_await engine::WaitForSeconds(0.2);
    if (App* app = App::Instance()) app->StartUp();
}

void UpdateManager::StartGlobalPreload() {
    auto loader = std::make_shared<GlobalResLoader>();
    loader->LoadGlobalRes(nullptr);
    globalResLoader_ = loader;
    if (auto* host = ResMgr::ResourcesManager::Instance()) host->StartCoroutine(PreloadThenStartUp(loader));
    else if (App* app = App::Instance()) app->StartUp();
}

}  // namespace GameLogic
