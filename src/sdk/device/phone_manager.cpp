/*
 * Connects game scripts with the phone: payments, battery and signal readings, network type and
 * local time. A payment stores three script functions, prepares the Java pay class and sends the
 * request; the answer returns later as a text message through ReceiveMessage and PayCallBack,
 * which picks one of the three. Status readings are pulled from the activity on demand, and the
 * last good values are kept in members.
 */
#include "sdk/device/phone_manager.h"

#include <charconv>
#include <cmath>

#include "engine/app/application.h"
#include "engine/log/logger.h"
#include "sdk/device/device_bridge.h"
#include "base/log/log.h"

namespace java = platform::java;

namespace GameLogic {

namespace {

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view TrimSpace(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Whole-text integer with an optional sign, surrounding blanks allowed.
std::optional<int> ParseInt(std::string_view s) {
    s = TrimSpace(s);
    // std::from_chars accepts a minus sign but not a plus, so the plus is removed by hand. " +4 "
    // gives 4.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the text, so "4x" is rejected instead of read as 4.
    // Values too large for int are rejected through ec.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// A finite decimal number; "NaN" and infinities are not battery levels.
std::optional<float> ParseFloat(std::string_view s) {
    s = TrimSpace(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

java::ObjectRef PhoneManager::MainActivity() {
    // Fetched once and then reused until ResetForTesting; a null activity is asked for again on
    // the next call.
    if (!mainActivity) mainActivity = device::CurrentActivity();
    return mainActivity;
}

bool PhoneManager::OnMobilePlatform() { return engine::Application::isMobilePlatform() || pretendMobileForTesting; }

// Returns the pay class only when it exists and its initialization succeeded, otherwise null. A
// failed initialization is tried again at the next payment; after a success the appid of later
// calls is no longer passed to InitStageActivity.
java::ClassRef PhoneManager::PreparePayment(const std::string& appid, bool logMissing) {
    java::ClassRef pay = java::FindClass(kPayClass);
    if (!pay) {
        if (logMissing) XDebug::Log::error(std::string("[PhoneManager] 支付类不存在: ") + kPayClass);
        return nullptr;
    }
    if (!initWXPay) initWXPay = java::CallStatic<bool>(pay, "InitStageActivity", MainActivity(), appid);
    return initWXPay ? pay : nullptr;
}

void PhoneManager::AppPay(int payType, const std::string& appid, const std::string& tokenId,
                          const std::string& callBackBackObjectName, LuaFunction onScuessPay, LuaFunction onFailPay,
                          LuaFunction onUserCancel) {
    if (!OnMobilePlatform()) return;
    // Stored before the request goes out, so the handlers are in place whenever the answer comes.
    // They replace those of an earlier payment, even if preparation fails below.
    onScuessPayHandle = std::move(onScuessPay);
    onFailPayHandle = std::move(onFailPay);
    onUserCancelHandle = std::move(onUserCancel);
    java::ClassRef pay = PreparePayment(appid, true);
    if (!pay) return;
    java::CallStatic<void>(pay, "PayReq", payType, appid, tokenId, callBackBackObjectName, "PayCallBack");
}

void PhoneManager::LocalTestAppPay(int payType, const std::string& appId, const std::string& partnerId,
                                   const std::string& apiKey, const std::string& totalfee, const std::string& bodyStr,
                                   const std::string& notifyUrl, bool isCreditCard,
                                   const std::string& callBackBackObjectName, const std::string& callBackFunctionName) {
    if (!OnMobilePlatform()) return;
    java::ClassRef pay = PreparePayment(appId, false);
    if (!pay) return;
    // The Android side always answers through "WXPayCallBack", whatever the caller named.
    (void)callBackFunctionName;
    // The credit card flag is sent inverted as a number: true becomes 0 and false becomes 1.
    java::CallStatic<void>(pay, "LocationPayReq", payType, appId, partnerId, apiKey, totalfee, bodyStr, notifyUrl,
                           isCreditCard ? 0 : 1, callBackBackObjectName, "WXPayCallBack");
}

// Matches the message as exact text: "0" runs the success function, "-1" the failure one and "-2"
// the cancel one. Other texts, and an empty function, are ignored.
void PhoneManager::PayCallBack(const std::optional<std::string>& msg) {
    if (!msg) return;
    const LuaFunction* handler = nullptr;
    if (*msg == "0") handler = &onScuessPayHandle;
    else if (*msg == "-1") handler = &onFailPayHandle;
    else if (*msg == "-2") handler = &onUserCancelHandle;
    if (!handler || !*handler) return;
    // A copy: the handler may start the next payment, which replaces the stored functions.
    LuaFunction fn = *handler;
    fn();
}

// Returns whether the method name is known here, not whether a handler ran.
bool PhoneManager::ReceiveMessage(const std::string& method, const std::string& arg) {
    if (method != "PayCallBack") return false;
    PayCallBack(arg);
    return true;
}

// Refreshes the signal level along with the battery. Bridge exceptions pass to the caller, and if
// the Wi-Fi query raises, the battery is not read. An absent or unreadable battery answer leaves
// the previous value in place, so GetBatteryValue may return an older reading.
void PhoneManager::BatteryValue() {
    jc = java::RequireClass(device::kPlayerClass);
    jo = java::GetStatic<java::ObjectRef>(jc, "currentActivity");
    wifiData = java::Call<std::string>(jo, "ObtainWifiInfo");
    OnWifiDataBack(wifiData);
    std::optional<std::string> answer = java::Call<std::optional<std::string>>(jo, "MonitorBatteryState");
    engine::Debug::Log("----------更新电量-----------" + answer.value_or(""));
    if (auto v = answer ? ParseFloat(*answer) : std::nullopt) battarry_value = *v;
    else engine::Debug::Log("错误参数！");
}

float PhoneManager::GetBatteryValue() {
    BatteryValue();
    return battarry_value;
}

// Only the text before the first '|' counts, or the whole text if there is none. "4|abc" stores
// level 4 and returns 3; level 3 returns 2, and other levels return 1. Unreadable text keeps the
// stored level, so the result then reflects the previous reading.
int PhoneManager::OnWifiDataBack(const std::string& data) {
    std::string_view first(data);
    if (size_t bar = first.find('|'); bar != std::string_view::npos) first = first.substr(0, bar);
    if (auto level = ParseInt(first)) {
        xinhao = *level;
        engine::Debug::Log(std::to_string(xinhao));
    }
    if (xinhao == 3) {
        engine::Debug::Log("信号一般");
        return 2;
    }
    if (xinhao == 4) {
        engine::Debug::Log("信号很好");
        return 3;
    }
    engine::Debug::Log("信号很弱");
    return 1;
}

// The engine's raw enum value, whose numbering is separate from the codes GetNetType returns.
int PhoneManager::GetNetworkReachabilityType() { return static_cast<int>(engine::Application::internetReachability()); }

// Gives 2 for a local network, 1 for carrier data and 3 for no connection; an unlisted enum value
// also ends at 3.
int PhoneManager::GetNetType() {
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return 2;
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork: return 1;
        case engine::NetworkReachability::NotReachable: break;
    }
    return 3;
}

std::tm PhoneManager::LocalNow() const {
    std::time_t now = clockForTesting ? clockForTesting() : std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's own structure, unlike localtime, which returns shared static
    // storage.
    localtime_r(&now, &tm);
    return tm;
}

// tm_year counts from 1900, so 124 gives "2024". The parts are not padded, and each call reads the
// clock anew, so parts fetched around midnight can belong to different days.
std::string PhoneManager::TimeYear() { return std::to_string(LocalNow().tm_year + 1900); }
// tm_mon starts at 0 for January, hence the added 1.
std::string PhoneManager::TimeMonth() { return std::to_string(LocalNow().tm_mon + 1); }
std::string PhoneManager::TimeDay() { return std::to_string(LocalNow().tm_mday); }
std::string PhoneManager::TimeHour() { return std::to_string(LocalNow().tm_hour); }
std::string PhoneManager::TimeMinute() { return std::to_string(LocalNow().tm_min); }

// Battery and signal values are not reset and carry over into the next test.
void PhoneManager::ResetForTesting() {
    mainActivity.reset();
    initWXPay = false;
    onScuessPayHandle = nullptr;
    onFailPayHandle = nullptr;
    onUserCancelHandle = nullptr;
    pretendMobileForTesting = false;
    clockForTesting = nullptr;
}

}  // namespace GameLogic
