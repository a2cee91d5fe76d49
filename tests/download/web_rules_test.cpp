// One set of web rules for both ways the program fetches over HTTP(S): a text request
// (engine::WebRequest, config.txt and version.txt) and a resource file download (the queue). Each
// case runs through both and must end the same way: the trust store (SSL_CERT_FILE, the CA
// setting), redirects (never from https to plain http) and the proxy (the user's no_proxy).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "download/download_fixture.h"
#include "engine/net/web_request.h"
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
