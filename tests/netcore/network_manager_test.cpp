/*
 * Exercises NetworkManager's GET and POST requests against an HTTP server inside the test process,
 * along with its pair-text conversion, its timeouts and its creation and destruction. A request
 * test hands the manager callbacks made by a Calls object, steps engine frames until outcomes are
 * recorded, then compares their order and arguments with the expected ones. What the server
 * received is appended under a mutex and read back as a copy. Two clocks matter: transfers run in
 * real time, while the timed POST counts frame time, so a test has to control both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "engine/scene/game_object.h"
#include "lua/lua_manager.h"
#include "net/network_manager.h"
#include "net/protocal.h"
#include "support/local_servers.h"
#include "support/shell_fixture.h"

namespace {

using GameLogic::LuaArgs;
using GameLogic::NetworkManager;

// What the callbacks of one request saw, in call order.
struct Calls {
    std::vector<std::string> order;  // "callback", "sharp", "errorAction", "errorLua"
    std::vector<LuaArgs> luaArgs;    // arguments of callback / errorLuaFunc, in order
    std::string sharpText;

    // The returned function keeps a pointer to this object, as those from Sharp and Error do. A
    // Calls must therefore stay in place and outlive a request that may still call back.
    NetworkManager::LuaFunction Lua(const std::string& name) {
        return [this, name](const LuaArgs& a) {
            order.push_back(name);
            luaArgs.push_back(a);
        };
    }
    NetworkManager::SharpFunc Sharp() {
        return [this](const std::string& t) {
            order.push_back("sharp");
            sharpText = t;
        };
    }
    NetworkManager::ErrorAction Error() {
        return [this] { order.push_back("errorAction"); };
    }
    bool any() const { return !order.empty(); }
};

// Gives a marker text instead of throwing when the argument is missing or has another type. A
// comparison then fails with readable output, and an empty string argument stays distinct from no
// argument at all.
std::string Str(const LuaArgs& a, size_t i) {
    return i < a.size() && std::holds_alternative<std::string>(a[i]) ? std::get<std::string>(a[i]) : "<not a string>";
}

// A recorded request of the test server.
struct Seen {
    std::string method, contentType, charset, body;
};

// The server is declared before the engine (a base constructed first), so the engine's connections
// are gone before the server stops.
struct ServerBase {
    testsupport::LocalHttpServer http;

    // Guards seen, release and holdArrived, which the server's handlers and the test thread both
    // use. The one condition variable signals both the arrival at /hold and its release.
    std::mutex m;
    std::condition_variable cv;
    std::vector<Seen> seen;
    bool release = false;  // lets /hold answer
    int holdArrived = 0;

    ServerBase() {
        auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(m);
            seen.push_back({req.method, req.get_header_value("Content-Type"), req.get_header_value("charset"), req.body});
        };
        http.server().Post("/echo", [record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("got:" + req.body, "text/plain");
        });
        http.server().Get("/hello", [record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("hello \xE4\xB8\xAD", "text/plain");
        });
        http.server().Get("/bad-utf8", [](const httplib::Request&, httplib::Response& res) {
            // The byte FF never occurs in valid UTF-8, so decoding has to replace it. The literal
            // is split because "\xFFb" would read the b as a further hex digit. This handler does
            // not record its request.
            res.set_content(std::string("a\xFF" "b"), "text/plain");
        });
        auto missing = [record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 404;
            res.set_content("no such page", "text/plain");
        };
        http.server().Get("/missing", missing);
        http.server().Post("/missing", missing);
        http.server().Post("/hold", [this, record](const httplib::Request& req, httplib::Response& res) {
            // Must come before the lock below: record locks the same mutex, which is not
            // recursive, so calling it with the lock held would deadlock.
            record(req);
            std::unique_lock lock(m);
            ++holdArrived;
            cv.notify_all();
            // The wait gives up the mutex, so Release and Requests can run while the answer is
            // held. After 20 s it answers anyway, which keeps a failed test from holding the
            // handler forever.
            cv.wait_for(lock, std::chrono::seconds(20), [this] { return release; });
            res.set_content("late", "text/plain");
        });
        http.Start();
    }
    // Wakes a handler still held in /hold, since some tests end without calling Release
    // themselves.
    ~ServerBase() { Release(); }

    // The flag stays set, so a later request to /hold is answered without waiting.
    void Release() {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    // Returns a copy made under the lock, so the caller can index it while handlers go on
    // recording.
    std::vector<Seen> Requests() {
        std::lock_guard lock(m);
        return seen;
    }
    // Waits in real time without stepping a frame, so a test can be sure its request reached the
    // server before it starts to spend frame time. It checks a count, so an arrival before the
    // call is not missed; false means nothing came within 20 s.
    bool WaitForHold() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return holdArrived > 0; });
    }
};

class NetworkManagerHttpTest : public ServerBase, public testsupport::ShellTest {
protected:
    NetworkManagerHttpTest() { net = NetworkManager::Instance(); }

    // Steps 1/60 s frames until `done` holds; the transfer itself runs in real time, so the bound is
    // real time and only guards against a hang.
    bool StepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine->Step(1.0 / 60.0);
            // Gives the transfer real time to progress. One pass spends 1/60 s of frame time but
            // only about 1 ms of real time, so a timed POST with a 3 s limit would give up after
            // about 180 passes, roughly a fifth of a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::string Unreachable() const {
        return "http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/x";
    }

    NetworkManager* net = nullptr;
};

TEST_F(NetworkManagerHttpTest, GetPassesTheBodyOfEveryStatusToCallbackThenSharpFunc) {
    struct Case {
        std::string path, body;
    };
    const Case cases[] = {
        {"/hello", "hello \xE4\xB8\xAD"},
        {"/missing", "no such page"},          // an HTTP error status is still a response
        {"/bad-utf8", "a\xEF\xBF\xBD" "b"},   // text decoded as UTF-8
    };
    for (const Case& c : cases) {
        Calls calls;
        net->SendGetHttp(http.url(c.path), calls.Lua("callback"), calls.Sharp(), calls.Error(), calls.Lua("errorLua"));
        ASSERT_TRUE(StepUntil([&] { return calls.order.size() >= 2; })) << c.path;
        // One more frame gives an unwanted third callback the chance to show up in the order
        // compared below.
        engine->Step(1.0 / 60.0);
        EXPECT_EQ(calls.order, (std::vector<std::string>{"callback", "sharp"})) << c.path;
        EXPECT_EQ(Str(calls.luaArgs[0], 0), c.body) << c.path;
        EXPECT_EQ(calls.sharpText, c.body) << c.path;
    }
    EXPECT_EQ(Requests().at(0).method, "GET");
}

TEST_F(NetworkManagerHttpTest, GetToAnUnreachableHostReportsCodeZeroAndTheError) {
    Calls calls;
    const std::string url = Unreachable();
    net->SendGetHttp(url, calls.Lua("callback"), calls.Sharp(), calls.Error(), calls.Lua("errorLua"));
    ASSERT_TRUE(StepUntil([&] { return calls.order.size() >= 2; }));
    // The native error callback runs before the Lua one. Neither success callback may run.
    EXPECT_EQ(calls.order, (std::vector<std::string>{"errorAction", "errorLua"}));
    const LuaArgs& a = calls.luaArgs.at(0);
    ASSERT_EQ(a.size(), 2u);
    // The status code reaches Lua as a double, so get<double> would throw if the manager passed an
    // integer type. Zero stands for a request that got no HTTP response.
    EXPECT_EQ(std::get<double>(a[0]), 0.0);
    const std::string error = Str(a, 1);
    EXPECT_FALSE(error.empty());
    const auto errors = log->texts(engine::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "url::" + url + " HttpGet Error:    " + error);
}

TEST_F(NetworkManagerHttpTest, EmptyUrlCallsBothErrorCallbacksWithoutArguments) {
    Calls get, form, timed;
    // No frame is stepped between these calls and the checks, so an error reported one frame later
    // would fail the test.
    net->SendGetHttp("", get.Lua("callback"), get.Sharp(), get.Error(), get.Lua("errorLua"));
    net->SendHttpPost_Raw_Lua("", "a=1", form.Lua("callback"), form.Lua("errorLua"));
    net->SendHttpPost_Raw_Native("", "{}", timed.Sharp(), timed.Error());
    // At once: the routines' first segment runs when they start.
    EXPECT_EQ(get.order, (std::vector<std::string>{"errorAction", "errorLua"}));
    EXPECT_TRUE(get.luaArgs.at(0).empty());
    EXPECT_EQ(form.order, (std::vector<std::string>{"errorLua"}));
    EXPECT_TRUE(form.luaArgs.at(0).empty());
    EXPECT_EQ(timed.order, (std::vector<std::string>{"errorAction"}));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(NetworkManagerHttpTest, FormPostSendsTheFormTypeAndTreatsErrorStatusesAsErrors) {
    Calls ok;
    net->SendHttpPost_Raw_Lua(http.url("/echo"), "a=1&b=\xC3\xA9", ok.Lua("callback"), ok.Lua("errorLua"));
    ASSERT_TRUE(StepUntil([&] { return ok.any(); }));
    EXPECT_EQ(ok.order, (std::vector<std::string>{"callback"}));
    EXPECT_EQ(Str(ok.luaArgs[0], 0), "got:a=1&b=\xC3\xA9");
    const Seen s = Requests().at(0);
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.contentType, "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(s.body, "a=1&b=\xC3\xA9");

    Calls notFound;
    net->SendHttpPost_Raw_Lua(http.url("/missing"), "x", notFound.Lua("callback"), notFound.Lua("errorLua"));
    ASSERT_TRUE(StepUntil([&] { return notFound.any(); }));
    // A 404 ends a form POST in the error callback, without arguments. For a GET the same status
    // delivers its body to the success callbacks.
    EXPECT_EQ(notFound.order, (std::vector<std::string>{"errorLua"}));
    EXPECT_TRUE(notFound.luaArgs[0].empty());
    EXPECT_TRUE(log->Contains("HttpPostError:    "));
    const auto infos = log->texts(engine::LogType::Log);
    ASSERT_FALSE(infos.empty());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // last log line begins with the prefix.
    EXPECT_EQ(infos.back().rfind("HttpPostError:    ", 0), 0u) << infos.back();
}

TEST_F(NetworkManagerHttpTest, FormPostIsLimitedByHttpTimeout) {
    struct Case {
        float setting;
        int seconds;
    };
    // Fractions are cut off, but a positive setting never falls below one second: 1.9 and 0.4 both
    // give 1. Otherwise 0.4 would become 0, which libcurl takes as no time limit. Zero and
    // negative settings do give 0, and 1e12, too large for an int, is held at INT_MAX.
    const Case cases[] = {{3.0f, 3}, {1.9f, 1}, {0.4f, 1}, {0.0f, 0}, {-2.0f, 0}, {1e12f, INT_MAX}};
    for (const Case& c : cases) EXPECT_EQ(NetworkManager::FormPostTimeoutSeconds(c.setting), c.seconds) << c.setting;

    // A server that holds its answer: the transfer limit (real time, libcurl's) ends the request.
    GameLogic::AppConst::HttpTimeout = 1.0f;
    Calls calls;
    net->SendHttpPost_Raw_Lua(http.url("/hold"), "x", calls.Lua("callback"), calls.Lua("errorLua"));
    // Without the limit, /hold would answer by itself after 20 s, inside the 30 s bound of
    // StepUntil. The test would then fail on a recorded "callback" instead of hanging.
    ASSERT_TRUE(StepUntil([&] { return calls.any(); }));
    Release();
    EXPECT_EQ(calls.order, (std::vector<std::string>{"errorLua"}));
}

TEST_F(NetworkManagerHttpTest, JsonPostFromLuaPostsThePairsAsStrings) {
    Calls calls;
    net->SendHttpPost_Json_Lua(http.url("/echo"), "a;1;b;2", calls.Lua("callback"), calls.Lua("errorLua"));
    ASSERT_TRUE(StepUntil([&] { return calls.any(); }));
    const Seen s = Requests().at(0);
    EXPECT_EQ(s.contentType, "application/json;charset=utf-8");
    // Compares parsed values, so key order and spacing are free, but the values must be the
    // strings "1" and "2", not numbers.
    EXPECT_EQ(nlohmann::json::parse(s.body), (nlohmann::json{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(calls.order, (std::vector<std::string>{"callback"}));
    EXPECT_EQ(Str(calls.luaArgs[0], 0), "got:" + s.body);

    // An unreachable host: the error line, then the callback with an empty text; errorLuaFunc unused.
    Calls down;
    net->SendHttpPost_Json_Lua(Unreachable(), "k;v", down.Lua("callback"), down.Lua("errorLua"));
    ASSERT_TRUE(StepUntil([&] { return down.any(); }));
    EXPECT_EQ(down.order, (std::vector<std::string>{"callback"}));
    // An empty string was really passed here; a missing argument would give the marker text of
    // Str.
    EXPECT_EQ(Str(down.luaArgs[0], 0), "");
    EXPECT_EQ(log->texts(engine::LogType::Error).size(), 1u);
}

TEST_F(NetworkManagerHttpTest, BadPairTextRaisesBeforeAnyRequest) {
    // In turn: a key without a value, a text with no separator at all because it is empty, a key
    // given twice, and a single part without a separator.
    const char* bad[] = {"a;1;b", "", "a;1;a;2", "x"};
    for (const char* data : bad) {
        Calls calls;
        EXPECT_THROW(net->SendHttpPost_Json_Native(http.url("/echo"), data, calls.Sharp(), calls.Error()),
                     std::invalid_argument)
            << data;
        EXPECT_THROW(net->SendHttpPost_Json_Lua(http.url("/echo"), data, calls.Lua("callback"), calls.Lua("errorLua")),
                     std::invalid_argument)
            << data;
        // The exception must come from the call itself, not from the first run of a routine that
        // nobody started. The null callbacks show that the pair text is checked without needing
        // them.
        EXPECT_THROW((void)net->PostData(http.url("/echo"), data, nullptr, nullptr, nullptr, nullptr),
                     std::invalid_argument)
            << data;
        EXPECT_FALSE(calls.any());
    }
    // A request started by mistake gets frames and real time to reach the server, so the empty
    // list below means something.
    for (int i = 0; i < 30; ++i) engine->Step(1.0 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Requests().empty());
}

TEST(PairTextTest, Conversion) {
    struct Case {
        std::string data;
        nlohmann::json expected;
    };
    // The separator has no escape, while quotes, backslashes and newlines are ordinary text that
    // JSON must escape. A lone ";" is one pair with empty key and empty value, and an invalid byte
    // becomes U+FFFD.
    const Case cases[] = {
        {"a;1;b;2", {{"a", "1"}, {"b", "2"}}},
        {";", {{"", ""}}},
        {"k;", {{"k", ""}}},
        {"quote\";\\x\n", {{"quote\"", "\\x\n"}}},
        {"n;\xFF", {{"n", "\xEF\xBF\xBD"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nlohmann::json::parse(NetworkManager::PairTextToJson(c.data)), c.expected) << c.data;
    }
    // Caught by hand rather than with EXPECT_THROW because the message is checked too: it must
    // quote the repeated key.
    try {
        NetworkManager::PairTextToJson("a;1;a;2");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("\"a\""), std::string::npos) << e.what();
    }
}

TEST_F(NetworkManagerHttpTest, TimedJsonPostSendsBothHeadersAndAnswersCallbackThenSharpFunc) {
    Calls raw;
    net->SendHttpPost_Raw_Native(http.url("/echo"), "{\"x\":1}", raw.Sharp(), raw.Error());
    ASSERT_TRUE(StepUntil([&] { return raw.any(); }));
    EXPECT_EQ(raw.order, (std::vector<std::string>{"sharp"}));
    EXPECT_EQ(raw.sharpText, "got:{\"x\":1}");
    Seen s = Requests().at(0);
    EXPECT_EQ(s.contentType, "application/json");
    EXPECT_EQ(s.charset, "utf-8");
    EXPECT_EQ(s.body, "{\"x\":1}");

    Calls json;
    net->SendHttpPost_Json_Native(http.url("/echo"), "a;1;b;2", json.Sharp(), json.Error());
    ASSERT_TRUE(StepUntil([&] { return json.any(); }));
    EXPECT_EQ(nlohmann::json::parse(Requests().at(1).body), (nlohmann::json{{"a", "1"}, {"b", "2"}}));

    // Lua callback first, then the native one, both with the text.
    Calls both;
    // Starts the routine directly, since the Send calls used here take either the Lua callbacks or
    // the native ones, and this check needs both kinds on one request.
    net->StartCoroutine(net->HttpPost_Co(http.url("/echo"), "z", both.Lua("callback"), both.Sharp(), both.Error(),
                                         both.Lua("errorLua")));
    ASSERT_TRUE(StepUntil([&] { return both.order.size() >= 2; }));
    EXPECT_EQ(both.order, (std::vector<std::string>{"callback", "sharp"}));
    EXPECT_EQ(Str(both.luaArgs[0], 0), "got:z");

    Calls notFound;
    net->SendHttpPost_Raw_Native(http.url("/missing"), "{}", notFound.Sharp(), notFound.Error());
    ASSERT_TRUE(StepUntil([&] { return notFound.any(); }));
    EXPECT_EQ(notFound.order, (std::vector<std::string>{"errorAction"}));
    EXPECT_EQ(log->texts(engine::LogType::Log).back().rfind("HttpPostError:    ", 0), 0u);
}

TEST_F(NetworkManagerHttpTest, TimedPostGivesUpAfterHttpTimeoutOfFrameTimeAndIgnoresALateAnswer) {
    Calls calls;
    const std::string url = http.url("/hold");
    net->StartCoroutine(net->HttpPost_Co(url, "{}", calls.Lua("callback"), calls.Sharp(), calls.Error(),
                                         calls.Lua("errorLua")));
    ASSERT_TRUE(WaitForHold());
    // 2.9 s of frame time: still waiting, however long the frames take in real time.
    for (int i = 0; i < 174; ++i) engine->Step(1.0 / 60.0);
    EXPECT_FALSE(calls.any());
    // Brings the total to 186 frames, or 3.1 s, just past the 3 s limit that 174 frames had not
    // reached.
    for (int i = 0; i < 12; ++i) engine->Step(1.0 / 60.0);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"errorAction", "errorLua"}));
    EXPECT_TRUE(log->Contains(url + " HttpPostError:    HttpTimeout:3"));

    Release();
    // Lets the released answer travel back in real time; the frames after it would deliver it if
    // the request were still being watched.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 60; ++i) engine->Step(1.0 / 60.0);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"errorAction", "errorLua"}));
}

TEST_F(NetworkManagerHttpTest, TimedPostCountsScaledFrameTimeAgainstTheSetting) {
    GameLogic::AppConst::HttpTimeout = 0.5f;
    Calls calls;
    net->SendHttpPost_Raw_Native(http.url("/hold"), "{}", calls.Sharp(), calls.Error());
    ASSERT_TRUE(WaitForHold());
    // Five frames make 0.45 s, under the 0.5 s setting. The two below bring it to 0.63 s, and the
    // limit is crossed on the sixth, at 0.54 s.
    for (int i = 0; i < 5; ++i) engine->Step(0.09);
    EXPECT_FALSE(calls.any());
    for (int i = 0; i < 2; ++i) engine->Step(0.09);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"errorAction"}));
    EXPECT_TRUE(log->Contains(" HttpPostError:    HttpTimeout:0.5"));
}

TEST_F(NetworkManagerHttpTest, DestroyingTheManagerEndsItsRequestsWithoutCallbacks) {
    Calls calls;
    net->SendHttpPost_Raw_Native(http.url("/hold"), "{}", calls.Sharp(), calls.Error());
    ASSERT_TRUE(WaitForHold());
    NetworkManager::DestroyInstance();
    EXPECT_EQ(NetworkManager::FindExisting(), nullptr);
    Release();
    // About 6.7 s of frame time, more than the 3 s limit, so neither the released answer nor an
    // expiring timeout may call back after the manager is gone.
    for (int i = 0; i < 400; ++i) engine->Step(1.0 / 60.0);
    EXPECT_FALSE(calls.any());
}

TEST_F(NetworkManagerHttpTest, ACallbackThatThrowsEndsOnlyItsOwnRequest) {
    Calls other;
    net->SendGetHttp(http.url("/hello"), [](const LuaArgs&) { throw std::runtime_error("script error"); },
                     other.Sharp(), nullptr, nullptr);
    Calls second;
    net->SendGetHttp(http.url("/hello"), second.Lua("callback"), second.Sharp(), nullptr, nullptr);
    // Either request may answer first: wait for both outcomes, not for the second alone.
    ASSERT_TRUE(StepUntil([&] { return second.order.size() >= 2 && log->Contains("script error"); }));
    for (int i = 0; i < 10; ++i) engine->Step(1.0 / 60.0);
    EXPECT_FALSE(other.any());  // sharpFunc after the throwing callback never ran
}

// Lua stand-in that records the functions the manager calls by name.
class RecordingLua : public GameLogic::LuaManager {
public:
    std::vector<std::string> calls;
    bool CanUseLua() const override { return true; }
    // Stores the name with the argument count, so a call without arguments reads
    // "SocketManager.Start/0".
    void CallFunction(const std::string& name, const LuaArgs& args) override {
        calls.push_back(name + "/" + std::to_string(args.size()));
    }
};

// Unlike the HTTP fixture, this one does not create the manager, so a test can see the state
// before the first Instance call.
class NetworkManagerTest : public testsupport::ShellTest {};

TEST_F(NetworkManagerTest, LifecycleCallsTheLuaModuleAndFindsTheInstance) {
    auto* lua = engine::GameObject::Create("lua")->AddComponent<RecordingLua>();
    EXPECT_EQ(NetworkManager::FindExisting(), nullptr);
    NetworkManager::DestroyInstance();  // none: nothing happens
    NetworkManager* net = NetworkManager::Instance();
    ASSERT_NE(net, nullptr);
    // FindExisting only looks up: it gave null before Instance was called and now returns that
    // same object.
    EXPECT_EQ(NetworkManager::FindExisting(), net);
    net->OnInit();
    net->Unload();
    EXPECT_EQ(lua->calls, (std::vector<std::string>{"SocketManager.Start/0", "SocketManager.Unload/0"}));
    NetworkManager::DestroyInstance();
    EXPECT_EQ(NetworkManager::FindExisting(), nullptr);
    // Pins the numeric values, so renumbering these constants fails here.
    EXPECT_EQ(GameLogic::Protocal::Connect, 101);
    EXPECT_EQ(GameLogic::Protocal::Exception, 102);
    EXPECT_EQ(GameLogic::Protocal::Disconnect, 103);
}

}  // namespace
