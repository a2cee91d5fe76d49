#pragma once
// The values that cross between the scripts, the SDK manager and the SDK proxy: one queued SDK
// result, the result ids, and the records the scripts fill for a payment and a role report.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace SDK {

// An operation that needs something not there yet (the proxy before Initialize, the activity).
class InvalidStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct MessageDef {
    static constexpr int MSG_InitCallback = 1;
    static constexpr int MSG_LoginCallback = 2;
    static constexpr int MSG_PayCallback = 3;
    static constexpr int MSG_SwitchAccountCallback = 4;
    static constexpr int MSG_LogoutCallback = 5;
    static constexpr int MSG_RegisterCallback = 6;
    static constexpr int MSG_ExitCallback = 7;
};

struct Message {
    int msgId = 0;
    std::string data;
};

// The name of the script callback a result id reaches ("onLoginCallback"); "" for an unknown id.
const char* CallbackFieldName(int msgId);

struct SDKPayArgs {
    std::optional<std::string> productId;
    std::optional<std::string> productName;
    std::optional<std::string> productDesc;
    int32_t price = 0;
    int32_t ratio = 0;
    int32_t buyNum = 0;
    int32_t coinNum = 0;
    std::optional<std::string> zoneId;
    std::optional<std::string> serverID;
    std::optional<std::string> serverName;
    std::optional<std::string> accounted;
    std::optional<std::string> roleID;
    std::optional<std::string> roleName;
    int32_t roleLevel = 0;
    std::optional<std::string> vip;
    std::optional<std::string> guildID;
    std::optional<std::string> payNotifyUrl;
    std::optional<std::string> extension;
};

struct SDKSubmitExtraDataArgs {
    int32_t dataType = 0;
    int32_t serverID = 0;
    std::optional<std::string> serverName;
    std::optional<std::string> zoneID;
    std::optional<std::string> zoneName;
    std::optional<std::string> roleID;
    std::optional<std::string> roleName;
    std::optional<std::string> roleLevel;
    std::optional<std::string> guildID;
    std::optional<std::string> Vip;
    int32_t moneyNum = 0;
    std::optional<std::string> roleCreateTime;
    std::optional<std::string> roleLevelUpTime;
};

// Not passed anywhere: the SDK initialises without arguments. Kept for scripts that fill one.
struct SDKInitArgs {
    int32_t appid = 0;
    std::string appkey;
    std::string privateKey;
};

}  // namespace SDK
