// The SDK bridge and the analytics managers for scripts.
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "sdk/analytics_managers.h"
#include "sdk/sdk_bindings.h"
#include "sdk/sdk_custom_event.h"
#include "sdk/sdk_manager.h"

namespace SDK {

namespace {

Proxy* CurrentProxy() { return SDKManager::proxy.get(); }
// The SDK decides these; scripts read them.
bool IsInitOf(const SDKManager& m) { return m.IsInit; }
bool Initializing(const SDKManager& m) { return m.initializing; }
bool WaitingForLoginPanel(const SDKManager& m) { return m.waitingForLoginPanel; }
const char* ConsentKeyText() { return ConsentKey; }

void CustomEventTwo(Proxy& p, const std::optional<std::string>& name, const std::optional<std::string>& desc) {
    p.CustomEvent(name, desc);
}
void CustomEventThree(Proxy& p, const std::optional<std::string>& events, const std::optional<std::string>& desc,
                      const std::optional<std::string>& type) {
    p.CustomEvent(events, desc, type);
}
bool HasProxyMessage(const Proxy& p, int msgId) { return p.HasMessage(msgId); }
void PushProxyMessage(Proxy& p, int msgId, const std::string& data) { p.PushMessage(Message{msgId, data}); }

void TapInit(GameLogic::TapDBManager& m) { m.Init(); }
void TapInitWith(GameLogic::TapDBManager& m, const std::string& a, const std::string& c, const std::string& v) {
    m.Init(a, c, v);
}
void TaCalibrate(GameLogic::ThinkingAnalyticsManager& m, double time) {
    m.CalibrateTime(static_cast<int64_t>(time));
}
const std::string& TapAppId() { return GameLogic::TapDBManager::appId; }
const std::string& TapChannel() { return GameLogic::TapDBManager::channel; }
const std::string& TapVersion() { return GameLogic::TapDBManager::version; }
const std::string& BuglyAppIdGet() { return GameLogic::BuglyManager::appId; }

void RegisterSdkBindings(lua_State* L) {
    binder::RegisterEnum(L, "SDK.MessageDef",
                         {{"MSG_InitCallback", MessageDef::MSG_InitCallback},
                          {"MSG_LoginCallback", MessageDef::MSG_LoginCallback},
                          {"MSG_PayCallback", MessageDef::MSG_PayCallback},
                          {"MSG_SwitchAccountCallback", MessageDef::MSG_SwitchAccountCallback},
                          {"MSG_LogoutCallback", MessageDef::MSG_LogoutCallback},
                          {"MSG_RegisterCallback", MessageDef::MSG_RegisterCallback},
                          {"MSG_ExitCallback", MessageDef::MSG_ExitCallback}});

    using PA = SDKPayArgs;
    binder::Class<SDKPayArgs>(L, "SDK.SDKPayArgs")
        .Ctor<>()
        .Field<&PA::productId>("productId")
        .Field<&PA::productName>("productName")
        .Field<&PA::productDesc>("productDesc")
        .Field<&PA::price>("price")
        .Field<&PA::ratio>("ratio")
        .Field<&PA::buyNum>("buyNum")
        .Field<&PA::coinNum>("coinNum")
        .Field<&PA::zoneId>("zoneId")
        .Field<&PA::serverID>("serverID")
        .Field<&PA::serverName>("serverName")
        .Field<&PA::accounted>("accounted")
        .Field<&PA::roleID>("roleID")
        .Field<&PA::roleName>("roleName")
        .Field<&PA::roleLevel>("roleLevel")
        .Field<&PA::vip>("vip")
        .Field<&PA::guildID>("guildID")
        .Field<&PA::payNotifyUrl>("payNotifyUrl")
        .Field<&PA::extension>("extension");

    using RA = SDKSubmitExtraDataArgs;
    binder::Class<SDKSubmitExtraDataArgs>(L, "SDK.SDKSubmitExtraDataArgs")
        .Ctor<>()
        .Field<&RA::dataType>("dataType")
        .Field<&RA::serverID>("serverID")
        .Field<&RA::serverName>("serverName")
        .Field<&RA::zoneID>("zoneID")
        .Field<&RA::zoneName>("zoneName")
        .Field<&RA::roleID>("roleID")
        .Field<&RA::roleName>("roleName")
        .Field<&RA::roleLevel>("roleLevel")
        .Field<&RA::guildID>("guildID")
        .Field<&RA::Vip>("Vip")
        .Field<&RA::moneyNum>("moneyNum")
        .Field<&RA::roleCreateTime>("roleCreateTime")
        .Field<&RA::roleLevelUpTime>("roleLevelUpTime");

    binder::Class<SDKInitArgs>(L, "SDK.SDKInitArgs")
        .Ctor<>()
        .Field<&SDKInitArgs::appid>("appid")
        .Field<&SDKInitArgs::appkey>("appkey")
        .Field<&SDKInitArgs::privateKey>("privateKey");

    binder::Class<Proxy>(L, "SDK.Proxy")
        .Base<engine::Component>()
        .Method<&Proxy::Init>("Init")
        .Method<&Proxy::Login>("Login")
        .Method<&Proxy::Logout>("Logout")
        .Method<&Proxy::Exit>("Exit")
        .Method<&Proxy::SubmitExtraData>("SubmitExtraData")
        .Method<&Proxy::Pay>("Pay")
        .Method<&Proxy::IsSupportExit>("IsSupportExit")
        .Method<&Proxy::GetDeviceID>("GetDeviceID")
        .Method<&Proxy::GetIMEICode>("GetIMEICode")
        .Method<&Proxy::GetPayOrderID>("GetPayOrderID")
        .Method<&CustomEventTwo>("CustomEvent")
        .Method<&CustomEventThree>("CustomEvent")
        .Method<&Proxy::ShotCapture>("ShotCapture")
        .Method<&Proxy::NewRoleTutorial>("NewRoleTutorial")
        .Method<&Proxy::OpenWeb>("OpenWeb")
        .Method<&Proxy::GetChannel>("GetChannel")
        .Method<&Proxy::GetSubChannel>("GetSubChannel")
        .Method<&Proxy::AutoReturn>("AutoReturn")
        .Method<&Proxy::SingleDayExchange>("SingleDayExchange")
        .Method<&Proxy::DoExit>("DoExit")
        .Method<&Proxy::SwitchAccount>("SwitchAccount")
        .Method<&Proxy::CloseAccount>("CloseAccount")
        .Method<&Proxy::ShowDiscountGift>("ShowDiscountGift")
        .Method<&Proxy::DoAntiAddictionQuery>("DoAntiAddictionQuery")
        .Method<&Proxy::EnterPlatform>("EnterPlatform")
        .Method<&Proxy::SetHoverButtonHidden>("SetHoverButtonHidden")
        .Method<&Proxy::ShowScoreMall>("ShowScoreMall")
        .Method<&PushProxyMessage>("PushMessage")
        .Method<&HasProxyMessage>("HasMessage")
        .Method<&Proxy::ClearMessages>("ClearMessages");

    binder::Class<AndroidProxy>(L, "SDK.AndroidProxy").Base<Proxy>();

    using M = SDKManager;
    binder::Class<SDKManager>(L, "SDK.SDKManager")
        .Base<engine::Component>()
        .StaticGetter<&ConsentKeyText>("ConsentKey")
        .StaticGetter<&CurrentProxy>("proxy")
        .Field<&M::onInitLaunchCallback>("onInitLaunchCallback")
        .Field<&M::onRegisterCallback>("onRegisterCallback")
        .Field<&M::onLoginCallback>("onLoginCallback")
        .Field<&M::onPayCallback>("onPayCallback")
        .Field<&M::onSwitchAccountCallback>("onSwitchAccountCallback")
        .Field<&M::onLogoutCallback>("onLogoutCallback")
        .Field<&M::onExitCallback>("onExitCallback")
        .Getter<&WaitingForLoginPanel>("waitingForLoginPanel")
        .Getter<&Initializing>("initializing")
        .Getter<&IsInitOf>("IsInit")
        .Method<&M::InitCallback>("InitCallback")
        .Method<&M::RegisterCallback>("RegisterCallback")
        .Method<&M::LoginCallback>("LoginCallback")
        .Method<&M::PayCallback>("PayCallback")
        .Method<&M::SwitchAccountCallback>("SwitchAccountCallback")
        .Method<&M::LogoutCallback>("LogoutCallback")
        .Method<&M::ExitCallback>("ExitCallback")
        .Method<&M::Initialize>("Initialize")
        .Method<&M::Init>("Init")
        .Method<&M::Login>("Login")
        .Method<&M::Logout>("Logout")
        .Method<&M::SubmitExtraData>("SubmitExtraData")
        .Method<&M::SubmitExtraDataJSON>("SubmitExtraDataJSON")
        .Method<&M::Pay>("Pay")
        .Method<&M::IsSupportExit>("IsSupportExit")
        .Method<&M::ExitGame>("ExitGame")
        .Method<&M::DoExit>("DoExit")
        .Method<&M::SwitchAccount>("SwitchAccount")
        .Method<&M::ClearSDKMessages>("ClearSDKMessages")
        .Method<&M::GetPayOrderID>("GetPayOrderID")
        .Method<&M::OpenWeb>("OpenWeb")
        .Method<&M::CaptureShot>("CaptureShot")
        .Method<&M::CustomEvent>("CustomEvent")
        .Method<&M::NewRoleTutorial>("NewRoleTutorial")
        .Method<&M::GetChannel>("GetChannel")
        .Method<&M::GetSubChannel>("GetSubChannel")
        .Method<&M::AutoReturn>("AutoReturn")
        .Method<&M::SingleDayExchange>("SingleDayExchange")
        .Method<&M::CloseAccount>("CloseAccount")
        .Method<&M::DoAntiAddictionQuery>("DoAntiAddictionQuery")
        .Method<&M::EnterPlatform>("EnterPlatform")
        .Method<&M::ShowScoreMall>("ShowScoreMall")
        .Method<&M::ShowDiscountGift>("ShowDiscountGift")
        .Method<&M::SetHoverButtonHidden>("SetHoverButtonHidden")
        .Method<&M::PrepareForLuaRestart>("PrepareForLuaRestart")
        .Method<&M::LoadPackConfig>("LoadPackConfig");

    binder::Class<SdkCustomEvent>(L, "SDK.SdkCustomEvent")
        .Static<&SdkCustomEvent::Init>("Init")
        .Static<&SdkCustomEvent::CustomEvent>("CustomEvent");

    using TA = GameLogic::ThinkingAnalyticsManager;
    binder::Class<TA>(L, "GameLogic.ThinkingAnalyticsManager")
        .Base<engine::Component>()
        .Field<&TA::initialized>("initialized")
        .Method<&TA::Init>("Init")
        .Method<&TA::GetDeviceId>("GetDeviceId")
        .Method<&TaCalibrate>("CalibrateTime")
        .Method<&TA::SetDistinctId>("SetDistinctId")
        .Method<&TA::GetDistinctId>("GetDistinctId")
        .Method<&TA::Login>("Login")
        .Method<&TA::Logout>("Logout")
        .Method<&TA::SetSuperProperties>("SetSuperProperties")
        .Method<&TA::ClearSuperProperties>("ClearSuperProperties")
        .Method<&TA::Track>("Track");

    using TB = GameLogic::TapDBManager;
    binder::Class<TB>(L, "GameLogic.TapDBManager")
        .Base<engine::Component>()
        .StaticGetter<&TapAppId>("appId")
        .StaticGetter<&TapChannel>("channel")
        .StaticGetter<&TapVersion>("version")
        .Static<&TB::SetAppId>("SetAppId")
        .Static<&TB::SetChannel>("SetChannel")
        .Method<&TapInit>("Init")
        .Method<&TapInitWith>("Init")
        .Method<&TB::OnStart>("OnStart")
        .Method<&TB::SetUser>("SetUser")
        .Method<&TB::SetServer>("SetServer")
        .Method<&TB::SetLevel>("SetLevel")
        .Method<&TB::onChargeSuccess>("onChargeSuccess");

    binder::Class<GameLogic::TapDBConfig>(L, "GameLogic.TapDBConfig")
        .Base<engine::Component>()
        .Field<&GameLogic::TapDBConfig::appid>("appid")
        .Field<&GameLogic::TapDBConfig::channel>("channel");

    using BG = GameLogic::BuglyManager;
    binder::Class<BG>(L, "GameLogic.BuglyManager")
        .Base<engine::Component>()
        .StaticGetter<&BuglyAppIdGet>("appId")
        .Static<&BG::SetAppId>("SetAppId")
        .Static<&BG::SetUserId>("SetUserId")
        .Method<&BG::Init>("Init");

    binder::Class<GameLogic::BuglyConfig>(L, "GameLogic.BuglyConfig")
        .Base<engine::Component>()
        .Field<&GameLogic::BuglyConfig::appid>("appid");
}

}  // namespace

void AddSdkBindings() { GameLogic::bindings::AddModule("sdk", &RegisterSdkBindings); }

}  // namespace SDK
