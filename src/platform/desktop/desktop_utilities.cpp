// The game's Android utility classes, answered from the operating system.
#include <map>
#include <mutex>

#include "engine/app/application.h"
#include "platform/desktop/desktop_state.h"
#include "platform/desktop/network_probe.h"
#include "platform/desktop/os_probe.h"
#include "platform/desktop/reachability.h"
#include "platform/java/registry.h"

namespace platform::desktop::detail {

using java::Args;
using java::EmulatedClass;
using java::EmulatedObject;
using java::ObjectRef;
using java::Registry;
using java::Value;

namespace {

// A utility object: "instance" hands out one per class, "Init" takes the context.
class UtilityObject : public EmulatedObject {
public:
    using EmulatedObject::EmulatedObject;
    // Held weakly, so a game that keeps the utility object does not keep its context alive. Each
    // call of Init replaces it.
    std::weak_ptr<java::Object> context;
};

// The one object "instance" hands out per utility class. Kept here, not in the class's own
// members, so that class and object do not own each other.
std::mutex g_instancesMutex;
// Keyed by class name. Guarded by g_instancesMutex.
std::map<std::string, std::shared_ptr<UtilityObject>> g_instances;

// "instance" and "Init", shared by both utility classes.
void AddInstanceMembers(const std::shared_ptr<EmulatedClass>& cls, const std::string& descriptor) {
    // The class stores the lambda below, so a strong pointer captured there would make the class
    // own itself and it could not be freed.
    std::weak_ptr<EmulatedClass> weak = cls;
    cls->Static("instance", "()" + descriptor, [weak](const Args&) -> Value {
        auto self = weak.lock();
        if (!self) return Value::Null();
        // Held across both the test and the creation, so two threads asking at once get the same
        // object.
        std::lock_guard lock(g_instancesMutex);
        auto& slot = g_instances[self->name()];
        // A re-registered class gets a fresh instance.
        if (!slot || slot->emulatedClass() != self) slot = std::make_shared<UtilityObject>(self);
        return Value(slot);
    });
    cls->MethodOf<UtilityObject>("Init", std::string("(") + kContextType + ")V", [](UtilityObject& self, const Args& a) {
        self.context = a[0].AsObject();
        return Value();
    });
}

// Carrier and missing networks are settled by reachability alone. A local network needs a second
// look, because reachability does not tell cable from radio.
std::string NetworkTypeName() {
    switch (CurrentReachability()) {
        case engine::NetworkReachability::NotReachable: return "NONE";
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork: return "MOBILE";
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: break;
    }
    // This is a separate reading from the one above, so the network may have changed in between.
    // If no interface is active by now, the answer falls to ETHERNET, as for a wired one.
    NetworkSnapshot s = ReadNetworkSnapshot();
    const InterfaceInfo* active = ActiveInterface(s);
    return active && active->wireless ? "WIFI" : "ETHERNET";
}

// The handlers run their probes when the game calls them, not when the class is built, so a
// changed window size, network or app info shows up in the next call.
std::shared_ptr<EmulatedClass> MakeDeviceInfoClass() {
    auto cls = std::make_shared<EmulatedClass>(kDeviceInfoClass);
    AddInstanceMembers(cls, "Lcom/tidefin/androidutils/AndroidDeviceInfo;");
    const std::string S = "Ljava/lang/String;";
    const std::string ctx = kContextType;
    // Turns each answer into a std::string before wrapping it, so literals and probe results take
    // the same path.
    auto text = [](std::string v) { return Value(std::move(v)); };

    cls->Static("GetDeviceBrand", "()" + S, [text](const Args&) { return text(ReadOsIdentity().brand); });
    cls->Static("GetDeviceModel", "()" + S, [text](const Args&) { return text(ReadOsIdentity().model); });
    cls->Static("GetSystemVersion", "()" + S, [text](const Args&) { return text(ReadOsIdentity().systemVersion); });
    cls->Static("GetScreenRatio", "(" + ctx + ")" + S, [text](const Args&) {
        return text(ScreenRatio(engine::Screen::width(), engine::Screen::height()));
    });
    // No modem on the desktop, so no carrier and no IMEI.
    cls->Static("GetOperatorName", "(" + ctx + ")" + S, [text](const Args&) { return text(""); });
    cls->Static("GetIMEICode", "()" + S, [text](const Args&) { return text(""); });
    cls->Static("GetNetworkType", "(" + ctx + ")" + S, [text](const Args&) { return text(NetworkTypeName()); });
    cls->Static("GetLocalIpAddress", "(" + ctx + ")" + S, [text](const Args&) { return text(LocalAddress(ReadNetworkSnapshot())); });
    // The package name goes in beside the machine id, so the app info should be in place before
    // the game first asks for its device id.
    cls->Static("GetDeviceID", "()" + S, [text](const Args&) { return text(HashDeviceId(ReadMachineId(), Info().packageName)); });
    cls->Static("getAppName", "()" + S, [text](const Args&) { return text(Info().appName); });
    cls->Static("getVersionName", "()" + S, [text](const Args&) { return text(Info().versionName); });
    // The descriptor ends in I, so the number is returned as it is and not through the text
    // helper.
    cls->Static("getVersionCode", "()I", [](const Args&) { return Value(Info().versionCode); });
    cls->Static("getPackageName", "()" + S, [text](const Args&) { return text(Info().packageName); });
    cls->Static("CopyToClipBoard", "(" + S + ")V", [](const Args& a) {
        engine::GUIUtility::setSystemCopyBuffer(a[0].AsString());
        return Value();
    });
    cls->Static("PasteFromClipBoard", "(" + ctx + ")" + S, [text](const Args&) { return text(engine::GUIUtility::systemCopyBuffer()); });
    return cls;
}

// The heights come from the app info and not from a probe of the display, so they change with the
// configured values.
std::shared_ptr<EmulatedClass> MakeNotchScreenClass() {
    auto cls = std::make_shared<EmulatedClass>(kNotchScreenClass);
    AddInstanceMembers(cls, "Lcom/tidefin/androidutils/NotchScreenUtil;");
    cls->Static("getNotchHeight", "()I", [](const Args&) { return Value(Info().notchHeight); });
    cls->Static("getNotchBottomHeight", "()I", [](const Args&) { return Value(Info().notchBottomHeight); });
    return cls;
}

}  // namespace

// Calling this again builds new class objects. The next "instance" call then sees that its stored
// object belongs to the old class and replaces it.
void RegisterUtilityClasses() {
    Registry::Register(MakeDeviceInfoClass());
    Registry::Register(MakeNotchScreenClass());
}

}  // namespace platform::desktop::detail
