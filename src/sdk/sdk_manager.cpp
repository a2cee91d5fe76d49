/*
 * Connects the scripts' calls to the SDK proxy and brings the SDK's answers back to script
 * callbacks. Requests go straight to the proxy, while answers from other threads enter a published
 * message queue that Update drains on later frames. Handle updates the initialisation state before
 * it calls the script. Initialize must create the proxy and publish its queue before answers can
 * be accepted; until then Deliver logs and drops them. The proxy and the published queue are
 * shared statically, whereas the callbacks and state flags belong to the manager instance.
 */
#include "sdk/sdk_manager.h"

#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/app_const.h"
#include "base/log/log.h"
#include "engine/prefs/player_prefs.h"
#include "engine/scene/game_object.h"
#include "lua/lua_util.h"
#include "res/resources_manager.h"
#include "sdk/analytics_managers.h"
#include "sdk/device/android_device_info.h"
#include "sdk/device/notch_screen_util.h"
#include "sdk/sdk_custom_event.h"

using nlohmann::json;

namespace SDK {

namespace {

// Atomic because LastKnownConsent reads it from other threads; it stays false until the preference
// has been read as 1.
std::atomic<bool> g_lastConsent{false};
std::atomic<uint64_t> g_resultNumber{0};

// The mutex guards only the pointer, which is swapped on publishing and copied by the delivering
// threads.
struct Published {
    std::mutex mutex;
    std::shared_ptr<MessageQueue> queue;
};
Published& Pub() {
    static Published p;
    return p;
}

const char* CallbackMethodName(int msgId) {
    switch (msgId) {
        case MessageDef::MSG_InitCallback: return "InitCallback";
        case MessageDef::MSG_LoginCallback: return "LoginCallback";
        case MessageDef::MSG_PayCallback: return "PayCallback";
        case MessageDef::MSG_SwitchAccountCallback: return "SwitchAccountCallback";
        case MessageDef::MSG_LogoutCallback: return "LogoutCallback";
        case MessageDef::MSG_RegisterCallback: return "RegisterCallback";
        case MessageDef::MSG_ExitCallback: return "ExitCallback";
    }
    return "UnknownCallback";
}

// A JSON number as an int: integral values in range only, so a report never carries a wrapped or
// silently rounded figure.
int32_t IntMember(const json& obj, const char* key) {
    // A missing member counts as 0, but a member that is present with the wrong type, null
    // included, throws and so stops the whole report.
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    if (it->is_number_integer()) {
        // Unsigned values need their own check: read as int64_t, 18446744073709551615 would turn
        // into -1 and pass the range test.
        if (it->is_number_unsigned()) {
            auto v = it->get<uint64_t>();
            if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                throw std::out_of_range(fmt::format("{} = {} is outside the int range", key, v));
            return static_cast<int32_t>(v);
        }
        auto v = it->get<int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            throw std::out_of_range(fmt::format("{} = {} is outside the int range", key, v));
        return static_cast<int32_t>(v);
    }
    if (it->is_number_float()) {
        double d = it->get<double>();
        // A float is accepted only when it is a whole number: 3.0 gives 3, while 3.5 throws. The
        // range test must come before the cast, which is undefined for values an int32_t cannot
        // hold.
        if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int32_t>::min() ||
            d > std::numeric_limits<int32_t>::max())
            throw std::out_of_range(fmt::format("{} = {} is not an int", key, d));
        return static_cast<int32_t>(d);
    }
    throw std::invalid_argument(fmt::format("{} holds {}, not a number", key, it->type_name()));
}

// Keeps two cases apart: a missing member gives an empty string, a member that is not a string
// gives no value.
std::optional<std::string> TextMember(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool ConsentGiven() {
    // Read again only after the preferences changed (the frame hook asks every frame).
    static std::atomic<unsigned long long> seen{0};
    const unsigned long long now = engine::PlayerPrefs::Generation();
    // The exchange stores the new generation and shows whether it differs from the last one seen.
    // The generation is taken before the preference is read, so a change made during the read is
    // picked up by the next call.
    if (seen.exchange(now, std::memory_order_relaxed) != now) {
        g_lastConsent.store(engine::PlayerPrefs::GetInt(ConsentKey, 0) == 1, std::memory_order_relaxed);
    }
    return g_lastConsent.load(std::memory_order_relaxed);
}

bool LastKnownConsent() { return g_lastConsent.load(std::memory_order_relaxed); }

void SDKManager::PublishQueue(std::shared_ptr<MessageQueue> queue) {
    std::lock_guard lock(Pub().mutex);
    Pub().queue = std::move(queue);
}

std::shared_ptr<MessageQueue> SDKManager::PublishedQueue() {
    std::lock_guard lock(Pub().mutex);
    return Pub().queue;
}

// Runs on whichever thread the SDK answers from, so it touches no manager instance and only pushes
// into the queue. Missing data is queued as an empty string.
void SDKManager::Deliver(int msgId, const std::optional<std::string>& data) {
    const char* name = CallbackMethodName(msgId);
    uint64_t number = ++g_resultNumber;
    // The shared pointer copy keeps the queue alive through the push even if the manager withdraws
    // it meanwhile.
    std::shared_ptr<MessageQueue> queue = PublishedQueue();
    if (!queue) {
        XDebug::Log::warning(fmt::format("[SDKManager] {} #{} arrived with no SDK proxy: dropped", name, number));
        return;
    }
    XDebug::Log::l(fmt::format("[SDKManager] {} #{}", name, number));
    if (!queue->Push(Message{msgId, data.value_or("")}))
        XDebug::Log::error(fmt::format("[SDKManager] {} #{}: the result queue is full ({}): dropped", name, number,
                                       MessageQueue::kCapacity));
}

// Turns a missing proxy into an exception that names the operation. It does not check IsInit;
// operations that depend on that test it themselves.
Proxy& SDKManager::RequireProxy(const char* operation) {
    Proxy* p = proxy.get();
    if (!p) throw InvalidStateError(std::string("[SDKManager] ") + operation + ": the SDK is not initialised (no proxy)");
    return *p;
}

void SDKManager::Initialize() {
    // The initializing flag stays set until Handle processes an init result, so calls made in
    // between do nothing. After a failed result both flags are false and a retry gets through.
    if (IsInit || initializing) return;
    waitingForLoginPanel = false;
    initializing = true;
    // Whether the SDK was asked to initialise: then it answers itself; otherwise the scripts still
    // hear that initialisation ended (with "0") and may retry.
    bool asked = false;
    try {
        // The proxy is static, so one that already exists is reused instead of adding a second
        // component.
        if (!proxy.get()) {
            AndroidProxy* made = gameObject().AddComponent<AndroidProxy>();
            proxy = engine::Ref<Proxy>::FromRaw(made);
        }
        // Published before Init below, so that an answer arriving during that call already has a
        // queue to land in.
        PublishQueue(proxy.get()->messages);
        AndroidDeviceInfo::Instance().DeviceInit();
        NotchScreenUtil::Instance().Init();
        auto* android = dynamic_cast<AndroidProxy*>(proxy.get());
        Init();
        // Reached only if Init did not throw. An Android proxy without a current activity counts
        // as not asked. If a later step throws, this stays true and no "0" is made up, because the
        // SDK's own answer is still expected.
        asked = !android || AndroidProxy::currentActivity != nullptr;
        SdkCustomEvent::Init();
        LoadPackConfig();
        if (auto* ta = GameLogic::ThinkingAnalyticsManager::Instance()) ta->Init();
    } catch (const std::exception& e) {
        XDebug::Log::error(std::string("[SDKManager] Initialize failed: ") + e.what());
    }
    if (!asked) {
        if (proxy.get()) {
            // Sent through the queue like a real answer, so Handle clears the initializing flag
            // and the scripts hear of the failure in a later Update.
            Deliver(MessageDef::MSG_InitCallback, std::string("0"));
        } else {
            // With no proxy, Update has nothing to pop and Handle would never clear the flag, so
            // it is cleared here to allow a retry.
            initializing = false;
            XDebug::Log::error("[SDKManager] Initialize: no proxy, the init result cannot be queued");
        }
    }
}

void SDKManager::Init() {
    if (Proxy* p = proxy.get()) p->Init();
}

void SDKManager::Login() {
    Proxy* p = proxy.get();
    if (!IsInit || !p) return;
    // After a Lua restart, results are held until the new scripts have set their login callback
    // and call this. If a login result is already waiting in the queue, lifting the hold is
    // enough: Update will deliver it, and a second login is not started.
    if (waitingForLoginPanel) {
        if (!onLoginCallback) return;
        waitingForLoginPanel = false;
        if (p->HasMessage(MessageDef::MSG_LoginCallback)) return;
    }
    p->Login();
}

void SDKManager::Logout() { RequireProxy("Logout").Logout(); }
void SDKManager::SubmitExtraData(const SDKSubmitExtraDataArgs& args) { RequireProxy("SubmitExtraData").SubmitExtraData(args); }

void SDKManager::SubmitExtraDataJSON(const std::optional<std::string>& jsonStr) {
    if (!jsonStr || jsonStr->empty()) {
        XDebug::Log::error("[SDKManager] SubmitExtraDataJSON: jsonStr is null or empty");
        return;
    }
    // Size, range and type errors end in the log rather than in the calling script, and nothing is
    // submitted unless every member was read.
    try {
        if (jsonStr->size() > kMaxJsonText)
            throw std::length_error(fmt::format("the text is {} bytes, more than {}", jsonStr->size(), kMaxJsonText));
        // With exceptions turned off, malformed text parses to a discarded value. That is not an
        // object either, so broken text and valid text such as "[1]" take the same path.
        json j = json::parse(*jsonStr, nullptr, false);
        if (!j.is_object()) {
            XDebug::Log::error("[SDKManager] SubmitExtraDataJSON: failed to parse json");
            return;
        }
        SDKSubmitExtraDataArgs a;
        a.dataType = IntMember(j, "dataType");
        a.serverID = IntMember(j, "serverID");
        a.moneyNum = IntMember(j, "moneyNum");
        a.serverName = TextMember(j, "serverName");
        a.zoneID = TextMember(j, "zoneID");
        a.zoneName = TextMember(j, "zoneName");
        a.roleID = TextMember(j, "roleID");
        a.roleName = TextMember(j, "roleName");
        a.roleLevel = TextMember(j, "roleLevel");
        a.guildID = TextMember(j, "guildID");
        a.Vip = TextMember(j, "Vip");
        a.roleCreateTime = TextMember(j, "roleCreateTime");
        a.roleLevelUpTime = TextMember(j, "roleLevelUpTime");
        RequireProxy("SubmitExtraDataJSON").SubmitExtraData(a);
    } catch (const std::exception& e) {
        XDebug::Log::error(std::string("[SDKManager] SubmitExtraDataJSON exception: ") + e.what());
    }
}

void SDKManager::Pay(const SDKPayArgs& args) { RequireProxy("Pay").Pay(args); }

bool SDKManager::IsSupportExit() {
    Proxy* p = proxy.get();
    return IsInit && p && p->IsSupportExit();
}

void SDKManager::ExitGame() { RequireProxy("ExitGame").Exit(); }
void SDKManager::DoExit() { RequireProxy("DoExit").DoExit(); }
void SDKManager::SwitchAccount() { RequireProxy("SwitchAccount").SwitchAccount(); }

void SDKManager::ClearSDKMessages() {
    if (Proxy* p = proxy.get()) p->ClearMessages();
}

std::string SDKManager::GetPayOrderID() { return RequireProxy("GetPayOrderID").GetPayOrderID(); }

// The proxy opens the address only once the SDK is initialised and consent is given; otherwise the
// general helper opens it.
void SDKManager::OpenWeb(const std::string& url) {
    Proxy* p = proxy.get();
    if (IsInit && p && ConsentGiven()) p->OpenWeb(url);
    else GameLogic::Util::OpenUrl(url);
}

void SDKManager::CaptureShot() { RequireProxy("CaptureShot").ShotCapture(); }

void SDKManager::CustomEvent(const std::optional<std::string>& events, const std::optional<std::string>& desc,
                             const std::optional<std::string>& type) {
    // Checked before the log line, so events without initialisation or consent leave no trace
    // there. An event with a missing or empty name is logged but not forwarded.
    if (!IsInit || !ConsentGiven()) return;
    XDebug::Log::l("sdk打点事件：" + events.value_or("") + "|" + desc.value_or("") + "|" + type.value_or(""));
    if (events && !events->empty()) RequireProxy("CustomEvent").CustomEvent(events, desc, type);
}

void SDKManager::NewRoleTutorial(const std::optional<std::string>& eventName,
                                 const std::optional<std::string>& guide_start_time,
                                 const std::optional<std::string>& guide_end_time,
                                 const std::optional<std::string>& serverId, const std::optional<std::string>& serverName,
                                 const std::optional<std::string>& roleName, const std::optional<std::string>& roleId) {
    RequireProxy("NewRoleTutorial")
        .NewRoleTutorial(eventName, guide_start_time, guide_end_time, serverId, serverName, roleName, roleId);
}

std::string SDKManager::GetChannel() {
    Proxy* p = proxy.get();
    if (!p) return "";
    auto c = p->GetChannel();
    return c && !c->empty() ? *c : std::string();
}

// The proxy's own value wins, then the "PackID" text of the package configuration, then an empty
// string. If the proxy gives nothing and PackID is "12", the result is "12"; a PackID stored as
// the number 12 is ignored. Without a proxy the configuration is not consulted.
std::string SDKManager::GetSubChannel() {
    Proxy* p = proxy.get();
    if (!p) return "";
    auto c = p->GetSubChannel();
    if (c && !c->empty()) return *c;
    if (packConfig) {
        auto it = packConfig->find("PackID");
        if (it != packConfig->end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
    }
    return "";
}

void SDKManager::AutoReturn() { RequireProxy("AutoReturn").AutoReturn(); }
void SDKManager::SingleDayExchange() { RequireProxy("SingleDayExchange").SingleDayExchange(); }
void SDKManager::CloseAccount() { RequireProxy("CloseAccount").CloseAccount(); }
void SDKManager::DoAntiAddictionQuery() { RequireProxy("DoAntiAddictionQuery").DoAntiAddictionQuery(); }
void SDKManager::EnterPlatform() { RequireProxy("EnterPlatform").EnterPlatform(); }
void SDKManager::ShowScoreMall() { RequireProxy("ShowScoreMall").ShowScoreMall(); }
void SDKManager::ShowDiscountGift(int giftID) { RequireProxy("ShowDiscountGift").ShowDiscountGift(giftID); }
void SDKManager::SetHoverButtonHidden(bool hidden) { RequireProxy("SetHoverButtonHidden").SetHoverButtonHidden(hidden); }

void SDKManager::PrepareForLuaRestart() {
    // The loop, like the range check in Handle, takes the init and exit ids as the lowest and
    // highest. A new id has to lie between them and get its own case in CallbackFor, or it would
    // share the exit callback.
    for (int id = MessageDef::MSG_InitCallback; id <= MessageDef::MSG_ExitCallback; ++id) CallbackFor(id).Release();
    waitingForLoginPanel = true;
}

std::optional<json> SDKManager::ParsePackConfig(const std::string& text) {
    // The limit applies to the raw text, before the byte order mark is removed.
    if (text.size() > kMaxJsonText) {
        XDebug::Log::error(fmt::format("[SDKManager] PackConfig is {} bytes, more than {}: ignored", text.size(), kMaxJsonText));
        return std::nullopt;
    }
    std::string_view body = text;
    // Skips a UTF-8 byte order mark, which is three bytes long, so the parser starts at the JSON
    // itself.
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    json j = json::parse(body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

void SDKManager::LoadPackConfig() {
    // The lambda holds a Ref instead of a bare this, because the load may finish after the manager
    // is gone; get() is then tested for null. A failed load keeps the previous configuration,
    // whereas text that does not parse to an object clears it.
    engine::Ref<SDKManager> self = engine::Ref<SDKManager>::FromRaw(this);
    GameLogic::ResourcesManager::Instance().LoadStreamingText("PackConfig", [self](bool ok, const std::string& text) {
        SDKManager* m = self.get();
        if (!m || !ok) return;
        m->packConfig = ParsePackConfig(text);
    });
}

binder::LuaFunction& SDKManager::CallbackFor(int msgId) {
    switch (msgId) {
        case MessageDef::MSG_InitCallback: return onInitLaunchCallback;
        case MessageDef::MSG_LoginCallback: return onLoginCallback;
        case MessageDef::MSG_PayCallback: return onPayCallback;
        case MessageDef::MSG_SwitchAccountCallback: return onSwitchAccountCallback;
        case MessageDef::MSG_LogoutCallback: return onLogoutCallback;
        case MessageDef::MSG_RegisterCallback: return onRegisterCallback;
        default: return onExitCallback;
    }
}

void SDKManager::Update() {
    // While waiting for the login panel nothing is popped, so results stay queued in their order
    // instead of reaching scripts that are not ready.
    if (!GameLogic::AppConst::isSDKLogin || waitingForLoginPanel) return;
    Proxy* p = proxy.get();
    if (!p) return;
    std::optional<Message> msg = p->PopMessage();
    if (!msg) return;
    XDebug::Log::l(fmt::format("[SDKManager] {} handles result {}", GetInstanceID(), msg->msgId));
    Handle(std::move(*msg));
}

void SDKManager::Handle(Message msg) {
    if (msg.msgId < MessageDef::MSG_InitCallback || msg.msgId > MessageDef::MSG_ExitCallback) {
        XDebug::Log::warning(fmt::format("[SDKManager] result with unknown id {} dropped", msg.msgId));
        return;
    }
    if (msg.msgId == MessageDef::MSG_InitCallback) {
        initializing = false;
        // Only the exact text "1" means success; "0", an empty string or anything else counts as
        // failure. The state is set before the callback runs, so a script may call Login, or retry
        // Initialize, from inside it.
        IsInit = msg.data == "1";
        // Repeats the start event, since an attempt made while IsInit was still false is dropped.
        if (IsInit) SdkCustomEvent::CustomEvent("Start-game");
    }
    // A copy: the callback may replace itself.
    binder::LuaFunction cb = CallbackFor(msg.msgId);
    // The message has already left the queue, so a result without a callback is lost and is not
    // delivered once one is set. An init result has still updated the state above.
    if (!cb) {
        XDebug::Log::warning(fmt::format("[SDKManager] {} is not set: result {} dropped", CallbackFieldName(msg.msgId),
                                         msg.msgId));
        return;
    }
    cb.Call(msg.data);
}

void SDKManager::OnDestroy() {
    Proxy* p = proxy.get();
    // Withdraws the queue only if it is this proxy's own, so a different queue published since
    // then stays in place.
    if (p && PublishedQueue() == p->messages) PublishQueue(nullptr);
}

// Resets static state only; an existing manager instance keeps its flags and callbacks.
void SDKManager::ResetForTesting() {
    PublishQueue(nullptr);
    proxy = engine::Ref<Proxy>();
    AndroidProxy::currentActivity.reset();
    g_lastConsent = false;
}

}  // namespace SDK
