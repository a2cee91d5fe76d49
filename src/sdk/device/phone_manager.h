#pragma once
// Battery, signal strength, network type and local time for the scripts, and the application
// payment path through the Android class "com.pemmo.qrx.AppPaySDK". A component singleton: the
// payment result arrives as the engine's message "PayCallBack" to the scene object that carries
// it. Main thread only. Bridge errors (a missing activity method, for example) reach the caller.
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "base/singleton.h"
#include "platform/java/bridge.h"

namespace GameLogic {

class PhoneManager : public GameCore::ComponentSingleton<PhoneManager> {
public:
    static constexpr const char* kPayClass = "com.pemmo.qrx.AppPaySDK";

    // Lua functions of the pending payment; plain callables until the Lua binder hands them over.
    using LuaFunction = std::function<void()>;

    platform::java::ClassRef jc;   // the engine's player class
    platform::java::ObjectRef jo;  // the current activity
    std::string wifiData;
    float battarry_value = 1.0f;
    int xinhao = 0;

    static inline platform::java::ObjectRef mainActivity;
    static inline bool initWXPay = false;
    static inline LuaFunction onScuessPayHandle;
    static inline LuaFunction onFailPayHandle;
    static inline LuaFunction onUserCancelHandle;

    // The current activity, fetched from the player class on first use.
    static platform::java::ObjectRef MainActivity();

    static void AppPay(int payType, const std::string& appid, const std::string& tokenId,
                       const std::string& callBackBackObjectName, LuaFunction onScuessPay, LuaFunction onFailPay,
                       LuaFunction onUserCancel);
    static void LocalTestAppPay(int payType, const std::string& appId, const std::string& partnerId,
                                const std::string& apiKey, const std::string& totalfee, const std::string& bodyStr,
                                const std::string& notifyUrl, bool isCreditCard, const std::string& callBackBackObjectName,
                                const std::string& callBackFunctionName);
    // "0" success, "-1" failure, "-2" cancelled by the user; anything else (or none) is ignored.
    void PayCallBack(const std::optional<std::string>& msg);

    void BatteryValue();
    float GetBatteryValue();
    int OnWifiDataBack(const std::string& wifiData);

    // 0 none, 1 carrier data network, 2 local area network.
    static int GetNetworkReachabilityType();
    // 2 local area network, 1 carrier data network, 3 no network.
    int GetNetType();

    std::string TimeYear();
    std::string TimeMonth();
    std::string TimeDay();
    std::string TimeHour();
    std::string TimeMinute();

    bool ReceiveMessage(const std::string& method, const std::string& arg) override;

    // --- testing only ---
    // The payment path runs only on a mobile platform; tests set this to take it on the desktop.
    static inline bool pretendMobileForTesting = false;
    // Pins "now" for the Time* parts; unset, the system clock is read.
    static inline std::function<std::time_t()> clockForTesting;
    // Clears the static payment state and the test switches.
    static void ResetForTesting();

private:
    static bool OnMobilePlatform();
    // The payment class after it accepted the activity, or none (missing class or refused).
    static platform::java::ClassRef PreparePayment(const std::string& appid, bool logMissing);
    std::tm LocalNow() const;
};

}  // namespace GameLogic
