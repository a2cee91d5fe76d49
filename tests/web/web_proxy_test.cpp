#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "web/web_fixture.h"

using namespace engine;
using webtest::RunRequest;
using webtest::ScopedEnv;

namespace {

// A "proxy" that answers every request itself and records the request target: a client that uses
// it as its HTTP proxy sends the absolute URL ("http://host:port/path"), one that goes direct never
// reaches it.
class RecordingProxy {
public:
    RecordingProxy() {
        server_.server().Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            targets_.push_back(req.target);
            res.set_content("via proxy", "text/plain");
        });
        server_.server().set_keep_alive_max_count(1);
        server_.Start();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        targets_.clear();
    }

private:
    testsupport::LocalHttpServer server_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};

class WebProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebRequestSettings::Reset();
        origin.server().Get("/hi", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
        origin.Start();
    }
    void TearDown() override { WebRequestSettings::Reset(); }

    RecordingProxy proxy;
    testsupport::LocalHttpServer origin;
    Engine engine{true};
};

// The proxy variables are the user's, read as libcurl documents them; the loopback names go direct
// only while the user has not said otherwise in no_proxy / NO_PROXY.
TEST_F(WebProxyTest, EnvironmentProxySettingsAreHonoured) {
    using Env = std::optional<std::string>;
    const std::string via = proxy.address();
    struct Case {
        const char* name;
        Env httpProxy, allProxy, noProxy, upperNoProxy, upperHttpProxy;
        bool proxied;
    };
    const Case cases[] = {
        {"no no_proxy: loopback stays direct", via, {}, {}, {}, {}, false},
        {"user's no_proxy without loopback", via, {}, "example.invalid", {}, {}, true},
        {"user's NO_PROXY without loopback", via, {}, {}, "example.invalid", {}, true},
        {"user's empty no_proxy", via, {}, "", {}, {}, true},
        {"user's no_proxy naming loopback", via, {}, "example.invalid,127.0.0.1", {}, {}, false},
        {"user's no_proxy of everything", via, {}, "*", {}, {}, false},
        {"all_proxy", {}, via, "example.invalid", {}, {}, true},
        // libcurl reads only the lower-case http_proxy (HTTP_PROXY can be set by a CGI request).
        {"HTTP_PROXY is not read", {}, {}, "example.invalid", {}, via, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.Clear();
        ScopedEnv httpProxy("http_proxy", c.httpProxy);
        ScopedEnv allProxy("all_proxy", c.allProxy);
        ScopedEnv upperAllProxy("ALL_PROXY", std::nullopt);
        ScopedEnv noProxy("no_proxy", c.noProxy);
        ScopedEnv upperNoProxy("NO_PROXY", c.upperNoProxy);
        ScopedEnv upperHttpProxy("HTTP_PROXY", c.upperHttpProxy);
        auto request = WebRequest::Get(origin.url("/hi"));
        ASSERT_TRUE(RunRequest(engine, request));
        ASSERT_EQ(request->result(), WebRequestResult::Success) << request->error() << " / " << request->errorDetail();
        if (c.proxied) {
            EXPECT_EQ(request->text(), "via proxy");
            EXPECT_EQ(proxy.targets(), std::vector<std::string>{origin.url("/hi")});
        } else {
            EXPECT_EQ(request->text(), "direct");
            EXPECT_TRUE(proxy.targets().empty());
        }
    }
}

}  // namespace
