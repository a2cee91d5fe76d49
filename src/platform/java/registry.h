#pragma once
// The desktop back end of the Android bridge: a process-wide registry of emulated Java classes.
// An emulated class is a C++ object that lists its static methods, instance methods, constructors
// and static fields by name and JNI signature; overloads are told apart by their parameter types.
//
//   auto cls = std::make_shared<EmulatedClass>("com.x.Util");
//   cls->Static("Twice", "(I)I", [](const Args& a) { return Value(a[0].AsInt() * 2); });
//   Registry::Register(cls);
//
// Ownership: the registry holds its classes; objects hold their class, so an object created
// before a class was replaced keeps calling the class it was made from. Members may be added to a
// registered class at any time (another module extending the activity, for example).
// Thread rule: registration and calls may happen on any thread; member tables are locked only for
// the look-up, never while a member runs, so a member may call back into the bridge.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/java/bridge.h"

namespace platform::java {

class EmulatedClass;
class EmulatedObject;

class EmulatedClass : public Class, public std::enable_shared_from_this<EmulatedClass> {
public:
    using StaticFn = std::function<Value(const Args&)>;
    using MethodFn = std::function<Value(EmulatedObject& self, const Args&)>;
    using ConstructorFn = std::function<ObjectRef(const std::shared_ptr<EmulatedClass>& cls, const Args&)>;
    using FieldFn = std::function<Value()>;

    // `supertypes` are the dotted names instances also count as ("android.content.Context").
    explicit EmulatedClass(std::string name, std::vector<std::string> supertypes = {});

    // Signatures are JNI method descriptors; a bad descriptor throws std::invalid_argument.
    // Registering the same name and parameter types again replaces the member.
    EmulatedClass& Static(const std::string& name, std::string_view signature, StaticFn fn);
    EmulatedClass& Method(const std::string& name, std::string_view signature, MethodFn fn);
    // An instance method of objects of type Self (an EmulatedObject subclass made by this class).
    template <class Self, class F>
    EmulatedClass& MethodOf(const std::string& name, std::string_view signature, F fn);
    // The return type of the descriptor must be V.
    EmulatedClass& Constructor(std::string_view signature, ConstructorFn fn);
    // `type` is a field descriptor ("Landroid/app/Activity;", "I").
    EmulatedClass& Field(const std::string& name, std::string_view type, FieldFn getter);

    const std::string& name() const override { return name_; }
    const std::vector<std::string>& supertypes() const { return supertypes_; }
    bool IsSubclassOf(const std::string& className) const;

    Value CallStatic(const std::string& method, const JType& ret, const Args& args) override;
    Value GetStatic(const std::string& field, const JType& type) override;
    ObjectRef NewObject(const Args& args) override;
    // Instance dispatch, used by EmulatedObject::Call.
    Value CallInstance(EmulatedObject& self, const std::string& method, const JType& ret, const Args& args);

private:
    template <class Fn>
    struct Member {
        std::string name;
        Signature signature;
        std::shared_ptr<const Fn> fn;
    };
    template <class Fn>
    static std::shared_ptr<const Fn> Resolve(const std::vector<Member<Fn>>& members, const std::string& className,
                                             const std::string& method, const JType& ret, const Args& args,
                                             bool isStatic, Signature& declared);
    template <class Fn>
    static void Upsert(std::vector<Member<Fn>>& members, const std::string& name, Signature sig, Fn fn);

    std::string name_;
    std::vector<std::string> supertypes_;
    mutable std::mutex mutex_;
    std::vector<Member<StaticFn>> statics_;
    std::vector<Member<MethodFn>> methods_;
    std::vector<Member<ConstructorFn>> constructors_;
    struct FieldEntry { JType type; std::shared_ptr<const FieldFn> getter; };
    std::map<std::string, FieldEntry> fields_;
};

// An instance of an emulated class. Subclass it to keep per-object state.
class EmulatedObject : public Object {
public:
    explicit EmulatedObject(std::shared_ptr<EmulatedClass> cls) : class_(std::move(cls)) {}
    const std::string& className() const override { return class_->name(); }
    bool IsInstanceOf(const std::string& className) const override { return class_->IsSubclassOf(className); }
    Value Call(const std::string& method, const JType& ret, const Args& args) override {
        return class_->CallInstance(*this, method, ret, args);
    }
    const std::shared_ptr<EmulatedClass>& emulatedClass() const { return class_; }

private:
    std::shared_ptr<EmulatedClass> class_;
};

class Registry {
public:
    // Replaces a registered class of the same name.
    static void Register(std::shared_ptr<EmulatedClass> cls);
    // False when no class of that name was registered.
    static bool Unregister(const std::string& name);
    static std::shared_ptr<EmulatedClass> Find(const std::string& name);
};

template <class Self, class F>
EmulatedClass& EmulatedClass::MethodOf(const std::string& name, std::string_view signature, F fn) {
    return Method(name, signature, [fn = std::move(fn), name](EmulatedObject& self, const Args& args) -> Value {
        auto* typed = dynamic_cast<Self*>(&self);
        if (!typed)
            throw JavaException("java.lang.IncompatibleClassChangeError",
                                "method " + name + " called on an object of the wrong emulation type");
        return fn(*typed, args);
    });
}

}  // namespace platform::java
