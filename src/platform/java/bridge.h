#pragma once
// The Android bridge: find a Java class by name, create objects, call static and instance methods
// by name with typed arguments and a declared return type, read static fields. Errors of any kind
// arrive as JavaException.
//
//   auto cls = platform::java::FindClass("com.tidefin.androidutils.AndroidDeviceInfo");  // none if absent
//   auto brand = platform::java::CallStatic<std::string>(cls, "GetDeviceBrand");
//   auto activity = platform::java::GetStatic<platform::java::ObjectRef>(player, "currentActivity");
//   int code = platform::java::Call<int>(activity, "getVersionCode");
//
// Back ends. Class and Object are interfaces; today the only back end is the desktop registry
// (platform/java/registry.h), where classes are C++ objects that register their methods by name
// and JNI signature. A JNI back end implements the same two interfaces over global references:
// FindClass -> env->FindClass, a call -> Get(Static)MethodID with CallDescriptor(args, ret) (or a
// reflective lookup by name and argument types, since object arguments carry only their runtime
// class) and Call<Kind>MethodA, GetStatic -> GetStaticFieldID + GetStatic<Kind>Field, and a pending
// Java exception -> JavaException with the throwable's class and message.
//
// Thread rule: every function may be called from any thread; the registry is locked only while a
// class is looked up, never while the called code runs.
#include <memory>
#include <string>
#include <utility>

#include "platform/java/java_exception.h"
#include "platform/java/value.h"

namespace platform::java {

class Class {
public:
    virtual ~Class() = default;
    // Dotted name, "com.kvbshell.engine.Player".
    virtual const std::string& name() const = 0;
    // `ret` is the type the caller asked for; the method must declare exactly that type, except that
    // an object request (JType::Object) takes any reference type (String, arrays), as in JNI.
    virtual Value CallStatic(const std::string& method, const JType& ret, const Args& args) = 0;
    virtual Value GetStatic(const std::string& field, const JType& type) = 0;
    virtual ObjectRef NewObject(const Args& args) = 0;
};
using ClassRef = std::shared_ptr<Class>;

// Objects are always owned by a shared_ptr (ObjectRef), so a method may hand out itself.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    virtual const std::string& className() const = 0;
    // The class itself, any declared supertype, and java.lang.Object.
    virtual bool IsInstanceOf(const std::string& className) const = 0;
    virtual Value Call(const std::string& method, const JType& ret, const Args& args) = 0;
};

// None when no class of that name exists.
ClassRef FindClass(const std::string& name);
// Throws JavaException (java.lang.ClassNotFoundException) when no class of that name exists.
ClassRef RequireClass(const std::string& name);

// The untyped forms; a null class or object throws JavaException.
Value CallStaticValue(const ClassRef& cls, const std::string& method, const JType& ret, const Args& args);
Value CallValue(const ObjectRef& object, const std::string& method, const JType& ret, const Args& args);
Value GetStaticValue(const ClassRef& cls, const std::string& field, const JType& type);
ObjectRef NewObjectOf(const ClassRef& cls, const Args& args);

// The argument list, each value built once in place (no initializer-list copies).
template <class... A>
Args MakeArgs(A&&... args) {
    Args out;
    out.reserve(sizeof...(A));
    (out.emplace_back(std::forward<A>(args)), ...);
    return out;
}

template <class R = void, class... A>
R CallStatic(const ClassRef& cls, const std::string& method, A&&... args) {
    Value v = CallStaticValue(cls, method, ReturnType<R>::Get(), MakeArgs(std::forward<A>(args)...));
    return ValueAs<R>(v);
}

template <class R = void, class... A>
R Call(const ObjectRef& object, const std::string& method, A&&... args) {
    Value v = CallValue(object, method, ReturnType<R>::Get(), MakeArgs(std::forward<A>(args)...));
    return ValueAs<R>(v);
}

template <class R>
R GetStatic(const ClassRef& cls, const std::string& field) {
    return ValueAs<R>(GetStaticValue(cls, field, ReturnType<R>::Get()));
}

// `new className(args...)`; throws when the class or a matching constructor is missing.
template <class... A>
ObjectRef NewObject(const std::string& className, A&&... args) {
    return NewObjectOf(RequireClass(className), MakeArgs(std::forward<A>(args)...));
}

}  // namespace platform::java
