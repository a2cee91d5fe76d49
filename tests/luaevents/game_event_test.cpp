// The scripts' event hub on a real Lua state: subscription rules, one-shot and deferred delivery,
// mutation during a pass, errors, disposal, and a Lua restart with live handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/events/game_event.h"
#include "luahost/luahost_fixture.h"

namespace {

using GameLogic::GameEvent;
using GameLogic::GlobalEvent;

// Tests the event hub through Lua chunks and through direct C++ calls. Most rules sit in a table
// of chunks that each build a hub, record handler calls in a trace and return it as text. The C++
// tests cover what a script cannot see: stack balance, errors arriving as binder::LuaError,
// handlers from two Lua states and references that outlive a state. GlobalEvent::inst() is shared
// by the whole process, so the fixture empties it before each test and releases its Lua references
// afterwards.
class GameEventTest : public luahosttest::LuaHostTest {
protected:
    GameEventTest() {
        // The hub outlives a single test, so subscriptions left by an earlier one would otherwise
        // still fire here.
        GlobalEvent::inst().RemoveEvent();
        scripts["Main"] = "function Main() end";
        Boot();
    }
    // A derived destructor runs before the base one, so the hub lets go of its Lua references
    // before the base fixture is torn down.
    ~GameEventTest() override { GlobalEvent::inst().ReleaseLua(); }
    std::string Do(const std::string& code) { return Lua().DoStringAs<std::string>(code); }
};

// Each chunk builds its own hub `e` and a trace `t` of the calls; `rec(name)` makes a handler that
// appends its name (and the argument when it is a string).
const char* kPrelude =
    "local e = GameLogic.GameEvent.New()\n"
    "local t = {}\n"
    "local function rec(n) return function(a) t[#t + 1] = n .. (type(a) == 'string' and a or '') end end\n"
    "local function trace() local s = table.concat(t, ' ') t = {} return s end\n";

TEST_F(GameEventTest, SubscriptionOneShotAndDeferredRules) {
    struct Case {
        const char* name;
        const char* body;  // returns the trace text
        const char* want;
    };
    // The traces show the rules for changes made during a pass. Removed handlers are skipped at
    // once, and added ones wait for the next pass, giving "A | A D". Of several one-shots a type
    // keeps only the first: A and B both added as one-shot give "A B" and then "B". A nested pass
    // runs to its end inside the outer one: the outer call records A0, the inner pass A1 and B,
    // and the outer pass then finishes with its own B.
    const Case cases[] = {
        {"same handler twice is one entry",
         "local a = rec('A') e:AddEvent('x', a, false) e:AddEvent('x', a, false) e:DispatchEvent('x') return trace()", "A"},
        {"two closures of one source are two handlers",
         "e:AddEvent('x', rec('A'), false) e:AddEvent('x', rec('A'), false) e:DispatchEvent('x') return trace()", "A A"},
        {"one-shot A then B and C",
         "e:AddEvent('x', rec('A'), true) e:AddEvent('x', rec('B'), false) e:AddEvent('x', rec('C'), false)\n"
         "e:DispatchEvent('x') local one = trace() e:DispatchEvent('x') return one .. ' | ' .. trace()",
         "A B C | B C"},
        {"only the first one-shot counts",
         "e:AddEvent('x', rec('A'), true) e:AddEvent('x', rec('B'), true)\n"
         "e:DispatchEvent('x') e:DispatchEvent('x') return trace()", "A B B"},
        {"a second one-shot flag on a subscribed handler is not recorded",
         "local a = rec('A') e:AddEvent('x', a, false) e:AddEvent('x', a, true) e:DispatchEvent('x') e:DispatchEvent('x') return trace()",
         "A A"},
        {"arguments reach the handler unchanged",
         "local got e:AddEvent('x', function(a) got = a end, false) local args = {1, 'two'} e:DispatchEvent('x', args)\n"
         "return tostring(got == args) .. ' ' .. got[2]", "true two"},
        {"four deferred entries, one update, in order",
         "e:AddEvent('x', rec('A'), false) e:AddEvent('y', rec('B'), false)\n"
         "e:DispatchAsyncEvent('x', '1') e:DispatchAsyncEvent('y', '2') e:DispatchAsyncEvent('x', '3') e:DispatchAsyncEvent('y', '4')\n"
         "local before = trace() e:UpdateEvent() local after = trace() e:UpdateEvent() return '[' .. before .. '] ' .. after .. ' [' .. trace() .. ']'",
         "[] A1 B2 A3 B4 []"},
        {"a deferred one-shot is unsubscribed when queued",
         "e:AddEvent('x', rec('A'), true) e:DispatchAsyncEvent('x') e:DispatchAsyncEvent('x') e:UpdateEvent() return trace()", "A"},
        {"entries queued during an update are delivered in the same call",
         "e:AddEvent('y', rec('Y'), false) e:AddEvent('x', function() t[#t + 1] = 'X' e:DispatchAsyncEvent('y') end, false)\n"
         "e:DispatchAsyncEvent('x') e:UpdateEvent() return trace()", "X Y"},
        {"a handler removed mid-pass is not called",
         "local c = rec('C') e:AddEvent('x', function() t[#t + 1] = 'B' e:RemoveEvent('x', c) end, false) e:AddEvent('x', c, false)\n"
         "e:DispatchEvent('x') return trace()", "B"},
        {"a handler added mid-pass waits for the next pass",
         "local d = rec('D') e:AddEvent('x', function() t[#t + 1] = 'A' e:AddEvent('x', d, false) end, false)\n"
         "e:DispatchEvent('x') local one = trace() e:DispatchEvent('x') return one .. ' | ' .. trace()", "A | A D"},
        {"a handler removing itself does not skip the next",
         "local a a = function() t[#t + 1] = 'A' e:RemoveEvent('x', a) end e:AddEvent('x', a, false) e:AddEvent('x', rec('B'), false)\n"
         "e:DispatchEvent('x') e:DispatchEvent('x') return trace()", "A B B"},
        {"removing the whole type mid-pass ends the pass",
         "e:AddEvent('x', function() t[#t + 1] = 'A' e:RemoveEvent('x') end, false) e:AddEvent('x', rec('B'), false)\n"
         "e:DispatchEvent('x') return trace()", "A"},
        {"HasEvent keeps an emptied list, loses a removed type",
         "local a, b = rec('A'), rec('B') e:AddEvent('x', a, false) e:AddEvent('x', b, false) e:RemoveEvent('x', a) e:RemoveEvent('x', b)\n"
         "local kept = e:HasEvent('x') e:RemoveEvent('x') return tostring(kept) .. ' ' .. tostring(e:HasEvent('x'))", "true false"},
        {"RemoveEvent() clears every type",
         "e:AddEvent('x', rec('A'), false) e:AddEvent('y', rec('B'), false) e:RemoveEvent() e:DispatchEvent('x') e:DispatchEvent('y')\n"
         "return tostring(e:HasEvent('x')) .. '[' .. trace() .. ']'", "false[]"},
        {"a failing handler does not stop the pass; its error reaches the dispatcher",
         "e:AddEvent('x', function() error('boom') end, false) e:AddEvent('x', rec('B'), false)\n"
         "local ok, err = pcall(e.DispatchEvent, e, 'x') return tostring(ok) .. ' ' .. tostring(err:find('boom') ~= nil) .. ' [' .. trace() .. ']'",
         "false true [B]"},
        {"of two failing handlers the first error reaches the dispatcher",
         "e:AddEvent('x', function() error('first') end, false) e:AddEvent('x', rec('B'), false)\n"
         "e:AddEvent('x', function() error('second') end, false) e:AddEvent('x', rec('D'), false)\n"
         "local ok, err = pcall(e.DispatchEvent, e, 'x') return tostring(err:find('first') ~= nil) .. ' ' .. tostring(err:find('second') ~= nil) .. ' [' .. trace() .. ']'",
         "true false [B D]"},
        {"a failing deferred entry does not hold back the rest of the queue",
         "e:AddEvent('x', function() error('boom') end, false) e:AddEvent('y', rec('Y'), false)\n"
         "e:DispatchAsyncEvent('x') e:DispatchAsyncEvent('y', '1') e:DispatchAsyncEvent('y', '2')\n"
         "local ok = pcall(e.UpdateEvent, e) return tostring(ok) .. ' ' .. trace()",
         "false Y1 Y2"},
        {"a handler removing the one-shot subscriber ahead of it",
         "local c = rec('C') e:AddEvent('x', function() t[#t + 1] = 'A' e:RemoveEvent('x', c) end, false) e:AddEvent('x', c, true)\n"
         "e:AddEvent('x', rec('D'), false) e:DispatchEvent('x') return trace()",
         "A D"},
        {"a handler re-subscribing one ahead of it as the one-shot",
         "local c = rec('C') e:AddEvent('x', function() t[#t + 1] = 'A' e:RemoveEvent('x', c) e:AddEvent('x', c, true) end, false)\n"
         "e:AddEvent('x', c, false) e:DispatchEvent('x') e:RemoveEvent('x') e:DispatchEvent('x') return trace()",
         "A C"},
        {"a handler disposing the hub ends the pass",
         "e:AddEvent('x', function() t[#t + 1] = 'A' e:Dispose() end, false) e:AddEvent('x', rec('B'), false)\n"
         "e:DispatchEvent('x') return trace()", "A"},
        {"a nested pass of the same type sees the same handlers",
         "local depth = 0 e:AddEvent('x', function() t[#t + 1] = 'A' .. depth if depth == 0 then depth = 1 e:DispatchEvent('x') end end, false)\n"
         "e:AddEvent('x', rec('B'), false) e:DispatchEvent('x') return trace()", "A0 A1 B B"},
        {"a failing one-shot is still unsubscribed",
         "e:AddEvent('x', function() t[#t + 1] = 'A' error('boom') end, true) e:AddEvent('x', rec('B'), false)\n"
         "pcall(e.DispatchEvent, e, 'x') e:DispatchEvent('x') return trace()", "A B B"},
        {"a disposed hub refuses use",
         "e:AddEvent('x', rec('A'), false) e:Dispose() local ok, err = pcall(e.DispatchEvent, e, 'x')\n"
         "return tostring(ok) .. ' ' .. tostring(err:find('GameEvent has been disposed', 1, true) ~= nil)", "false true"},
        {"GlobalEvent static forms act on inst",
         "local G = GameLogic.GlobalEvent G.add('g', rec('A'), true) G.AddLuaEvent('g', rec('B'))\n"
         "G.dispatch('g', '1') G.DispatchLuaEvent('g', '2') G.dispatchAsync('g', '3') G.updateEvent()\n"
         "local has = G.hasEvent('g') G.remove('g') return trace() .. ' ' .. tostring(has) .. ' ' .. tostring(G.hasEvent('g')) .. ' ' .. tostring(G.inst:HasEvent('g'))",
         "A1 B1 B2 B3 true false false"},
        {"RemoveLuaEvent takes one handler off",
         "local G = GameLogic.GlobalEvent local a = rec('A') G.AddLuaEvent('g', a) G.AddLuaEvent('g', rec('B')) G.RemoveLuaEvent('g', a)\n"
         "G.dispatch('g') G.remove() return trace()", "B"},
        {"AddLuaEvent without a handler",
         "local ok, err = pcall(GameLogic.GlobalEvent.AddLuaEvent, 'g', nil) return tostring(err:find('AddLuaEvent Failed! Invalid Handler', 1, true) ~= nil) .. ' ' .. tostring(GameLogic.GlobalEvent.hasEvent('g'))",
         "true false"},
    };
    for (const auto& c : cases) {
        // The prelude makes the hub a local of each chunk, so cases do not affect one another.
        // Those that use GlobalEvent share one hub and remove their subscriptions themselves.
        std::string chunk = std::string(kPrelude) + c.body;
        EXPECT_EQ(Do(chunk), c.want) << c.name;
    }
}

TEST_F(GameEventTest, NativeDispatchKeepsTheStackAndReportsErrors) {
    // The first handler counts its calls and the second fails for the argument 'bad' alone, so one
    // setup serves both the quiet and the failing passes.
    Do("n = 0 GameLogic.GlobalEvent.add('s', function(a) n = n + 1 end, false)\n"
       "GameLogic.GlobalEvent.add('s', function(a) if a == 'bad' then error('refused ' .. a) end end, false) return ''");
    lua_State* L = Lua().state();
    ASSERT_NE(L, nullptr);
    // The stack height is the reference for the checks below; a dispatch that leaves values behind
    // would make the stack grow with each event.
    const int top = lua_gettop(L);
    lua_pushstring(L, "ok");
    // The reference must stand on its own, since the settop below drops the value from the stack
    // before the reference is used.
    const auto ok = GameLogic::luaevents::LuaValueRef::FromStack(L, -1);
    lua_pushstring(L, "bad");
    const auto bad = GameLogic::luaevents::LuaValueRef::FromStack(L, -1);
    lua_settop(L, top);
    // Repeated so that a leak of even one slot per pass becomes visible.
    for (int i = 0; i < 3; ++i) GlobalEvent::inst().DispatchEvent("s", ok);
    EXPECT_EQ(lua_gettop(L), top);
    try {
        GlobalEvent::inst().DispatchEvent("s", bad);
        // Reached only when the dispatch returns normally, which would mean that the handler's
        // error was swallowed.
        ADD_FAILURE() << "no error";
    } catch (const binder::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("refused bad"), std::string::npos) << e.what();
    }
    // The stack must also be level after a throw, because the exception leaves the dispatch by
    // another path.
    EXPECT_EQ(lua_gettop(L), top);
    // Three passes with "ok" and one with "bad" make 4: the counting handler stands ahead of the
    // failing one and had already run.
    EXPECT_EQ(Global("n"), "4");
}

TEST_F(GameEventTest, LaterErrorsOfAPassGoToTheLog) {
    // Cleared so that the counts below see this pass alone.
    log->Clear();
    // Two handlers fail and a third counts. A dispatch can throw one error, so the caller gets the
    // first and the second goes to the log, while the third handler still runs.
    const std::string got = Do(
        "local e = GameLogic.GameEvent.New() local n = 0\n"
        "e:AddEvent('x', function() error('first') end, false) e:AddEvent('x', function() error('second') end, false)\n"
        "e:AddEvent('x', function() n = n + 1 end, false)\n"
        "local ok, err = pcall(e.DispatchEvent, e, 'x') return tostring(err:find('first') ~= nil) .. ' ' .. n");
    EXPECT_EQ(got, "true 1");
    // Exactly one line: the first error is thrown and not logged as well.
    EXPECT_EQ(Lines(engine::LogType::Error, "[GameEvent] handler failed").size(), 1u);
    EXPECT_EQ(Lines(engine::LogType::Error, "second").size(), 1u);
}

// Handlers of two states in one list take the handler-by-handler way, with the same rules.
TEST_F(GameEventTest, HandlersOfTwoStatesInOneList) {
    // recA is a global so that the C++ code below can fetch it by name and make a new closure for
    // each label.
    Do("order = {} function recA(n) return function() order[#order + 1] = n end end return ''");
    lua_State* A = Lua().state();
    // A second, independent state that the fixture knows nothing about; this test has to close it
    // itself.
    lua_State* B = luaL_newstate();
    luaL_openlibs(B);
    // The chunk leaves its returned function on top of B's stack, where FromStack picks it up
    // below. `calls` lives in B's own globals.
    ASSERT_EQ(luaL_dostring(B, "calls = 0 return function() calls = calls + 1 error('from B') end"), 0);
    GameEvent hub;
    // Calls recA in state A, wraps the returned closure as a handler and pops it, so A's stack
    // ends as it began.
    auto fromA = [&](const char* name) {
        lua_getglobal(A, "recA");
        lua_pushstring(A, name);
        lua_call(A, 1, 1);
        auto h = GameLogic::GameEventHandler::FromStack(A, -1);
        lua_pop(A, 1);
        return h;
    };
    // Order of the list: one-shot a1 from A, the failing handler from B, then a2 from A. The
    // failure in the middle must not keep a2 from running.
    hub.AddEvent("x", fromA("a1"), true);
    hub.AddEvent("x", GameLogic::GameEventHandler::FromStack(B, -1), false);
    hub.AddEvent("x", fromA("a2"), false);
    lua_pop(B, 1);
    // The first pass runs a1, B and a2. The second runs B and a2, since the one-shot is gone. Both
    // throw B's error, and the order in A reads "a1 a2 a2".
    for (int pass = 0; pass < 2; ++pass) {
        try {
            hub.DispatchEvent("x", {});
            ADD_FAILURE() << "no error";
        } catch (const binder::LuaError& e) {
            EXPECT_NE(std::string(e.what()).find("from B"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Do("return table.concat(order, ' ')"), "a1 a2 a2");
    lua_getglobal(B, "calls");
    EXPECT_EQ(lua_tointeger(B, -1), 2);
    // `hub` is destroyed only at the end of the scope, after B is closed, so its references into B
    // must be released first.
    hub.ReleaseLua();
    lua_close(B);
}

TEST_F(GameEventTest, RestartReleasesLiveHandlersAndLaterCallsDoNothing) {
    // Leaves one live subscription and one undelivered deferred entry, the two places where the
    // hub holds on to Lua functions.
    Do("calls = 0 GameLogic.GlobalEvent.add('r', function() calls = calls + 1 end, false)\n"
       "GameLogic.GlobalEvent.dispatchAsync('r') return ''");
    ASSERT_EQ(GlobalEvent::inst().HandlersOf("r").size(), 1u);
    ASSERT_EQ(GlobalEvent::inst().QueuedCount(), 1u);
    // A native holder keeps its own copy past the restart.
    const GameLogic::GameEventHandler kept = GlobalEvent::inst().HandlersOf("r").front();

    // Closing the state must empty both the subscriptions and the queue; otherwise a later update
    // would call into a state that no longer exists.
    Lua().Close();
    EXPECT_FALSE(GlobalEvent::inst().HasEvent("r"));
    EXPECT_EQ(GlobalEvent::inst().QueuedCount(), 0u);
    log->Clear();
    // A handler copied before the restart does not throw when invoked. It logs one warning and
    // does nothing else.
    EXPECT_NO_THROW(kept.Invoke({}));
    EXPECT_EQ(Lines(engine::LogType::Warning, "handler not called: its Lua state is closed").size(), 1u);

    // The hub works with the next state.
    Lua().InitLua();
    // Follows InitLua, the order in which this test brings up a new state after Close.
    Lua().InitStart();
    ASSERT_TRUE(Lua().CanUseLua());
    // The sum is 0 + 2, so the new subscription ran once; the one from before the restart is not
    // called.
    EXPECT_EQ(Do("local n = 0 GameLogic.GlobalEvent.add('r', function(a) n = n + a end, false)\n"
                 "GameLogic.GlobalEvent.dispatch('r', 2) return tostring(n)"),
              "2");
}

TEST_F(GameEventTest, LuaHelperCallsAndLogs) {
    // The doubled backslash hands Lua the escape \0, so the string is 'a', a zero byte and 'b'. A
    // length of 3 shows that it is not cut at the zero.
    EXPECT_EQ(Do("local got GameLogic.LuaHelper.OnCallLuaFunc('a\\0b', function(d) got = d end) return tostring(#got)"), "3");
    EXPECT_EQ(Lines(engine::LogType::Warning, "OnCallLuaFunc length:>>3").size(), 1u);
    EXPECT_EQ(Do("local got GameLogic.LuaHelper.OnJsonCallFunc('{\"名\":1}', function(d) got = d end) return got"), "{\"名\":1}");
    // The logged length counts characters and not UTF-8 bytes: {"名":1} has 7 characters but takes
    // 9 bytes, as 名 needs three.
    EXPECT_EQ(Lines(engine::LogType::Warning, "OnJsonCallback data:>>{\"名\":1} lenght:>>7").size(), 1u);
    // Without a function: only the log line.
    Do("GameLogic.LuaHelper.OnCallLuaFunc('xy') return ''");
    EXPECT_EQ(Lines(engine::LogType::Warning, "OnCallLuaFunc length:>>2").size(), 1u);
    // A known name yields the very table that scripts reach as Engine.GameObject, and an unknown
    // one yields nil without an error.
    EXPECT_EQ(Do("return tostring(GameLogic.LuaHelper.GetType('Engine.GameObject') == Engine.GameObject)"), "true");
    EXPECT_EQ(Do("return tostring(GameLogic.LuaHelper.GetType('No.Such.Type'))"), "nil");
}

}  // namespace
