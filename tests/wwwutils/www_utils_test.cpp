// WWWUtils against a real server on 127.0.0.1 that records what it received: every request kind
// goes out as prepared, status outside 2xx and failed decoding reach the error handler, the
// time-out aborts a transfer the server holds, stopping the routine cancels it. Stepped clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/texture2d.h"
#include "net/www/www_utils.h"
#include "support/local_servers.h"
#include "support/shell_fixture.h"

namespace {

using GameLogic::LuaArgs;
using GameLogic::WWWUtils;

// A WAV file of `frames` silent 16-bit mono frames at 8 kHz.
std::string Wav(uint32_t frames) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t data = frames * 2;
    return "RIFF" + u32(36 + data) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16) +
           "data" + u32(data) + std::string(data, '\0');
}

struct Received {
    std::string method, path, contentType, body;
};

class WWWUtilsTest : public testsupport::ShellTest {
public:
    WWWUtilsTest() {
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mu);
                got.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
            }
            if (req.path == "/png") {
                engine::Texture2D tex(2, 3);
                auto png = tex.EncodeToPNG();
                res.set_content(std::string(png.begin(), png.end()), "image/png");
            } else if (req.path == "/wav") {
                res.set_content(Wav(800), "audio/wav");
            } else if (req.path == "/missing") {
                res.status = 404;
                res.set_content("nope", "text/plain");
            } else if (req.path == "/held") {
                std::unique_lock lock(mu);
                cv.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
                res.set_content("late", "text/plain");
            } else {
                res.set_content("body of " + req.path, "text/plain");
            }
        };
        for (const char* p : {"/text", "/png", "/wav", "/missing", "/held", "/notpng", "/bundle", "/audio", "/bytes"}) {
            http.server().Get(p, record);
            http.server().Post(p, record);
            http.server().Put(p, record);
        }
        http.server().set_keep_alive_timeout(1);  // the engine (and its connections) outlives the server
        http.Start();
    }
    ~WWWUtilsTest() override {
        Release();
        WWWUtils::StopAllWWWCoroutine();
    }
    void Release() {
        {
            std::lock_guard lock(mu);
            released = true;
        }
        cv.notify_all();
    }
    // Frames until a handler ran (each frame 1/60 s on the stepped clock).
    bool Run(const std::function<bool()>& done, int frames = 3000) {
        for (int i = 0; i < frames && !done(); ++i) {
            engine->Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    std::vector<Received> Got() {
        std::lock_guard lock(mu);
        return got;
    }

    // The outcome of one request: "ok:<value>" or "fail:<reason>:<detail>".
    std::string outcome;
    WWWUtils::Handler ok = [this](const LuaArgs& a) {
        outcome = "ok:";
        if (auto* s = std::get_if<std::string>(&a.at(0))) outcome += *s;
        else if (auto* o = std::get_if<GameLogic::LuaObjectRef>(&a.at(0)); o && o->object) outcome += "object";
    };
    WWWUtils::Handler fail = [this](const LuaArgs& a) {
        outcome = "fail:" + std::get<std::string>(a.at(0)) + ":";
        if (auto* s = std::get_if<std::string>(&a.at(1))) outcome += *s;
        else if (auto* d = std::get_if<double>(&a.at(1))) outcome += std::to_string(static_cast<int>(*d));
    };
    bool Finished() const { return !outcome.empty(); }

    testsupport::LocalHttpServer http;
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::vector<Received> got;
};

TEST_F(WWWUtilsTest, EachKindIsSentAsPrepared) {
    struct Case {
        const char* name;
        std::function<void(WWWUtilsTest&)> start;
        Received want;
        const char* outcomePrefix;
    };
    const std::vector<Case> cases = {
        {"text is a GET", [](WWWUtilsTest& t) { WWWUtils::RequestText(t.http.url("/text"), t.ok, t.fail, 0); },
         {"GET", "/text", "", ""}, "ok:body of /text"},
        {"bytes are PUT",
         [](WWWUtilsTest& t) {
             WWWUtils::RequestText(t.http.url("/text"), std::vector<uint8_t>{'a', 0, 'b'}, t.ok, t.fail, 0);
         },
         {"PUT", "/text", "application/octet-stream", std::string("a\0b", 3)}, "ok:body of /text"},
        {"a form is POSTed, malformed pairs skipped",
         [](WWWUtilsTest& t) { WWWUtils::RequestTextForm(t.http.url("/text"), "a:1;b;c:2 3&", t.ok, t.fail, 0); },
         {"POST", "/text", "application/x-www-form-urlencoded", "a=1&c=2%203%26"}, "ok:body of /text"},
        {"bytes download", [](WWWUtilsTest& t) { WWWUtils::RequestBytes(t.http.url("/bytes"), t.ok, t.fail, 0); },
         {"GET", "/bytes", "", ""}, "ok:body of /bytes"},
        {"a texture is decoded", [](WWWUtilsTest& t) { WWWUtils::RequestTexture(t.http.url("/png"), t.ok, t.fail, 0); },
         {"GET", "/png", "", ""}, "ok:object"},
        {"a body that is no picture fails the texture request",
         [](WWWUtilsTest& t) { WWWUtils::RequestTexture(t.http.url("/notpng"), t.ok, t.fail, 0); },
         {"GET", "/notpng", "", ""}, "fail:wwwError:"},
        {"a body that is no bundle fails the bundle request",
         [](WWWUtilsTest& t) { WWWUtils::RequestAssetBundle(t.http.url("/bundle"), t.ok, t.fail, 0); },
         {"GET", "/bundle", "", ""}, "fail:wwwError:"},
        {"a sound is read", [](WWWUtilsTest& t) { WWWUtils::RequestAudio(t.http.url("/wav"), t.ok, t.fail, 0); },
         {"GET", "/wav", "", ""}, "ok:object"},
        {"a body that is no sound fails the audio request",
         [](WWWUtilsTest& t) { WWWUtils::RequestAudio(t.http.url("/audio"), t.ok, t.fail, 0); },
         {"GET", "/audio", "", ""}, "fail:wwwError:"},
        {"404 goes to the error handler", [](WWWUtilsTest& t) { WWWUtils::RequestText(t.http.url("/missing"), t.ok, t.fail, 0); },
         {"GET", "/missing", "", ""}, "fail:wwwError:"},
    };
    for (const auto& c : cases) {
        outcome.clear();
        {
            std::lock_guard lock(mu);
            got.clear();
        }
        c.start(*this);
        ASSERT_TRUE(Run([this] { return Finished(); })) << c.name;
        EXPECT_TRUE(outcome.starts_with(c.outcomePrefix)) << c.name << ": " << outcome;
        auto rec = Got();
        ASSERT_EQ(rec.size(), 1u) << c.name;
        EXPECT_EQ(rec[0].method, c.want.method) << c.name;
        EXPECT_EQ(rec[0].path, c.want.path) << c.name;
        if (!c.want.contentType.empty()) {
            EXPECT_EQ(rec[0].contentType, c.want.contentType) << c.name;
        }
        EXPECT_EQ(rec[0].body, c.want.body) << c.name;
    }
}

TEST_F(WWWUtilsTest, FormTextRules) {
    EXPECT_EQ(WWWUtils::ParseForm("a:1;b;c:2"), (WWWUtils::Form{{"a", "1"}, {"c", "2"}}));
    EXPECT_EQ(WWWUtils::ParseForm(""), WWWUtils::Form{});
    EXPECT_EQ(WWWUtils::ParseForm("k:v:w;:x"), (WWWUtils::Form{{"", "x"}}));
    // A key given twice: an error before any request starts.
    EXPECT_THROW(WWWUtils::RequestTextForm(http.url("/text"), "a:1;a:2", ok, fail, 0), std::invalid_argument);
    for (int i = 0; i < 10; ++i) engine->Step(1.0 / 60.0);
    EXPECT_TRUE(Got().empty());
}

TEST_F(WWWUtilsTest, TimeOutAbortsAHeldTransfer) {
    WWWUtils::RequestText(http.url("/held"), ok, fail, 1);
    // 1.5 s of frames on the stepped clock: the server still holds the answer.
    ASSERT_TRUE(Run([this] { return Finished(); }, 200));
    EXPECT_EQ(outcome, "fail:TimeOut:1");
    Release();
    // Nothing more arrives for the aborted request.
    outcome.clear();
    for (int i = 0; i < 30; ++i) engine->Step(1.0 / 60.0);
    EXPECT_EQ(outcome, "");
}

TEST_F(WWWUtilsTest, NoTimeOutWaitsAndStoppingCancels) {
    WWWUtils::RequestText(http.url("/held"), ok, fail, 0);
    for (int i = 0; i < 600; ++i) engine->Step(1.0 / 60.0);  // ten seconds of frames
    EXPECT_EQ(outcome, "");
    Release();
    ASSERT_TRUE(Run([this] { return Finished(); }));
    EXPECT_EQ(outcome, "ok:late");

    outcome.clear();
    {
        std::lock_guard lock(mu);
        released = false;
    }
    auto co = WWWUtils::RequestText(http.url("/held"), ok, fail, 0);
    engine->Step(1.0 / 60.0);
    WWWUtils::StopWWWCoroutine(co);
    Release();
    for (int i = 0; i < 60; ++i) {
        engine->Step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(outcome, "");
}

}  // namespace
