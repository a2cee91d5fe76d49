#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"
#include "web/web_fixture.h"

using namespace engine;
using webtest::RunRequest;
using webtest::ScopedEnv;

namespace {

// A CA directory as OpenSSL looks certificates up in it: the CA's PEM under "<subject hash>.0".
void WriteHashedCaDir(const std::string& caPem, const std::filesystem::path& dir) {
    std::FILE* f = std::fopen(caPem.c_str(), "r");
    ASSERT_NE(f, nullptr) << caPem;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(cert, nullptr) << caPem;
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(caPem, dir / name);
}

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

// A configured CA file is the only trust anchor. The "system store" here is one the test builds:
// SSL_CERT_DIR (the variable OpenSSL programs read for the system's CA directory, honoured like
// libcurl's built-in directory) names a hashed directory holding a CA of its own name, and
// SSL_CERT_FILE names that CA's PEM. Without a CA file the request trusts that store, which shows
// the store really is in force; with `good`'s CA file set, the server signed by the system CA must
// be refused. A CA file that only added trust (the CA directory left in place next to it) lets the
// server through. The system CA's name differs from `good`'s, as a real store's would: OpenSSL
// finds an issuer by name, and a same-named CA from the file would hide the directory's.
TEST_F(WebTlsTest, ConfiguredCaFileIsTheOnlyTrustAnchor) {
    testsupport::CertificateOptions systemOptions;
    systemOptions.caName = "kvbshell system store test CA";
    testsupport::TestCertificates systemCa(systemOptions);
    auto server = Serve(systemCa);
    testsupport::TempDir store;
    WriteHashedCaDir(systemCa.caCertPath(), store.path() / "certs");
    const std::string dir = (store.path() / "certs").string();
    struct Case {
        const char* name;
        std::optional<std::string> certDir, certFile;
    };
    const Case cases[] = {
        {"system CA directory", dir, std::nullopt},
        {"system CA file", std::nullopt, systemCa.caCertPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv certDir("SSL_CERT_DIR", c.certDir);
        ScopedEnv certFile("SSL_CERT_FILE", c.certFile);

        WebRequestSettings::SetCaBundlePath("");
        auto system = WebRequest::Get(server->url("/hello"));
        ASSERT_TRUE(RunRequest(engine, system));
        EXPECT_EQ(system->result(), WebRequestResult::Success) << system->error() << " / " << system->errorDetail();

        WebRequestSettings::SetCaBundlePath(good->caCertPath());
        auto configured = WebRequest::Get(server->url("/hello"));
        ASSERT_TRUE(RunRequest(engine, configured));
        EXPECT_EQ(configured->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(configured->error(), "SSL CA certificate error") << configured->errorDetail();
        EXPECT_TRUE(configured->text().empty());
    }
}

// A request that starts on HTTPS stays on HTTPS: a redirect to plain HTTP would hand what the
// request carries, and what it gets back, to anyone on the path.
TEST_F(WebTlsTest, RedirectFromHttpsToHttpIsRefused) {
    std::atomic<int> plainHits{0};
    testsupport::LocalHttpServer plain;
    plain.server().Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
        plainHits++;
        res.set_content("hello in the clear", "text/plain");
    });
    plain.Start();
    auto& secure = servers.emplace_back(std::make_unique<testsupport::LocalHttpServer>(*good));
    secure->server().Get("/down", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain.url("/hello")); });
    secure->server().Get("/DOWN", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/hello");
    });
    secure->server().Get("/up", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    secure->server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello over tls", "text/plain"); });
    secure->Start();
    WebRequestSettings::SetCaBundlePath(good->caCertPath());

    for (const char* path : {"/down", "/DOWN"}) {
        SCOPED_TRACE(path);
        auto down = WebRequest::Get(secure->url(path));
        ASSERT_TRUE(RunRequest(engine, down));
        EXPECT_EQ(down->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(down->error(), "Redirect from HTTPS to HTTP refused") << down->errorDetail();
        EXPECT_TRUE(down->text().empty());
    }
    EXPECT_EQ(plainHits.load(), 0);

    auto same = WebRequest::Get(secure->url("/up"));
    ASSERT_TRUE(RunRequest(engine, same));
    EXPECT_EQ(same->result(), WebRequestResult::Success) << same->error() << " / " << same->errorDetail();
    EXPECT_EQ(same->text(), "hello over tls");

    // Plain HTTP may still be sent on to HTTPS.
    plain.Stop();
    testsupport::LocalHttpServer upgrade;
    upgrade.server().set_keep_alive_max_count(1);  // no kept-alive connection holds up its Stop
    upgrade.server().Get("/up", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(secure->url("/hello")); });
    upgrade.Start();
    auto upgraded = WebRequest::Get(upgrade.url("/up"));
    ASSERT_TRUE(RunRequest(engine, upgraded));
    EXPECT_EQ(upgraded->result(), WebRequestResult::Success) << upgraded->error() << " / " << upgraded->errorDetail();
    EXPECT_EQ(upgraded->text(), "hello over tls");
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
