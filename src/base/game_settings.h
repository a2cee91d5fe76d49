#pragma once
// The first scene's settings component: copies its settings record into AppConst and sets the log
// level, the frame rate and the engine log's filter when its object is created (before any Start).
#include <optional>

#include "engine/scene/component.h"
#include "base/log/base_logger.h"

namespace GameLogic {

struct SettingInfo {
    GameCore::LogLevel logLevel = GameCore::LogLevel::All;
    bool isDebug = false;
    bool bundleMode = true;
    bool luaBundleMode = true;
    bool isUpdate = false;
    bool isSDK = false;
    bool isSDKLogin = false;
    bool isGuide = false;
    bool isOpenGM = false;
    bool enableNetworkLog = false;
    bool enableNetworkFileLog = false;
    bool enableNetworkDetailLog = false;
};

class GameSettings : public engine::Component {
public:
    std::string TypeName() const override { return "GameLogic.GameSettings"; }
    std::optional<SettingInfo> settingInfo;

    void Awake() override;

    static void ApplyBuildTypeSwitches(bool devBuild);
    static void ApplyNetworkLogSwitch();
};

}  // namespace GameLogic
