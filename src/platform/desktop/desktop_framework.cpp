// The engine's player class, the activity and the few Android framework classes the shell builds
// (intents, URIs, files, the package manager).
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "platform/desktop/desktop_state.h"
#include "platform/desktop/download_manager.h"
#include "platform/desktop/os_probe.h"
#include "platform/desktop/reachability.h"
#include "platform/desktop/url_opener.h"
#include "platform/java/registry.h"

namespace platform::desktop {

using java::Args;
using java::EmulatedClass;
using java::EmulatedObject;
using java::ObjectRef;
using java::Registry;
using java::Value;

namespace detail {

// The single store behind all the emulated classes. As a function-local static it is built on
// first use, so it is ready whichever translation unit asks first. Every access in this code to
// the fields takes the mutex that lives beside them; new code must do the same, because the
// Java-side calls may arrive on any thread.
DesktopState& State() {
    static DesktopState s;
    return s;
}

// Copies the whole record while the lock is held, so the caller can go on reading it after another
// thread has replaced it. It takes the mutex itself, so call it with the lock released, as the
// handlers below do.
DesktopAppInfo Info() {
    std::lock_guard lock(State().mutex);
    return State().info;
}

namespace {

// Holds the URI as unparsed text. The C++ type matters as well as the Java class name: UriText
// recognises a URI by casting to this type.
class UriObject : public EmulatedObject {
public:
    UriObject(std::shared_ptr<EmulatedClass> cls, std::string text) : EmulatedObject(std::move(cls)), text(std::move(text)) {}
    std::string text;
};

// Carries path text and nothing else; the three getters below answer the same string.
class FileObject : public EmulatedObject {
public:
    FileObject(std::shared_ptr<EmulatedClass> cls, std::string path) : EmulatedObject(std::move(cls)), path(std::move(path)) {}
    std::string path;
};

// A mutable bag that the setters fill step by step. StartActivity copies its contents, so changing
// an intent after it was started leaves the recorded one as it was. The data member refers to the
// URI object itself and is turned into text only at that point.
class IntentObject : public EmulatedObject {
public:
    using EmulatedObject::EmulatedObject;
    std::string action;
    ObjectRef data;
    std::string type;
    int flags = 0;
    std::vector<std::pair<std::string, std::string>> extras;
};

// The cast gives null both for a null reference and for an object of some other type, so either
// case reads as empty text, the same as an intent without data.
std::string UriText(const ObjectRef& uri) {
    auto* u = dynamic_cast<UriObject*>(uri.get());
    return u ? u->text : std::string();
}

std::shared_ptr<EmulatedClass> MakeUriClass() {
    auto cls = std::make_shared<EmulatedClass>("android.net.Uri");
    // The handler below is stored in the class it needs. Capturing a shared_ptr there would make
    // the class own itself and never be freed, hence the weak reference.
    std::weak_ptr<EmulatedClass> weak = cls;
    cls->Static("parse", "(Ljava/lang/String;)Landroid/net/Uri;", [weak](const Args& a) -> Value {
        if (a[0].isNull()) throw java::JavaException("java.lang.NullPointerException", "uriString");
        return ObjectRef(std::make_shared<UriObject>(weak.lock(), a[0].AsString()));
    });
    cls->MethodOf<UriObject>("toString", "()Ljava/lang/String;", [](UriObject& self, const Args&) { return Value(self.text); });
    cls->MethodOf<UriObject>("getScheme", "()Ljava/lang/String;", [](UriObject& self, const Args&) -> Value {
        size_t colon = self.text.find(':');
        if (colon == std::string::npos) return Value::Null();
        return Value(self.text.substr(0, colon));
    });
    return cls;
}

std::shared_ptr<EmulatedClass> MakeFileClass() {
    auto cls = std::make_shared<EmulatedClass>("java.io.File");
    // A constructor handler is passed its class as an argument, so unlike the static parse above
    // it needs no captured reference.
    cls->Constructor("(Ljava/lang/String;)V", [](const std::shared_ptr<EmulatedClass>& c, const Args& a) -> ObjectRef {
        return std::make_shared<FileObject>(c, a[0].AsString());
    });
    cls->MethodOf<FileObject>("getAbsolutePath", "()Ljava/lang/String;", [](FileObject& self, const Args&) { return Value(self.path); });
    cls->MethodOf<FileObject>("getPath", "()Ljava/lang/String;", [](FileObject& self, const Args&) { return Value(self.path); });
    cls->MethodOf<FileObject>("toString", "()Ljava/lang/String;", [](FileObject& self, const Args&) { return Value(self.path); });
    return cls;
}

std::shared_ptr<EmulatedClass> MakeIntentClass() {
    auto cls = std::make_shared<EmulatedClass>("android.content.Intent");
    cls->Constructor("()V", [](const std::shared_ptr<EmulatedClass>& c, const Args&) -> ObjectRef {
        return std::make_shared<IntentObject>(c);
    });
    cls->Constructor("(Ljava/lang/String;)V", [](const std::shared_ptr<EmulatedClass>& c, const Args& a) -> ObjectRef {
        auto i = std::make_shared<IntentObject>(c);
        i->action = a[0].AsString();
        return i;
    });
    cls->Constructor("(Ljava/lang/String;Landroid/net/Uri;)V", [](const std::shared_ptr<EmulatedClass>& c, const Args& a) -> ObjectRef {
        auto i = std::make_shared<IntentObject>(c);
        i->action = a[0].AsString();
        i->data = a[1].AsObject();
        return i;
    });
    // Setters answer the intent itself, as Android's do, so calls chain.
    auto self = [](IntentObject& i) { return Value(std::static_pointer_cast<java::Object>(i.shared_from_this())); };
    cls->MethodOf<IntentObject>("setAction", "(Ljava/lang/String;)Landroid/content/Intent;", [self](IntentObject& i, const Args& a) {
        i.action = a[0].AsString();
        return self(i);
    });
    cls->MethodOf<IntentObject>("getAction", "()Ljava/lang/String;", [](IntentObject& i, const Args&) { return Value(i.action); });
    // Data and type are independent here: setting one leaves the other alone, so the two setters
    // may be called in either order with the same result as setDataAndType.
    cls->MethodOf<IntentObject>("setData", "(Landroid/net/Uri;)Landroid/content/Intent;", [self](IntentObject& i, const Args& a) {
        i.data = a[0].AsObject();
        return self(i);
    });
    cls->MethodOf<IntentObject>("getData", "()Landroid/net/Uri;", [](IntentObject& i, const Args&) { return Value(i.data); });
    cls->MethodOf<IntentObject>("setType", "(Ljava/lang/String;)Landroid/content/Intent;", [self](IntentObject& i, const Args& a) {
        i.type = a[0].AsString();
        return self(i);
    });
    cls->MethodOf<IntentObject>("getType", "()Ljava/lang/String;", [](IntentObject& i, const Args&) { return Value(i.type); });
    cls->MethodOf<IntentObject>("setDataAndType", "(Landroid/net/Uri;Ljava/lang/String;)Landroid/content/Intent;",
                                [self](IntentObject& i, const Args& a) {
                                    i.data = a[0].AsObject();
                                    i.type = a[1].AsString();
                                    return self(i);
                                });
    // Adds bits to those already present, whereas setFlags discards them: from flags 1,
    // addFlags(2) leaves 3 and setFlags(2) leaves 2.
    cls->MethodOf<IntentObject>("addFlags", "(I)Landroid/content/Intent;", [self](IntentObject& i, const Args& a) {
        i.flags |= a[0].AsInt();
        return self(i);
    });
    cls->MethodOf<IntentObject>("setFlags", "(I)Landroid/content/Intent;", [self](IntentObject& i, const Args& a) {
        i.flags = a[0].AsInt();
        return self(i);
    });
    cls->MethodOf<IntentObject>("getFlags", "()I", [](IntentObject& i, const Args&) { return Value(i.flags); });
    // Extras form a list in call order, not a map, so putting the same key twice records both
    // pairs.
    cls->MethodOf<IntentObject>("putExtra", "(Ljava/lang/String;Ljava/lang/String;)Landroid/content/Intent;",
                                [self](IntentObject& i, const Args& a) {
                                    i.extras.emplace_back(a[0].AsString(), a[1].AsString());
                                    return self(i);
                                });
    // Numbers and booleans are stored as text, since RecordedIntent keeps string pairs. The
    // integer 7 becomes "7" and true becomes "true", so a reader of the record cannot tell them
    // from string extras.
    cls->MethodOf<IntentObject>("putExtra", "(Ljava/lang/String;I)Landroid/content/Intent;", [self](IntentObject& i, const Args& a) {
        i.extras.emplace_back(a[0].AsString(), std::to_string(a[1].AsInt()));
        return self(i);
    });
    cls->MethodOf<IntentObject>("putExtra", "(Ljava/lang/String;Z)Landroid/content/Intent;", [self](IntentObject& i, const Args& a) {
        i.extras.emplace_back(a[0].AsString(), a[1].AsBool() ? "true" : "false");
        return self(i);
    });
    return cls;
}

std::shared_ptr<EmulatedClass> MakePackageManagerClass() {
    auto cls = std::make_shared<EmulatedClass>("android.content.pm.PackageManager");
    // Reads the setting at each call, so SetCanRequestPackageInstalls takes effect at once, even
    // for a package manager object handed out earlier.
    cls->Method("canRequestPackageInstalls", "()Z", [](EmulatedObject&, const Args&) {
        return Value(Info().canRequestPackageInstalls);
    });
    return cls;
}

// Turns an intent into a RecordedIntent, stores it, then opens the URL if there is one to open. A
// null argument and an object that is not an IntentObject both end in the same Java exception,
// before anything is recorded.
void StartActivity(const Value& intentValue) {
    auto* intent = dynamic_cast<IntentObject*>(intentValue.AsObject().get());
    if (!intent) throw java::JavaException("java.lang.NullPointerException", "intent");
    RecordedIntent r;
    r.action = intent->action;
    r.data = UriText(intent->data);
    r.type = intent->type;
    r.flags = intent->flags;
    r.extras = intent->extras;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test: "android.settings.WIFI_SETTINGS" passes, while the same words further inside an
    // action do not.
    r.settingsPage = r.action.rfind("android.settings.", 0) == 0;
    // The opener's own rule: a VIEW is recorded as opened exactly when the opener takes it.
    r.openedUrl = r.action == "android.intent.action.VIEW" && IsOpenableUrl(r.data);
    {
        std::lock_guard lock(State().mutex);
        // Stored as a copy before the opener runs, so the record is there whatever the opener
        // does, and the local one can still be read once the lock is gone.
        State().intents.push_back(r);
    }
    // Outside the lock: the opener may take its time.
    if (r.openedUrl) engine::Application::OpenURL(r.data);
}

// The members every context answers (the activity and its application context).
void AddContextMembers(EmulatedClass& cls, const std::shared_ptr<EmulatedClass>& packageManagerClass,
                       const std::shared_ptr<EmulatedClass>& fileClass) {
    cls.Method("getPackageName", "()Ljava/lang/String;", [](EmulatedObject&, const Args&) { return Value(Info().packageName); });
    // Builds a new object at each call, so two answers are different objects that share one class.
    // The captured class is a strong reference, which makes no cycle because the package manager
    // class does not refer back to the context.
    cls.Method("getPackageManager", "()Landroid/content/pm/PackageManager;", [packageManagerClass](EmulatedObject&, const Args&) {
        return Value(std::make_shared<EmulatedObject>(packageManagerClass));
    });
    cls.Method("getSystemService", "(Ljava/lang/String;)Ljava/lang/Object;", [](EmulatedObject&, const Args& a) -> Value {
        std::lock_guard lock(State().mutex);
        auto it = State().services.find(a[0].AsString());
        // The reference is copied into the answer while the lock is held, so the service stays
        // alive for the caller even if it is unregistered straight afterwards.
        return it == State().services.end() ? Value::Null() : Value(it->second);
    });
    cls.Method("getExternalFilesDir", "(Ljava/lang/String;)Ljava/io/File;", [fileClass](EmulatedObject&, const Args& a) {
        DesktopAppInfo info = Info();
        // With externalFilesDir "/data/files", the type "Download" gives "/data/files/Download",
        // while a null or empty type gives "/data/files" itself. An empty setting puts the
        // engine's data path in place of the base, and the type is appended in the same way.
        std::string dir = info.externalFilesDir.empty() ? engine::Application::persistentDataPath() : info.externalFilesDir;
        if (auto type = a[0].AsOptionalString(); type && !type->empty()) dir += "/" + *type;
        return Value(std::make_shared<FileObject>(fileClass, dir));
    });
    // Looked up at call time rather than captured, because the context object is created from this
    // very class and so does not exist yet when its members are added. Until then the answer is
    // null.
    cls.Method("getApplicationContext", "()Landroid/content/Context;", [](EmulatedObject&, const Args&) -> Value {
        std::lock_guard lock(State().mutex);
        return State().applicationContext ? Value(State().applicationContext) : Value::Null();
    });
    cls.Method("startActivity", "(Landroid/content/Intent;)V", [](EmulatedObject&, const Args& a) {
        StartActivity(a[0]);
        return Value();
    });
}

}  // namespace

// Builds all the classes first, then registers them, and only then creates the two live objects.
// The file and package manager classes must exist before the contexts, whose handlers capture
// them.
void RegisterFrameworkClasses() {
    auto uri = MakeUriClass();
    auto file = MakeFileClass();
    auto intent = MakeIntentClass();
    auto packageManager = MakePackageManagerClass();

    auto application = std::make_shared<EmulatedClass>(
        "android.app.Application", std::vector<std::string>{"android.content.ContextWrapper", "android.content.Context"});
    auto activity = std::make_shared<EmulatedClass>(kActivityClass, ActivitySupertypes());
    AddContextMembers(*application, packageManager, file);
    AddContextMembers(*activity, packageManager, file);
    activity->Method("ObtainWifiInfo", "()Ljava/lang/String;", [](EmulatedObject&, const Args&) { return Value(WifiAnswer()); });
    activity->Method("MonitorBatteryState", "()Ljava/lang/String;", [](EmulatedObject&, const Args&) { return Value(BatteryAnswer()); });

    auto player = std::make_shared<EmulatedClass>(kPlayerClass);
    // The field is computed on every read, so an activity put in place through SetCurrentActivity
    // is seen by the next reader without registering the player class again.
    player->Field("currentActivity", "Landroid/app/Activity;", [] { return Value(CurrentActivity()); });
    // Only queues the message and returns. The calling thread never runs a component's code; that
    // happens in DeliverPlayerMessages.
    player->Static("SendMessageToObject", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", [](const Args& a) {
        PostPlayerMessage(a[0].AsString(), a[1].AsString(), a[2].AsString());
        return Value();
    });

    for (auto& cls : {uri, file, intent, packageManager, application, activity, player}) Registry::Register(cls);
    {
        // One application context per process, as on Android.
        std::lock_guard lock(State().mutex);
        // Registering again creates a new context built on the new class. Code still holding the
        // earlier one keeps a working but different object, so contexts should not be compared
        // across registrations.
        State().applicationContext = std::make_shared<EmulatedObject>(application);
    }
    // Must stay outside the block above: SetCurrentActivity takes the same mutex, and calling it
    // inside would lock it twice on one thread.
    SetCurrentActivity(std::make_shared<EmulatedObject>(activity));
}

}  // namespace detail

// Fills the gaps in a copy of the caller's facts, publishes them, and then registers the groups of
// classes. Only the three empty names get a fallback; a version code or notch height of 0 is kept
// as given.
void RegisterDesktopClasses(const DesktopAppInfo& given) {
    DesktopAppInfo info = given;
    if (info.packageName.empty()) info.packageName = engine::Application::identifier();
    if (info.versionName.empty()) info.versionName = engine::Application::version();
    if (info.appName.empty()) info.appName = engine::Application::productName();
    {
        std::lock_guard lock(detail::State().mutex);
        // Replaces the whole record, so an earlier SetCanRequestPackageInstalls is overwritten by
        // the value passed in. It comes before the registrations so that handlers reading Info
        // find the new facts as soon as their classes can be reached.
        detail::State().info = info;
    }
    detail::RegisterFrameworkClasses();
    detail::RegisterUtilityClasses();
    detail::RegisterDownloadClasses();
    InstallReachabilityProvider();
}

DesktopAppInfo CurrentAppInfo() { return detail::Info(); }

// Answers a counted reference, so the activity outlives a replacement made while the caller is
// still using it.
java::ObjectRef CurrentActivity() {
    std::lock_guard lock(detail::State().mutex);
    return detail::State().currentActivity;
}

void SetCurrentActivity(java::ObjectRef activity) {
    std::lock_guard lock(detail::State().mutex);
    // The previous reference is released while the lock is held. If it was the last one, the
    // activity's destructor runs here, so it must not call functions that take this mutex.
    detail::State().currentActivity = std::move(activity);
}

// Listed from the nearest parent upwards, following Android's own inheritance chain.
std::vector<std::string> ActivitySupertypes() {
    return {"android.app.Activity", "android.view.ContextThemeWrapper", "android.content.ContextWrapper",
            "android.content.Context"};
}

void RegisterSystemService(const std::string& name, java::ObjectRef service) {
    std::lock_guard lock(detail::State().mutex);
    // A null service removes the name, after which getSystemService answers null for it; a second
    // service under the same name replaces the first.
    if (service) detail::State().services[name] = std::move(service);
    else detail::State().services.erase(name);
}

void SetCanRequestPackageInstalls(bool allowed) {
    std::lock_guard lock(detail::State().mutex);
    detail::State().info.canRequestPackageInstalls = allowed;
}

// Returns a snapshot: intents started later do not appear in it, and clearing the list does not
// empty it.
std::vector<RecordedIntent> StartedActivities() {
    std::lock_guard lock(detail::State().mutex);
    return detail::State().intents;
}

void ClearStartedActivities() {
    std::lock_guard lock(detail::State().mutex);
    detail::State().intents.clear();
}

void PostPlayerMessage(std::string objectName, std::string method, std::string arg) {
    std::lock_guard lock(detail::State().mutex);
    // Appending under the lock fixes the order: messages are delivered in the order in which their
    // senders got the mutex.
    detail::State().messages.push_back({std::move(objectName), std::move(method), std::move(arg)});
}

size_t DeliverPlayerMessages() {
    std::vector<detail::PlayerMessage> batch;
    {
        std::lock_guard lock(detail::State().mutex);
        // Takes the whole queue in one step and leaves an empty one, so the lock is free while
        // receivers run. A receiver may therefore post again without blocking itself, and its
        // message waits for the next call: with three queued and one posted during delivery, this
        // call returns 3 and the fourth goes out next time.
        batch.swap(detail::State().messages);
    }
    for (const auto& m : batch) SendMessageToObject(m.object, m.method, m.arg);
    // Counts messages taken from the queue, including those that found no object or no receiver.
    return batch.size();
}

int InstallMessagePump(engine::Engine& e) {
    // Each call adds another hook, so install the pump once per engine and keep the id if it has
    // to be removed. The delivered count is dropped here.
    return e.AddFrameHook(engine::FramePhase::Input, [] { DeliverPlayerMessages(); });
}

// Looks the object up by name at delivery time, not when the message was posted, so an object that
// became inactive in between is reported as missing.
bool SendMessageToObject(const std::string& objectName, const std::string& method, const std::string& arg) {
    engine::GameObject* target = engine::GameObject::Find(objectName);
    if (!target) {
        engine::Debug::LogWarning(fmt::format("[Player] SendMessageToObject: no active object named {}", objectName));
        return false;
    }
    // A copy: a receiver may add or remove components.
    auto components = target->components();
    bool handled = false;
    // There is no early exit: each live component is offered the message, and one taker among
    // several is enough for true. The destroyed check is made at every step because a receiver
    // earlier in the loop may have destroyed a component that is still in the copy.
    for (const auto& c : components)
        if (c && !c->isDestroyed() && c->ReceiveMessage(method, arg)) handled = true;
    if (!handled)
        engine::Debug::LogWarning(fmt::format("[Player] SendMessageToObject: {} has no receiver for {}", objectName, method));
    return handled;
}

}  // namespace platform::desktop
