#pragma once
// The single entry point between the game and the publisher's SDK. Scripts call its operations and
// set its seven callbacks; the SDK answers through the seven callback methods, from any thread,
// into the proxy's queue; the per-frame step hands the scripts one result per frame.
//
// Consent: operations that send data run only while the stored preference "IHaveConfirmProtosV2"
// is 1, as stored at the time of the check (ConsentGiven reads it again whenever the preferences
// changed since its last read).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/singleton.h"
#include "engine/scene/component.h"
#include "lua/bind/binder.h"
#include "sdk/proxy.h"
#include "sdk/sdk_types.h"

namespace SDK {

using InitLaunchAction = binder::LuaFunction;
using RegisterAction = binder::LuaFunction;
using LoginAction = binder::LuaFunction;
using PayAction = binder::LuaFunction;
using SwitchAccountAction = binder::LuaFunction;
using LogoutAction = binder::LuaFunction;
using ExitAction = binder::LuaFunction;

inline constexpr const char* ConsentKey = "IHaveConfirmProtosV2";
// The stored consent is 1. Main thread (it reads the preference store); also refreshes the value
// LastKnownConsent answers.
bool ConsentGiven();
// The consent as last read on the main thread, for other threads (the analytics sender).
bool LastKnownConsent();

class SDKManager : public GameCore::ComponentSingleton<SDKManager> {
public:
    std::string TypeName() const override { return "SDK.SDKManager"; }

    // JSON texts taken from scripts and files are bounded.
    static constexpr size_t kMaxJsonText = 64 * 1024;

    InitLaunchAction onInitLaunchCallback;
    RegisterAction onRegisterCallback;
    LoginAction onLoginCallback;
    PayAction onPayCallback;
    SwitchAccountAction onSwitchAccountCallback;
    LogoutAction onLogoutCallback;
    ExitAction onExitCallback;

    static inline engine::Ref<Proxy> proxy;
    bool waitingForLoginPanel = false;
    bool initializing = false;
    std::optional<nlohmann::json> packConfig;
    bool IsInit = false;

    // The callback methods. Any thread; each only queues.
    void InitCallback(const std::optional<std::string>& data) { Deliver(MessageDef::MSG_InitCallback, data); }
    void RegisterCallback(const std::optional<std::string>& data) { Deliver(MessageDef::MSG_RegisterCallback, data); }
    void LoginCallback(const std::optional<std::string>& data) { Deliver(MessageDef::MSG_LoginCallback, data); }
    void PayCallback(const std::optional<std::string>& data) { Deliver(MessageDef::MSG_PayCallback, data); }
    void SwitchAccountCallback(const std::optional<std::string>& data) { Deliver(MessageDef::MSG_SwitchAccountCallback, data); }
    void LogoutCallback(const std::optional<std::string>& data) { Deliver(MessageDef::MSG_LogoutCallback, data); }
    void ExitCallback(const std::optional<std::string>& action) { Deliver(MessageDef::MSG_ExitCallback, action); }
    // The same without an instance (the SDK side on any thread). A result that arrives before a
    // proxy exists, or after it is gone, is logged and dropped. The log line names the callback and
    // a running result number, never the data (it carries tokens and receipts).
    static void Deliver(int msgId, const std::optional<std::string>& data);

    void Initialize();
    void Init();
    void Login();
    void Logout();
    void SubmitExtraData(const SDKSubmitExtraDataArgs& args);
    void SubmitExtraDataJSON(const std::optional<std::string>& jsonStr);
    void Pay(const SDKPayArgs& args);
    bool IsSupportExit();
    void ExitGame();
    void DoExit();
    void SwitchAccount();
    void ClearSDKMessages();
    std::string GetPayOrderID();
    void OpenWeb(const std::string& url);
    void CaptureShot();
    void CustomEvent(const std::optional<std::string>& events, const std::optional<std::string>& desc,
                     const std::optional<std::string>& type);
    void NewRoleTutorial(const std::optional<std::string>& eventName, const std::optional<std::string>& guide_start_time,
                         const std::optional<std::string>& guide_end_time, const std::optional<std::string>& serverId,
                         const std::optional<std::string>& serverName, const std::optional<std::string>& roleName,
                         const std::optional<std::string>& roleId);
    std::string GetChannel();
    std::string GetSubChannel();
    void AutoReturn();
    void SingleDayExchange();
    void CloseAccount();
    void DoAntiAddictionQuery();
    void EnterPlatform();
    void ShowScoreMall();
    void ShowDiscountGift(int giftID);
    void SetHoverButtonHidden(bool hidden);
    // Forgets every script callback (their Lua references go now, before the old state closes)
    // and holds results back until the new scripts log in again.
    virtual void PrepareForLuaRestart();
    void LoadPackConfig();
    // Parses a package configuration text: an object, or none.
    static std::optional<nlohmann::json> ParsePackConfig(const std::string& text);

    // The per-frame step.
    void Update() override;
    void OnDestroy() override;

    // Publishes (or withdraws, with null) the queue the callback methods push into.
    static void PublishQueue(std::shared_ptr<MessageQueue> queue);
    static std::shared_ptr<MessageQueue> PublishedQueue();

    // Tests start from a manager without proxy.
    static void ResetForTesting();

private:
    Proxy& RequireProxy(const char* operation);
    void Handle(Message msg);
    binder::LuaFunction& CallbackFor(int msgId);
};

}  // namespace SDK
