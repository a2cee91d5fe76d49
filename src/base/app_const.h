#pragma once
// Process-wide paths, switches, limits and constants. Plain fields without synchronisation: the
// main thread owns them (scripts read and write them through the binder).
#include <cstdint>
#include <optional>
#include <string>

namespace GameLogic {

class AppConst {
public:
    // ---- constants
    static inline const std::string GameResName = "ManagedResources";
    static inline const std::string DOWNLOAD_URL_FORMAT = "{0}/Android/{1}/{2}{3}/";
    static inline const std::string LoadingMD5Flie = "files.txt";
    static inline const std::string GameVersionFile = "version.txt";
    static inline const std::string GameConfigFile = "config.txt";
    static constexpr int32_t AppID = 129213;
    // Configuration values of the build (settings file), filled by ApplyBuildSettings.
    static inline std::string AppKey;
    static inline std::string PrivateKey;

    // ---- paths and names (InitPaths computes the directory-based ones)
    static inline std::string GameResPath = "Assets/ManagedResources";
    static inline std::string GameResRealPath;
    static inline std::string GameLuaSearchPath = "ManagedResources/{0}/Lua";
    static inline std::string PersistentDataPath;
    static inline std::string StreamPath;
    static inline std::string Platform = "ANDROID";
    static inline std::string PlatformPath = "Android";
    static inline std::string AppName = "GameShell";
    static inline std::string AppPrefix = AppName + "_";
    static inline std::string ExtName = ".resbk";
    static inline std::string ResourcePath = "Resources/";
    static inline std::string AssetDir = "StreamingAssets/Android/";
    static inline std::string LuaTempDir = "Android/Lua/";
    static inline std::string AssetRoot = "StreamingAssets/Android";
    static inline std::string FilePathEx;
    static inline std::string EncyptKey;
    static inline std::optional<std::string> GameConfig_Url;
    static inline std::string iOSBundleIdentifier = "com.plumora.kvb";
    static constexpr const char* kAliyResourceErrorStart =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>NoSuchKey</Code>\n  <Message>The specified key does not exist.</Message>";
    static inline std::string AliyResourceErrorStr = kAliyResourceErrorStart;

    // The engine's application data path + "/" + AppName, on every read.
    static std::string FrameworkRoot();

    // ---- switches
    static inline bool bundleMode = true;
    static inline bool isUpdate = false;
    static inline bool isGuide = false;
    static inline bool isOpenGM = false;
    static inline bool isSDK = false;
    static inline bool isSDKLogin = false;
    static inline bool luaBundleMode = true;
    static inline bool enableNetworkLog = false;
    static inline bool enableNetworkFileLog = false;
    static inline bool enableNetworkDetailLog = false;
    static inline bool enableABLoaderLog = false;
    static inline bool DebugMode = false;
    static inline bool ShowDebug = true;
    static inline bool ExampleMode = false;
    static inline bool LuaByteMode = false;
    static inline bool IsLocalServer = true;
    static inline bool isAndroid = true;
    static inline bool isIOS = false;
    static inline bool IsMaintenance = false;

    // ---- numbers
    static inline int32_t TimerInterval = 1;
    static inline int32_t GameFrameRate = 60;
    static inline int32_t Channel_ID = 0;
    static inline int32_t PIXELTOWORLD = 100;
    static inline uint64_t EncyptBytesLength = 128;
    static inline int32_t UserId = 0;
    static inline int32_t Token = 0;
    static inline int32_t Url_JoinRoomID = 0;
    static inline int32_t SessionPlatform = -1;
    static inline float ConnectTimeout = 5.0f;
    static inline float HttpTimeout = 3.0f;
    // Bytes of frames a game-server connection may hold waiting for the peer to read them; a send
    // past it ends the connection ("OnDisconnect" with the reason).
    static inline uint64_t MaxSendQueueBytes = 16u * 1024 * 1024;

    // ---- strings for scripts (the shell itself reads only Download_apk_Url)
    static inline std::string Download_apk_Url, Download_ipa_Url, JoinRoom_Url, LoginRoot_Url,
        Download_Resource_Root_Url, Download_Resouces_Url, LaQi_JoinRoom_Url, ShareSDKAppID, ShareSDKSecret,
        WeChatAppID, WeChatSecret, WeChat_AccessToken, WeChat_OpenID, LoginUrl, LogoutUrl, SDKLoginUrl, Session,
        Code, UmengAppKey_Andriod, UmengAppKey_Ios, UmengChannleId, Bugly_IosAppId, Bugly_AndroidAppId,
        ShareSDK_AppID, ShareSDK_AppSecret;
    static inline std::optional<std::string> SdkId, OpenId, TokenStr, SdkChannel, SdkPackageName;

    // Computes the directory-based paths from the engine's application paths. The runner calls it
    // once the package and data directories are known, before anything reads them.
    static void InitPaths();
    // Copies the build's configuration values (application and signing keys).
    static void ApplyBuildSettings();
    // Every field back to its start value (tests only).
    static void ResetForTesting();
};

}  // namespace GameLogic
