#pragma once
// Values that cross the Android bridge: the handful of Java types the shell passes and receives
// (boolean, int, long, float, String, byte[], long[], object references), as one tagged value, and
// the type descriptors that name them in JNI signature form ("(Ljava/lang/String;I)Z").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform::java {

class Object;
using ObjectRef = std::shared_ptr<Object>;

enum class Kind { Void, Null, Boolean, Int, Long, Float, String, ByteArray, LongArray, Object };

// A declared parameter or return type. `className` (dotted, "android.content.Context") only
// matters for Kind::Object.
struct JType {
    Kind kind = Kind::Void;
    std::string className;

    static JType Void() { return {Kind::Void, {}}; }
    static JType Boolean() { return {Kind::Boolean, {}}; }
    static JType Int() { return {Kind::Int, {}}; }
    static JType Long() { return {Kind::Long, {}}; }
    static JType Float() { return {Kind::Float, {}}; }
    static JType String() { return {Kind::String, {}}; }
    static JType ByteArray() { return {Kind::ByteArray, {}}; }
    static JType LongArray() { return {Kind::LongArray, {}}; }
    static JType Object(std::string className = "java.lang.Object") { return {Kind::Object, std::move(className)}; }

    // "I", "Ljava/lang/String;", "[B", "Landroid/content/Context;".
    std::string Descriptor() const;
};

// A method's declared shape.
struct Signature {
    std::vector<JType> params;
    JType ret;

    // "(Landroid/content/Context;)Ljava/lang/String;"
    std::string Descriptor() const;
    // Parses a JNI method descriptor. Only the kinds above are accepted (no double, short, char,
    // byte, int[] ...); anything else throws std::invalid_argument naming the descriptor.
    static Signature Parse(std::string_view descriptor);
};

// One value. A default-constructed Value is "void" (no value); Null is a null reference, which
// any reference-typed parameter accepts.
class Value {
public:
    Value() = default;
    static Value Null() { Value v; v.data_ = NullRef{}; return v; }
    Value(std::nullptr_t) : data_(NullRef{}) {}
    Value(bool b) : data_(b) {}
    Value(int32_t i) : data_(i) {}
    Value(int64_t l) : data_(l) {}
    Value(float f) : data_(f) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(const char* s) : data_(s ? Data(std::string(s)) : Data(NullRef{})) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    // An absent string is a null reference.
    Value(const std::optional<std::string>& s) : data_(s ? Data(*s) : Data(NullRef{})) {}
    Value(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    Value(std::vector<int64_t> longs) : data_(std::move(longs)) {}
    // A null pointer is a null reference.
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(const std::shared_ptr<T>& object) : data_(object ? Data(ObjectRef(object)) : Data(NullRef{})) {}

    Kind kind() const;
    bool isVoid() const { return kind() == Kind::Void; }
    bool isNull() const { return kind() == Kind::Null; }
    // The value's own type; objects carry their runtime class, a null reference reads as Object.
    JType type() const;

    // Typed access. Asking for the wrong kind throws a JavaException (ClassCastException); a null
    // reference reads as the empty string / empty array / null object.
    bool AsBool() const;
    int32_t AsInt() const;
    int64_t AsLong() const;
    float AsFloat() const;
    std::string AsString() const;
    std::optional<std::string> AsOptionalString() const;
    std::vector<uint8_t> AsBytes() const;
    std::vector<int64_t> AsLongs() const;
    ObjectRef AsObject() const;

    // For messages and test output: 3, "text", null, com.x.Y@12 ...
    std::string DebugString() const;

private:
    struct NullRef {};
    using Data = std::variant<std::monostate, NullRef, bool, int32_t, int64_t, float, std::string,
                              std::vector<uint8_t>, std::vector<int64_t>, ObjectRef>;
    Data data_;
};

using Args = std::vector<Value>;

// Whether a value may be passed where `param` is declared: primitives match exactly, a String, an
// array or a null reference matches its own type, java.lang.Object takes every reference, and an
// object matches a class type when the object is an instance of it.
bool IsAssignable(const JType& param, const Value& value);

// The descriptor of a call as made by the caller: the arguments' own types and the return type
// the caller asked for. This is the text error messages show.
std::string CallDescriptor(const Args& args, const JType& ret);

// Compile-time mapping from C++ result types to the Java type asked for.
template <class R> struct ReturnType;
template <> struct ReturnType<void> { static JType Get() { return JType::Void(); } };
template <> struct ReturnType<bool> { static JType Get() { return JType::Boolean(); } };
template <> struct ReturnType<int32_t> { static JType Get() { return JType::Int(); } };
template <> struct ReturnType<int64_t> { static JType Get() { return JType::Long(); } };
template <> struct ReturnType<float> { static JType Get() { return JType::Float(); } };
template <> struct ReturnType<std::string> { static JType Get() { return JType::String(); } };
template <> struct ReturnType<std::optional<std::string>> { static JType Get() { return JType::String(); } };
template <> struct ReturnType<std::vector<uint8_t>> { static JType Get() { return JType::ByteArray(); } };
template <> struct ReturnType<std::vector<int64_t>> { static JType Get() { return JType::LongArray(); } };
template <> struct ReturnType<ObjectRef> { static JType Get() { return JType::Object(); } };
// Any reference result as it comes (a String stays a String value): JNI's Call<Object>Method.
template <> struct ReturnType<Value> { static JType Get() { return JType::Object(); } };

template <class R>
R ValueAs(const Value& v) {
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_same_v<R, bool>) return v.AsBool();
    else if constexpr (std::is_same_v<R, int32_t>) return v.AsInt();
    else if constexpr (std::is_same_v<R, int64_t>) return v.AsLong();
    else if constexpr (std::is_same_v<R, float>) return v.AsFloat();
    else if constexpr (std::is_same_v<R, std::string>) return v.AsString();
    else if constexpr (std::is_same_v<R, std::optional<std::string>>) return v.AsOptionalString();
    else if constexpr (std::is_same_v<R, std::vector<uint8_t>>) return v.AsBytes();
    else if constexpr (std::is_same_v<R, std::vector<int64_t>>) return v.AsLongs();
    else if constexpr (std::is_same_v<R, ObjectRef>) return v.AsObject();
    else if constexpr (std::is_same_v<R, Value>) return v;
    else static_assert(sizeof(R) == 0, "no Java type for this result type");
}

}  // namespace platform::java
