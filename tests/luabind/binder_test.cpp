// The binder's features on a small class of the test's own, in a real LuaJIT state.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/game_object.h"
#include "lua/bind/arrays.h"
#include "lua/bind/binder.h"
#include "lua/bind/enums.h"
#include "lua/pb/lua_pb.h"
#include "luabind/lua_fixture.h"

namespace {

// Counts live instances, so that ownership and leaks are visible.
struct Counter {
    // A static shared by all tests of the process, so the fixture's constructor sets it back to 0
    // before a test body reads it.
    static inline int live = 0;
    Counter() { ++live; }
    explicit Counter(int start) : value(start) { ++live; }
    // The implicit copy constructor would not run `++live`, yet the copy's destructor would still
    // run `--live`; without this line a stray copy would drive the count below the real number of
    // objects.
    Counter(const Counter&) = delete;
    ~Counter() { --live; }

    int value = 0;
    std::string label = "none";
    // Being const, it can only be bound for reading: scripts see 7, and an assignment has to raise
    // "is read-only".
    const int fixed = 7;

    int Add(int a, int b) const { return value + a + b; }
    double Half(double x) const { return x / 2; }
    void Bump() { ++value; }
    static int Twice(int x) { return 2 * x; }
};

// A class whose members come from a base that is not bound itself.
struct Derived : Counter {};

// The values run from 0 without a gap, because `kModes` below takes an entry's position in its
// name list as the value.
enum class Mode { Off = 0, Slow = 1, Fast = 2 };
// Tags for tables of static functions.
struct ModeTools {};
struct Bytes {};
struct Delegates {};
struct Arrays {};

// These four take the instance as their first parameter and are all bound as "Describe", which
// makes them one overload set. The prefix of the result tells which of them ran.
std::string DescribeInt(const Counter&, int x) { return "int:" + std::to_string(x); }
std::string DescribeString(const Counter&, const std::string& s) { return "string:" + s; }
std::string DescribePair(const Counter&, int x, const std::string& s) { return "pair:" + std::to_string(x) + s; }
std::string DescribeCounter(const Counter&, const Counter& other) { return "counter:" + std::to_string(other.value); }
// A getter and setter pair of free functions, bound together as the one property `label`; scripts
// read and write it like a field.
std::string Label(const Counter& c) { return c.label; }
void SetLabel(Counter& c, const std::string& s) { c.label = s; }
// Multiplied by ten so that the result cannot be mistaken for the number passed in: Slow is 1 and
// gives 10.
int ModeValue(Mode m) { return static_cast<int>(m) * 10; }
// The order of the names is the order of the values, so "Fast" at position 2 stands for
// `Mode::Fast`. It is constexpr so that a test can check its size with a static_assert.
constexpr auto kModes = binder::MakeEnum<Mode>("Test.Modes", {"Off", "Slow", "Fast"});
// Takes a plain int, so nothing but `Check` stands between a script's number and the enumeration.
// The 1 is the argument's position, which shows up in the error as "argument 1"; a new parameter
// in front of `v` would need it changed.
int CheckedMode(int v) { return static_cast<int>(kModes.Check(v, 1)) * 10; }

// The reverse of a byte string (zero bytes included).
std::vector<uint8_t> Reverse(const std::vector<uint8_t>& in) { return std::vector<uint8_t>(in.rbegin(), in.rend()); }
std::string Echo(const std::string& s) { return s; }
// Takes a view with its own length, so zero bytes count: the six bytes of "a\0b\0\0c" give 6,
// where a C string would end after the first.
size_t Length(std::string_view s) { return s.size(); }

// Bounded arrays, short enough that their limits are easy to reach: the sum or the joined texts.
double SumNumbers(const binder::ArrayOf<float, 4>& a) {
    // Summed in double, from entries read as float. The values used by the test are exact in both:
    // 1 + 2 + 3.5 + 4 is 10.5.
    double sum = 0;
    for (float v : a.values) sum += v;
    return sum;
}
double SumFinite(const binder::ArrayOf<binder::Finite<double>, 3>& a) {
    // The element type makes the difference to `SumNumbers`: NaN and infinity are refused while
    // the array is read, so this loop does not see them.
    double sum = 0;
    for (double v : a.values) sum += v;
    return sum;
}
std::string JoinStrings(const binder::ArrayOf<std::string, 3>& a) {
    // A bar follows every entry, the last one too, so the number of entries and their borders stay
    // visible: {"a", "b\0c"} gives "a|b\0c|".
    std::string out;
    for (const auto& v : a.values) out += v + "|";
    return out;
}

// Destructions of a value that lives on the thunk's frame while it throws.
struct Sentinel {
    // Like `Counter::live` it outlasts a test and is reset by the fixture, so tests can compare it
    // with absolute numbers.
    static inline int destroyed = 0;
    std::string payload = std::string(64, 'x');  // heap memory: a skipped destructor leaks under ASan
    ~Sentinel() { ++destroyed; }
};
int Explode(const std::string& why) {
    // Not used by name: it is here to be destroyed while the exception unwinds this frame, which
    // adds one to `destroyed` for each call.
    Sentinel s;
    throw std::runtime_error("boom: " + why);
}
// An int is not a `std::exception` and has no `what()`, so this reaches the binder's fallback
// text, "unknown C++ exception".
int ExplodeOther() { throw 42; }

// A delegate the C++ side keeps and calls later.
binder::LuaFunction g_kept;
// The same kind of delegate taken as a `std::function`: the binder has to wrap the Lua function in
// a C++ callable that converts the arguments and the int result.
std::function<int(int, const std::string&)> g_native;
// Assigning to the global is what keeps the Lua function alive after the call returns; the
// fixture's destructor lets it go again.
void Keep(const binder::LuaFunction& f) { g_kept = f; }
void KeepNative(const std::function<int(int, const std::string&)>& f) { g_native = f; }

// Shared instances handed out by C++.
std::shared_ptr<Counter> Make(int v) { return std::make_shared<Counter>(v); }

// Binds the test's own classes into the state `L` of the base fixture. GoogleTest builds a new
// fixture object for each test, so bindings made or changed by one test do not reach the next,
// while the C++ globals above do and have to be reset by hand.
class BinderTest : public luatest::LuaTest {
protected:
    BinderTest() {
        // The bindings below create no instances, so the tests start from 0 for both counts.
        Counter::live = 0;
        Sentinel::destroyed = 0;
        // Both constructors answer to `New` and to a call of the class table. Repeating the name
        // "Describe" adds an overload rather than replacing the previous function. `Make` returns
        // a shared_ptr, so it also covers objects whose ownership Lua shares with C++.
        binder::Class<Counter>(L, "Test.Deep.Counter")
            .Ctor<>()
            .Ctor<int>()
            .Method<&Counter::Add>("Add")
            .Method<&Counter::Half>("Half")
            .Method<&Counter::Bump>("Bump")
            .Method<&DescribeInt>("Describe")
            .Method<&DescribeString>("Describe")
            .Method<&DescribePair>("Describe")
            .Method<&DescribeCounter>("Describe")
            .Static<&Counter::Twice>("Twice")
            .Static<&Make>("Make")
            .Static<&Explode>("Explode")
            .Static<&ExplodeOther>("ExplodeOther")
            .Field<&Counter::value>("value")
            .Field<&Counter::fixed>("fixed")
            .Property<&Label, &SetLabel>("label");
        // In C++ `&Derived::Add` has the type of a member of Counter, since that is where it is
        // declared. The bound class therefore has to come from `Class<Derived>` and not from the
        // member pointer, or `self` would be checked against the wrong class.
        binder::Class<Derived>(L, "Test.Derived")
            .Ctor<>()
            .Method<&Derived::Add>("Add")
            .Field<&Derived::value>("value")
            .Method<&Derived::Bump>("Bump");
        // A plain table of names and numbers; unlike `kModes` it brings no check of the numbers
        // that scripts hand back.
        binder::RegisterEnum(L, "Test.Mode", {{"Off", 0}, {"Slow", 1}, {"Fast", 2}});
        binder::Class<ModeTools>(L, "Test.ModeTools").Static<&ModeValue>("Value").Static<&CheckedMode>("Checked");
        binder::Class<Bytes>(L, "Test.Bytes")
            .Static<&Reverse>("Reverse")
            .Static<&Echo>("Echo")
            .Static<&Length>("Length");
        // The limits come from the parameter types: four entries for Numbers, three for Finite and
        // Strings.
        binder::Class<Arrays>(L, "Test.Arrays")
            .Static<&SumNumbers>("Numbers")
            .Static<&SumFinite>("Finite")
            .Static<&JoinStrings>("Strings");
        binder::Class<Delegates>(L, "Test.Delegates").Static<&Keep>("Keep").Static<&KeepNative>("KeepNative");
    }
    ~BinderTest() override {
        // The globals outlive the fixture, so they are emptied here, in the derived destructor,
        // which runs before that of the base. Release may come a second time, as after a test that
        // has already released the delegate or closed the state.
        g_kept.Release();
        g_native = nullptr;
    }
};

TEST_F(BinderTest, ConstructorsMethodsStaticsPropertiesAndEnumsInNestedNamespaces) {
    // The value of `b` runs through the script: 5 makes Add(1, 2) give 8, Bump makes it 6, and the
    // assignment of 40 makes Add(1, 1) give 42. That shows writes from Lua reach the C++ object
    // that the methods work on.
    Ok(R"lua(
        local C = Test.Deep.Counter
        local a = C.New()
        local b = C(5)                      -- the class table is callable
        assert(a.value == 0 and b.value == 5)
        assert(b:Add(1, 2) == 8)
        assert(b:Half(3) == 1.5)
        b:Bump()
        assert(b.value == 6)
        b.value = 40
        assert(b:Add(1, 1) == 42)
        assert(C.Twice(21) == 42)
        assert(b.label == "none")
        b.label = "set from Lua"
        assert(b.label == "set from Lua")
        assert(b.fixed == 7)
        assert(b.nothing == nil)            -- unknown members read nil
        assert(Test.Mode.Fast == 2 and Test.Mode.Off == 0)
        assert(Test.ModeTools.Value(Test.Mode.Slow) == 10)
        assert(type(Test.Deep) == "table")
    )lua");
}

// The defaults 1 to 4 of these globals and of the two fields are all different, so a member bound
// to the wrong storage shows as a wrong number.
int g_first = 1;
int g_second = 2;
struct TwoFiles {
    int a = 3, b = 4;
};

// Members of one class bound by two builders (two bindings files) are all reachable, whichever ran
// last: a later builder once replaced the earlier one's static properties and instance members.
TEST_F(BinderTest, AClassBoundByTwoBuildersKeepsTheMembersOfBoth) {
    // Only the first builder names a constructor. An object made by it must still show `b`, which
    // the second builder adds afterwards.
    binder::Class<TwoFiles>(L, "Test.TwoFiles").Ctor<>().Field<&TwoFiles::a>("a").StaticField<&g_first>("first");
    binder::Class<TwoFiles>(L, "Test.TwoFiles").Field<&TwoFiles::b>("b").StaticField<&g_second>("second");
    Ok(R"lua(
        local T = Test.TwoFiles
        assert(T.first == 1, tostring(T.first))
        assert(T.second == 2, tostring(T.second))
        T.first = 10
        local t = T.New()
        assert(t.a == 3 and t.b == 4, tostring(t.a) .. " " .. tostring(t.b))
    )lua");
    // The assignment in Lua went through the static property into the C++ variable; a raw entry in
    // the class table would have read back the same in Lua but left this at 1.
    EXPECT_EQ(g_first, 10);
}

TEST_F(BinderTest, MembersInheritedFromAnUnboundBaseTakeTheBoundClass) {
    Ok(R"lua(
        local d = Test.Derived.New()
        d.value = 5
        d:Bump()
        assert(d:Add(1, 1) == 8 and d.value == 6)
    )lua");
    // Called with a dot, so the Counter is passed as `self`. `Counter::Add` itself could run on
    // it, but the binding was made for Derived and must refuse the base object.
    std::string err = Fails("Test.Derived.New().Add(Test.Deep.Counter.New(), 1, 1)");
    EXPECT_NE(err.find("self expected Test.Derived, got Test.Deep.Counter"), std::string::npos) << err;
}

TEST_F(BinderTest, SharedObjectsLiveAsLongAsLuaHoldsThem) {
    // `keep` is a global and survives the chunk; `tmp` is a local, unreachable once the chunk has
    // ended.
    Ok("keep = Test.Deep.Counter.Make(3); local tmp = Test.Deep.Counter.New()");
    // A full collection runs the finalizers now; without it the count would depend on when the
    // collector happens to work.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Counter::live, 1);  // the temporary is gone, the global still holds its object
    EXPECT_EQ(Eval("keep.value"), "3");
    Ok("keep = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Counter::live, 0);
}

TEST_F(BinderTest, WritesToReadOnlyOrUnknownMembersRaise) {
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"Test.Deep.Counter.New().fixed = 1", "Test.Deep.Counter.fixed is read-only"},
        {"Test.Deep.Counter.New().nothing = 1", "Test.Deep.Counter has no member 'nothing'"},
        {"GameLogic.AppConst.GameResName = 'x'", "GameLogic.AppConst.GameResName is read-only"},
    };
    // The whole path of the member is expected in the message, not just its last name, so a script
    // author can tell which class refused the write.
    for (const auto& c : cases) EXPECT_NE(Fails(c.code).find(c.message), std::string::npos) << c.code;
    // A class table takes new fields under any key, as stored (a number key stays a number).
    Ok(R"lua(
        local C = Test.Deep.Counter
        C.Extra = function() return "added" end
        C[1] = "one"
        assert(C.Extra() == "added" and rawget(C, 1) == "one" and rawget(C, "1") == nil)
        Test.Deep.Counter.New().value = 2    -- a setter still wins on instances
    )lua");
}

TEST_F(BinderTest, OverloadsAreChosenByArgumentCountAndTypes) {
    struct Case {
        const char* call;
        const char* result;
    };
    // The pair is the only overload with two arguments and is found by their count; the other
    // three take one argument and can be told apart only by its type.
    const Case cases[] = {
        {"c:Describe(4)", "int:4"},
        {"c:Describe('x')", "string:x"},
        {"c:Describe(4, 'y')", "pair:4y"},
        {"c:Describe(Test.Deep.Counter(9))", "counter:9"},
    };
    // A global, because the calls below run as chunks of their own and would not see a local.
    Ok("c = Test.Deep.Counter.New()");
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;

    // A boolean fits none of the four. The error has to show both sides: the types that were given
    // and the signatures that could have been called, with the instance as the first parameter.
    std::string err = Fails("c:Describe(true)");
    EXPECT_NE(err.find("Test.Deep.Counter.Describe: no overload takes (boolean)"), std::string::npos) << err;
    EXPECT_NE(err.find("(Test.Deep.Counter, int32)"), std::string::npos) << err;
    EXPECT_NE(err.find("(Test.Deep.Counter, string)"), std::string::npos) << err;
}

TEST_F(BinderTest, WrongArgumentsNameTheFunctionAndTheExpectedType) {
    struct Case {
        const char* code;
        const char* message;
    };
    // A missing argument is reported as nil. With a dot instead of a colon the first number, 1,
    // lands in the place of `self`, hence the hint. 1e12 is a number but lies above the int32
    // maximum of 2147483647, so it gets the range message. A value written to a field counts as
    // argument 1.
    const Case cases[] = {
        {"Test.Deep.Counter.New():Add(1, 'two')", "Test.Deep.Counter.Add: argument 2 expected int32, got string"},
        {"Test.Deep.Counter.New():Add(1)", "Test.Deep.Counter.Add: argument 2 expected int32, got nil"},
        {"Test.Deep.Counter.New().Add(1, 2)", "Test.Deep.Counter.Add: self expected Test.Deep.Counter, got number (call it with ':')"},
        {"Test.Deep.Counter.Twice({})", "Test.Deep.Counter.Twice: argument 1 expected int32, got table"},
        {"Test.Deep.Counter.Twice(1e12)", "Test.Deep.Counter.Twice: argument 1 expected int32 in range"},
        {"Test.Deep.Counter.New().value = 'x'", "Test.Deep.Counter.value: argument 1 expected int32, got string"},
        {"GameLogic.Util.CallMethod(nil, 'f')", "GameLogic.Util.CallMethod: argument 1 expected string, got nil"},
        {"GameLogic.Util.LogWarning({})", "GameLogic.Util.LogWarning: argument 1 expected string or nil, got table"},
    };
    for (const auto& c : cases) {
        std::string err = Fails(c.code);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.code << " -> " << err;
        EXPECT_NE(err.find("test:1:"), std::string::npos) << "the position of the call: " << err;
    }
}

TEST_F(BinderTest, AnEnumerationTableNamesItsValuesAndChecksTheNumbersScriptsPassBack) {
    // This creates the table `Test.Modes` for scripts. Counting its entries with `pairs` makes
    // sure that nothing but the three names is visible in it.
    kModes.Register(L);
    Ok(R"lua(
        local M = Test.Modes
        assert(M.Off == 0 and M.Slow == 1 and M.Fast == 2)
        local n = 0
        for _ in pairs(M) do n = n + 1 end
        assert(n == 3)
        assert(Test.ModeTools.Checked(M.Off) == 0 and Test.ModeTools.Checked(M.Fast) == 20)
    )lua");
    // With three names the valid numbers are 0 to 2: -1 is just below, 3 just above, and 1e9 far
    // outside but still an int32, so it is the enumeration's check that refuses it and not the int
    // conversion.
    for (const char* bad : {"-1", "3", "1e9"}) {
        std::string err = Fails(std::string("Test.ModeTools.Checked(") + bad + ")");
        // The number is printed in full, so 1e9 has to be looked for as 1000000000. Wrapping the
        // literal in `std::string` makes the comparison one of text and not of pointers.
        const std::string want = std::string("Test.ModeTools.Checked: argument 1 expected an Test.Modes, got number ") + (bad == std::string("1e9") ? "1000000000" : bad);
        EXPECT_NE(err.find(want), std::string::npos) << bad << " -> " << err;
    }
    static_assert(kModes.size() == 3);
}

TEST_F(BinderTest, BoundedArraysTakeTablesUpToTheirLimitAndNameTheWrongEntry) {
    // Up to the limit, read raw (a metatable's __index adds nothing), zero bytes kept.
    Ok(R"lua(
        assert(Test.Arrays.Numbers({}) == 0)
        assert(Test.Arrays.Numbers({1, 2, 3.5, 4}) == 10.5)
        assert(Test.Arrays.Finite({1, 2, 3}) == 6)
        assert(Test.Arrays.Strings({"a", "b\0c"}) == "a|b\0c|")
        assert(Test.Arrays.Numbers(setmetatable({1}, {__index = function() return 100 end})) == 1)
    )lua");
    struct Case {
        const char* code;
        const char* message;
    };
    // Three kinds of refusal: not a table at all, more entries than the limit, and a wrong entry,
    // which is named by its Lua index counted from 1. 0/0 is NaN and `math.huge` infinity; both
    // are numbers to Lua, but Finite turns them away with the same words as a string.
    const Case cases[] = {
        {"Test.Arrays.Numbers(nil)", "Test.Arrays.Numbers: argument 1 expected table of numbers, got nil"},
        {"Test.Arrays.Numbers('1, 2')", "Test.Arrays.Numbers: argument 1 expected table of numbers, got string"},
        {"Test.Arrays.Strings(7)", "Test.Arrays.Strings: argument 1 expected table of strings, got number"},
        {"Test.Arrays.Numbers({1, 2, 3, 4, 5})", "Test.Arrays.Numbers: argument 1 expected at most 4 numbers, got 5 entries"},
        {"Test.Arrays.Finite({1, 2, 3, 4})", "Test.Arrays.Finite: argument 1 expected at most 3 numbers, got 4 entries"},
        {"Test.Arrays.Strings({'a', 'b', 'c', 'd'})", "Test.Arrays.Strings: argument 1 expected at most 3 strings, got 4 entries"},
        {"Test.Arrays.Numbers({1, '2'})", "Test.Arrays.Numbers: argument 1 expected a table of numbers, got an entry 2 that is not a number"},
        {"Test.Arrays.Numbers({1, 2, {}})", "expected a table of numbers, got an entry 3 that is not a number"},
        {"Test.Arrays.Finite({1, 0/0})", "Test.Arrays.Finite: argument 1 expected a table of finite numbers, got an entry 2 that is not one"},
        {"Test.Arrays.Finite({math.huge})", "expected a table of finite numbers, got an entry 1 that is not one"},
        {"Test.Arrays.Finite({1, 'x'})", "expected a table of finite numbers, got an entry 2 that is not one"},
        // A number is not taken for a string inside an array.
        {"Test.Arrays.Strings({'a', 2})", "Test.Arrays.Strings: argument 1 expected a table of strings, got an entry 2 that is not a string"},
    };
    for (const auto& c : cases) {
        std::string err = Fails(c.code);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.code << " -> " << err;
    }
}

TEST_F(BinderTest, CppExceptionsBecomeLuaErrorsWithATracebackAfterTheFrameIsGone) {
    std::string err = Fails(R"lua(
        local function inner() return Test.Deep.Counter.Explode("why") end
        inner()
    )lua");
    // The binder puts the bound function's full name in front of the exception's own text.
    EXPECT_NE(err.find("Test.Deep.Counter.Explode: boom: why"), std::string::npos) << err;
    EXPECT_NE(err.find("stack traceback:"), std::string::npos) << err;
    EXPECT_NE(err.find("inner"), std::string::npos) << err;
    // Raising the Lua error straight out of the frame could skip destructors. A count of 1 shows
    // that `s` was destroyed once, by ordinary C++ unwinding.
    EXPECT_EQ(Sentinel::destroyed, 1);

    EXPECT_NE(Fails("Test.Deep.Counter.ExplodeOther()").find("unknown C++ exception"), std::string::npos);
    // pcall sees an ordinary Lua error, and the state goes on working.
    Ok(R"lua(
        local ok, msg = pcall(Test.Deep.Counter.Explode, "again")
        assert(not ok and msg:find("boom: again", 1, true))
        assert(Test.Deep.Counter.Twice(2) == 4)
    )lua");
    // One from the first Explode and one from the call under pcall; ExplodeOther creates no
    // Sentinel and adds nothing.
    EXPECT_EQ(Sentinel::destroyed, 2);
}

TEST_F(BinderTest, ByteStringsKeepZeroBytes) {
    Ok(R"lua(
        local s = "a\0b\0\0c"
        assert(Test.Bytes.Reverse(s) == "c\0\0b\0a")
        assert(Test.Bytes.Echo(s) == s)
        assert(Test.Bytes.Length(s) == 6)
        assert(Test.Bytes.Reverse("") == "")
        local t = Engine.TextAsset.New("blob", "\0\1\2\255")
        assert(#t.bytes == 4 and t.bytes == "\0\1\2\255")
    )lua");
}

TEST_F(BinderTest, DelegatesAreCalledLaterAndReleaseTheirReference) {
    // The values of `weak` do not keep the functions alive, and the local `f` ends with the chunk.
    // From then on the entries show whether the C++ side still holds a reference.
    Ok(R"lua(
        weak = setmetatable({}, {__mode = "v"})
        local f = function(n, s) got = (got or "") .. n .. s end
        weak[1] = f
        Test.Delegates.Keep(f)
        weak[2] = function(n, s) return n * 2 + #s end
        Test.Delegates.KeepNative(weak[2])
    )lua");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Eval("weak[1] ~= nil and weak[2] ~= nil"), "true");  // the C++ side holds them

    // Each call appends its number and its text to `got`, so the two together also prove the
    // order: "1a", then "1a2b".
    g_kept.Call(1, std::string("a"));
    g_kept.Call(2, std::string("b"));
    EXPECT_EQ(Eval("got"), "1a2b");
    // 20 * 2 plus the length 2 of "xy" is 42, so both arguments and the result were converted.
    EXPECT_EQ(g_native(20, "xy"), 42);

    // Read before the release, so that the registry slot can still be inspected after the handles
    // have given it up.
    int ref = g_kept.ref();
    // A copy shares the hold on the function. The reference may go only with the last holder,
    // which the next two collections tell apart: still there after `g_kept` lets go, gone after
    // `copy` does too.
    binder::LuaFunction copy = g_kept;
    g_kept.Release();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Eval("weak[1] ~= nil"), "true");  // the copy still holds it
    copy.Release();
    g_native = nullptr;
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Eval("weak[1] == nil and weak[2] == nil"), "true");
    // The old slot may hold something else by now, so the check is only that it is no longer a
    // function.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    EXPECT_NE(lua_type(L, -1), LUA_TFUNCTION);
    lua_pop(L, 1);
}

TEST_F(BinderTest, ADelegateReportsLuaErrorsAndRefusesOtherThreads) {
    Ok("Test.Delegates.Keep(function(x) error('bad ' .. x) end)");
    try {
        // An error inside the Lua function comes back to the C++ caller as an exception carrying
        // the message and the traceback; the next line is reached only if it did not.
        g_kept.Call(std::string("input"));
        ADD_FAILURE() << "no error";
    } catch (const binder::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("bad input"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("stack traceback:"), std::string::npos) << e.what();
    }
    // A failed call must clean up after itself: neither the error message nor the function may
    // remain on the stack.
    EXPECT_EQ(lua_gettop(L), 0);

    std::atomic<bool> refused{false};
    std::thread([&] {
        try {
            // The refusal is caught within the thread, because an exception leaving a thread's
            // function ends the process. The join makes the result complete before it is checked.
            g_kept.Call(std::string("x"));
        } catch (const std::logic_error&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);

    // A copy dropped on another thread is released on the main thread's next call.
    Ok("weak = setmetatable({}, {__mode = 'v'}); weak[1] = function() end; Test.Delegates.Keep(weak[1])");
    // Moved rather than copied, so that the other thread ends up with the last reference and its
    // Release is the one that counts.
    binder::LuaFunction moved = std::move(g_kept);
    // The lambda is mutable because Release changes the captured delegate.
    std::thread([f = std::move(moved)]() mutable { f.Release(); }).join();
    Ok("Test.Delegates.Keep(function() end)");
    // This call is what lets the binder drop the reference given up on the other thread, so it has
    // to come before the collection. The function called is an empty one, different from the one
    // being watched.
    g_kept.Call();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Eval("weak[1] == nil"), "true");
}

TEST_F(BinderTest, GlobalFunctionsByDottedNameTakeBoxedArguments) {
    auto hero = engine::GameObject::Create("Hero");
    Ok(R"lua(
        Game = { Net = {} }
        function Game.Net.OnMessage(id, n, flag, missing, go) got = {id, n, flag, missing == nil, go.name} end
        function Top() top = true end
    )lua");
    binder::LuaFunction f = binder::FindFunction(L, "Game.Net.OnMessage");
    ASSERT_TRUE(f.IsValid());
    // The boxed values arrive as a string, a number, a boolean, nil for `monostate`, and the
    // engine object, whose name the script can read.
    f.CallWith({std::string("id-1"), 2.5, true, std::monostate{}, GameLogic::LuaObjectRef::Of(hero)});
    // `table.concat` takes only strings and numbers, so the two booleans go through `tostring`.
    EXPECT_EQ(Eval("table.concat({got[1], got[2], tostring(got[3]), tostring(got[4]), got[5]}, ',')"), "id-1,2.5,true,true,Hero");
    // The first pair of parentheses makes a C++ callable from the Lua function, the second calls
    // it.
    binder::FindFunction(L, "Top").Delegate<void>()();
    EXPECT_EQ(Eval("top"), "true");

    // Among the misses are a field that does not exist, a table where a function is needed, a
    // missing first part and a name with a gap between two dots. They give an invalid delegate and
    // a log line, not an error.
    for (const char* miss : {"Game.Nothing", "Game.Net", "Nowhere.F", "", "Game..OnMessage"}) {
        // Emptied for each name, so that a line logged for an earlier one cannot satisfy the
        // check.
        log->Clear();
        EXPECT_FALSE(binder::FindFunction(L, miss).IsValid()) << miss;
        EXPECT_TRUE(log->Contains(std::string("[LuaBind] Lua function not found: ") + miss)) << miss;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BinderTest, ADelegateOutlivingItsStateDoesNothing) {
    Ok("Test.Delegates.Keep(function() called = true end); Test.Delegates.KeepNative(function() return 1 end)");
    // Closed in the middle of the test while both delegates still refer to it. `L` becomes null at
    // once so that the closed state is not used again through the fixture.
    lua_close(L);
    L = nullptr;
    EXPECT_FALSE(g_kept.IsValid());
    g_kept.Call();                // nothing to call
    // The Lua function would have returned 1, so 0 shows that it was not run.
    EXPECT_EQ(g_native(1, ""), 0);  // the default result
    g_kept.Release();             // nothing to release: the state is gone
}

TEST_F(BinderTest, EngineObjectsAreWeakHandles) {
    auto go = engine::GameObject::Create("Hero");
    Ok(R"lua(
        hero = Engine.GameObject.Find("Hero")
        assert(hero.name == "Hero" and hero.activeSelf)
        assert(hero.transform.gameObject == hero)
        assert(not Engine.Object.IsNull(hero))
        seen = { [hero] = "first" }                          -- one handle per object: a table key
        assert(seen[Engine.GameObject.Find("Hero")] == "first")
        assert(rawequal(hero, hero.transform.gameObject))
    )lua");
    // The test still owns `go`, so the object's memory exists while it already counts as
    // destroyed: the handle has to go by that state and not by the lifetime of the memory.
    engine::DestroyImmediate(go.get());
    Ok(R"lua(
        assert(hero.name == nil)                            -- properties read nil
        assert(hero.transform == nil)
        assert(Engine.Object.IsNull(hero))
        assert(Engine.GameObject.Find("Hero") == nil)
        assert(tostring(hero) == "Engine.GameObject (destroyed)")
    )lua");
    // Properties of a destroyed object read nil, but a method call raises, with the name of the
    // method and the class.
    std::string err = Fails("hero:SetActive(false)");
    EXPECT_NE(err.find("Engine.GameObject.SetActive: the Engine.GameObject has been destroyed"), std::string::npos)
        << err;
    // Giving up the test's own reference lets the memory go as well; the handle kept in Lua must
    // still read nil without touching it.
    go.reset();
    engine->Step(1.0 / 60);  // the memory goes at the end of the frame
    EXPECT_EQ(Eval("hero.name"), "nil");
}

TEST_F(BinderTest, DeferredDestroyTakesEffectAtTheEndOfTheFrame) {
    Ok(R"lua(
        local go = Engine.GameObject.New("Temp")
        child = Engine.GameObject.New("Child")
        child.transform.parent = go.transform
        assert(go.transform.childCount == 1 and go.transform:GetChild(0).gameObject == child)
        assert(go.transform:Find("Child").gameObject.name == "Child")
        Engine.Object.Destroy(go)
        assert(child.name == "Child")
        later = Engine.GameObject.New("Later")
        Engine.Object.Destroy(later, 0.5)
    )lua");
    // One frame carries out the destruction of `go`, and its child goes with it although only the
    // parent was named. `later` has a delay of 0.5 seconds, and a sixtieth of a second is not
    // enough for it.
    engine->Step(1.0 / 60);
    EXPECT_EQ(Eval("child.name"), "nil");
    EXPECT_EQ(Eval("later.name"), "Later");
    // Together with the first frame this passes the 0.5 seconds.
    engine->StepSeconds(0.6);
    EXPECT_EQ(Eval("later.name"), "nil");
    // 0/0 is NaN, which compares false with any time, so it is refused as an argument instead of
    // being taken as a delay.
    std::string err = Fails("Engine.Object.Destroy(Engine.GameObject.New('x'), 0/0)");
    EXPECT_NE(err.find("Engine.Object.Destroy: argument 2 expected a finite delay in seconds"), std::string::npos) << err;
}

TEST_F(BinderTest, AComponentArrivesAsItsMostDerivedBoundClass) {
    Ok(R"lua(
        local gm = GameLogic.GameManager.Instance
        local go = gm.gameObject
        local c = go:GetComponent("GameLogic.GameManager")
        assert(tostring(c):find("^GameLogic.GameManager"))
        assert(c == gm and c ~= go and c ~= go.transform)
        assert(type(c.updateCount) == "number")  -- a GameManager member, through a Component lookup
        assert(go:GetComponent("Nothing") == nil)
    )lua");
}

}  // namespace

// Scripts never reach a bound metatable through getmetatable, and each metamethod, reached anyway
// (the debug library of a development build), takes only the userdata or table it was made for: a
// foreign one is a Lua error or a no-op, never a cast of its memory.
TEST_F(BinderTest, MetatablesAreProtectedAndMetamethodsCheckWhatTheyGet) {
    // The pb module is opened by hand and stored as a global, because the script below looks for
    // its state in the registry and the checks at the end call it.
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    lua_setglobal(L, "pb");
    // `obj` and the metatables are globals on purpose: the cases below are chunks of their own and
    // have to find them. Asking for the metatable of a bound object yields only its class name as
    // a string, so `.__gc` on it is nil and calling that fails.
    Ok(R"lua(
        obj = Test.Deep.Counter.New(3)
        assert(getmetatable(obj) == "Test.Deep.Counter", tostring(getmetatable(obj)))
        assert(getmetatable(Test.Deep.Counter) == "Test.Deep.Counter")
        assert(not pcall(setmetatable, Test.Deep.Counter, {}))
        local ok, err = pcall(getmetatable(obj).__gc, io.stdout)   -- the string has no __gc
        assert(not ok and type(err) == "string")
        -- The real tables, as the debug library finds them.
        meta = debug.getmetatable(obj)
        classMeta = debug.getmetatable(Test.Deep.Counter)
        local reg = debug.getregistry()
        candidatesMeta = reg["binder.candidates"]
        lifeMeta = debug.getmetatable(reg["binder.life"])
        pbMeta = reg["kvb.pb.types"]
        assert(meta and classMeta and candidatesMeta and lifeMeta and pbMeta)
    )lua");
    struct Case {
        const char* what;
        const char* call;  // run under pcall; must not crash, nor change what the object holds
    };
    // `io.stdout` is a real userdata that belongs to another library. `obj` is the binder's own
    // but of the wrong kind for the overload set, life and pb finalizers, so a check for "some
    // userdata" would not be enough.
    const Case cases[] = {
        {"instance __gc", "meta.__gc(io.stdout)"},
        {"instance __gc on a table", "meta.__gc({})"},
        {"instance __index", "meta.__index(io.stdout, 'value')"},
        {"instance __newindex", "meta.__newindex(io.stdout, 'value', 1)"},
        {"instance __newindex unknown key", "meta.__newindex(io.stdout, 'x', 1)"},
        {"instance __eq", "meta.__eq(io.stdout, io.stderr)"},
        {"instance __tostring", "meta.__tostring(io.stdout)"},
        {"class __index", "classMeta.__index(io.stdout, 'Twice')"},
        {"class __newindex on a userdata", "classMeta.__newindex(io.stdout, 'x', 1)"},
        {"class __newindex on a number", "classMeta.__newindex(5, 'x', 1)"},
        {"class __call on a userdata", "classMeta.__call(io.stdout)"},
        {"class __call on a number", "classMeta.__call(5)"},
        {"overload set __gc", "candidatesMeta.__gc(io.stdout)"},
        {"overload set __gc on a box", "candidatesMeta.__gc(obj)"},
        {"life __gc", "lifeMeta.__gc(io.stdout)"},
        {"life __gc on a box", "lifeMeta.__gc(obj)"},
        {"pb __gc", "pbMeta.__gc(io.stdout)"},
        {"pb __gc on a box", "pbMeta.__gc(obj)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pcall inside the chunk accepts both allowed outcomes, a Lua error and a quiet
        // return; the checks after it look for damage.
        Ok(std::string("pcall(function() ") + c.call + " end)");
        EXPECT_EQ(Eval("obj.value"), "3");
        // A finalizer that had closed the stream would make `io.type` answer "closed file".
        EXPECT_EQ(Eval("io.stdout ~= nil and io.type(io.stdout)"), "file");
        EXPECT_EQ(Eval("obj:Describe(2)"), "int:2");  // the overload set is intact
    }
    // The pb module still works and its registry still holds.
    EXPECT_EQ(Eval("pb.type('nothing.Here')"), "nil");
    // `obj` is the only Counter made here and is still held by its global, so 1 means that none of
    // the finalizers destroyed it.
    EXPECT_EQ(Counter::live, 1);
}

// Collecting by hand what the collector would collect later leaves a handle that raises and a
// set that matches nothing, never a second destruction.
TEST_F(BinderTest, AMetamethodCalledByHandOnItsOwnObjectLeavesItUnusableNotDangling) {
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    lua_setglobal(L, "pb");
    // The debug library reaches what scripts normally cannot: the overload set is the second
    // upvalue of the bound Describe, and the pb state the first upvalue of `pb.type`. `getupvalue`
    // returns name and value, so `select(2, ...)` takes the value. This depends on the order of
    // the upvalues in those closures.
    Ok(R"lua(
        obj = Test.Deep.Counter.New(3)
        local meta = debug.getmetatable(obj)
        meta.__gc(obj)
        local name, set = debug.getupvalue(meta.__methods.Describe, 2)
        debug.getregistry()["binder.candidates"].__gc(set)
        pb.load("")
        local pbState = select(2, debug.getupvalue(pb.type, 1))
        debug.getregistry()["kvb.pb.types"].__gc(pbState)
    )lua");
    // The finalizer called by hand destroyed the object at once, although the global `obj` still
    // refers to its handle.
    EXPECT_EQ(Counter::live, 0);
    EXPECT_NE(Fails("return obj.value + 1").find("Test.Deep.Counter.value"), std::string::npos);
    // The overload set belongs to the class and not to one object, so emptying it also affects an
    // instance made afterwards.
    EXPECT_NE(Fails("Test.Deep.Counter.New(1):Describe(2)").find("no overload takes"), std::string::npos);
    EXPECT_NE(Fails("pb.type('x')").find("pb.type"), std::string::npos);
    // This collects the temporary of the Describe call; finalizers that already ran by hand must
    // do nothing if they run again. Destroying `obj` twice would bring the count to -1.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Counter::live, 0);
}
