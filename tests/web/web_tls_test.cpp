#include <gtest/gtest.h>

#include "web/web_fixture.h"

using namespace engine;
using webtest::RunRequest;

namespace {

// Certificates are cheap (P-256) but not free: one set per kind, shared by the suite.
class WebTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        good = new testsupport::TestCertificates();
        testsupport::CertificateOptions nameOnly;
        nameOnly.dnsNames = {"localhost"};
        nameOnly.ipAddresses = {};
        localhostOnly = new testsupport::TestCertificates(nameOnly);
        testsupport::CertificateOptions old;
        old.expired = true;
        expired = new testsupport::TestCertificates(old);
        otherCa = new testsupport::TestCertificates();
    }
    static void TearDownTestSuite() {
        delete good;
        delete localhostOnly;
        delete expired;
        delete otherCa;
    }
    void TearDown() override { WebRequestSettings::Reset(); }

    testsupport::LocalHttpServer* Serve(const testsupport::TestCertificates& certs) {
        auto& server = servers.emplace_back(std::make_unique<testsupport::LocalHttpServer>(certs));
        server->server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello over tls", "text/plain");
        });
        server->server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server->Start();
        return server.get();
    }

    static inline testsupport::TestCertificates* good = nullptr;
    static inline testsupport::TestCertificates* localhostOnly = nullptr;
    static inline testsupport::TestCertificates* expired = nullptr;
    static inline testsupport::TestCertificates* otherCa = nullptr;
    // Servers before the engine: the engine goes first and closes its kept-alive connections, so the
    // servers stop at once instead of waiting out their keep-alive time.
    std::vector<std::unique_ptr<testsupport::LocalHttpServer>> servers;
    Engine engine{true};
};

TEST_F(WebTlsTest, TrustedCaAndMatchingNameSucceed) {
    auto server = Serve(*good);
    WebRequestSettings::SetCaBundlePath(good->caCertPath());
    auto request = WebRequest::Get(server->url("/hello"));
    ASSERT_TRUE(RunRequest(engine, request));
    EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error() << " / " << request->errorDetail();
    EXPECT_EQ(request->text(), "hello over tls");

    auto missing = WebRequest::Get(server->url("/missing"));
    ASSERT_TRUE(RunRequest(engine, missing));
    EXPECT_EQ(missing->result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(missing->error().substr(missing->error().find(' ')), " 404 Not Found");
}

TEST_F(WebTlsTest, CertificatesThatDoNotVerifyAreRefused) {
    auto goodServer = Serve(*good);
    auto expiredServer = Serve(*expired);
    struct Case {
        const char* name;
        std::string caBundle;  // empty: the system store, which knows nothing of the test CA
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {"system store", "", goodServer->url("/hello"), "SSL CA certificate error"},
        {"another CA", otherCa->caCertPath(), goodServer->url("/hello"), "SSL CA certificate error"},
        {"expired", expired->caCertPath(), expiredServer->url("/hello"), "SSL CA certificate error"},
        {"unreadable CA file", "/nonexistent/ca.pem", goodServer->url("/hello"), "Unable to read the SSL CA bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebRequestSettings::SetCaBundlePath(c.caBundle);
        auto request = WebRequest::Get(c.url);
        ASSERT_TRUE(RunRequest(engine, request));
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->error(), c.error) << request->errorDetail();
        EXPECT_EQ(request->responseCode(), 0);
        EXPECT_TRUE(request->text().empty());
    }
}

TEST_F(WebTlsTest, HostNameMustMatchTheCertificate) {
    // The certificate names "localhost" only. The same server, the same trusted CA: reached as
    // localhost it verifies, reached as 127.0.0.1 it must not.
    auto server = Serve(*localhostOnly);
    WebRequestSettings::SetCaBundlePath(localhostOnly->caCertPath());

    auto byName = WebRequest::Get(server->url("/hello", "localhost"));
    ASSERT_TRUE(RunRequest(engine, byName));
    EXPECT_EQ(byName->result(), WebRequestResult::Success) << byName->error() << " / " << byName->errorDetail();

    auto byAddress = WebRequest::Get(server->url("/hello", "127.0.0.1"));
    ASSERT_TRUE(RunRequest(engine, byAddress));
    EXPECT_EQ(byAddress->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(byAddress->error(), "SSL certificate host name mismatch") << byAddress->errorDetail();
}

TEST_F(WebTlsTest, PlainHttpToATlsPortFails) {
    auto server = Serve(*good);
    auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(server->port()) + "/hello");
    request->timeout = 5;
    ASSERT_TRUE(RunRequest(engine, request));
    EXPECT_NE(request->result(), WebRequestResult::Success);
    EXPECT_FALSE(request->error().empty());
}

}  // namespace
