/*
 * Carries SDK operations out to the Android activity and holds the results that come back.
 * Outgoing calls go from an AndroidProxy method through Activity(), which insists on an activity,
 * to a bridge call by method name. Results take the other direction: they are pushed into a
 * locked, bounded queue and popped in arrival order. Screenshots are the one operation spread over
 * several frames, run as a coroutine that ends in FinishCapture. Awake has to run first, since it
 * fetches the static activity the calls rely on.
 */
#include "sdk/proxy.h"

#include <fmt/format.h>

#include "base/log/log.h"
#include "engine/routine/routine.h"
#include "sdk/screen_capture.h"
#include "sdk/sdk_manager.h"

namespace java = platform::java;

namespace SDK {

// An id outside the seven cases gives an empty string, not null, so the result can be used as text
// without a check.
const char* CallbackFieldName(int msgId) {
    switch (msgId) {
        case MessageDef::MSG_InitCallback: return "onInitLaunchCallback";
        case MessageDef::MSG_LoginCallback: return "onLoginCallback";
        case MessageDef::MSG_PayCallback: return "onPayCallback";
        case MessageDef::MSG_SwitchAccountCallback: return "onSwitchAccountCallback";
        case MessageDef::MSG_LogoutCallback: return "onLogoutCallback";
        case MessageDef::MSG_RegisterCallback: return "onRegisterCallback";
        case MessageDef::MSG_ExitCallback: return "onExitCallback";
    }
    return "";
}

// ---------------------------------------------------------------- the queue

bool MessageQueue::Push(Message msg) {
    // The size check and the insertion share one lock, so concurrent producers cannot overshoot
    // the limit: with 65535 waiting one more is accepted, and the next is refused.
    std::lock_guard lock(mutex_);
    if (messages_.size() >= kCapacity) return false;
    messages_.push_back(std::move(msg));
    return true;
}

// Takes the oldest result first and never waits; an empty queue answers nullopt at once.
std::optional<Message> MessageQueue::Pop() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    Message m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

void MessageQueue::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

bool MessageQueue::Has(int msgId) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : messages_)
        if (m.msgId == msgId) return true;
    return false;
}

// The count can be out of date as soon as the lock is released, so use Pop's own answer to decide
// whether a result was there.
size_t MessageQueue::Size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

void Proxy::OnDestroy() {
    // Withdraws only its own queue: if another proxy has published since, that newer queue stays
    // in place.
    if (SDKManager::PublishedQueue() == messages) SDKManager::PublishQueue(nullptr);
}

void Proxy::PushMessage(Message msg) {
    // The id is copied first because the message is moved into Push even when the queue refuses
    // it, and the error text still needs the id.
    int id = msg.msgId;
    if (!messages->Push(std::move(msg)))
        XDebug::Log::error(fmt::format("[SDKManager] result queue full ({} waiting): result {} dropped",
                                       MessageQueue::kCapacity, id));
}

// ---------------------------------------------------------------- role report

std::string EscapeJsonText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04x}", c);
                else out += static_cast<char>(c);
        }
    }
    return out;
}

std::string RoleReportJson(const SDKSubmitExtraDataArgs& a) {
    std::string s = "{";
    // Only the opening member may pass first = true, which leaves out the comma; the text helper
    // puts a comma in front every time and so can never open the object. With dataType 3 and
    // serverID 12 the result starts {"dataType":3,"serverID":12. An absent text is written as "",
    // not as null.
    auto num = [&s](const char* key, int32_t v, bool first = false) {
        if (!first) s += ',';
        s += fmt::format("\"{}\":{}", key, v);
    };
    auto text = [&s](const char* key, const std::optional<std::string>& v) {
        s += fmt::format(",\"{}\":\"{}\"", key, EscapeJsonText(v.value_or("")));
    };
    num("dataType", a.dataType, true);
    num("serverID", a.serverID);
    text("serverName", a.serverName);
    text("zoneID", a.zoneID);
    text("zoneName", a.zoneName);
    text("roleID", a.roleID);
    text("roleName", a.roleName);
    text("roleLevel", a.roleLevel);
    text("guildID", a.guildID);
    text("Vip", a.Vip);
    num("moneyNum", a.moneyNum);
    text("roleCreateTime", a.roleCreateTime);
    text("roleLevelUpTime", a.roleLevelUpTime);
    s += "}";
    return s;
}

// ---------------------------------------------------------------- the Android proxy

void AndroidProxy::Awake() {
    java::ObjectRef activity;
    try {
        if (auto player = java::FindClass(kPlayerClass)) activity = java::GetStatic<java::ObjectRef>(player, "currentActivity");
    } catch (const std::exception& e) {
        XDebug::Log::error(std::string("[AndroidProxy] currentActivity: ") + e.what());
    }
    // Assigned even when the lookup failed, so a new proxy replaces the activity an earlier one
    // left in this static field, with none if need be.
    currentActivity = activity;
    XDebug::Log::l(std::string("AndroidProxy Init, currentActivity = ") + (activity ? "True" : "False"));
}

// Gate for the calls that need an activity: it throws before the bridge is reached. The name
// passed in is only for the error text and is the C++ operation, which can differ from the
// activity's method name.
const java::ObjectRef& AndroidProxy::Activity(const char* operation) const {
    if (!currentActivity)
        throw InvalidStateError(std::string("[AndroidProxy] ") + operation + ": no current activity");
    return currentActivity;
}

void AndroidProxy::Init() {
    // Unlike the other operations, a missing activity is logged here and not thrown, so start-up
    // goes on without the SDK.
    if (!currentActivity) {
        XDebug::Log::error("[AndroidProxy] currentActivity 为 null，SDK Init 未执行");
        return;
    }
    java::Call<void>(currentActivity, "Init");
}

void AndroidProxy::Login() { java::Call<void>(Activity("Login"), "Login"); }
void AndroidProxy::Logout() { java::Call<void>(Activity("Logout"), "Logout"); }
// The activity's method is called "BackPressed"; the string is what the bridge looks up, so it
// must not be aligned with the C++ name.
void AndroidProxy::Exit() { java::Call<void>(Activity("Exit"), "BackPressed"); }

void AndroidProxy::SubmitExtraData(const SDKSubmitExtraDataArgs& args) {
    const auto& activity = Activity("SubmitExtraData");
    java::Call<void>(activity, "SubmitExtraData", RoleReportJson(args));
}

void AndroidProxy::Pay(const SDKPayArgs& a) {
    const auto& activity = Activity("Pay");
    // The order's summary; the notify address and the receipt the SDK answers stay out of the log.
    XDebug::Log::l(fmt::format("[AndroidProxy] Pay role={} coins={} vip={} product={} price={} count={} extension={}",
                               a.roleID.value_or(""), a.coinNum, a.vip.value_or(""), a.productId.value_or(""), a.price,
                               a.buyNum, a.extension.value_or("")));
    // The arguments are matched by position, so their order and types are part of the contract
    // with the activity's method. Absent texts are handed to the bridge as empty optionals; only
    // the log line above turns them into "".
    java::Call<void>(activity, "Pay", a.productId, a.productName, a.productDesc, a.price, a.ratio, a.buyNum, a.coinNum,
                     a.zoneId, a.serverID, a.serverName, a.accounted, a.roleID, a.roleName, a.roleLevel, a.vip, a.guildID,
                     a.payNotifyUrl, a.extension);
}

bool AndroidProxy::IsSupportExit() { return java::Call<bool>(Activity("IsSupportExit"), "IsSupportExit"); }
std::string AndroidProxy::GetPayOrderID() { return java::Call<std::string>(Activity("GetPayOrderID"), "GetOrderID"); }

void AndroidProxy::CustomEvent(const std::optional<std::string>& events, const std::optional<std::string>& desc,
                               const std::optional<std::string>& type) {
    java::Call<void>(Activity("CustomEvent"), "CustomEvent", events, desc, type);
}

void AndroidProxy::NewRoleTutorial(const std::optional<std::string>& eventName,
                                   const std::optional<std::string>& guide_start_time,
                                   const std::optional<std::string>& guide_end_time,
                                   const std::optional<std::string>& serverId, const std::optional<std::string>& serverName,
                                   const std::optional<std::string>& roleName, const std::optional<std::string>& roleId) {
    // "NetRoleTutorial" is the name sent to the activity and differs from the C++ method; keep the
    // spelling.
    java::Call<void>(Activity("NewRoleTutorial"), "NetRoleTutorial", eventName, guide_start_time, guide_end_time, serverId,
                     serverName, roleName, roleId);
}

void AndroidProxy::OpenWeb(const std::optional<std::string>& url) { java::Call<void>(Activity("OpenWeb"), "OpenWeb", url); }
std::optional<std::string> AndroidProxy::GetChannel() {
    return java::Call<std::optional<std::string>>(Activity("GetChannel"), "GetChannel");
}
std::optional<std::string> AndroidProxy::GetSubChannel() {
    return java::Call<std::optional<std::string>>(Activity("GetSubChannel"), "GetSubChannel");
}
void AndroidProxy::AutoReturn() { java::Call<void>(Activity("AutoReturn"), "AutoReturn"); }
void AndroidProxy::SingleDayExchange() { java::Call<void>(Activity("SingleDayExchange"), "SingleDayExchange"); }
void AndroidProxy::DoExit() { java::Call<void>(Activity("DoExit"), "doExit"); }
void AndroidProxy::SwitchAccount() { java::Call<void>(Activity("SwitchAccount"), "doAccountSwitch"); }
void AndroidProxy::CloseAccount() { java::Call<void>(Activity("CloseAccount"), "doShowCloseAccount"); }
void AndroidProxy::ShowDiscountGift(int giftID) {
    // The cast fixes the argument's type at 32 bits, since the bridge call deduces its parameter
    // types from what it is given.
    java::Call<void>(Activity("ShowDiscountGift"), "doShowDiscountGift", static_cast<int32_t>(giftID));
}
void AndroidProxy::DoAntiAddictionQuery() { java::Call<void>(Activity("DoAntiAddictionQuery"), "doAntiAddictionQuery"); }
void AndroidProxy::EnterPlatform() { java::Call<void>(Activity("EnterPlatform"), "doEnterPlatform"); }
void AndroidProxy::SetHoverButtonHidden(bool hidden) {
    java::Call<void>(Activity("SetHoverButtonHidden"), "setHoverButtonHidden", hidden);
}
void AndroidProxy::ShowScoreMall() { java::Call<void>(Activity("ShowScoreMall"), "doShowSuperStore", int32_t{0}); }

// ---------------------------------------------------------------- screenshot

namespace {

// Waits for the end of the frame, asks the frame source for the screen and, once it answers (a
// frame later when the renderer has to draw it first), finishes on the proxy if it still exists.
engine::Routine CaptureAtEndOfFrame(engine::Ref<AndroidProxy> proxy) {
    co_await engine::WaitForEndOfFrame();
    struct Answer {
        bool ready = false;
        std::optional<CapturedFrame> frame;
        std::string why;
    };
    // Held by shared_ptr because the callback may outlive this coroutine: if the routine is
    // dropped while waiting, a late answer still writes to live memory.
    auto answer = std::make_shared<Answer>();
    if (auto source = CurrentFrameSource()) {
        // The source may answer inside this call, in which case the wait loop below is skipped.
        // Otherwise the loop runs until the callback fires, so a source has to call back on
        // failure too, with no frame and a reason.
        source->CaptureScreen([answer](std::optional<CapturedFrame> frame, std::string why) {
            answer->frame = std::move(frame);
            answer->why = std::move(why);
            answer->ready = true;
        });
    } else {
        // Without a source the answer is ready at once with no frame and no reason, which
        // FinishCapture reports as "no frame to capture".
        answer->ready = true;
    }
    while (!answer->ready) co_await engine::NextFrame();
    // The proxy can be destroyed during the waits, so it is looked up again here; if it is gone,
    // the answer is dropped.
    if (AndroidProxy* p = proxy.get()) p->FinishCapture(std::move(answer->frame), answer->why);
}

}  // namespace

void AndroidProxy::ShotCapture() {
    // Called only for its check: a missing activity raises to the caller now, not frames later
    // inside the routine.
    Activity("ShotCapture");
    StartCoroutine(CaptureAtEndOfFrame(engine::Ref<AndroidProxy>::FromRaw(this)));
}

void AndroidProxy::FinishCapture(std::optional<CapturedFrame> frame, const std::string& why) {
    std::string outcome;
    if (!frame) {
        outcome = why.empty() ? std::string("no frame to capture") : "no frame to capture: " + why;
    } else {
        std::vector<uint8_t> png = EncodePng(*frame);
        frame.reset();  // the image is released before the SDK gets the bytes
        if (png.empty()) {
            // Checked again because frames have passed since ShotCapture, and a proxy made
            // meanwhile may have replaced the static activity with none.
            outcome = "the frame could not be encoded";
        } else if (!currentActivity) {
            outcome = "no current activity";
        } else {
            // The size is read before the call because the bytes are moved into it.
            size_t n = png.size();
            try {
                java::Call<void>(currentActivity, "SendScreenshotData", std::move(png));
                outcome = fmt::format("sent {} bytes", n);
            } catch (const std::exception& e) {
                // ShotCapture has long returned, so a bridge error is turned into an outcome here
                // and does not escape into the coroutine.
                outcome = std::string("SendScreenshotData failed: ") + e.what();
            }
        }
    }
    lastCaptureOutcome_ = outcome;
    // The wording picks the log level: only an outcome starting with "sent " counts as success, so
    // "sent 2048 bytes" is logged normally and "SendScreenshotData failed: ..." as a warning. Keep
    // that prefix out of failure texts.
    if (outcome.rfind("sent ", 0) == 0) XDebug::Log::l("[AndroidProxy] ShotCapture: " + outcome);
    else XDebug::Log::warning("[AndroidProxy] ShotCapture: " + outcome);
    // Runs last, so a listener that reads lastCaptureOutcome() already sees this capture's result.
    if (onCaptureFinished) onCaptureFinished(outcome);
}

}  // namespace SDK
