// HTTPS with the throwaway test CA.
#include <gtest/gtest.h>

#include "devhttp/devhttp_fixture.h"
#include "support/local_servers.h"

using namespace devhttptest;

namespace {

class DevHttpTlsTest : public DevServerTest {
protected:
    testsupport::TestCertificates certs;
    // Each test calls this before anything else, because port() and Url() need a running server.
    // The certificates belong to the fixture, so their files stay on disk for the whole test, and
    // faults left at the default mean an undisturbed server.
    void StartTls(kvbdev::FaultOptions faults = {}) {
        kvbdev::HttpServerOptions options;
        options.tls = true;
        options.certFile = certs.serverCertPath();
        options.keyFile = certs.serverKeyPath();
        options.faults = faults;
        StartServer(options);
    }
};

TEST_F(DevHttpTlsTest, ServesFilesAndRangesOverHttps) {
    StartTls();
    ASSERT_EQ(server_->url(), "https://127.0.0.1:" + std::to_string(port()) + "/");
    Client client;
    Fetched f = client.Fetch(Url("/Android/lz4/big.resbk"), Trusting(certs.caCertPath()));
    ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
    EXPECT_TRUE(f.body == big);
    Fetched r = client.Fetch(Url("/Android/lz4/big.resbk"), WithHeaders({"Range: bytes=-10"}, certs.caCertPath()));
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, big.substr(big.size() - 10));
    // Reuse shows only because both fetches go through the same Client. The free Fetch used by the
    // other tests is given no Client to share.
    EXPECT_EQ(r.newConnections, 0) << "the TLS connection is kept alive";
    EXPECT_EQ(client.Fetch(Url("/Android/missing"), Trusting(certs.caCertPath())).status, 404);
}

TEST_F(DevHttpTlsTest, ClientsThatDoNotTrustTheCaAreRefused) {
    StartTls();
    Fetched f = Fetch(Url("/Android/files.resbk"));  // system trust store only
    // Newer libcurl makes these two names one code, older releases keep them apart, so either
    // counts as the refusal.
    EXPECT_TRUE(f.code == CURLE_PEER_FAILED_VERIFICATION || f.code == CURLE_SSL_CACERT) << curl_easy_strerror(f.code);
    // The server survives a client that gives up in the handshake.
    EXPECT_EQ(Fetch(Url("/Android/files.resbk"), Trusting(certs.caCertPath())).body, "manifest bytes");
    // And one that speaks plain HTTP to it.
    RawExchange(port(), "GET / HTTP/1.1\r\n\r\n", nullptr, 500);
    EXPECT_EQ(Fetch(Url("/Android/files.resbk"), Trusting(certs.caCertPath())).body, "manifest bytes");
}

TEST_F(DevHttpTlsTest, FaultsApplyOverHttps) {
    kvbdev::FaultOptions faults;
    faults.dropAfter = 70'000;
    StartTls(faults);
    Fetched f = Fetch(Url("/Android/lz4/big.resbk"), Trusting(certs.caCertPath()));
    EXPECT_NE(f.code, CURLE_OK);
    // The limit counts plain body bytes, not headers or TLS records, so exactly the first 70,000
    // bytes of the file arrive. Comparing inside EXPECT_TRUE keeps a mismatch from printing both
    // large bodies.
    EXPECT_TRUE(f.body == big.substr(0, 70'000)) << f.body.size();
}

}  // namespace
