#pragma once
// kvbdev's static resource server: HTTP/1.1 (or HTTPS) over files under a root directory, with
// faults a developer can switch on to see how the shell's downloader copes.
//
//   kvbdev::HttpServerOptions options;
//   options.root = "out/server";
//   kvbdev::HttpServer server(options);
//   std::string error;
//   if (!server.Start(error)) ...           // binds and listens; port() is known from here on
//   std::thread t([&] { server.Run(); });  // serves until Stop()
//   ... server.url() ...
//   server.Stop(); t.join();
//
// One thread per connection (bounded by maxConnections); plain HTTP bodies go out with sendfile.
// Every wait (reading a request, pacing, latency, a stalled body) also watches the stop signal,
// so Stop() ends every connection at once, a stalled one included.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kvbdev {

struct FaultOptions {
    // Applied only to request paths matching this glob (empty: every path). Does not limit
    // statusByPath, whose paths are exact.
    std::string pathGlob;
    uint64_t latencyMs = 0;               // waited before each response
    uint64_t rateKbps = 0;                // body throughput cap per connection, 1 kbps = 1000 bit/s; 0: none
    std::optional<uint64_t> stallAfter;   // body bytes sent before the server goes silent
    std::optional<uint64_t> dropAfter;    // body bytes sent before the server closes the connection
    int64_t wrongLength = 0;              // added to the announced Content-Length
    std::map<std::string, int> statusByPath;  // decoded request path -> status answered instead
    bool ignoreRange = false;             // answer ranges with 200 and the whole body

    // Limits the command line enforces, kept here so the library and the tool agree.
    static constexpr uint64_t kMaxLatencyMs = 600'000;
    static constexpr uint64_t kMaxRateKbps = 100'000'000;
    static constexpr uint64_t kMaxByteCount = 1ull << 50;
    static constexpr int64_t kMaxWrongLength = 1ll << 40;
};

struct HttpServerOptions {
    std::string root;
    std::string bindAddress = "127.0.0.1";  // numeric IPv4 or IPv6
    int port = 0;                           // 0: a free port
    bool tls = false;
    std::string certFile;  // PEM chain, server certificate first
    std::string keyFile;   // PEM private key
    FaultOptions faults;
    size_t maxConnections = 256;
    int idleTimeoutMs = 30'000;  // a kept-alive connection with no new request is closed after this
    // One line per request: "METHOD TARGET STATUS BYTES[ NOTE]". Called from connection threads,
    // one call at a time. Empty: no request log.
    std::function<void(const std::string&)> requestLog;
};

class HttpServer {
public:
    explicit HttpServer(HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Checks the root, loads the certificate when serving TLS, binds and listens. On failure
    // `error` names what failed (the path or the address).
    bool Start(std::string& error);
    // Accepts and serves until Stop(); returns once every connection has ended.
    void Run();
    // From any thread (and safe to call from a signal handler): Run() winds down.
    void Stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/" ("https://" with TLS; an IPv6 address in brackets).
    std::string url() const;

    struct Impl;

private:
    void Serve(int fd);

    HttpServerOptions options_;
    std::string realRoot_;  // canonical root, ending in "/"
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
    std::condition_variable idle_;
};

// "200 OK" style reason texts for the status line and the short bodies of --status.
const char* ReasonPhrase(int status);

}  // namespace kvbdev
