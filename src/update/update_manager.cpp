#include "update/update_manager.h"

#include <cmath>
#include <variant>

#include "app/app.h"
#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "config/version_manager.h"
#include "engine/app/application.h"
#include "update/download/res_update_progress.h"
#include "update/resources_update_manager.h"
#include "update/update_configs.h"

namespace GameLogic {

using GameCore::BaseLogger;
using ResUpdate::ResourcesUpdateState;

void UpdateManager::StartUp() {
    ++startUpCount_;
    BaseLogger::Log("[UpdateManager] StartUp");
    ResUpdate::UpdateConfigs::StreamPath = AppConst::StreamPath;
    ResUpdate::UpdateConfigs::PersistentDataPath = AppConst::PersistentDataPath;
    if (!AppConst::isUpdate) {
        if (App* app = App::Instance()) app->StartUp();
        return;
    }
    retriesLeft_ = headlessRetries;
    RunResourceUpdate();
}

void UpdateManager::RunResourceUpdate() {
    auto* updater = ResUpdate::ResourcesUpdateManager::Instance();
    if (!updater) return;
    lastLoggedStep_ = -1;
    updater->BeginUpdate(VersionManager::Instance().GetLocalVersion(), [this](bool isFinish, ResourcesUpdateState state,
                                                                             const ResUpdate::ResourcesUpdateParam& param) {
        switch (state) {
            case ResourcesUpdateState::DownLoadFromNoWifi:
            case ResourcesUpdateState::DownLoadWithWifi: {
                const auto& offer = std::get<ResUpdate::DownloadOffer>(param);
                BaseLogger::Log(util::CsFormat("[UpdateManager] 下载资源 {0:F2}MB", offer.totalSize / 1024.0 / 1024.0));
                if (offer.startAction) offer.startAction();
                return;
            }
            case ResourcesUpdateState::UpdateResourcesProgress: {
                const auto& p = *std::get<std::shared_ptr<const ResUpdate::ResUpdateProgress>>(param);
                const int step = static_cast<int>(std::floor(p.Progress() * 20));
                if (step != lastLoggedStep_) {
                    lastLoggedStep_ = step;
                    BaseLogger::Log(util::CsFormat("[DIAG-Download] 进度: {0:P0}, {1}MB/{2}MB, 速度: {3}KB/s", p.Progress(),
                                                   util::CsFormat("{0:F2}", p.SizeMB()), util::CsFormat("{0:F2}", p.TotalSizeMB()),
                                                   util::CsFormat("{0:F0}", p.LoadSpeed)));
                }
                return;
            }
            case ResourcesUpdateState::Success: {
                lastOutcome_ = "Success";
                VersionManager::Instance().SaveVersion(std::get<std::string>(param));
                StartGlobalPreload();
                return;
            }
            default: break;
        }
        if (state == ResourcesUpdateState::GetGameConfigsFailed || state == ResourcesUpdateState::DownLoadVersionFilesFailed ||
            state == ResourcesUpdateState::UpdateResourcesFailed || state == ResourcesUpdateState::OldPackageNeedChange) {
            // An installation package too old for the server cannot be fixed by trying again.
            if (state != ResourcesUpdateState::OldPackageNeedChange && retriesLeft_ > 0) {
                --retriesLeft_;
                BaseLogger::LogWarning(std::string("[UpdateManager] 资源更新失败: ") + ResUpdate::ToString(state) + ", 重试");
                RunResourceUpdate();
                return;
            }
            lastOutcome_ = ResUpdate::ToString(state);
            BaseLogger::LogError(std::string("[UpdateManager] 资源更新失败: ") + ResUpdate::ToString(state));
            engine::Application::Quit(kUpdateFailedExitCode);
        }
        (void)isFinish;
    });
}

}  // namespace GameLogic
