#pragma once
// The one error type of the Android bridge: a Java throwable raised by the called code, or a
// bridge failure (no such class / method / field, a call on a null reference). The message always
// names the class, the method or field, and the JNI signature of the call as it was made.
#include <stdexcept>
#include <string>

namespace platform::java {

class JavaException : public std::runtime_error {
public:
    // `throwable` is the Java class of the error ("java.lang.IllegalStateException"), `detail`
    // its message; the call site (class, member, signature) may be filled in later.
    JavaException(std::string throwable, std::string detail, std::string className = {}, std::string member = {},
                  std::string signature = {});

    // "java.lang.ClassNotFoundException: com.x.Y"
    static JavaException ClassNotFound(const std::string& className);
    // "java.lang.NoSuchMethodError: no static method Get(I)I in class com.x.Y" (+ what exists)
    static JavaException NoSuchMethod(const std::string& className, const std::string& method,
                                      const std::string& signature, bool isStatic, const std::string& candidates);
    static JavaException NoSuchField(const std::string& className, const std::string& field, const std::string& type);
    // A call through a null class handle or on a null object reference.
    static JavaException NullReference(const std::string& member, const std::string& signature);

    const std::string& throwable() const { return throwable_; }
    const std::string& detail() const { return detail_; }
    const std::string& className() const { return className_; }
    const std::string& member() const { return member_; }
    const std::string& signature() const { return signature_; }
    bool hasCallSite() const { return !className_.empty() || !member_.empty(); }

    // Records where a throwable left the bridge, unless an inner call already did.
    void SetCallSite(const std::string& className, const std::string& member, const std::string& signature);

    const char* what() const noexcept override { return message_.c_str(); }

private:
    void Compose();

    std::string throwable_;
    std::string detail_;
    std::string className_;
    std::string member_;
    std::string signature_;
    bool bridgeError_ = false;  // the detail already names the call site
    std::string message_;
};

}  // namespace platform::java
