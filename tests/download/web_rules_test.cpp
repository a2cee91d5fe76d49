// One set of web rules for both ways the program fetches over HTTP(S): a text request
// (engine::WebRequest, config.txt and version.txt) and a resource file download (the queue). Each
// case runs through both and must end the same way: the trust store (SSL_CERT_FILE, the CA
// setting), redirects (never from https to plain http) and the proxy (the user's no_proxy).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <optional>

#include "download/download_fixture.h"
#include "download/raw_http_server.h"
#include "engine/net/web_request.h"
#include "engine/net/web_rules.h"
#include "support/local_servers.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

class Env {
public:
    Env(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~Env() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class WebRulesTest : public DownloadTest {
protected:
    // True when a text request for base + file succeeded.
    bool TextRequest(const std::string& url) {
        auto request = engine::WebRequest::Get(url);
        request->SendWebRequest();
        if (!StepUntil([&] { return request->isDone(); })) return false;
        return request->result() == engine::WebRequestResult::Success;
    }
    // True when the queue downloaded base + file.
    bool FileDownload(const std::string& base, const std::string& file) {
        outcomes.erase(file);
        Fetch(file, base);
        if (!WaitFinished(file)) return false;
        return outcomes[file].success;
    }
};

TEST_F(WebRulesTest, TextRequestsAndFileDownloadsFollowTheSameRules) {
    CertificateOptions otherOptions;
    otherOptions.caName = "kvbshell other test CA";
    TestCertificates certs;
    TestCertificates other(otherOptions);
    std::atomic<int> plainHits{0};
    LocalHttpServer plain;
    plain.server().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
        ++plainHits;
        res.set_content("in the clear", "application/octet-stream");
    });
    plain.Start();
    LocalHttpServer https(certs);
    https.server().Get("/ok/f.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("over tls", "application/octet-stream");
    });
    https.server().Get(R"(/down/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(plain.url(req.path));
    });
    https.Start();

    struct Case {
        const char* what;
        std::optional<std::string> certFile;  // SSL_CERT_FILE
        std::string caSetting;                // WebRequestSettings::SetCaBundlePath
        std::string base;
        std::optional<std::string> httpProxy, noProxy;
        bool ok;
    };
    const std::string closedProxy = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    const Case cases[] = {
        {"private CA through SSL_CERT_FILE", certs.caCertPath(), "", https.url("/ok/"), std::nullopt, std::nullopt, true},
        {"private CA not trusted", std::nullopt, "", https.url("/ok/"), std::nullopt, std::nullopt, false},
        {"private CA through the CA setting", std::nullopt, certs.caCertPath(), https.url("/ok/"), std::nullopt, std::nullopt, true},
        {"the CA setting is the only anchor", certs.caCertPath(), other.caCertPath(), https.url("/ok/"), std::nullopt, std::nullopt,
         false},
        {"https redirected to plain http", certs.caCertPath(), "", https.url("/down/"), std::nullopt, std::nullopt, false},
        {"plain http redirected to plain http", std::nullopt, "", plain.url("/"), std::nullopt, std::nullopt, true},
        {"loopback direct while no_proxy is unset", std::nullopt, "", plain.url("/"), closedProxy, std::nullopt, true},
        {"the user's no_proxy as written", std::nullopt, "", plain.url("/"), closedProxy, std::string("example.invalid"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Env certFile("SSL_CERT_FILE", c.certFile);
        Env proxy("http_proxy", c.httpProxy);
        Env noProxy("no_proxy", c.noProxy);
        Env noProxyUpper("NO_PROXY", std::nullopt);
        engine::WebRequestSettings::SetCaBundlePath(c.caSetting);
        plainHits = 0;
        EXPECT_EQ(TextRequest(c.base + "f.bin"), c.ok) << "text request";
        EXPECT_EQ(FileDownload(c.base, "f.bin"), c.ok) << "file download: " << outcomes["f.bin"].errorMsg;
        if (c.base == https.url("/down/")) {
            EXPECT_EQ(plainHits.load(), 0);
        }
    }
    engine.reset();  // connections go before the servers
}

}  // namespace

namespace {

// The time-outs and size limits are the rules' too: a text request and a file download (the
// manifest's case: no expected size, a bound of its own) end the same way against the same
// server, and a change of the setting moves both.
using namespace testsupport;
namespace fs = std::filesystem;

class SharedLimitsTest : public WebRulesTest {
protected:
    void TearDown() override {
        engine::WebRequestSettings::Reset();
        WebRulesTest::TearDown();
    }
    struct Ends {
        engine::WebRequestResult text;
        std::string textError;
        bool fileSuccess;
        std::string fileError;
    };
    Ends Both(const std::string& base, const std::string& file) {
        Ends e;
        auto request = engine::WebRequest::Get(base + file);
        request->SendWebRequest();
        EXPECT_TRUE(StepUntil([&] { return request->isDone(); }));
        e.text = request->result();
        e.textError = request->error();
        ResUpdate::DownloadExpectation bound;
        bound.maxBytes = 1 << 20;
        outcomes.erase(file);
        FetchExpecting(file, base, bound);
        EXPECT_TRUE(WaitFinished(file));
        e.fileSuccess = outcomes[file].success;
        e.fileError = outcomes[file].errorMsg;
        return e;
    }
};

TEST_F(SharedLimitsTest, TextRequestsAndFileDownloadsHonourTheSameTimeOutsAndSizeLimits) {
    const std::string body = Pattern(5000, 9);
    RawHttpServer server([&](const RawRequest& req, RawConnection& c) {
        if (req.path == "/stall") {
            // Headers and a few bytes, then nothing: only a read time-out ends it.
            if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body.substr(0, 10))) return;
            for (int i = 0; i < 3000 && !server.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        c.SendResponse(200, body);
    });
    // The read time-out (400 ms here, from the fixture) ends both: the text request has no
    // whole-transfer limit of its own.
    EXPECT_EQ(engine::WebRules::Current().readTimeoutMs, kShortWaitMs);
    {
        const Ends e = Both(server.url("/"), "stall");
        EXPECT_EQ(e.text, engine::WebRequestResult::ConnectionError);
        EXPECT_EQ(e.textError, "Request timeout");
        EXPECT_FALSE(e.fileSuccess);
        EXPECT_EQ(e.fileError, "read timeout");
    }
    // Within the size limit both take the 5,000 bytes...
    {
        const Ends e = Both(server.url("/"), "five-thousand");
        EXPECT_EQ(e.text, engine::WebRequestResult::Success);
        EXPECT_TRUE(e.fileSuccess) << e.fileError;
    }
    // ...and with the limit below them neither does, whatever bound the caller asked for.
    engine::WebRequestSettings::SetMaxResponseBytes(4000);
    EXPECT_EQ(engine::WebRules::Current().maxResponseBytes, 4000u);
    {
        const Ends e = Both(server.url("/"), "five-thousand-again");
        EXPECT_EQ(e.text, engine::WebRequestResult::DataProcessingError);
        EXPECT_FALSE(e.fileSuccess);
        EXPECT_EQ(e.fileError, "size verify failed");
        EXPECT_FALSE(fs::exists(pathOf("five-thousand-again")));
    }
}

// The rules' own arithmetic: a body's deadline and bound.
TEST(WebRulesValues, BodyAllowanceAndBound) {
    engine::WebRules r;
    r.readTimeoutMs = 2000;
    r.minBytesPerSecond = 1000;
    r.maxResponseBytes = 5000;
    EXPECT_EQ(r.BodyAllowance(3000), std::chrono::milliseconds(5000));
    EXPECT_EQ(r.BodyAllowance(-1), std::nullopt);
    EXPECT_EQ(r.BodyAllowance(int64_t{1} << 62).value(), std::chrono::milliseconds(2000) + std::chrono::milliseconds(10000000000LL));
    r.minBytesPerSecond = 0;
    EXPECT_EQ(r.BodyAllowance(3000), std::nullopt);
    struct Row {
        int64_t expected, caller, bound;
    };
    for (const Row& row : {Row{100000, -1, 100000}, Row{-1, -1, 5000}, Row{-1, 300, 300}, Row{-1, 9000, 5000}, Row{0, 9000, 0}}) {
        SCOPED_TRACE(std::to_string(row.expected) + " " + std::to_string(row.caller));
        EXPECT_EQ(r.BodyBound(row.expected, row.caller), row.bound);
    }
}

}  // namespace
