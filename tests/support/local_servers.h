#pragma once
// Servers on 127.0.0.1 for tests, each on an ephemeral port:
//   LocalHttpServer  HTTP or HTTPS (cpp-httplib) served from a background thread; register
//                    handlers on server() before Start().
//   SilentServer     a TCP listener that accepts connections and never answers.
//   ClosedLoopbackPort()  a port with nothing listening (connects are refused).
// and TestCertificates: a throwaway CA plus a server certificate it signed (OpenSSL), written as
// PEM files into a temporary directory that goes with the object.
//
//   testsupport::TestCertificates certs;                  // CA + cert for localhost, 127.0.0.1
//   testsupport::LocalHttpServer https(certs);
//   https.server().Get("/hi", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("hello", "text/plain");
//   });
//   https.Start();
//   ... trust certs.caCertPath() in the client, request https.url("/hi") ...
//
// Thread rule: construct, Start and Stop from one thread; handlers run on the server's pool threads.

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace testsupport {

struct CertificateOptions {
    // Subject of the CA. Certificate lookup goes by the issuer's name, so two CAs meant to be told
    // apart in one trust store need different names.
    std::string caName = "kvbshell test CA";
    std::string commonName = "localhost";
    // Subject alternative names of the server certificate. Clients match host names against these.
    std::vector<std::string> dnsNames = {"localhost"};
    std::vector<std::string> ipAddresses = {"127.0.0.1"};
    int validDays = 30;
    // Valid from two days ago until yesterday.
    bool expired = false;
};

class TestCertificates {
public:
    explicit TestCertificates(const CertificateOptions& options = {});
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& caCertPath() const { return caCert_; }      // trust this in clients
    const std::string& serverCertPath() const { return serverCert_; }
    const std::string& serverKeyPath() const { return serverKey_; }
    std::string dir() const { return dir_.str(); }

private:
    TempDir dir_;
    std::string caCert_;
    std::string serverCert_;
    std::string serverKey_;
};

class LocalHttpServer {
public:
    // Plain HTTP.
    LocalHttpServer();
    // HTTPS with the server certificate and key of `certs` (which must outlive Start()).
    explicit LocalHttpServer(const TestCertificates& certs);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return *server_; }
    // Pool threads serving connections (default 16). A kept-alive connection holds its thread until
    // the client closes it or the keep-alive timeout passes, so size this for the parallel
    // connections a test opens. Call before Start().
    void SetThreadCount(size_t threads) { threads_ = threads; }

    // Binds 127.0.0.1 on an ephemeral port and returns once the server accepts connections.
    // Throws std::runtime_error when it cannot. The listen backlog is raised to 1024 (the packaged
    // library listens with 5, and a burst of parallel connects would stall on SYN retries).
    void Start();
    // Stops accepting and joins the server thread (also done by the destructor). A connection a
    // client still keeps alive holds this up to the keep-alive timeout (5 s by default): let the
    // clients go first (declare the server before the engine whose requests use it).
    void Stop();

    bool https() const { return https_; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (https when serving TLS); host replaces 127.0.0.1.
    std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::shared_ptr<std::atomic<int>> listenFd_;
    size_t threads_ = 16;
    bool https_ = false;
    int port_ = -1;
};

class SilentServer {
public:
    // Listens at once; every connection is accepted, kept open and never answered.
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/", std::string_view scheme = "http") const;
    int acceptedCount() const { return accepted_.load(); }

private:
    void Run();

    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = -1;
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;
    std::thread thread_;
};

// A loopback port that nothing listens on: bound once to find a free one, then closed.
int ClosedLoopbackPort();

}  // namespace testsupport
