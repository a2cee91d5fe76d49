// The device services: AndroidDeviceInfo and NotchScreenUtil (global classes, `X.Instance`),
// GameLogic.PhoneManager and GameLogic.SpeakManager (component singletons).
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "sdk/device/android_device_info.h"
#include "sdk/device/notch_screen_util.h"
#include "sdk/device/phone_manager.h"
#include "sdk/device/speak_manager.h"

namespace GameLogic::bindings {

namespace {

// Gives Accessor a plain function to reach the object through. It returns a reference, so callers
// work on the instance itself and not on a copy.
AndroidDeviceInfo& DeviceInfo() { return AndroidDeviceInfo::Instance(); }
NotchScreenUtil& Notch() { return NotchScreenUtil::Instance(); }
// appId is a function in C++, not a data member, so StaticField has no address to bind. This
// getter and the setter below stand in for it.
const std::string& SpeakAppId() { return SpeakManager::appId(); }
// Assigns through the reference that appId() returns, so the write lands in the string SpeakAppId
// reads. If appId() returned by value, this would still compile but change only a temporary.
void SetSpeakAppId(const std::string& v) { SpeakManager::appId() = v; }

}  // namespace

// The first two classes name an Accessor that supplies their object, while the last two declare
// engine::Component as their base, which RegisterEngine binds.
void RegisterDevice(lua_State* L) {
    using D = AndroidDeviceInfo;
    // DeviceInit is bound as an ordinary method. Registering it doesn't run it, and its place at
    // the end of the list says nothing about when to call it.
    binder::Class<AndroidDeviceInfo>(L, "AndroidDeviceInfo")
        .Accessor<&DeviceInfo>()
        .Method<&D::GetDeviceBrand>("GetDeviceBrand")
        .Method<&D::GetDeviceModel>("GetDeviceModel")
        .Method<&D::GetSystemVersion>("GetSystemVersion")
        .Method<&D::GetScreenRatio>("GetScreenRatio")
        .Method<&D::GetOperatorName>("GetOperatorName")
        .Method<&D::GetNetworkType>("GetNetworkType")
        .Method<&D::GetLocalIpAddress>("GetLocalIpAddress")
        .Method<&D::GetDeviceID>("GetDeviceID")
        .Method<&D::GetIMEICode>("GetIMEICode")
        .Method<&D::GetAppName>("GetAppName")
        .Method<&D::GetVersionName>("GetVersionName")
        .Method<&D::GetVersionCode>("GetVersionCode")
        .Method<&D::GetPackageName>("GetPackageName")
        .Method<&D::SetCopyValue>("SetCopyValue")
        .Method<&D::GetPastValue>("GetPastValue")
        .Method<&D::DeviceInit>("DeviceInit");

    // Init is likewise only made callable here; this function doesn't invoke it.
    binder::Class<NotchScreenUtil>(L, "NotchScreenUtil")
        .Accessor<&Notch>()
        .Method<&NotchScreenUtil::GetNotchHeight>("GetNotchHeight")
        .Method<&NotchScreenUtil::GetNotchBottomHeight>("GetNotchBottomHeight")
        .Method<&NotchScreenUtil::Init>("Init");

    using P = PhoneManager;
    // wifiData, battarry_value and xinhao are bound with Field and belong to an instance, whereas
    // initWXPay is one value for the class. The same split holds for calls: AppPay needs no
    // instance, PayCallBack does.
    binder::Class<PhoneManager>(L, "GameLogic.PhoneManager")
        .Base<engine::Component>()
        .Field<&P::wifiData>("wifiData")
        .Field<&P::battarry_value>("battarry_value")
        .Field<&P::xinhao>("xinhao")
        .StaticField<&P::initWXPay>("initWXPay")
        .Static<&P::AppPay>("AppPay")
        .Static<&P::LocalTestAppPay>("LocalTestAppPay")
        .Static<&P::GetNetworkReachabilityType>("GetNetworkReachabilityType")
        .Method<&P::PayCallBack>("PayCallBack")
        .Method<&P::BatteryValue>("BatteryValue")
        .Method<&P::GetBatteryValue>("GetBatteryValue")
        .Method<&P::OnWifiDataBack>("OnWifiDataBack")
        .Method<&P::GetNetType>("GetNetType")
        .Method<&P::TimeYear>("TimeYear")
        .Method<&P::TimeMonth>("TimeMonth")
        .Method<&P::TimeDay>("TimeDay")
        .Method<&P::TimeHour>("TimeHour")
        .Method<&P::TimeMinute>("TimeMinute");

    // Everything listed is class-level, so scripts use these names without an instance. selfID is
    // bound directly by address, while appId goes through the getter and setter pair.
    binder::Class<SpeakManager>(L, "GameLogic.SpeakManager")
        .Base<engine::Component>()
        .StaticField<&SpeakManager::Speaker_OnSelfSpeakVolume>("Speaker_OnSelfSpeakVolume")
        .StaticField<&SpeakManager::Speaker_OnPlayerStartSpeak>("Speaker_OnPlayerStartSpeak")
        .StaticField<&SpeakManager::Speaker_OnPlayerEndSpeak>("Speaker_OnPlayerEndSpeak")
        .StaticProperty<&SpeakAppId, &SetSpeakAppId>("appId")
        .StaticField<&SpeakManager::selfID>("selfID");
}

}  // namespace GameLogic::bindings
