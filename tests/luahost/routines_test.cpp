// Script routines on the engine's stepped clock: waits in game time, frame steps, web requests
// against a local server, stopping, and an error in one routine leaving the others running.
#include <gtest/gtest.h>

#include "engine/time/time.h"
#include "lua/state/lua_routines.h"
#include "luahost_fixture.h"
#include "support/local_servers.h"

namespace luahosttest {
namespace {

using engine::LogType;

// Checks when Lua routines resume by moving a simulated clock by hand. Tests pass a Lua body to
// Run, which boots a state whose script starts routines and lets them append to a Lua table. The
// test then steps the engine and compares that table, read back through Marks, with the order it
// expects. Live asks the state's own scheduler for its count, which tells a routine that has ended
// from one that is merely waiting.
class RoutinesTest : public LuaHostTest {
protected:
    // The body sits at the top level of the script, so its coroutine.start calls run while Boot
    // loads it and Main can stay empty. A failed ASSERT in this helper ends Run but not the test
    // that called it.
    void Run(const std::string& body) {
        scripts["Main%64"] = "function Main() end\nlog = {}\nfunction mark(s) log[#log + 1] = s end\n" + body;
        Boot();
        ASSERT_TRUE(Lua().CanUseLua());
    }
    // Global evaluates a Lua expression, so the joining happens inside the state. An empty log
    // gives "", which the tests read as "nothing marked yet".
    std::string Marks() { return Global("table.concat(log, ',')"); }
    size_t Live() { return Lua().luaState->routines()->count(); }
};

TEST_F(RoutinesTest, WaitResumesAfterThatMuchGameTime) {
    Run(R"(
        coroutine.start(function(a, b)
          mark("start:" .. a .. b)
          coroutine.wait(1.5)
          mark("after1.5")
          coroutine.wait(0.5)
          mark("after2")
        end, "x", "y")
    )");
    EXPECT_EQ(Marks(), "start:xy") << "runs at once up to its first wait";
    // The steps add up to 1.4, 1.6, 1.9 and 2.1 s. They bracket the two due times, 1.5 s and 2.0
    // s, without landing on either, so rounding in the clock cannot decide the result.
    engine->StepSeconds(1.4);
    EXPECT_EQ(Marks(), "start:xy");
    engine->StepSeconds(0.2);
    EXPECT_EQ(Marks(), "start:xy,after1.5");
    engine->StepSeconds(0.3);  // the second wait counts from its own start, at 1.5 s
    EXPECT_EQ(Marks(), "start:xy,after1.5");
    engine->StepSeconds(0.2);
    EXPECT_EQ(Marks(), "start:xy,after1.5,after2");
    EXPECT_EQ(Live(), 0u) << "a finished routine lets go of its thread";
}

TEST_F(RoutinesTest, WaitFollowsTheTimeScale) {
    Run(R"(coroutine.start(function() coroutine.wait(1) mark("done") end))");
    // The routine is already inside its wait when the scale changes, so a pending wait must follow
    // the new scale too. The second step adds 0.6 * 0.5 = 0.3 s, which brings game time to 1.05 s,
    // past the 1 s asked for.
    engine::Time::setTimeScale(0.5);
    engine->StepSeconds(1.5);
    EXPECT_EQ(Marks(), "") << "1.5 s of real time is 0.75 s of game time";
    engine->StepSeconds(0.6);
    EXPECT_EQ(Marks(), "done");
}

TEST_F(RoutinesTest, StepCountsFramesAndYieldWaitsOne) {
    Run(R"(
        coroutine.start(function()
          local f0 = frame
          coroutine.step()
          mark("step1")
          coroutine.step(3)
          mark("step3")
          coroutine.yield()
          mark("yield")
          coroutine.step(0)
          mark("step0")
        end)
    )");
    // The index is the frame number, and entry 0 only fills the place before the first step.
    // step() ends in frame 1, step(3) in frame 4, yield in frame 5 and step(0) in frame 6: a count
    // of zero still gives up one frame.
    const std::vector<std::string> expected = {"", "step1", "step1", "step1", "step1,step3", "step1,step3,yield",
                                               "step1,step3,yield,step0"};
    for (size_t frame = 1; frame < expected.size(); ++frame) {
        engine->Step(1.0 / 60);
        EXPECT_EQ(Marks(), expected[frame]) << "frame " << frame;
    }
}

TEST_F(RoutinesTest, StopEndsARoutineFromOutsideOrItself) {
    // selfStopper has to step before it stops itself: start runs the body at once, before its
    // result has been assigned to the global the body reads. A coroutine that start never saw, and
    // nil, give false instead of an error.
    Run(R"(
        ticker = coroutine.start(function() while true do coroutine.step() mark("tick") end end)
        selfStopper = coroutine.start(function()
          coroutine.step()
          mark("self")
          coroutine.stop(selfStopper)
          mark("unreached")
        end)
        unknownStop = coroutine.stop(coroutine.create(function() end))
        nilStop = coroutine.stop(nil)
    )");
    EXPECT_EQ(Live(), 2u);
    engine->Step(1.0 / 60);
    engine->Step(1.0 / 60);
    // Frame 1 gives "tick,self", in the order the routines were started. Frame 2 adds just a tick,
    // since the stopped routine is not resumed to reach its last mark.
    EXPECT_EQ(Marks(), "tick,self,tick");
    EXPECT_EQ(Global("unknownStop"), "false");
    EXPECT_EQ(Global("nilStop"), "false");
    EXPECT_EQ(Live(), 1u) << "the routine that stopped itself is gone";
    EXPECT_EQ(Lua().DoStringAs<bool>("return coroutine.stop(ticker)"), true);
    EXPECT_EQ(Live(), 0u);
    engine->Step(1.0 / 60);
    EXPECT_EQ(Marks(), "tick,self,tick") << "no tick after the stop";
    EXPECT_EQ(Lua().DoStringAs<bool>("return coroutine.stop(ticker)"), false) << "already gone";
}

TEST_F(RoutinesTest, AnErrorEndsOnlyItsRoutineWithATraceback) {
    // The first routine fails in frame 2 while the second is still looping. Five marks in five
    // frames show that the failure cost the other routine no frame.
    Run(R"(
        coroutine.start(function() coroutine.step(2) local function explode() error("routine broke") end explode() end)
        coroutine.start(function() for i = 1, 5 do coroutine.step() mark("ok" .. i) end end)
    )");
    for (int i = 0; i < 5; ++i) engine->Step(1.0 / 60);
    EXPECT_EQ(Marks(), "ok1,ok2,ok3,ok4,ok5");
    auto errors = Lines(LogType::Error, "[LuaRoutine] error in routine: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("routine broke"), std::string::npos);
    EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos);
    // The name of the local function shows that the traceback was taken from the routine's own
    // stack.
    EXPECT_NE(errors[0].find("explode"), std::string::npos);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(RoutinesTest, WaitsOutsideARoutineAreErrors) {
    Run("");
    // The wrap case does run inside a coroutine, but not one that coroutine.start made, so being
    // in some coroutine is not enough.
    for (const std::string call : {"coroutine.wait(1)", "coroutine.step()", "coroutine.www('http://127.0.0.1:9/')",
                                   "coroutine.wrap(function() coroutine.wait(1) end)()"}) {
        SCOPED_TRACE(call);
        // A call that wrongly succeeds makes the chunk return false, not an error text, so the
        // search for the message fails.
        const std::string chunk = "local ok, err = pcall(function() " + call + " end) return (not ok) and err";
        EXPECT_NE(Lua().DoStringAs<std::string>(chunk).find("must be called inside a routine started by coroutine.start"),
                  std::string::npos);
    }
    EXPECT_NE(Lua().DoStringAs<std::string>("local ok, err = pcall(coroutine.start, 5) return err").find("bad argument"),
              std::string::npos);
}

TEST_F(RoutinesTest, WwwReturnsTheBodyOrTheError) {
    testsupport::LocalHttpServer server;
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi there", "text/plain"); });
    server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.server().set_keep_alive_max_count(1);  // no kept-alive connection holds up the server's stop
    server.Start();
    const int closed = testsupport::ClosedLoopbackPort();
    // Four outcomes in one run: a body, an HTTP error status, a refused connection and a text that
    // is no URL. The last three must give nil plus an error, so a 404 page is not handed over as a
    // body.
    Run("urls = {'" + server.url("/hello") + "', '" + server.url("/gone") + "', 'http://127.0.0.1:" + std::to_string(closed) +
        "/x', 'not a url'}\n" + R"(
        results = {}
        for i, url in ipairs(urls) do
          coroutine.start(function()
            local body, err = coroutine.www(url)
            results[i] = tostring(body) .. "|" .. tostring(err ~= nil)
          end)
        end
    )");
    // Requests may finish in any order and leave holes in results, where # is unreliable, so the
    // entries are counted with pairs.
    ASSERT_TRUE(StepUntil([&] { return Lua().DoStringAs<double>("local n = 0 for _ in pairs(results) do n = n + 1 end return n") == 4; }));
    EXPECT_EQ(Global("results[1]"), "hi there|false");
    EXPECT_EQ(Global("results[2]"), "nil|true");
    EXPECT_EQ(Global("results[3]"), "nil|true");
    EXPECT_EQ(Global("results[4]"), "nil|true");
    EXPECT_EQ(Live(), 0u);
}

TEST_F(RoutinesTest, ClosingTheStateEndsItsRoutines) {
    Run(R"(coroutine.start(function() while true do coroutine.step() mark("tick") end end))");
    engine->Step(1.0 / 60);
    Lua().Close();
    for (int i = 0; i < 3; ++i) engine->Step(1.0 / 60);  // nothing resumes a closed state (ASan watches)
    // The same script runs again in the new state with an empty log. A single "tick" at the end
    // therefore shows that neither the old marks nor the old routine carried over.
    Lua().InitLua();
    Lua().InitStart();
    EXPECT_EQ(Live(), 1u) << "only the new state's own ticker";
    engine->Step(1.0 / 60);
    EXPECT_EQ(Marks(), "tick");
}

}  // namespace
}  // namespace luahosttest
