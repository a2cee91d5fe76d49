// GameLogic.AppConst: every field as a static property (constants read-only), FrameworkRoot
// computed on each read. AppID is not exposed to scripts.
#include "base/app_const.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"

namespace GameLogic::bindings {

namespace {
// Configuration values of the build: scripts read them, nothing in Lua may change them.
const std::string& AppKey() { return AppConst::AppKey; }
const std::string& PrivateKey() { return AppConst::PrivateKey; }
// The bound on bytes waiting for a game server that stops reading: a setting of the shell, so
// scripts read it and cannot lift it.
uint64_t MaxSendQueueBytes() { return AppConst::MaxSendQueueBytes; }
}  // namespace

void RegisterAppConst(lua_State* L) {
    using A = AppConst;
    binder::Class<AppConst>(L, "GameLogic.AppConst")
        // constants
        .StaticField<&A::GameResName>("GameResName")
        .StaticField<&A::DOWNLOAD_URL_FORMAT>("DOWNLOAD_URL_FORMAT")
        .StaticField<&A::LoadingMD5Flie>("LoadingMD5Flie")
        .StaticField<&A::GameVersionFile>("GameVersionFile")
        .StaticField<&A::GameConfigFile>("GameConfigFile")
        .StaticGetter<&AppKey>("AppKey")
        .StaticGetter<&PrivateKey>("PrivateKey")
        // paths and names
        .StaticField<&A::GameResPath>("GameResPath")
        .StaticField<&A::GameResRealPath>("GameResRealPath")
        .StaticField<&A::GameLuaSearchPath>("GameLuaSearchPath")
        .StaticField<&A::PersistentDataPath>("PersistentDataPath")
        .StaticField<&A::StreamPath>("StreamPath")
        .StaticField<&A::Platform>("Platform")
        .StaticField<&A::PlatformPath>("PlatformPath")
        .StaticField<&A::AppName>("AppName")
        .StaticField<&A::AppPrefix>("AppPrefix")
        .StaticField<&A::ExtName>("ExtName")
        .StaticField<&A::ResourcePath>("ResourcePath")
        .StaticField<&A::AssetDir>("AssetDir")
        .StaticField<&A::LuaTempDir>("LuaTempDir")
        .StaticField<&A::AssetRoot>("AssetRoot")
        .StaticField<&A::FilePathEx>("FilePathEx")
        .StaticField<&A::EncyptKey>("EncyptKey")
        .StaticField<&A::GameConfig_Url>("GameConfig_Url")
        .StaticField<&A::iOSBundleIdentifier>("iOSBundleIdentifier")
        .StaticField<&A::AliyResourceErrorStr>("AliyResourceErrorStr")
        .StaticGetter<&A::FrameworkRoot>("FrameworkRoot")
        // switches
        .StaticField<&A::bundleMode>("bundleMode")
        .StaticField<&A::isUpdate>("isUpdate")
        .StaticField<&A::isGuide>("isGuide")
        .StaticField<&A::isOpenGM>("isOpenGM")
        .StaticField<&A::isSDK>("isSDK")
        .StaticField<&A::isSDKLogin>("isSDKLogin")
        .StaticField<&A::luaBundleMode>("luaBundleMode")
        .StaticField<&A::enableNetworkLog>("enableNetworkLog")
        .StaticField<&A::enableNetworkFileLog>("enableNetworkFileLog")
        .StaticField<&A::enableNetworkDetailLog>("enableNetworkDetailLog")
        .StaticField<&A::enableABLoaderLog>("enableABLoaderLog")
        .StaticField<&A::DebugMode>("DebugMode")
        .StaticField<&A::ShowDebug>("ShowDebug")
        .StaticField<&A::ExampleMode>("ExampleMode")
        .StaticField<&A::LuaByteMode>("LuaByteMode")
        .StaticField<&A::IsLocalServer>("IsLocalServer")
        .StaticField<&A::isAndroid>("isAndroid")
        .StaticField<&A::isIOS>("isIOS")
        .StaticField<&A::IsMaintenance>("IsMaintenance")
        // numbers
        .StaticField<&A::TimerInterval>("TimerInterval")
        .StaticField<&A::GameFrameRate>("GameFrameRate")
        .StaticField<&A::Channel_ID>("Channel_ID")
        .StaticField<&A::PIXELTOWORLD>("PIXELTOWORLD")
        .StaticField<&A::EncyptBytesLength>("EncyptBytesLength")
        .StaticField<&A::UserId>("UserId")
        .StaticField<&A::Token>("Token")
        .StaticField<&A::Url_JoinRoomID>("Url_JoinRoomID")
        .StaticField<&A::SessionPlatform>("SessionPlatform")
        .StaticField<&A::ConnectTimeout>("ConnectTimeout")
        .StaticField<&A::HttpTimeout>("HttpTimeout")
        .StaticGetter<&MaxSendQueueBytes>("MaxSendQueueBytes")
        // strings for scripts
        .StaticField<&A::Download_apk_Url>("Download_apk_Url")
        .StaticField<&A::Download_ipa_Url>("Download_ipa_Url")
        .StaticField<&A::JoinRoom_Url>("JoinRoom_Url")
        .StaticField<&A::LoginRoot_Url>("LoginRoot_Url")
        .StaticField<&A::Download_Resource_Root_Url>("Download_Resource_Root_Url")
        .StaticField<&A::Download_Resouces_Url>("Download_Resouces_Url")
        .StaticField<&A::LaQi_JoinRoom_Url>("LaQi_JoinRoom_Url")
        .StaticField<&A::ShareSDKAppID>("ShareSDKAppID")
        .StaticField<&A::ShareSDKSecret>("ShareSDKSecret")
        .StaticField<&A::WeChatAppID>("WeChatAppID")
        .StaticField<&A::WeChatSecret>("WeChatSecret")
        .StaticField<&A::WeChat_AccessToken>("WeChat_AccessToken")
        .StaticField<&A::WeChat_OpenID>("WeChat_OpenID")
        .StaticField<&A::LoginUrl>("LoginUrl")
        .StaticField<&A::LogoutUrl>("LogoutUrl")
        .StaticField<&A::SDKLoginUrl>("SDKLoginUrl")
        .StaticField<&A::Session>("Session")
        .StaticField<&A::Code>("Code")
        .StaticField<&A::UmengAppKey_Andriod>("UmengAppKey_Andriod")
        .StaticField<&A::UmengAppKey_Ios>("UmengAppKey_Ios")
        .StaticField<&A::UmengChannleId>("UmengChannleId")
        .StaticField<&A::Bugly_IosAppId>("Bugly_IosAppId")
        .StaticField<&A::Bugly_AndroidAppId>("Bugly_AndroidAppId")
        .StaticField<&A::ShareSDK_AppID>("ShareSDK_AppID")
        .StaticField<&A::ShareSDK_AppSecret>("ShareSDK_AppSecret")
        .StaticField<&A::SdkId>("SdkId")
        .StaticField<&A::OpenId>("OpenId")
        .StaticField<&A::TokenStr>("TokenStr")
        .StaticField<&A::SdkChannel>("SdkChannel")
        .StaticField<&A::SdkPackageName>("SdkPackageName");
}

}  // namespace GameLogic::bindings
