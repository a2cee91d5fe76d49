/*
 * Fills the process-wide fields whose values come from outside the class: directories from the
 * engine's application paths, keys from the build settings in force. Both fills take a snapshot,
 * so a later change of the engine paths or of BuildSettings::Current() shows here only after the
 * matching method runs again. The test reset ends by running both.
 */
#include "base/app_const.h"

#include "base/build_settings.h"
#include "engine/app/application.h"

namespace GameLogic {

std::string AppConst::FrameworkRoot() { return engine::Application::dataPath() + "/" + AppName; }

void AppConst::InitPaths() {
    GameResRealPath = engine::Application::dataPath() + "/ManagedResources";
    PersistentDataPath = engine::Application::persistentDataPath() + "/Android/";
    StreamPath = engine::Application::streamingAssetsPath() + "/Android/";
}

// Run after BuildSettings::LoadForStartUp has succeeded; earlier, Current() still holds its
// defaults and both keys are copied as empty strings.
void AppConst::ApplyBuildSettings() {
    AppKey = BuildSettings::Current().AppKey;
    PrivateKey = BuildSettings::Current().PrivateKey;
}

void AppConst::ResetForTesting() {
    GameResPath = "Assets/ManagedResources";
    GameLuaSearchPath = "ManagedResources/{0}/Lua";
    Platform = "ANDROID";
    PlatformPath = "Android";
    AppName = "GameShell";
    // Built from AppName, so it has to follow that assignment: "GameShell" gives "GameShell_".
    AppPrefix = AppName + "_";
    ExtName = ".resbk";
    ResourcePath = "Resources/";
    AssetDir = "StreamingAssets/Android/";
    LuaTempDir = "Android/Lua/";
    AssetRoot = "StreamingAssets/Android";
    FilePathEx.clear();
    EncyptKey.clear();
    GameConfig_Url.reset();
    iOSBundleIdentifier = "com.plumora.kvb";
    AliyResourceErrorStr = kAliyResourceErrorStart;
    bundleMode = true; isUpdate = false; isGuide = false; isOpenGM = false; isSDK = false; isSDKLogin = false;
    luaBundleMode = true; enableNetworkLog = false; enableNetworkFileLog = false; enableNetworkDetailLog = false;
    enableABLoaderLog = false; DebugMode = false; ShowDebug = true; ExampleMode = false; LuaByteMode = false;
    IsLocalServer = true; isAndroid = true; isIOS = false; IsMaintenance = false;
    TimerInterval = 1; GameFrameRate = 60; Channel_ID = 0; PIXELTOWORLD = 100; EncyptBytesLength = 128;
    UserId = 0; Token = 0; Url_JoinRoomID = 0; SessionPlatform = -1; ConnectTimeout = 5.0f; HttpTimeout = 3.0f;
    MaxSendQueueBytes = 16u * 1024 * 1024;
    for (auto* s : {&Download_apk_Url, &Download_ipa_Url, &JoinRoom_Url, &LoginRoot_Url, &Download_Resource_Root_Url,
                    &Download_Resouces_Url, &LaQi_JoinRoom_Url, &ShareSDKAppID, &ShareSDKSecret, &WeChatAppID,
                    &WeChatSecret, &WeChat_AccessToken, &WeChat_OpenID, &LoginUrl, &LogoutUrl, &SDKLoginUrl, &Session,
                    &Code, &UmengAppKey_Andriod, &UmengAppKey_Ios, &UmengChannleId, &Bugly_IosAppId,
                    &Bugly_AndroidAppId, &ShareSDK_AppID, &ShareSDK_AppSecret})
        s->clear();
    // These go back to no value at all, which a reader can tell from the empty text given to the
    // strings above.
    for (auto* s : {&SdkId, &OpenId, &TokenStr, &SdkChannel, &SdkPackageName}) s->reset();
    InitPaths();
    // The keys return to those of the loaded settings, not to empty text.
    ApplyBuildSettings();
}

}  // namespace GameLogic
