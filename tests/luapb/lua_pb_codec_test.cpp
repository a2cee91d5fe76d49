// The pb module from Lua scripts: every field kind through encode and decode, the exact wire bytes
// where a mistake would only show at the other end, defaults, enums, and the errors a script sees.
#include <string>
#include <vector>

#include "lua_pb_harness.h"
#include "support/log_capture.h"

namespace luapbtest {
namespace {

// Each test gets a new Lua state, loads the two schemas below into it through pb.load, then drives
// the codec with Lua source handed to Run. Run returns an empty string when the script reaches its
// end and the error text otherwise, so success tests put their checks in Lua and expect "". Tests
// of raised messages catch the error in Lua and raise it again, which hands the text back to C++
// for matching. Lists of similar cases are tables of Lua fragments spliced into a script. Field
// numbers here are part of the tests, because several of them spell out wire bytes by hand.
const char* const kAllProto = R"(
syntax = "proto3";
package t;
enum Color { RED = 0; GREEN = 1; BLUE = 2; }
message Inner { int32 id = 1; string label = 2; }
message All {
  int32 i32 = 1;  int64 i64 = 2;  uint32 u32 = 3;  uint64 u64 = 4;
  sint32 s32 = 5; sint64 s64 = 6; fixed32 f32 = 7; fixed64 f64 = 8;
  sfixed32 sf32 = 9; sfixed64 sf64 = 10; float fl = 11; double db = 12;
  bool b = 13; string s = 14; bytes by = 15;
  Color color = 16;
  Inner inner = 17;
  repeated int32 nums = 18;
  repeated string names = 19;
  repeated Inner items = 20;
  map<string, int32> counts = 21;
  map<int64, Inner> by_id = 22;
  map<bool, string> flags = 23;
  oneof pick { string text = 24; Inner obj = 25; int32 code = 26; }
  repeated Color colors = 27;
  optional int32 maybe = 28;
  repeated int32 unpacked = 29 [packed = false];
  repeated sint64 big = 30;
  map<uint64, Color> tints = 31;
}
message Node { Node child = 1; int32 v = 2; map<string, Node> kids = 3; }
)";

// The proto2 side: declared defaults, a required field and an enum without a zero value. The
// import must match the name given to DescriptorSet, which sets it as the file's name. As id is
// required, a script has to set it before any t2.Legacy message can be encoded or decoded, even
// when the test is about another field.
const char* const kLegacyProto = R"(
syntax = "proto2";
package t2;
import "t/all.proto";
enum Level { LOW = 1; HIGH = 2; }
message Legacy {
  optional int32 n = 1 [default = 7];
  required string id = 2;
  optional Level level = 3 [default = HIGH];
  repeated int32 packed_nums = 4 [packed = true];
  optional string raw = 5;
  optional t.Color tint = 6;
}
)";

// Fixture that adds the schemas to the bare pb module. SetUp runs before each test on its own
// fixture object, so types or globals set by one test do not reach the next.
class CodecTest : public LuaPbTest {
protected:
    // The base SetUp has to come first: it creates L and registers the pb global and the prelude,
    // and Load runs a script that needs them.
    void SetUp() override {
        LuaPbTest::SetUp();
        // Load returns the message from pb.load, so a schema that does not resolve shows its
        // reason here. The fatal assertion also keeps the test body from running, where each
        // script would otherwise fail with an unknown type.
        ASSERT_EQ(Load(DescriptorSet({{"t/all.proto", kAllProto}, {"t2/legacy.proto", kLegacyProto}})), "");
    }
};

// One scalar value and the form it must come back in. The strings are pasted into Lua source, so
// inner quotes decide the Lua type: -17 is a number, '-17' with quotes is a string. Backslashes
// are doubled so that Lua, not C++, reads the escape.
struct ScalarCase {
    // A field of t.All, used as a table key, as an index and as the label in the failure message,
    // so it must be a plain Lua identifier.
    const char* field;
    const char* value;    // Lua expression given to encode
    const char* decoded;  // Lua expression decode must give back
};

// Input and output forms may differ. An integer field takes a number or a decimal string, but the
// result depends on the value alone: '123' comes back as the number 123, while the number -2^63
// comes back as a string.
TEST_F(CodecTest, EveryScalarKindRoundTripsWithItsRange) {
    // The 64-bit rows sit on the edge where doubles stop being exact. 2^53 returns as a number,
    // but 9007199254740993 is 2^53 + 1, which a double would round to 2^53, so it has to travel as
    // a string. The prelude's same compares types before values, so a number where a string is due
    // fails the row.
    const std::vector<ScalarCase> cases = {
        {"i32", "-2147483648", "-2147483648"},
        {"i32", "2147483647", "2147483647"},
        {"i32", "'-17'", "-17"},
        {"u32", "4294967295", "4294967295"},
        {"s32", "-2147483648", "-2147483648"},
        {"f32", "4294967295", "4294967295"},
        {"sf32", "-5", "-5"},
        // 64-bit: numbers while every neighbour is a distinct double, decimal strings beyond.
        {"i64", "2^53", "2^53"},
        {"i64", "-2^53", "-2^53"},
        {"i64", "'9007199254740993'", "'9007199254740993'"},
        {"i64", "'9223372036854775807'", "'9223372036854775807'"},
        {"i64", "'-9223372036854775808'", "'-9223372036854775808'"},
        {"i64", "-2^63", "'-9223372036854775808'"},
        {"i64", "'123'", "123"},
        {"u64", "'18446744073709551615'", "'18446744073709551615'"},
        {"u64", "2^63", "'9223372036854775808'"},
        {"u64", "2^53", "2^53"},
        {"s64", "'-9223372036854775808'", "'-9223372036854775808'"},
        {"s64", "-1", "-1"},
        {"f64", "'18446744073709551615'", "'18446744073709551615'"},
        {"sf64", "'-9223372036854775807'", "'-9223372036854775807'"},
        {"sf64", "-42", "-42"},
        {"fl", "0.5", "0.5"},
        {"fl", "-1/0", "-1/0"},
        {"db", "1e300", "1e300"},
        {"db", "-0.1", "-0.1"},
        {"b", "true", "true"},
        {"s", "'h\\195\\169llo'", "'h\\195\\169llo'"},
        {"by", "'\\0\\1\\255\\0'", "'\\0\\1\\255\\0'"},
        {"color", "'BLUE'", "'BLUE'"},
        {"color", "1", "'GREEN'"},
        {"color", "7", "7"},  // proto3 enums are open: a number a newer peer added stays a number
    };
    for (const auto& c : cases) {
        // For the third row this builds: local t = roundtrip('t.All', {i32 = '-17'});
        // check_same(t.i32, -17, 'i32').
        const std::string script = std::string("local t = roundtrip('t.All', {") + c.field + " = " + c.value +
                                   "}); check_same(t." + c.field + ", " + c.decoded + ", '" + c.field + "')";
        // A non-fatal check, so one bad row does not hide the others.
        EXPECT_EQ(Run(script), "") << c.field << " = " << c.value;
    }
    // NaN is kept out of the table because it never equals itself: check_same would report a
    // mismatch even for a correct result. The script tests for that inequality instead.
    EXPECT_EQ(Run("local t = roundtrip('t.All', {fl = 0/0}); assert(t.fl ~= t.fl, 'nan')"), "");
}

// A round trip cannot catch an encoder and decoder that share the same mistake, so these cases
// compare against fixed bytes.
TEST_F(CodecTest, WireBytesAreTheStandardEncoding) {
    // A tag is the field number times 8 plus the wire type, written as a varint. For i32 = 150 the
    // tag is 08, and 150 = 1 * 128 + 22 gives 96 (22 with the continuation bit) then 01. For nums,
    // 18 * 8 + 2 = 146 gives 92 01, then the length 03 and the three values. The decode checks use
    // Lua's decimal escapes: \144\1 is field 18 as single varints (18 * 8 = 144), and \234\1 is
    // field 29 as a packed block (29 * 8 + 2 = 234).
    const char* script = R"lua(
      local cases = {
        {{i32 = 150}, "089601"},
        {{i32 = -1}, "08ffffffffffffffffff01"},           -- negative int32: ten-byte varint
        {{s32 = -1}, "2801"},                             -- zigzag
        {{s64 = "-9223372036854775808"}, "30ffffffffffffffffff01"},
        {{f32 = 1}, "3d01000000"},
        {{sf64 = -2}, "51feffffffffffffff"},
        {{fl = 1}, "5d0000803f"},
        {{b = true}, "6801"},
        {{s = "hi"}, "72026869"},
        {{nums = {1, 2, 3}}, "920103010203"},             -- proto3 repeated scalars are packed
        {{unpacked = {1, 2}}, "e80101e80102"},            -- [packed = false]
        {{inner = {id = 1}}, "8a01020801"},
        {{inner = {}}, "8a0100"},                         -- a set but empty message is still sent
        {{i32 = 0, s = "", b = false}, ""},               -- proto3 defaults are not sent
        {{maybe = 0}, "e00100"},                          -- explicit presence: sent even when 0
        {{code = 0}, "d00100"},                           -- a oneof member is sent when set
      }
      for i, c in ipairs(cases) do
        local got = hex(pb.encode("t.All", c[1]))
        if got ~= c[2] then error("case " .. i .. ": got " .. got .. ", want " .. c[2]) end
      end
      -- packed and unpacked are both read, whatever the field declares
      check_same(pb.decode("t.All", "\144\1\1\144\1\2").nums, {1, 2}, "unpacked bytes into a packed field")
      check_same(pb.decode("t.All", "\234\1\2\5\6").unpacked, {5, 6}, "packed bytes into an unpacked field")
      -- proto2 packed on request
      assert(hex(pb.encode("t2.Legacy", {id = "", packed_nums = {1, 300}})) == "1200220301ac02")
    )lua";
    // The Lua loop stops at its first mismatch, so the text shown here names one case by index
    // even if later ones are wrong too.
    EXPECT_EQ(Run(script), "");
}

// A script can index or iterate a repeated or map field without a nil test. Nil is left for the
// fields where absence itself carries meaning, such as an unset oneof member.
TEST_F(CodecTest, AbsentFieldsDecodeAsDocumented) {
    // The whole-table comparison for t2.Legacy fails on an extra key as well as on a missing one,
    // because same walks both tables. In the last check, \18\0 is field 2 with length 0, the
    // required id as an empty string, and \48\7 is field 6 with the value 7; t.Color has no 7, so
    // tint reads as its default RED.
    const char* script = R"lua(
      local t = assert(pb.decode("t.All", ""))
      -- proto3 scalars: their zero value
      for _, f in ipairs({"i32", "i64", "u32", "u64", "s32", "s64", "f32", "f64", "sf32", "sf64", "fl", "db"}) do
        check_same(t[f], 0, f)
      end
      check_same(t.b, false, "b"); check_same(t.s, "", "s"); check_same(t.by, "", "by")
      check_same(t.color, "RED", "enum default: the first value's name")
      -- repeated and map fields: always a table
      for _, f in ipairs({"nums", "names", "items", "counts", "by_id", "flags", "colors", "unpacked"}) do
        check_same(t[f], {}, f)
      end
      -- messages, oneof members and explicit-presence fields: only when sent
      assert(t.inner == nil and t.text == nil and t.obj == nil and t.code == nil and t.maybe == nil)
      -- decode with no bytes is the empty message
      check_same(pb.decode("t.All"), t, "no bytes")
      -- proto2: the declared defaults
      local l = assert(pb.decode("t2.Legacy", pb.encode("t2.Legacy", {id = "x"})))
      check_same(l, {n = 7, id = "x", level = "HIGH", packed_nums = {}, raw = "", tint = "RED"}, "proto2 defaults")
      -- a number a closed enum does not know is no value of the field (the parser keeps it aside)
      assert(pb.decode("t2.Legacy", "\18\0\48\7").tint == "RED")
    )lua";
    EXPECT_EQ(Run(script), "");
}

// The expected tables differ from the input where decode normalizes: unset scalars inside a
// message are filled in, so {id = 1} becomes {id = 1, label = ""}, and known enum numbers turn
// into names, so 2 becomes "BLUE".
TEST_F(CodecTest, NestedRepeatedMapsAndOneofRoundTrip) {
    // Map keys follow the same rule as values: 7 and -1 stay numbers, while 9007199254740993 must
    // be a string key. Joining two encoded messages is the wire format's merge, which is how the
    // script sends two oneof members or one map key twice, something a single table cannot
    // express. The two 50-entry tables are filled in opposite orders so that an encoder following
    // the table's own iteration order could give different bytes.
    const char* script = R"lua(
      local t = {
        inner = {id = 5, label = "five"},
        nums = {3, -1, 2147483647},
        names = {"a", "", "c"},
        items = {{id = 1}, {label = "two"}, {}},
        counts = {gold = 10, gems = -3, [""] = 0},
        by_id = {[7] = {id = 7}, ["9007199254740993"] = {label = "big"}, [-1] = {}},
        flags = {[true] = "yes", [false] = "no"},
        colors = {"GREEN", 2, "RED"},
        big = {"-9223372036854775808", 1},
        tints = {["18446744073709551615"] = "BLUE", [0] = 1},
        obj = {id = 3},
        maybe = 4,
      }
      local d = roundtrip("t.All", t)
      check_same(d.inner, {id = 5, label = "five"}, "inner")
      check_same(d.nums, t.nums, "nums")
      check_same(d.names, t.names, "names")
      check_same(d.items, {{id = 1, label = ""}, {id = 0, label = "two"}, {id = 0, label = ""}}, "items")
      check_same(d.counts, t.counts, "counts")
      check_same(d.by_id, {[7] = {id = 7, label = ""}, ["9007199254740993"] = {id = 0, label = "big"},
                           [-1] = {id = 0, label = ""}}, "by_id")
      check_same(d.flags, t.flags, "flags")
      check_same(d.colors, {"GREEN", "BLUE", "RED"}, "colors")
      check_same(d.big, {"-9223372036854775808", 1}, "big")
      check_same(d.tints, {["18446744073709551615"] = "BLUE", [0] = "GREEN"}, "tints")
      check_same(d.obj, {id = 3, label = ""}, "oneof member")
      assert(d.text == nil and d.code == nil, "other oneof members absent")
      check_same(d.maybe, 4, "maybe")

      -- one member of each oneof: the last one sent wins on the wire
      local last = pb.decode("t.All", pb.encode("t.All", {text = "x"}) .. pb.encode("t.All", {code = 9}))
      assert(last.code == 9 and last.text == nil)
      -- a map key sent twice keeps its last value
      local twice = pb.decode("t.All", pb.encode("t.All", {counts = {k = 1}}) .. pb.encode("t.All", {counts = {k = 2}}))
      check_same(twice.counts, {k = 2}, "repeated map key")

      -- maps are written in key order: one table, one byte string
      local a, b = {}, {}
      for i = 1, 50 do a["k" .. i] = i end
      for i = 50, 1, -1 do b["k" .. i] = i end
      assert(pb.encode("t.All", {counts = a}) == pb.encode("t.All", {counts = b}), "map order")

      -- a recursive type nests as deep as the table does
      local n = roundtrip("t.Node", {v = 1, child = {v = 2, child = {v = 3}}, kids = {x = {v = 4}}})
      assert(n.child.child.v == 3 and n.child.child.child == nil and n.kids.x.v == 4)
    )lua";
    EXPECT_EQ(Run(script), "");
}

// An unknown name or number is an ordinary answer and gives nil, whereas an unknown type or an
// argument of the wrong kind raises.
TEST_F(CodecTest, EnumLookupByNameAndNumber) {
    // The leading dot of a fully qualified name is accepted. raised returns nil when the call
    // succeeds, so a bare assert around it demands an error without fixing its text.
    const char* script = R"lua(
      assert(pb.enum("t.Color", "BLUE") == 2)
      assert(pb.enum(".t.Color", 1) == "GREEN")
      assert(pb.enum("t.Color", "PURPLE") == nil)
      assert(pb.enum("t.Color", 9) == nil)
      assert(pb.enum("t.Color", 1.5) == nil)
      assert(pb.enum("t2.Level", "HIGH") == 2)
      local err = raised(pb.enum, "t.Nope", 1)
      assert(err and err:find('unknown type "t.Nope"', 1, true), err)
      assert(raised(pb.enum, "t.Color", {}))
    )lua";
    EXPECT_EQ(Run(script), "");
}

// Only messages and enums count as types here: a field path, a package and the empty string each
// give nil.
TEST_F(CodecTest, TypeQueryAnswersKindAndFullName) {
    // The returned name has no leading dot, even when the query had one. t.All.CountsEntry is not
    // written in the schema; protobuf creates it as the entry message of the map field counts.
    const char* script = R"lua(
      local name, kind = pb.type("t.All")
      assert(name == "t.All" and kind == "message")
      name, kind = pb.type(".t.Color")
      assert(name == "t.Color" and kind == "enum")
      assert(pb.type("t.Inner.id") == nil and pb.type("t") == nil and pb.type("") == nil)
      assert(pb.type("t.All.CountsEntry") == "t.All.CountsEntry")
    )lua";
    EXPECT_EQ(Run(script), "");
}

// The call is placed after a Lua return, so it must be an expression and not a statement. The
// expected text is matched as a substring, which leaves room for a position prefix or a longer
// message.
struct ErrorCase {
    const char* call;      // Lua expression that must raise
    const char* expected;  // text the error must hold
};

// The path in a message starts at the nearest message type, not at the root: a bad id inside items
// is reported as t.Inner.id. List elements and map entries add their index or key, as in
// t.All.colors[2] or t.All.counts["a"].
TEST_F(CodecTest, BadTablesRaiseErrorsNamingTypeAndField) {
    // Range rows step just past a limit: 2^31 is one above the largest int32, and '-2147483649'
    // one below the smallest. The number -1 is out of range for u32, yet the string '-1' for u64
    // fails earlier as no decimal integer, since an unsigned field takes no sign. The bytes 237,
    // 160, 128 spell U+D800, which UTF-8 does not allow.
    const std::vector<ErrorCase> cases = {
        {"pb.encode('t.All', {nope = 1})", "pb.encode: unknown field \"nope\" in message t.All"},
        {"pb.encode('t.All', {inner = {nope = 1}})", "unknown field \"nope\" in message t.Inner"},
        {"pb.encode('t.All', {[1] = 2})", "t.All: field names are strings, got a number key"},
        {"pb.encode('t.All', {i32 = 'abc'})", "t.All.i32: \"abc\" is no decimal integer"},
        {"pb.encode('t.All', {i32 = ''})", "t.All.i32: \"\" is no decimal integer"},
        {"pb.encode('t.All', {i32 = ' 1'})", "is no decimal integer"},
        {"pb.encode('t.All', {i32 = 1.5})", "t.All.i32: int32 needs an integer, got 1.5"},
        {"pb.encode('t.All', {i32 = 2^31})", "t.All.i32: 2147483648 is out of the int32 range"},
        {"pb.encode('t.All', {i32 = '-2147483649'})", "out of the int32 range"},
        {"pb.encode('t.All', {u32 = -1})", "t.All.u32: -1 is out of the uint32 range"},
        {"pb.encode('t.All', {u64 = '-1'})", "t.All.u64: \"-1\" is no decimal integer"},
        {"pb.encode('t.All', {i64 = 2^63})", "out of the int64 range"},
        {"pb.encode('t.All', {i64 = '9223372036854775808'})", "out of the int64 range"},
        {"pb.encode('t.All', {u64 = 2^64})", "out of the uint64 range"},
        {"pb.encode('t.All', {i64 = 0/0})", "int64 needs an integer, got nan"},
        {"pb.encode('t.All', {i32 = true})", "t.All.i32: integer (number or decimal string) expected, got boolean"},
        {"pb.encode('t.All', {db = '1'})", "t.All.db: number expected, got string"},
        {"pb.encode('t.All', {fl = 1e39})", "t.All.fl: 1e+39 is out of the float range"},
        {"pb.encode('t.All', {b = 1})", "t.All.b: boolean expected, got number"},
        {"pb.encode('t.All', {s = 1})", "t.All.s: string expected, got number"},
        {"pb.encode('t.All', {s = '\\255'})", "t.All.s: a string field holds text in UTF-8"},
        {"pb.encode('t.All', {s = '\\237\\160\\128'})", "UTF-8"},  // a surrogate
        {"pb.encode('t.All', {color = 'PURPLE'})", "t.All.color: unknown enum name \"PURPLE\" of t.Color"},
        {"pb.encode('t.All', {colors = {'RED', 'PINK'}})", "t.All.colors[2]: unknown enum name \"PINK\""},
        {"pb.encode('t.All', {color = true})", "t.All.color: enum name or number expected, got boolean"},
        {"pb.encode('t.All', {inner = 5})", "t.All.inner: table expected, got number"},
        {"pb.encode('t.All', {nums = 5})", "t.All.nums: table expected, got number"},
        {"pb.encode('t.All', {nums = {1, nil, 3}})", "t.All.nums: a repeated field is an array"},
        {"pb.encode('t.All', {nums = {x = 1}})", "t.All.nums: a repeated field is an array"},
        {"pb.encode('t.All', {nums = {[0] = 1, 2}})", "t.All.nums: a repeated field is an array"},
        {"pb.encode('t.All', {nums = {1, 'x'}})", "t.All.nums[2]: \"x\" is no decimal integer"},
        {"pb.encode('t.All', {items = {{id = 's'}}})", "t.Inner.id: \"s\" is no decimal integer"},
        {"pb.encode('t.All', {counts = {[1] = 2}})", "t.All.counts[1]: string expected, got number"},
        {"pb.encode('t.All', {counts = {a = 'b'}})", "t.All.counts[\"a\"]: \"b\" is no decimal integer"},
        {"pb.encode('t.All', {flags = {yes = 'x'}})", "t.All.flags[\"yes\"]: boolean expected, got string"},
        {"pb.encode('t.All', {by_id = {[1] = 2}})", "t.All.by_id[1]: table expected, got number"},
        {"pb.encode('t.All', {tints = {[1] = 'NONE'}})", "t.All.tints[1]: unknown enum name \"NONE\""},
        {"pb.encode('t.All', {text = 'a', code = 1})", "both set, but they are one oneof (pick)"},
        {"pb.encode('t2.Legacy', {})", "t2.Legacy: required fields not set: id"},
        {"pb.encode('t2.Legacy', {id = 'x', level = 5})", "t2.Legacy.level: 5 is no value of t2.Level"},
        // a proto2 message's enum field is closed even when a proto3 file declares the enum
        {"pb.encode('t2.Legacy', {id = 'x', tint = 7})", "t2.Legacy.tint: 7 is no value of t.Color"},
        {"pb.encode('t.Nope', {})", "pb.encode: unknown type \"t.Nope\""},
        {"pb.decode('t.Nope', '')", "pb.decode: unknown type \"t.Nope\""},
        {"pb.encode('t.All')", "bad argument #2"},
        {"pb.encode(1, {})", "bad argument #1"},
        {"pb.decode('t.All', {})", "bad argument #2"},
        {"pb.load(nil)", "bad argument #1"},
    };
    for (const auto& c : cases) {
        // Level 0 makes error pass the text on without adding a position of its own. A call that
        // does not raise ends as "no error", which matches no expected text and so fails the row.
        const std::string script = std::string("local err = raised(function() return ") + c.call +
                                   " end); if not err then error('no error', 0) end; error(err, 0)";
        const std::string err = Run(script);
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.call << "\n  raised: " << err;
    }
    // proto2 strings carry any bytes; libprotobuf's advice about it goes to the game's log
    testsupport::LogCapture log;
    // The byte 255 can never occur in UTF-8 and 128 cannot start a character, so neither value
    // would pass in a proto3 string field. This runs after the capture is constructed because the
    // next two checks read what it logged.
    EXPECT_EQ(Run("assert(roundtrip('t2.Legacy', {id = '\\255', raw = '\\128'}).raw == '\\128')"), "");
    EXPECT_FALSE(log.texts(engine::LogType::Warning).empty());
    EXPECT_TRUE(log.Contains("[LuaPb] String field 't2.Legacy.raw' contains invalid UTF-8"));
}

// Argument errors name the function however it is reached: a field call, pcall, a local alias.
TEST_F(CodecTest, ArgumentErrorsNameTheFunction) {
    // call is the argument list for pcall: the function first, then its arguments, separated by
    // commas.
    struct Case {
        const char* call;
        const char* expected;
    };
    // A missing argument and an explicit nil are told apart: the first row expects "got no value",
    // the third "got nil". Tables are accepted as values for neither names nor bytes.
    const Case cases[] = {
        {"pb.encode, 't.All'", "bad argument #2 to 'pb.encode' (table expected, got no value)"},
        {"pb.encode, 1, {}", "bad argument #1 to 'pb.encode' (string expected, got number)"},
        {"pb.encode, nil, {}", "bad argument #1 to 'pb.encode' (string expected, got nil)"},
        {"pb.decode, 't.All', {}", "bad argument #2 to 'pb.decode' (string expected, got table)"},
        {"pb.decode, {}", "bad argument #1 to 'pb.decode' (string expected, got table)"},
        {"pb.load, nil", "bad argument #1 to 'pb.load' (string expected, got nil)"},
        {"pb.load, 5", "bad argument #1 to 'pb.load' (string expected, got number)"},
        {"pb.enum, 't.Color', {}", "bad argument #2 to 'pb.enum' (enum name or number expected, got table)"},
        {"pb.enum, true, 1", "bad argument #1 to 'pb.enum' (string expected, got boolean)"},
        {"pb.type", "bad argument #1 to 'pb.type' (string expected, got no value)"},
    };
    for (const auto& c : cases) {
        const std::string call = c.call;
        // The first comma splits function from arguments: "pb.encode, 1, {}" gives pb.encode and "
        // 1, {}". Later commas stay in the argument text.
        const size_t comma = call.find(',');
        const std::string fn = call.substr(0, comma);
        // The row "pb.type" has no comma. Without this test npos + 1 would wrap to 0, and the
        // whole text would become an argument, giving f(pb.type) in place of f().
        const std::string args = comma == std::string::npos ? "" : call.substr(comma + 1);
        // The first script lets pcall call the C function directly, with no Lua caller and no name
        // at the call site. The second calls it through a local named f, which must not appear in
        // the message in place of the real name.
        const std::string scripts[] = {
            "local ok, err = pcall(" + call + ") assert(not ok) error(err, 0)",
            "local f = " + fn + " local ok, err = pcall(function() return f(" + args + ") end) assert(not ok) error(err, 0)",
        };
        for (const auto& script : scripts) {
            const std::string err = Run(script);
            EXPECT_NE(err.find(c.expected), std::string::npos) << script << "\n  raised: " << err;
        }
    }
}

TEST_F(CodecTest, ErrorsCarryTheCallersPositionAndLeaveTheStateUsable) {
    const char* script = "local ok, err = pcall(function()\n"
                         "  local bytes = pb.encode('t.All', {s = 1}); return bytes\n"
                         "end)\n"
                         "assert(not ok)\n"
                         "assert(err:sub(1, 7) == 'test:2:', err)\n"
                         "for i = 1, 200 do pcall(pb.encode, 't.All', {items = {{id = 1}, {id = 'x'}}}) end\n"
                         "assert(roundtrip('t.All', {i32 = 3}).i32 == 3)\n";
    const int top = lua_gettop(L);
    EXPECT_EQ(Run(script), "");
    EXPECT_EQ(lua_gettop(L), top);
}

// Bad bytes are data from outside the script, so decode answers nil and a message here instead of
// raising, unlike an unknown type name. In the unknown-field check, \248\7 is 120 + 7 * 128 =
// 1016, which is field 127 as a varint; t.Inner has no such field.
TEST_F(CodecTest, GarbageBytesDecodeToNilAndAMessage) {
    // The explicit lengths keep zero bytes: "\x00" without one would be an empty string, which is
    // a valid empty message. The literal before "ab" is split because a hex escape would otherwise
    // swallow those letters as digits. In the nested case 8a 01 is field 17 with a declared length
    // of 2, but one byte follows.
    const std::vector<std::string> garbage = {
        std::string("\xff", 1),                          // field number 0 after a varint that never ends
        std::string("\x08", 1),                          // tag, then no value
        std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12),  // varint of 11 bytes
        std::string("\x72\x05" "ab", 4),                 // length beyond the end
        std::string("\x72\x01\xff", 3),                  // a proto3 string that is no UTF-8
        std::string("\x0c", 1),                          // end of a group that never started
        std::string("\x8a\x01\x02\x08", 4),              // nested message cut inside
        std::string("\x00", 1),                          // field number 0
    };
    for (const auto& bytes : garbage) {
        // Passing the bytes as a global avoids writing them as Lua escapes, and SetGlobal pushes
        // them with their length, so a zero byte survives.
        SetGlobal("bytes", bytes);
        EXPECT_EQ(Run("local t, err = pb.decode('t.All', bytes)\n"
                      "assert(t == nil, 'decoded')\n"
                      "assert(type(err) == 'string' and err:find('t.All: bytes are no valid message', 1, true), err)"),
                  "")
            << "bytes of size " << bytes.size();
    }
    // a proto2 message without its required field is refused too
    EXPECT_EQ(Run("local t, err = pb.decode('t2.Legacy', '\\8\\1'); assert(t == nil and err:find('id', 1, true), err)"),
              "");
    // unknown fields are skipped, as the wire format allows
    EXPECT_EQ(Run("assert(pb.decode('t.Inner', '\\8\\5\\248\\7\\1').id == 5)"), "");
}

// Nesting: a depth of kMaxDepth messages is fine both ways, one more is refused, and a table that
// holds itself is refused instead of overflowing the C stack.
TEST_F(CodecTest, NestingIsBoundedBothWays) {
    // chain(100) makes 100 messages counting the root, so 99 steps along child reach the last. The
    // deeper bytes wrap them as field 1 (\10), with the length as a two-byte varint: 465 bytes
    // give 465 % 128 + 128 = 209 and then 3. That formula holds for lengths from 128 to 16383. The
    // two self-containing tables go through a message field and through a map, as either path can
    // recurse without end.
    const char* script = R"lua(
      local function chain(levels)
        local root = {v = 1}
        local t = root
        for i = 2, levels do t.child = {v = i}; t = t.child end
        return root
      end
      local deepest = chain(100)
      local bytes = pb.encode("t.Node", deepest)
      local d = assert(pb.decode("t.Node", bytes))
      for i = 1, 99 do d = d.child end
      assert(d.v == 100 and d.child == nil)

      local err = raised(pb.encode, "t.Node", chain(101))
      assert(err and err:find("t.Node: messages nest deeper than 100 levels", 1, true), err)

      -- the same bytes, one level deeper, are refused by decode
      local deeper = "\10" .. string.char(#bytes % 128 + 128, math.floor(#bytes / 128)) .. bytes
      local t, derr = pb.decode("t.Node", deeper)
      assert(t == nil and derr:find("nested too deep", 1, true), derr)

      local loop = {v = 1}; loop.child = loop
      err = raised(pb.encode, "t.Node", loop)
      assert(err and err:find("does a table contain itself", 1, true), err)
      local viaMap = {}; viaMap.kids = {me = viaMap}
      err = raised(pb.encode, "t.Node", viaMap)
      assert(err and err:find("nest deeper", 1, true), err)
    )lua";
    EXPECT_EQ(Run(script), "");
}

}  // namespace
}  // namespace luapbtest
