/*
 * Turns the optional settings record of a scene component into process-wide switches. Awake
 * applies three layers, each able to override the one before: the record, the build type, then the
 * network log switch. Changing their order changes which value wins.
 */
#include "base/game_settings.h"

#include "base/app_const.h"
#include "engine/app/application.h"
#include "engine/log/logger.h"
#include "base/cs_format.h"

namespace GameLogic {

using GameCore::BaseLogger;
using GameCore::LogLevel;

void GameSettings::Awake() {
    if (settingInfo) {
        const SettingInfo& s = *settingInfo;
        BaseLogger::isDebug = s.isDebug;
        BaseLogger::level = s.logLevel;
        AppConst::bundleMode = s.bundleMode;
        AppConst::isUpdate = s.isUpdate;
        AppConst::isGuide = s.isGuide;
        AppConst::isOpenGM = s.isOpenGM;
        AppConst::isSDK = s.isSDK;
        AppConst::isSDKLogin = s.isSDKLogin;
        AppConst::luaBundleMode = s.luaBundleMode;
        AppConst::enableNetworkLog = s.enableNetworkLog;
        AppConst::enableNetworkFileLog = s.enableNetworkFileLog;
        AppConst::enableNetworkDetailLog = s.enableNetworkDetailLog;
    }
    engine::Application::setTargetFrameRate(AppConst::GameFrameRate);
    engine::Debug::logger().SetStackTraceLogType(engine::LogType::Log, engine::StackTraceLogType::None);
    // Replaces the record's isDebug, logLevel and isOpenGM with values that follow from the build
    // type alone, whether or not a record was set.
    ApplyBuildTypeSwitches(engine::Application::isDevelopmentBuild());
    ApplyNetworkLogSwitch();
    engine::Debug::Log(util::CsFormat("网络日志生效配置 - 控制台: {0}, 文件: {1}, 详情: {2}", AppConst::enableNetworkLog,
                                      AppConst::enableNetworkFileLog, AppConst::enableNetworkDetailLog));
}

void GameSettings::ApplyBuildTypeSwitches(bool devBuild) {
    BaseLogger::isDebug = devBuild;
    BaseLogger::level = devBuild ? LogLevel::All : LogLevel::Off;
    AppConst::isOpenGM = devBuild;
    AppConst::DebugMode = devBuild;
    AppConst::ShowDebug = devBuild;
    AppConst::enableABLoaderLog = devBuild;
    auto& logger = engine::Debug::logger();
    logger.setLogEnabled(true);
    logger.setFilterLogType(devBuild ? engine::LogType::Log : engine::LogType::Error);
}

// Has to run after ApplyBuildTypeSwitches, whose Off level and Error filter in a non-development
// build would otherwise undo what is opened here.
void GameSettings::ApplyNetworkLogSwitch() {
    if (!AppConst::enableNetworkLog) return;
    // A lower number lets more through, so the level is only ever loosened: Off (6) drops to Info
    // (2), while All (0) stays.
    if (static_cast<int>(BaseLogger::level.load()) > static_cast<int>(LogLevel::Info)) BaseLogger::level = LogLevel::Info;
    auto& logger = engine::Debug::logger();
    logger.setLogEnabled(true);
    logger.setFilterLogType(engine::LogType::Log);
}

}  // namespace GameLogic
