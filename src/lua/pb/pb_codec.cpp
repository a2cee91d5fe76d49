/*
 * Turns Lua tables into protocol-buffer bytes and back, using descriptors and reflection instead
 * of generated classes. EncodeTable creates a message from the type registry, has Encoder copy the
 * table into it field by field, checks required fields and serializes. DecodeToTable parses the
 * bytes into such a message first, and only then has Decoder build the Lua table. Table contents
 * that do not fit the type throw CodecError, while bytes that do not parse are reported by a false
 * result and a text. Both directions work on the Lua stack by position, and both entry points
 * restore its height when an exception passes through.
 */
#include "lua/pb/pb_codec.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <type_traits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

namespace GameLogic::pb {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;

namespace {

// Lua numbers are doubles: every integer up to 2^53 in magnitude is one, and so is each neighbour.
constexpr int64_t kExactInteger = int64_t{1} << 53;
// Both powers of two are exact doubles, while the largest 64-bit integers just below them are not.
// Range checks therefore use these as exclusive upper ends.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;
// Stack slots one message level needs at most (key, value, element, copies).
constexpr int kSlotsPerLevel = 8;

// Text from a script as an error message shows it: bounded, control bytes as '?'.
std::string Shown(std::string_view text) {
    // Counted in bytes: a 70-byte name shows its first 64 bytes and then "...".
    constexpr size_t kMaxShown = 64;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (text.size() > kMaxShown) out += "...";
    return out;
}

std::string NumberText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // such as "0.1". That takes at most 24 characters, so the buffer cannot run out.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Structurally valid UTF-8 (no overlong forms, no surrogates, at most U+10FFFF): what a proto3
// string field must hold for the receiving parser to accept it.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // The range allowed for the second byte. Some first bytes narrow it, and that is what
        // rules out overlong forms, surrogates and values above U+10FFFF. For ED A0 80, which
        // would be U+D800, `hi` is 9F and the A0 is refused.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Bytes that cannot start a character: continuation bytes, C0 and C1 (always overlong)
            // and F5 upwards.
            return false;
        }
        // A character cut off by the end of the text is refused here, before its later bytes are
        // read.
        if (n - i < len) return false;
        const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (size_t k = 2; k < len; ++k) {
            const unsigned char ck = static_cast<unsigned char>(s[i + k]);
            if (ck < 0x80 || ck > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

bool NeedsUtf8(const FD* f) {
    // Bytes fields share the C++ string type with string fields, so the declared type decides.
    // Strings of proto2 files are not checked.
    return f->type() == FD::TYPE_STRING && f->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
}

// Enum fields of proto2 messages are closed: a number that is no value of the enum is refused (the
// field's file decides, as it does for the wire parser, whatever file declares the enum).
bool ClosedEnum(const FD* f) { return f->file()->syntax() != gp::FileDescriptor::SYNTAX_PROTO3; }

// ---------------------------------------------------------------------------------------------
// Table -> message

class Encoder {
public:
    Encoder(lua_State* L, ProtoTypes& types) : L_(L), types_(types) {}

    // Copies the table at `index` into `msg`. The index must be absolute, because the loop pushes
    // keys and values on top of the stack. The outermost message has depth 1, and a table that
    // contains itself ends at the depth test instead of recursing forever.
    void Fill(gp::Message* msg, int index, int depth) {
        const gp::Descriptor* type = msg->GetDescriptor();
        if (depth > kMaxDepth)
            throw CodecError(type->full_name() + ": messages nest deeper than " + std::to_string(kMaxDepth) +
                             " levels (does a table contain itself?)");
        // Each level asks for its own slots before pushing, since Lua does not grow the stack by
        // itself for C code.
        if (!lua_checkstack(L_, kSlotsPerLevel)) throw CodecError(type->full_name() + ": Lua stack exhausted");
        const gp::Reflection* refl = msg->GetReflection();
        // Remembers the first field seen of each oneof, so that a second one is an error that can
        // name both. Otherwise the later one would silently win, and lua_next has no defined
        // order.
        std::map<const gp::OneofDescriptor*, const FD*> oneofs;
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            // The key is only read when it is a string, so lua_next can go on from it.
            if (lua_type(L_, -2) != LUA_TSTRING)
                throw CodecError(type->full_name() + ": field names are strings, got a " +
                                 luaL_typename(L_, -2) + " key");
            size_t len = 0;
            const char* key = lua_tolstring(L_, -2, &len);
            const std::string name(key, len);
            const FD* field = type->FindFieldByName(name);
            if (!field) throw CodecError("unknown field \"" + Shown(name) + "\" in message " + type->full_name());
            // The "real" variant leaves out the one-field oneof that the protobuf compiler makes
            // for a proto3 "optional" field.
            if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
                auto [it, fresh] = oneofs.emplace(oneof, field);
                if (!fresh)
                    throw CodecError(type->full_name() + ": fields \"" + it->second->name() + "\" and \"" +
                                     field->name() + "\" both set, but they are one oneof (" + oneof->name() + ")");
            }
            // The value is on top of the stack; its absolute index stays right while nested calls
            // push more above it.
            SetField(msg, refl, field, lua_gettop(L_), depth);
            // Drops the value and keeps the key, from which lua_next continues.
            lua_pop(L_, 1);
        }
    }

private:
    lua_State* L_;
    ProtoTypes& types_;

    // Where a value sits, spelled out only when an error needs it: the field, and the element
    // (1-based) or the stack index of the map key.
    struct Where {
        // Zero means "not given" for the two members below: elements count from 1, and absolute
        // stack indices start at 1 as well.
        const FD* field;
        size_t element = 0;
        int keyIndex = 0;
    };
    // Gives texts such as pkg.Msg.items[3] for an element or pkg.Msg.names["a"] for a map entry.
    // The element number wins if both are set.
    std::string Text(const Where& w) {
        std::string text = w.field->full_name();
        if (w.element) text += "[" + std::to_string(w.element) + "]";
        else if (w.keyIndex) text += "[" + KeyText(w.keyIndex) + "]";
        return text;
    }

    [[noreturn]] void Expected(const Where& where, const char* what, int index) {
        throw CodecError(Text(where) + ": " + what + " expected, got " + luaL_typename(L_, index));
    }

    // An integer from a number (integral, in range) or a decimal string, lo to hi.
    template <class I>
    I Integer(int index, const Where& where, I lo, I hi, const char* typeName) {
        static_assert(std::is_same_v<I, int64_t> || std::is_same_v<I, uint64_t>);
        // The doubles that convert to I: from -2^63 or 0 up to, not including, 2^63 or 2^64.
        constexpr double kLow = std::is_signed_v<I> ? -kTwo63 : 0;
        // The range is tested before the cast because converting a double outside the target type
        // is undefined in C++. The low end is inclusive, as -2^63 is an exact double.
        constexpr double kEnd = std::is_signed_v<I> ? kTwo63 : kTwo64;
        I v = 0;
        const int t = lua_type(L_, index);
        if (t == LUA_TNUMBER) {
            const double d = lua_tonumber(L_, index);
            // 1.5 is refused rather than cut to 1; NaN and the infinities are refused here too.
            if (!std::isfinite(d) || d != std::floor(d))
                throw CodecError(Text(where) + ": " + typeName + " needs an integer, got " + NumberText(d));
            if (d < kLow || d >= kEnd)
                throw CodecError(Text(where) + ": " + NumberText(d) + " is out of the " + typeName + " range");
            v = static_cast<I>(d);
        } else if (t == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L_, index, &len);
            // Strings carry integers a double cannot hold: "9007199254740993" arrives exactly.
            // from_chars skips no blanks, takes no plus sign, and takes a minus only for the
            // signed type.
            auto res = std::from_chars(s, s + len, v);
            // Parsing must use up the whole string, so "12x" fails here. A number with too many
            // digits is still consumed to its end, so it passes this test and gets the range
            // message below.
            if (len == 0 || res.ptr != s + len || res.ec == std::errc::invalid_argument)
                throw CodecError(Text(where) + ": \"" + Shown({s, len}) + "\" is no decimal integer");
            if (res.ec == std::errc::result_out_of_range)
                throw CodecError(Text(where) + ": " + Shown({s, len}) + " is out of the " + typeName + " range");
        } else {
            Expected(where, "integer (number or decimal string)", index);
        }
        // Narrows the 64-bit result to the field's own range: 3000000000 fits int64_t but is above
        // the int32 limit of 2147483647.
        if (v < lo || v > hi) throw CodecError(Text(where) + ": " + std::to_string(v) + " is out of the " + typeName + " range");
        return v;
    }
    int64_t Signed(int index, const Where& where, int64_t lo, int64_t hi, const char* typeName) {
        return Integer<int64_t>(index, where, lo, hi, typeName);
    }
    // The lower bound is 0. The number -1 is reported as out of range, the string "-1" as no
    // decimal integer.
    uint64_t Unsigned(int index, const Where& where, uint64_t hi, const char* typeName) {
        return Integer<uint64_t>(index, where, 0, hi, typeName);
    }

    double Number(int index, const Where& where) {
        // The type is tested first because lua_tonumber would also convert a numeric string.
        if (lua_type(L_, index) != LUA_TNUMBER) Expected(where, "number", index);
        return lua_tonumber(L_, index);
    }

    float Float(int index, const Where& where) {
        const double d = Number(index, where);
        // A finite double beyond the float range is an error, while infinities and NaN pass
        // through as they are. Ordinary values are rounded to float precision.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
            throw CodecError(Text(where) + ": " + NumberText(d) + " is out of the float range");
        return static_cast<float>(d);
    }

    bool Bool(int index, const Where& where) {
        // Lua's truth rules are not applied: 0, "true" and nil are errors, not booleans.
        if (lua_type(L_, index) != LUA_TBOOLEAN) Expected(where, "boolean", index);
        return lua_toboolean(L_, index) != 0;
    }

    std::string String(int index, const Where& where, const FD* f) {
        // The test also keeps lua_tolstring away from numbers, which it would change into strings
        // in place. For a map key that would upset lua_next.
        if (lua_type(L_, index) != LUA_TSTRING) Expected(where, "string", index);
        size_t len = 0;
        const char* s = lua_tolstring(L_, index, &len);
        std::string value(s, len);
        // In a map, `f` is the key or value field of the entry, while `where` names the map field
        // itself for the message.
        if (NeedsUtf8(f) && !ValidUtf8(value))
            throw CodecError(Text(where) + ": a string field holds text in UTF-8; use a bytes field for other bytes");
        return value;
    }

    int Enum(int index, const Where& where, const FD* f) {
        const gp::EnumDescriptor* e = f->enum_type();
        // A string is taken as a value's name and never as a number, so "2" is looked up like any
        // other name and the plain number 2 has to be passed instead.
        if (lua_type(L_, index) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L_, index, &len);
            const gp::EnumValueDescriptor* v = e->FindValueByName(std::string(s, len));
            if (!v)
                throw CodecError(Text(where) + ": unknown enum name \"" + Shown({s, len}) + "\" of " + e->full_name());
            return v->number();
        }
        if (lua_type(L_, index) != LUA_TNUMBER) Expected(where, "enum name or number", index);
        const int n = static_cast<int>(Signed(index, where, INT32_MIN, INT32_MAX, "enum"));
        // Proto3 fields accept a number that has no name and send it on as it is.
        if (ClosedEnum(f) && !e->FindValueByNumber(n))
            throw CodecError(Text(where) + ": " + std::to_string(n) + " is no value of " + e->full_name());
        return n;
    }

    void Table(int index, const Where& where) {
        if (lua_type(L_, index) != LUA_TTABLE) Expected(where, "table", index);
    }

    void SetField(gp::Message* msg, const gp::Reflection* r, const FD* f, int index, int depth) {
        // Tested before is_repeated, because a map field is also a repeated field of entry
        // messages to the descriptor.
        if (f->is_map()) return SetMap(msg, r, f, index, depth);
        if (f->is_repeated()) return SetRepeated(msg, r, f, index, depth);
        PutValue(msg, r, f, index, Where{f}, depth, Put::Set);
    }

    // One value of field `f`, from the Lua value at `index`: set (a singular field, a map entry's
    // key or value) or added (an element of a repeated field). A message value is filled one level
    // below `depth`.
    enum class Put { Set, Add };
    // The type of a Reflection setter or adder for T. Naming T in each call fixes the signature of
    // both pointers, so one Apply serves all the scalar kinds.
    template <class T>
    using Store = void (gp::Reflection::*)(gp::Message*, const FD*, T) const;
    template <class T>
    static void Apply(const gp::Reflection* r, gp::Message* msg, const FD* f, Put put, Store<T> set, Store<T> add, T v) {
        (r->*(put == Put::Add ? add : set))(msg, f, std::move(v));
    }
    // Scalars are converted before the message is touched. A failure deeper in a nested message
    // leaves it half filled, which does no harm because EncodeTable drops the whole message.
    void PutValue(gp::Message* msg, const gp::Reflection* r, const FD* f, int index, const Where& where, int depth, Put put) {
        using R = gp::Reflection;
        // The C++ type groups the wire forms: int32, sint32 and sfixed32 fields all take the first
        // case, and the descriptor picks the encoding when the message is serialized.
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32:
                Apply<int32_t>(r, msg, f, put, &R::SetInt32, &R::AddInt32,
                               static_cast<int32_t>(Signed(index, where, INT32_MIN, INT32_MAX, "int32")));
                break;
            case FD::CPPTYPE_INT64:
                Apply<int64_t>(r, msg, f, put, &R::SetInt64, &R::AddInt64, Signed(index, where, INT64_MIN, INT64_MAX, "int64"));
                break;
            case FD::CPPTYPE_UINT32:
                Apply<uint32_t>(r, msg, f, put, &R::SetUInt32, &R::AddUInt32,
                                static_cast<uint32_t>(Unsigned(index, where, UINT32_MAX, "uint32")));
                break;
            case FD::CPPTYPE_UINT64:
                Apply<uint64_t>(r, msg, f, put, &R::SetUInt64, &R::AddUInt64, Unsigned(index, where, UINT64_MAX, "uint64"));
                break;
            case FD::CPPTYPE_DOUBLE: Apply<double>(r, msg, f, put, &R::SetDouble, &R::AddDouble, Number(index, where)); break;
            case FD::CPPTYPE_FLOAT: Apply<float>(r, msg, f, put, &R::SetFloat, &R::AddFloat, Float(index, where)); break;
            case FD::CPPTYPE_BOOL: Apply<bool>(r, msg, f, put, &R::SetBool, &R::AddBool, Bool(index, where)); break;
            case FD::CPPTYPE_ENUM: Apply<int>(r, msg, f, put, &R::SetEnumValue, &R::AddEnumValue, Enum(index, where, f)); break;
            // Covers string and bytes fields; String applies the UTF-8 rule only where the field
            // needs it.
            case FD::CPPTYPE_STRING:
                Apply<std::string>(r, msg, f, put, &R::SetString, &R::AddString, String(index, where, f));
                break;
            case FD::CPPTYPE_MESSAGE:
                Table(index, where);
                // Both calls create the nested message even when its table is empty, so {} is sent
                // as a present but empty message, unlike a key that is absent. The registry's
                // factory is passed so that nested messages come from the same place as the outer
                // one.
                Fill(put == Put::Add ? r->AddMessage(msg, f, types_.factory()) : r->MutableMessage(msg, f, types_.factory()),
                     index, depth + 1);
                break;
        }
    }

    // A Lua array: exactly the keys 1..n.
    void SetRepeated(gp::Message* msg, const gp::Reflection* r, const FD* f, int index, int depth) {
        Table(index, Where{f});
        // For a table with holes Lua may return any border as the length, so the first pass checks
        // the keys against it. Keys are distinct, so n whole-number keys within 1..n must be
        // exactly 1..n. For {1, nil, 3}, a length of 3 finds only two keys, and a length of 1
        // refuses key 3.
        const size_t n = lua_objlen(L_, index);
        size_t keys = 0;
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            // Only keys matter in this pass, so the value goes at once and the key is left on top
            // for the test and for lua_next.
            lua_pop(L_, 1);
            // A key that is no number counts as 0 and so fails the range test below.
            const double k = lua_type(L_, -1) == LUA_TNUMBER ? lua_tonumber(L_, -1) : 0;
            if (k < 1 || k > static_cast<double>(n) || k != std::floor(k)) {
                lua_pop(L_, 1);
                throw CodecError(f->full_name() + ": a repeated field is an array (keys 1.." + std::to_string(n) + ")");
            }
            ++keys;
        }
        if (keys != n) throw CodecError(f->full_name() + ": a repeated field is an array without holes");
        // A second pass by index, because lua_next does not promise array order and the elements
        // must be added in theirs.
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L_, index, static_cast<int>(i));
            PutValue(msg, r, f, lua_gettop(L_), Where{f, i}, depth, Put::Add);
            lua_pop(L_, 1);
        }
    }

    // The type is tested before reading, so a number key is never turned into a string in place.
    // Quotes tell the string key "1" from the number key 1.
    std::string KeyText(int index) {
        if (lua_type(L_, index) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L_, index, &len);
            return "\"" + Shown({s, len}) + "\"";
        }
        if (lua_type(L_, index) == LUA_TNUMBER) return NumberText(lua_tonumber(L_, index));
        if (lua_type(L_, index) == LUA_TBOOLEAN) return lua_toboolean(L_, index) ? "true" : "false";
        return luaL_typename(L_, index);
    }

    // Each pair of the table is one entry: the entry message, then its key and value fields.
    void SetMap(gp::Message* msg, const gp::Reflection* r, const FD* f, int index, int depth) {
        Table(index, Where{f});
        // A map field's message type is the entry type that protobuf generates, with one key field
        // and one value field.
        const gp::Descriptor* entryType = f->message_type();
        const FD* keyField = entryType->map_key();
        const FD* valueField = entryType->map_value();
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            // The key lies just below the value. Its index stays valid for error texts while the
            // value is converted, since nested work happens above it.
            const Where where{f, 0, lua_gettop(L_) - 1};
            // Entries do not pass through Fill, so their level is tested here. In a message at
            // depth 3 the entry is at 4, and a message held as its value is filled at 5.
            if (depth + 1 > kMaxDepth)
                throw CodecError(Text(where) + ": messages nest deeper than " + std::to_string(kMaxDepth) +
                                 " levels (a map entry counts as one)");
            gp::Message* entry = r->AddMessage(msg, f, types_.factory());
            const gp::Reflection* er = entry->GetReflection();
            // Converters only read keys of their own type, so the key stays as lua_next needs it.
            PutValue(entry, er, keyField, lua_gettop(L_) - 1, where, depth + 1, Put::Set);
            // Any value kind may stand here, including a message, which goes back through Fill.
            PutValue(entry, er, valueField, lua_gettop(L_), where, depth + 1, Put::Set);
            lua_pop(L_, 1);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Message -> table

class Decoder {
public:
    explicit Decoder(lua_State* L) : L_(L) {}

    // Leaves exactly one new table on the stack. The recursion is bounded by the nesting limit
    // that DecodeToTable sets on the parser.
    void Push(const gp::Message& msg, int depth) {
        const gp::Descriptor* type = msg.GetDescriptor();
        if (!lua_checkstack(L_, kSlotsPerLevel)) throw CodecError(type->full_name() + ": Lua stack exhausted");
        const gp::Reflection* r = msg.GetReflection();
        lua_createtable(L_, 0, type->field_count());
        for (int i = 0; i < type->field_count(); ++i) {
            const FD* f = type->field(i);
            if (f->is_map()) {
                PushMap(msg, r, f, depth);
            } else if (f->is_repeated()) {
                // A repeated field without elements still gives an empty table, so scripts can
                // loop over it without a nil test. Elements count from 0 in the message and from 1
                // in Lua.
                const int n = r->FieldSize(msg, f);
                lua_createtable(L_, n, 0);
                for (int k = 0; k < n; ++k) {
                    PushRepeated(msg, r, f, k, depth);
                    lua_rawseti(L_, -2, k + 1);
                }
            } else if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
                // A nested message that was not sent is left out and reads as nil. The loop moves
                // on before anything is pushed, so the stack stays balanced.
                if (!r->HasField(msg, f)) continue;
                Push(r->GetMessage(msg, f), depth + 1);
            } else {
                // Fields of a oneof (proto3 "optional" included) say whether they were sent; every
                // other scalar reads as its value or its default.
                if (f->containing_oneof() && !r->HasField(msg, f)) continue;
                PushSingular(msg, r, f, depth);
            }
            // The value is already on top. The name is pushed and moved below it, because
            // lua_rawset expects the key under the value.
            lua_pushlstring(L_, f->name().data(), f->name().size());
            lua_insert(L_, -2);
            lua_rawset(L_, -3);
        }
    }

private:
    lua_State* L_;

    // Whole numbers up to 2^53 in magnitude become Lua numbers, larger ones decimal strings:
    // 9007199254740992 is a number, 9007199254740993 a string. Encoder takes both forms, so a
    // decoded value can be encoded again unchanged.
    void PushInt64(int64_t v) {
        // Compared as integers: the conversion to double would round 2^53 + 1 into range.
        if (v >= -kExactInteger && v <= kExactInteger) {
            lua_pushnumber(L_, static_cast<double>(v));
        } else {
            const std::string s = std::to_string(v);
            lua_pushlstring(L_, s.data(), s.size());
        }
    }
    void PushUInt64(uint64_t v) {
        // The limit is converted to unsigned so that both sides of the comparison have one type;
        // there is no lower end to test.
        if (v <= static_cast<uint64_t>(kExactInteger)) {
            lua_pushnumber(L_, static_cast<double>(v));
        } else {
            const std::string s = std::to_string(v);
            lua_pushlstring(L_, s.data(), s.size());
        }
    }
    void PushEnum(const gp::EnumValueDescriptor* v, int number) {
        // A number the reader's enum does not know (a newer peer) stays a number.
        if (v) lua_pushlstring(L_, v->name().data(), v->name().size());
        else lua_pushnumber(L_, number);
    }
    // The length is passed along, so zero bytes inside a bytes field survive.
    void PushString(const std::string& s) { lua_pushlstring(L_, s.data(), s.size()); }

    // Also reads the key and value of map entries. It does not ask whether the field is set, so an
    // unset scalar gives its default.
    void PushSingular(const gp::Message& msg, const gp::Reflection* r, const FD* f, int depth) {
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32: lua_pushnumber(L_, r->GetInt32(msg, f)); break;
            case FD::CPPTYPE_INT64: PushInt64(r->GetInt64(msg, f)); break;
            case FD::CPPTYPE_UINT32: lua_pushnumber(L_, r->GetUInt32(msg, f)); break;
            case FD::CPPTYPE_UINT64: PushUInt64(r->GetUInt64(msg, f)); break;
            case FD::CPPTYPE_DOUBLE: lua_pushnumber(L_, r->GetDouble(msg, f)); break;
            // The float widens to a double without rounding, so a field set to 0.1 reads as about
            // 0.10000000149.
            case FD::CPPTYPE_FLOAT: lua_pushnumber(L_, r->GetFloat(msg, f)); break;
            case FD::CPPTYPE_BOOL: lua_pushboolean(L_, r->GetBool(msg, f)); break;
            case FD::CPPTYPE_ENUM: {
                // Read as a number because an open enum may hold one without a descriptor; the
                // lookup then gives null and PushEnum pushes the number.
                const int n = r->GetEnumValue(msg, f);
                PushEnum(f->enum_type()->FindValueByNumber(n), n);
                break;
            }
            case FD::CPPTYPE_STRING: {
                // The returned reference may point to this string, so it has to live until Lua has
                // made its copy.
                std::string scratch;
                PushString(r->GetStringReference(msg, f, &scratch));
                break;
            }
            case FD::CPPTYPE_MESSAGE: Push(r->GetMessage(msg, f), depth + 1); break;
        }
    }

    // The same conversions as PushSingular for element `k`, counted from 0. The two must stay in
    // step, or a type would read differently inside an array.
    void PushRepeated(const gp::Message& msg, const gp::Reflection* r, const FD* f, int k, int depth) {
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32: lua_pushnumber(L_, r->GetRepeatedInt32(msg, f, k)); break;
            case FD::CPPTYPE_INT64: PushInt64(r->GetRepeatedInt64(msg, f, k)); break;
            case FD::CPPTYPE_UINT32: lua_pushnumber(L_, r->GetRepeatedUInt32(msg, f, k)); break;
            case FD::CPPTYPE_UINT64: PushUInt64(r->GetRepeatedUInt64(msg, f, k)); break;
            case FD::CPPTYPE_DOUBLE: lua_pushnumber(L_, r->GetRepeatedDouble(msg, f, k)); break;
            case FD::CPPTYPE_FLOAT: lua_pushnumber(L_, r->GetRepeatedFloat(msg, f, k)); break;
            case FD::CPPTYPE_BOOL: lua_pushboolean(L_, r->GetRepeatedBool(msg, f, k)); break;
            case FD::CPPTYPE_ENUM: {
                const int n = r->GetRepeatedEnumValue(msg, f, k);
                PushEnum(f->enum_type()->FindValueByNumber(n), n);
                break;
            }
            case FD::CPPTYPE_STRING: {
                std::string scratch;
                PushString(r->GetRepeatedStringReference(msg, f, k, &scratch));
                break;
            }
            case FD::CPPTYPE_MESSAGE: Push(r->GetRepeatedMessage(msg, f, k), depth + 1); break;
        }
    }

    // Entries in wire order: a key sent twice keeps its last value, as the wire format says.
    void PushMap(const gp::Message& msg, const gp::Reflection* r, const FD* f, int depth) {
        const int n = r->FieldSize(msg, f);
        lua_createtable(L_, 0, n);
        const FD* keyField = f->message_type()->map_key();
        const FD* valueField = f->message_type()->map_value();
        for (int k = 0; k < n; ++k) {
            const gp::Message& entry = r->GetRepeatedMessage(msg, f, k);
            const gp::Reflection* er = entry.GetReflection();
            // Keys follow the same rules as values, so a 64-bit key beyond 2^53 becomes a string
            // key. An entry sent without its key or value gives the default, or an empty table for
            // a message value.
            PushSingular(entry, er, keyField, depth + 1);
            PushSingular(entry, er, valueField, depth + 1);
            lua_rawset(L_, -3);
        }
    }
};

}  // namespace

std::string EncodeTable(lua_State* L, int index, ProtoTypes& types, const gp::Descriptor* type) {
    // Made absolute before anything is pushed: with two values on the stack, -1 becomes 2 + (-1) +
    // 1 = 2.
    if (index < 0) index = lua_gettop(L) + index + 1;
    const int top = lua_gettop(L);
    std::unique_ptr<gp::Message> msg = types.NewMessage(type);
    try {
        Encoder(L, types).Fill(msg.get(), index, 1);
    } catch (...) {
        // An error can leave keys and values of several levels on the stack; they are dropped
        // before the exception goes on.
        lua_settop(L, top);
        throw;
    }
    // Concerns required fields of proto2 messages. It has to be asked here, because the partial
    // serialization below does not check them.
    if (!msg->IsInitialized())
        throw CodecError(type->full_name() + ": required fields not set: " + msg->InitializationErrorString());
    std::string out;
    {
        // The inner block matters: the coded stream returns its unused buffer space when
        // destroyed, and only then does `out` have its final length.
        gp::io::StringOutputStream stream(&out);
        gp::io::CodedOutputStream coded(&stream);
        // Map entries are written sorted by key, so their order in the bytes does not depend on
        // hashing.
        coded.SetSerializationDeterministic(true);
        msg->SerializePartialToCodedStream(&coded);
        if (coded.HadError()) throw CodecError(type->full_name() + ": the message does not serialize");
    }
    return out;
}

bool DecodeToTable(lua_State* L, ProtoTypes& types, const gp::Descriptor* type, std::string_view bytes,
                   std::string& error) {
    // The input stream takes its size as an int, so anything above 2147483647 bytes is refused
    // before the cast.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        error = type->full_name() + ": " + std::to_string(bytes.size()) + " bytes is above the message size limit";
        return false;
    }
    std::unique_ptr<gp::Message> msg = types.NewMessage(type);
    gp::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    // The outermost message does not count against the parser's limit. One less than kMaxDepth
    // therefore allows the same nesting as Encoder, which counts that message as level 1.
    input.SetRecursionLimit(kMaxDepth - 1);
    // Parsing can also stop early without an error, for instance at a stray end-group tag. The
    // second test makes sure the input was used up.
    if (!msg->MergePartialFromCodedStream(&input) || !input.ConsumedEntireMessage()) {
        error = type->full_name() + ": bytes are no valid message of this type (malformed, truncated or nested too deep)";
        return false;
    }
    if (!msg->IsInitialized()) {
        error = type->full_name() + ": required fields missing: " + msg->InitializationErrorString();
        return false;
    }
    // Nothing has been pushed up to here, so the false results above leave the Lua stack as it
    // was. On success the finished table is the one value added.
    const int top = lua_gettop(L);
    try {
        Decoder(L).Push(*msg, 1);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    return true;
}

}  // namespace GameLogic::pb
