/*
 * Checks what a GameSettings component does on entering the scene: it sets log level, log filter
 * and debug switches from the build type, copies other switches from an optional SettingInfo into
 * the static fields of AppConst, and applies the frame rate and stack trace settings. The tests
 * build the object, add it to the engine and read the statics back. Those statics outlive the
 * object, so a value that GameSettings should pick up has to be set before it is added.
 */
#include <gtest/gtest.h>

#include "base/app_const.h"
#include "base/game_settings.h"
#include "engine/app/application.h"
#include "support/shell_fixture.h"

using GameCore::BaseLogger;
using GameCore::LogLevel;
using GameLogic::AppConst;
using GameLogic::GameSettings;
using GameLogic::SettingInfo;

namespace {

class GameSettingsTest : public testsupport::ShellTest {
protected:
    // The object is built detached so that settingInfo is filled in before AddRoot brings it into
    // the scene. The tests read the results straight afterwards without stepping a frame, so the
    // settings must be applied during AddRoot.
    void Create(std::optional<SettingInfo> record) {
        auto go = engine::GameObject::CreateDetached("GameSettings");
        go->AddComponent<GameSettings>()->settingInfo = record;
        engine->AddRoot(go);
    }
};

struct BuildCase {
    const char* name;
    bool devBuild;
    bool networkLog;
    LogLevel expectedLevel;
    engine::LogType expectedFilter;
    // One expectation for four AppConst fields: isOpenGM, DebugMode, ShowDebug and
    // enableABLoaderLog.
    bool expectedDebugSwitches;
};

TEST_F(GameSettingsTest, BuildTypeDecidesLevelFilterAndSwitchesWhateverTheRecordSays) {
    const BuildCase cases[] = {
        {"development", true, false, LogLevel::All, engine::LogType::Log, true},
        {"release", false, false, LogLevel::Off, engine::LogType::Error, false},
        {"release with network log", false, true, LogLevel::Info, engine::LogType::Log, false},
        {"development with network log", true, true, LogLevel::All, engine::LogType::Log, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are process-wide, so without a reset a case could pass on values left by
        // the one before.
        testsupport::ResetShellState(root);
        engine::Application::setDevelopmentBuild(c.devBuild);
        SettingInfo record;
        // The record contradicts the build on purpose. No case expects Warn, and isDebug and
        // isOpenGM are the opposite of the build type, so a value taken from the record would show
        // up as a failure.
        record.logLevel = LogLevel::Warn;
        record.isDebug = !c.devBuild;
        record.isOpenGM = !c.devBuild;
        // This is the one record field here that counts: it lifts a release build from Off and
        // Error to Info and Log, yet leaves the debug switches off. In a development build it
        // changes nothing.
        record.enableNetworkLog = c.networkLog;
        Create(record);
        EXPECT_EQ(BaseLogger::level.load(), c.expectedLevel);
        EXPECT_EQ(engine::Debug::logger().filterLogType(), c.expectedFilter);
        EXPECT_EQ(BaseLogger::isDebug.load(), c.devBuild);
        EXPECT_EQ(AppConst::isOpenGM, c.expectedDebugSwitches);
        EXPECT_EQ(AppConst::DebugMode, c.expectedDebugSwitches);
        EXPECT_EQ(AppConst::ShowDebug, c.expectedDebugSwitches);
        EXPECT_EQ(AppConst::enableABLoaderLog, c.expectedDebugSwitches);
    }
}

TEST_F(GameSettingsTest, RecordIsCopiedIntoAppConst) {
    SettingInfo record;
    // bundleMode starts as true and isUpdate and isSDK start as false, so each is given the other
    // value to make the copy visible.
    record.bundleMode = false;
    record.luaBundleMode = false;
    record.isUpdate = true;
    record.isSDK = true;
    record.isSDKLogin = true;
    record.isGuide = true;
    record.enableNetworkFileLog = true;
    record.enableNetworkDetailLog = true;
    Create(record);
    EXPECT_FALSE(AppConst::bundleMode);
    EXPECT_FALSE(AppConst::luaBundleMode);
    EXPECT_TRUE(AppConst::isUpdate);
    EXPECT_TRUE(AppConst::isSDK);
    EXPECT_TRUE(AppConst::isSDKLogin);
    EXPECT_TRUE(AppConst::isGuide);
    EXPECT_TRUE(AppConst::enableNetworkFileLog);
    EXPECT_TRUE(AppConst::enableNetworkDetailLog);
    EXPECT_TRUE(log->Contains("网络日志生效配置 - 控制台: False, 文件: True, 详情: True"));
}

TEST_F(GameSettingsTest, WithoutRecordSwitchesKeepStartValuesAndTheOtherStepsRun) {
    // Set before Create, so finding 45 as the target frame rate shows that it is read from
    // AppConst even when there is no record.
    AppConst::GameFrameRate = 45;
    Create(std::nullopt);
    EXPECT_TRUE(AppConst::bundleMode);
    EXPECT_FALSE(AppConst::isUpdate);
    EXPECT_FALSE(AppConst::isSDK);
    EXPECT_EQ(engine::Application::targetFrameRate(), 45);
    // Plain log lines lose their stack trace while warnings keep one.
    EXPECT_EQ(engine::Debug::logger().GetStackTraceLogType(engine::LogType::Log), engine::StackTraceLogType::None);
    EXPECT_NE(engine::Debug::logger().GetStackTraceLogType(engine::LogType::Warning), engine::StackTraceLogType::None);
    EXPECT_TRUE(log->Contains("网络日志生效配置 - 控制台: False, 文件: False, 详情: False"));
}

TEST_F(GameSettingsTest, SettingsApplyBeforeAnyStartStep) {
    struct Probe : engine::Component {
        // Start stores what it sees at that moment, since looking at AppConst after the step would
        // not tell which came first.
        bool sawUpdate = false;
        void Start() override { sawUpdate = AppConst::isUpdate; }
    };
    SettingInfo record;
    record.isUpdate = true;
    auto scene = engine::GameObject::CreateDetached("scene");
    auto* probe = scene->AddComponent<Probe>();
    auto settings = engine::GameObject::CreateDetached("GameSettings");
    settings->AddComponent<GameSettings>()->settingInfo = record;
    // The probe sits on the parent and was created first, so a plain walk from parent to child
    // would reach it before the settings. The test passes only if the settings are applied ahead
    // of every Start in the tree.
    settings->transform().SetParent(&scene->transform());
    engine->AddRoot(scene);
    engine->Step(1.0 / 60);
    EXPECT_TRUE(probe->sawUpdate);
}

TEST_F(GameSettingsTest, AppConstStartValues) {
    EXPECT_EQ(AppConst::DOWNLOAD_URL_FORMAT, "{0}/Android/{1}/{2}{3}/");
    EXPECT_EQ(AppConst::AppID, 129213);
    EXPECT_EQ(AppConst::AppPrefix, "GameShell_");
    EXPECT_EQ(AppConst::EncyptBytesLength, 128u);
    EXPECT_EQ(AppConst::SessionPlatform, -1);
    EXPECT_FLOAT_EQ(AppConst::ConnectTimeout, 5.0f);
    EXPECT_FLOAT_EQ(AppConst::HttpTimeout, 3.0f);
    EXPECT_FALSE(AppConst::GameConfig_Url.has_value());
    EXPECT_FALSE(AppConst::SdkId.has_value());
    EXPECT_TRUE(AppConst::Download_apk_Url.empty());
    EXPECT_EQ(AppConst::AppKey.size(), 32u);
    EXPECT_EQ(AppConst::PrivateKey.size(), 848u);
    // "/Android/" has 9 characters, so this compares the end of the path. A path shorter than that
    // makes substr throw.
    EXPECT_EQ(AppConst::PersistentDataPath.substr(AppConst::PersistentDataPath.size() - 9), "/Android/");
    const std::string missingObject =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>NoSuchKey</Code>\n"
        "  <Message>The specified key does not exist.</Message>";
    EXPECT_EQ(AppConst::AliyResourceErrorStr, missingObject);
    // Scripts may write any non-constant field; a fresh process state has the start values again.
    AppConst::AliyResourceErrorStr = "changed";
    AppConst::EncyptKey = "changed";
    // Besides being checked here, the reset keeps the two changed fields from leaking into later
    // tests.
    AppConst::ResetForTesting();
    EXPECT_EQ(AppConst::AliyResourceErrorStr, missingObject);
    EXPECT_TRUE(AppConst::EncyptKey.empty());
}

}  // namespace
