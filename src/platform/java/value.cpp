/*
 * Implements the typed values that cross the bridge and the JNI descriptors that describe them.
 * Signature::Parse turns descriptor text into types when members are registered, and IsAssignable
 * later tests actual values against those types. The As accessors then unpack a value strictly by
 * kind, with no numeric conversion. CallDescriptor goes the other way and builds a descriptor from
 * actual arguments, which the error messages use.
 */
#include "platform/java/value.h"

#include <fmt/format.h>

#include "platform/java/bridge.h"
#include "platform/java/java_exception.h"

namespace platform::java {

namespace {

std::string Slashed(std::string dotted) {
    for (char& c : dotted)
        if (c == '.') c = '/';
    return dotted;
}

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Void: return "void";
        case Kind::Null: return "null";
        case Kind::Boolean: return "boolean";
        case Kind::Int: return "int";
        case Kind::Long: return "long";
        case Kind::Float: return "float";
        case Kind::String: return "java.lang.String";
        case Kind::ByteArray: return "byte[]";
        case Kind::LongArray: return "long[]";
        case Kind::Object: return "java.lang.Object";
    }
    return "?";
}

// One field descriptor at `pos`; advances `pos`.
JType ParseOne(std::string_view d, size_t& pos, std::string_view whole) {
    // Errors quote the whole descriptor, not just the part being read.
    auto bad = [&] { return std::invalid_argument("unsupported JNI descriptor: " + std::string(whole)); };
    if (pos >= d.size()) throw bad();
    char c = d[pos++];
    switch (c) {
        case 'V': return JType::Void();
        case 'Z': return JType::Boolean();
        case 'I': return JType::Int();
        case 'J': return JType::Long();
        case 'F': return JType::Float();
        // Only byte and long arrays are supported; "[I" or a nested array is rejected.
        case '[': {
            if (pos >= d.size()) throw bad();
            char e = d[pos++];
            if (e == 'B') return JType::ByteArray();
            if (e == 'J') return JType::LongArray();
            throw bad();
        }
        case 'L': {
            size_t end = d.find(';', pos);
            // Rejects a missing semicolon and the empty name in "L;".
            if (end == std::string_view::npos || end == pos) throw bad();
            std::string name(d.substr(pos, end - pos));
            pos = end + 1;
            // Class names are kept dotted in memory, matching the names used for registration and
            // lookup; Descriptor restores the slashes.
            for (char& ch : name)
                if (ch == '/') ch = '.';
            // String has a kind of its own, so it must not become an Object type that merely
            // carries this name.
            if (name == "java.lang.String") return JType::String();
            return JType::Object(std::move(name));
        }
        default: throw bad();
    }
}

}  // namespace

std::string JType::Descriptor() const {
    switch (kind) {
        case Kind::Void: return "V";
        case Kind::Boolean: return "Z";
        case Kind::Int: return "I";
        case Kind::Long: return "J";
        case Kind::Float: return "F";
        case Kind::String: return "Ljava/lang/String;";
        case Kind::ByteArray: return "[B";
        case Kind::LongArray: return "[J";
        // JNI has no descriptor for null, so it is shown as a plain object.
        case Kind::Null: return "Ljava/lang/Object;";
        case Kind::Object: return "L" + Slashed(className.empty() ? "java.lang.Object" : className) + ";";
    }
    return "?";
}

std::string Signature::Descriptor() const {
    std::string out = "(";
    for (const auto& p : params) out += p.Descriptor();
    return out + ")" + ret.Descriptor();
}

Signature Signature::Parse(std::string_view d) {
    if (d.empty() || d[0] != '(') throw std::invalid_argument("unsupported JNI descriptor: " + std::string(d));
    Signature sig;
    size_t pos = 1;
    while (pos < d.size() && d[pos] != ')') {
        JType t = ParseOne(d, pos, d);
        // ParseOne accepts V anywhere, but void is valid only as a return type.
        if (t.kind == Kind::Void) throw std::invalid_argument("unsupported JNI descriptor: " + std::string(d));
        sig.params.push_back(std::move(t));
    }
    if (pos >= d.size()) throw std::invalid_argument("unsupported JNI descriptor: " + std::string(d));
    ++pos;  // ')'
    sig.ret = ParseOne(d, pos, d);
    // Trailing text after the return type, as in "()VI", is an error.
    if (pos != d.size()) throw std::invalid_argument("unsupported JNI descriptor: " + std::string(d));
    return sig;
}

Kind Value::kind() const {
    // The case numbers follow the order of the alternatives in data_; inserting or reordering one
    // there means updating this switch too.
    switch (data_.index()) {
        case 0: return Kind::Void;
        case 1: return Kind::Null;
        case 2: return Kind::Boolean;
        case 3: return Kind::Int;
        case 4: return Kind::Long;
        case 5: return Kind::Float;
        case 6: return Kind::String;
        case 7: return Kind::ByteArray;
        case 8: return Kind::LongArray;
        default: return Kind::Object;
    }
}

JType Value::type() const {
    Kind k = kind();
    // Reports the runtime class, not the type a parameter was declared with. The pointer is
    // dereferenced directly, so an Object value must hold a non-null reference.
    if (k == Kind::Object) return JType::Object(std::get<ObjectRef>(data_)->className());
    if (k == Kind::Null) return JType::Object();
    return {k, {}};
}

namespace {
// Being noreturn lets the accessors below end with this call instead of a return statement.
[[noreturn]] void WrongKind(Kind have, const char* want) {
    throw JavaException("java.lang.ClassCastException", fmt::format("{} cannot be read as {}", KindName(have), want));
}
}  // namespace

bool Value::AsBool() const {
    if (auto* b = std::get_if<bool>(&data_)) return *b;
    WrongKind(kind(), "boolean");
}
int32_t Value::AsInt() const {
    // The match is exact: a long is refused even when it would fit in an int, and null is refused
    // as well.
    if (auto* i = std::get_if<int32_t>(&data_)) return *i;
    WrongKind(kind(), "int");
}
int64_t Value::AsLong() const {
    if (auto* l = std::get_if<int64_t>(&data_)) return *l;
    WrongKind(kind(), "long");
}
float Value::AsFloat() const {
    if (auto* f = std::get_if<float>(&data_)) return *f;
    WrongKind(kind(), "float");
}
std::string Value::AsString() const {
    if (auto* s = std::get_if<std::string>(&data_)) return *s;
    // Null reads as an empty string, so the two look alike to the caller; AsOptionalString keeps
    // them apart.
    if (isNull()) return {};
    WrongKind(kind(), "java.lang.String");
}
std::optional<std::string> Value::AsOptionalString() const {
    if (auto* s = std::get_if<std::string>(&data_)) return *s;
    if (isNull()) return std::nullopt;
    WrongKind(kind(), "java.lang.String");
}
std::vector<uint8_t> Value::AsBytes() const {
    if (auto* b = std::get_if<std::vector<uint8_t>>(&data_)) return *b;
    // As with strings, a null array reads as an empty one.
    if (isNull()) return {};
    WrongKind(kind(), "byte[]");
}
std::vector<int64_t> Value::AsLongs() const {
    if (auto* l = std::get_if<std::vector<int64_t>>(&data_)) return *l;
    if (isNull()) return {};
    WrongKind(kind(), "long[]");
}
ObjectRef Value::AsObject() const {
    if (auto* o = std::get_if<ObjectRef>(&data_)) return *o;
    if (isNull()) return nullptr;
    WrongKind(kind(), "java.lang.Object");
}

std::string Value::DebugString() const {
    switch (kind()) {
        case Kind::Void: return "void";
        case Kind::Null: return "null";
        case Kind::Boolean: return std::get<bool>(data_) ? "true" : "false";
        case Kind::Int: return std::to_string(std::get<int32_t>(data_));
        case Kind::Long: return std::to_string(std::get<int64_t>(data_)) + "L";
        case Kind::Float: return fmt::format("{}f", std::get<float>(data_));
        case Kind::String: return "\"" + std::get<std::string>(data_) + "\"";
        case Kind::ByteArray: return fmt::format("byte[{}]", std::get<std::vector<uint8_t>>(data_).size());
        case Kind::LongArray: return fmt::format("long[{}]", std::get<std::vector<int64_t>>(data_).size());
        // Shows only the low 16 bits of the address, a short tag for logs that two different
        // objects may share.
        case Kind::Object: return std::get<ObjectRef>(data_)->className() + "@" +
                                  fmt::format("{:x}", reinterpret_cast<uintptr_t>(std::get<ObjectRef>(data_).get()) & 0xffff);
    }
    return "?";
}

// Decides whether a value may be passed as a parameter or returned as a result of the given type.
// Primitives need the same kind, so an int does not fit a J parameter, and null fits reference
// types only.
bool IsAssignable(const JType& param, const Value& value) {
    Kind k = value.kind();
    switch (param.kind) {
        case Kind::Void:
        case Kind::Null: return false;
        case Kind::Boolean:
        case Kind::Int:
        case Kind::Long:
        case Kind::Float: return k == param.kind;
        case Kind::String:
        case Kind::ByteArray:
        case Kind::LongArray: return k == param.kind || k == Kind::Null;
        case Kind::Object:
            if (k == Kind::Null) return true;
            // An untyped object parameter takes strings and arrays too, since they are objects in
            // Java.
            if (param.className.empty() || param.className == "java.lang.Object")
                return k == Kind::Object || k == Kind::String || k == Kind::ByteArray || k == Kind::LongArray;
            // Strings carry no class object to ask about supertypes, so CharSequence is the one
            // other named type accepted for them.
            if (k == Kind::String) return param.className == "java.lang.CharSequence";
            // The kind test comes first because AsObject throws for arrays, which do not fit any
            // named class here.
            return k == Kind::Object && value.AsObject()->IsInstanceOf(param.className);
    }
    return false;
}

std::string CallDescriptor(const Args& args, const JType& ret) {
    std::string out = "(";
    // Uses runtime types, so the text can differ from the registered descriptor even for a call
    // that matches: a null passed for a String parameter appears as Ljava/lang/Object;.
    for (const auto& a : args) out += a.type().Descriptor();
    return out + ")" + ret.Descriptor();
}

}  // namespace platform::java
