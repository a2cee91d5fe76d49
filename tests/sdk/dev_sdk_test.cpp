// The development SDK's profile: what it accepts, what it refuses, and answers from a worker.
#include <thread>

#include "sdk/sdk_fixture.h"

namespace sdktest {
namespace {

using platform::desktop::devsdk::Profile;

// Covers the JSON profile that decides how the development SDK answers calls: first the strict
// parser, then answers seen from a script. An installed profile gives a call a result and may
// delay it by frames or milliseconds and name the thread it comes from. Answers are queued and
// reach the script's callbacks only when a frame runs, so the tests alternate between script calls
// and Frame. A call without an entry is recorded but stays unanswered.
TEST(DevSdkProfile, BadProfilesAreRefusedWithTheReason) {
    struct Case {
        const char* text;
        const char* error;  // a fragment of the message
    };
    const Case cases[] = {
        {"[]", "not a JSON object"},
        {"{nope", "not a JSON object"},
        {R"({"chanel": "x"})", "unknown key \"chanel\""},
        {R"({"answers": {"Buy": {"result": "1"}}})", "answers.Buy: unknown call"},
        {R"({"answers": {"Login": {"result": 1}}})", "\"result\" must be a string"},
        {R"({"answers": {"Login": {}}})", "\"result\" must be a string"},
        {R"({"answers": {"Login": {"result": "1", "thread": "ui"}}})", "\"thread\" must be \"main\" or \"worker\""},
        {R"({"answers": {"Login": {"result": "1", "delayFrames": -1}}})", "\"delayFrames\" must be a whole number from 0 to 100000"},
        {R"({"answers": {"Login": {"result": "1", "delayMs": 1.5}}})", "\"delayMs\" must be a whole number"},
        {R"({"answers": {"Login": {"result": "1", "delay": 3}}})", "unknown key \"delay\""},
        {R"({"supportExit": "yes"})", "\"supportExit\" must be true or false"},
        {R"({"channel": 5})", "\"channel\" must be a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Caught by hand because the message matters as well: it must contain the row's fragment
        // and begin with the file name given to Parse.
        try {
            Profile::Parse(c.text, "p.json");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("p.json", 0), 0u) << "names the file";
        }
    }
    // A _comment key is accepted, while other unknown keys such as chanel are refused.
    Profile p = Profile::Parse(R"({"_comment": "x", "answers": {"Pay": {"result": "ok", "delayMs": 20, "thread": "worker"}}})", "p");
    EXPECT_TRUE(p.answers.at("Pay").onWorker);
    EXPECT_EQ(p.answers.at("Pay").delayMs, 20);
    EXPECT_THROW(Profile::Load("/nonexistent/profile.json"), std::runtime_error);
}

TEST_F(SdkTest, AnswersComeAfterTheirDelayFromTheThreadTheProfileNames) {
    InstallProfile(R"({"answers": {
        "Init": {"result": "1", "delayFrames": 3},
        "Login": {"result": "from-worker", "thread": "worker", "delayMs": 1}
    }})");
    // The callbacks are set before Initialize, so the first answer already has somewhere to go.
    Ok("sdk = SDK.SDKManager.Instance\ngot = {}\nsdk.onInitLaunchCallback = function(d) got[#got + 1] = 'init:' .. d end\n"
       "sdk.onLoginCallback = function(d) got[#got + 1] = 'login:' .. d end\nsdk:Initialize()");
    // With delayFrames at 3, three frames pass without an answer and the fourth delivers it.
    Frame(3);
    EXPECT_EQ(Got(), "") << "three frames of delay";
    Frame();
    EXPECT_EQ(Got(), "init:1");
    Ok("sdk:Login()");
    // The worker answer arrives in its own time; frames go on until it is queued.
    for (int i = 0; i < 2000 && platform::desktop::devsdk::PendingAnswers() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Zero pending means the worker has queued its answer, not that the script has seen it; that
    // takes the next frame.
    EXPECT_EQ(platform::desktop::devsdk::PendingAnswers(), 0u);
    Frame();
    EXPECT_EQ(Got(), "init:1,login:from-worker");
    EXPECT_TRUE(log->Contains("[DevSdk] LoginCallback #"));
}

TEST_F(SdkTest, EndingTheRunCancelsAWorkerAnswerStillWaiting) {
    // 600000 ms is ten minutes, so the worker is surely still waiting when the run ends.
    InstallProfile(R"({"answers": {"Init": {"result": "1"}, "Login": {"result": "late", "thread": "worker", "delayMs": 600000}}})");
    InitialiseSdk();
    Ok("sdk:Login()");
    EXPECT_EQ(platform::desktop::devsdk::PendingAnswers(), 1u);
    // Returns once the waiting worker has let go (not after its ten minutes).
    platform::desktop::devsdk::Uninstall();
    EXPECT_EQ(platform::desktop::devsdk::PendingAnswers(), 0u);
    // Frames that run after the uninstall would deliver a leftover answer, so they prove there is
    // none.
    Frame(2);
    EXPECT_EQ(Got(), "init:1") << "the cancelled answer never arrives";
}

TEST_F(SdkTest, ACallTheProfileDoesNotAnswerGetsNoResult) {
    InstallProfile(R"({"answers": {"Init": {"result": "1"}}})");
    InitialiseSdk();
    Ok("sdk:Logout()");
    Frame(5);
    EXPECT_EQ(Got(), "init:1");
    EXPECT_EQ(CallNames().back(), "Logout");
    // The call is still recorded, and the missing answer key is what marks it as unanswered.
    EXPECT_FALSE(Calls().back().contains("answer"));
}

}  // namespace
}  // namespace sdktest
