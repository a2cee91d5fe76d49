#pragma once
// The SDK proxy: every SDK operation with a neutral default, and the queue of SDK results.
// AndroidProxy calls the methods of the game's activity (the publisher's SDK lives there) by name
// through the Android bridge; on the desktop that activity is the development SDK's emulation.
//
// Thread rule: the queue may be used from any thread (its own lock); every other call is made on
// the main thread.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/scene/component.h"
#include "platform/java/bridge.h"
#include "sdk/screen_capture.h"
#include "sdk/sdk_types.h"

namespace SDK {

// The results waiting for the scripts. Shared by the proxy and whoever publishes it, so a result
// pushed while the proxy goes away never touches a freed queue.
class MessageQueue {
public:
    // A runaway producer cannot grow the queue without end: past this, new results are refused.
    static constexpr size_t kCapacity = 65536;

    // False (the result is not queued) when the queue is full.
    bool Push(Message msg);
    std::optional<Message> Pop();
    void Clear();
    bool Has(int msgId) const;
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<Message> messages_;
};

class Proxy : public engine::Component {
public:
    Proxy() : messages(std::make_shared<MessageQueue>()) {}
    std::string TypeName() const override { return "SDK.Proxy"; }
    // A proxy that goes away withdraws its queue, so later results are dropped, never lost in it.
    void OnDestroy() override;

    virtual void Init() {}
    virtual void Login() {}
    virtual void Logout() {}
    virtual void Exit() {}
    virtual void SubmitExtraData(const SDKSubmitExtraDataArgs& args) {}
    virtual void Pay(const SDKPayArgs& args) {}
    virtual bool IsSupportExit() { return false; }
    virtual std::string GetDeviceID() { return ""; }
    virtual std::string GetIMEICode() { return ""; }
    virtual std::string GetPayOrderID() { return ""; }
    virtual void CustomEvent(const std::optional<std::string>& eventName, const std::optional<std::string>& eventDesc) {}
    virtual void ShotCapture() {}
    virtual void CustomEvent(const std::optional<std::string>& events, const std::optional<std::string>& desc,
                             const std::optional<std::string>& type) {}
    virtual void NewRoleTutorial(const std::optional<std::string>& eventName,
                                 const std::optional<std::string>& guide_start_time,
                                 const std::optional<std::string>& guide_end_time,
                                 const std::optional<std::string>& serverId,
                                 const std::optional<std::string>& serverName,
                                 const std::optional<std::string>& roleName, const std::optional<std::string>& roleId) {}
    virtual void OpenWeb(const std::optional<std::string>& url) {}
    virtual std::optional<std::string> GetChannel() { return std::string(); }
    virtual std::optional<std::string> GetSubChannel() { return std::string(); }
    virtual void AutoReturn() {}
    virtual void SingleDayExchange() {}
    virtual void DoExit() {}
    virtual void SwitchAccount() {}
    virtual void CloseAccount() {}
    virtual void ShowDiscountGift(int giftID) {}
    virtual void DoAntiAddictionQuery() {}
    virtual void EnterPlatform() {}
    virtual void SetHoverButtonHidden(bool hidden) {}
    virtual void ShowScoreMall() {}

    void PushMessage(Message msg);
    std::optional<Message> PopMessage() { return messages->Pop(); }
    void ClearMessages() { messages->Clear(); }
    bool HasMessage(int msgId) const { return messages->Has(msgId); }

    const std::shared_ptr<MessageQueue> messages;
};

// The role report as the SDK takes it: the thirteen members in their fixed order, the three ints
// bare, every text escaped (see EscapeJsonText).
std::string RoleReportJson(const SDKSubmitExtraDataArgs& args);
// Backslash, double quote, line feed, carriage return and tab as \\ \" \n \r \t; every other
// character below 0x20 (and 0x7F) as \u00XX, so the text is always valid JSON. Other bytes
// (UTF-8 text included) unchanged.
std::string EscapeJsonText(const std::string& text);

class AndroidProxy : public Proxy {
public:
    std::string TypeName() const override { return "SDK.AndroidProxy"; }

    static constexpr const char* kPlayerClass = "com.kvbshell.engine.Player";
    // Taken when a proxy is made; none when the player class or its field answers nothing.
    static inline platform::java::ObjectRef currentActivity;

    void Awake() override;

    void Init() override;
    void Login() override;
    void Logout() override;
    void Exit() override;
    void SubmitExtraData(const SDKSubmitExtraDataArgs& args) override;
    void Pay(const SDKPayArgs& args) override;
    bool IsSupportExit() override;
    std::string GetPayOrderID() override;
    void ShotCapture() override;
    using Proxy::CustomEvent;
    void CustomEvent(const std::optional<std::string>& events, const std::optional<std::string>& desc,
                     const std::optional<std::string>& type) override;
    void NewRoleTutorial(const std::optional<std::string>& eventName, const std::optional<std::string>& guide_start_time,
                         const std::optional<std::string>& guide_end_time, const std::optional<std::string>& serverId,
                         const std::optional<std::string>& serverName, const std::optional<std::string>& roleName,
                         const std::optional<std::string>& roleId) override;
    void OpenWeb(const std::optional<std::string>& url) override;
    std::optional<std::string> GetChannel() override;
    std::optional<std::string> GetSubChannel() override;
    void AutoReturn() override;
    void SingleDayExchange() override;
    void DoExit() override;
    void SwitchAccount() override;
    void CloseAccount() override;
    void ShowDiscountGift(int giftID) override;
    void DoAntiAddictionQuery() override;
    void EnterPlatform() override;
    void SetHoverButtonHidden(bool hidden) override;
    void ShowScoreMall() override;

    // What the last screenshot routine did: "sent <n> bytes" or why nothing was sent.
    const std::string& lastCaptureOutcome() const { return lastCaptureOutcome_; }
    // Called with the outcome when a screenshot routine ends (tests, the development overlay).
    static inline std::function<void(const std::string&)> onCaptureFinished;
    // The routine's last step, once the frame source answered: encodes the frame and sends it, or
    // reports why not ("no frame to capture" and the source's reason).
    void FinishCapture(std::optional<CapturedFrame> frame, const std::string& why);

private:
    // The activity, or an invalid-state error naming the operation.
    const platform::java::ObjectRef& Activity(const char* operation) const;
    std::string lastCaptureOutcome_;
};

}  // namespace SDK
