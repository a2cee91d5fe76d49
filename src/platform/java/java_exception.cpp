/*
 * Builds the text that what() returns. The constructor composes it at once, and the factories then
 * mark the error as a bridge failure and compose again, which drops the call-site suffix. Any
 * change to a field used in the text has to be followed by Compose, since message_ is a stored
 * copy.
 */
#include "platform/java/java_exception.h"

namespace platform::java {

JavaException::JavaException(std::string throwable, std::string detail, std::string className, std::string member,
                             std::string signature)
    : std::runtime_error(""),
      throwable_(std::move(throwable)),
      detail_(std::move(detail)),
      className_(std::move(className)),
      member_(std::move(member)),
      signature_(std::move(signature)) {
    Compose();
}

JavaException JavaException::ClassNotFound(const std::string& className) {
    // The class name serves as both detail and call site, so a later SetCallSite leaves this error
    // alone.
    JavaException e("java.lang.ClassNotFoundException", className, className);
    e.bridgeError_ = true;
    e.Compose();
    return e;
}

JavaException JavaException::NoSuchMethod(const std::string& className, const std::string& method,
                                          const std::string& signature, bool isStatic, const std::string& candidates) {
    std::string detail = std::string(isStatic ? "no static method " : "no method ") + method + signature + " in class " + className;
    if (!candidates.empty()) detail += " (declared: " + candidates + ")";
    JavaException e("java.lang.NoSuchMethodError", detail, className, method, signature);
    e.bridgeError_ = true;
    e.Compose();
    return e;
}

JavaException JavaException::NoSuchField(const std::string& className, const std::string& field, const std::string& type) {
    JavaException e("java.lang.NoSuchFieldError", "no static field " + field + " " + type + " in class " + className,
                    className, field, type);
    e.bridgeError_ = true;
    e.Compose();
    return e;
}

JavaException JavaException::NullReference(const std::string& member, const std::string& signature) {
    // There is no class to name, but a non-empty member is enough for hasCallSite to be true.
    JavaException e("java.lang.NullPointerException", "call of " + member + signature + " on a null reference", {},
                    member, signature);
    e.bridgeError_ = true;
    e.Compose();
    return e;
}

void JavaException::SetCallSite(const std::string& className, const std::string& member, const std::string& signature) {
    // The first recorded site wins. As an exception passes outward through nested calls, the
    // innermost one stays named.
    if (hasCallSite()) return;
    className_ = className;
    member_ = member;
    signature_ = signature;
    Compose();
}

void JavaException::Compose() {
    message_ = throwable_;
    if (!detail_.empty()) message_ += ": " + detail_;
    // For example, "java.lang.IllegalStateException: closed (at com.x.Y.Get(I)I)".
    if (!bridgeError_ && hasCallSite()) message_ += " (at " + className_ + "." + member_ + signature_ + ")";
}

}  // namespace platform::java
