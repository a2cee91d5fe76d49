/*
 * A test derived from DevServerTest finds a few known files under root, calls StartServer, and
 * sends addresses built by Url through Fetch or a Client, or exact bytes through RawExchange. The
 * server runs on a thread of its own and reports requests through a callback, so the log is shared
 * between threads and guarded by logMutex. Url and port read server_ without a check and are valid
 * only between StartServer and StopServer. Transfer failures come back as values in Fetched, which
 * lets tests expect them.
 */
#pragma once
// Starts kvbdev's resource server in-process over a temporary root and talks to it with libcurl
// or a raw socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "support/temp_dir.h"

namespace devhttptest {

struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    // A 0 here means that the request reused an open connection.
    long newConnections = 0;
    double seconds = 0;
    // The name must be given in lower case. An absent header and an empty one both return an empty
    // string.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct FetchOptions {
    std::vector<std::string> headers;
    bool head = false;
    std::string caFile;
    // This limits the whole transfer, connecting included, and not just the time without data.
    long timeoutMs = 20'000;
};

inline FetchOptions HeadOnly() {
    FetchOptions o;
    o.head = true;
    return o;
}
inline FetchOptions WithHeaders(std::vector<std::string> headers, std::string caFile = "") {
    FetchOptions o;
    o.headers = std::move(headers);
    o.caFile = std::move(caFile);
    return o;
}
inline FetchOptions Trusting(std::string caFile) { return WithHeaders({}, std::move(caFile)); }
inline FetchOptions WithTimeout(long ms) {
    FetchOptions o;
    o.timeoutMs = ms;
    return o;
}

// One curl handle: successive Fetch calls reuse its connection when the server keeps it open.
class Client {
public:
    Client() : curl_(curl_easy_init()) {}
    ~Client() { curl_easy_cleanup(curl_); }
    // The handle is cleaned up in the destructor, so a copy would free it twice.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Fetched Fetch(const std::string& url, const FetchOptions& options = {}) {
        Fetched f;
        // A reset clears the options of the previous call, such as its headers or HEAD mode, but
        // keeps live connections, which is what makes reuse between calls possible.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // Sent as written: "../" must reach the server.
        curl_easy_setopt(curl_, CURLOPT_PATH_AS_IS, 1L);
        // Without this, curl may use signals for timeouts, which does not go well with several
        // threads.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, options.timeoutMs);
        curl_easy_setopt(curl_, CURLOPT_NOBODY, options.head ? 1L : 0L);
        if (!options.caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, options.caFile.c_str());
        // Curl keeps a pointer to this list and does not copy it, so it must not be freed until
        // the transfer is over. With no extra headers it stays null, which curl accepts.
        curl_slist* list = nullptr;
        for (const auto& h : options.headers) list = curl_slist_append(list, h.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
        // The plus turns the lambda into a plain function pointer, which the variadic
        // curl_easy_setopt needs. Returning anything but the number of bytes received would make
        // curl abort the transfer.
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(p, s * n);
            return s * n;
        });
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &f.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
            std::string line(p, s * n);
            auto colon = line.find(':');
            // Curl also passes the status line and the closing blank line, which have no colon and
            // are skipped. "Content-Length: 14\r\n" is stored as "content-length" with value "14",
            // and a repeated header keeps its last value.
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                (*static_cast<std::map<std::string, std::string>*>(u))[name] = value;
            }
            return s * n;
        });
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &f.headers);
        // The steady clock cannot jump with the system time, so lower bounds on seconds hold.
        auto start = std::chrono::steady_clock::now();
        f.code = curl_easy_perform(curl_);
        f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The status is read after a failed transfer as well: a timeout or a cut body still
        // reports the 200 or 206 that came before it.
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &f.status);
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &f.newConnections);
        curl_slist_free_all(list);
        return f;
    }

private:
    CURL* curl_;
};

inline Fetched Fetch(const std::string& url, const FetchOptions& options = {}) {
    // The client lives for this one call, so each Fetch opens its own connection and closes it on
    // return.
    Client c;
    return c.Fetch(url, options);
}

// Sends `request` as is and collects what comes back until the server closes the connection or
// `quietMs` pass without a byte. `closed` tells which of the two happened.
inline std::string RawExchange(int port, const std::string& request, bool* closed = nullptr, int quietMs = 5000) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    std::string out;
    // If connecting fails, the result is empty and *closed keeps the value the caller gave it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    // With MSG_NOSIGNAL, a server that has already closed causes an error return instead of a
    // SIGPIPE that would end the test program.
    [[maybe_unused]] ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    bool gone = false;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The quiet time starts anew after each piece received, so it does not limit the exchange
        // as a whole.
        if (::poll(&p, 1, quietMs) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A reset counts as closed, just like an orderly end.
        if (n <= 0) {
            gone = true;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (closed) *closed = gone;
    return out;
}

// Deterministic bytes, so a shifted or repeated piece of a body shows.
inline std::string Pattern(size_t size) {
    std::string s(size, '\0');
    // The start value must not be zero, because shifts and XORs would then give zeros forever.
    uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

class DevServerTest : public ::testing::Test {
protected:
    testsupport::TempDir root;
    std::string big = Pattern(300'000);
    // Guards logLines, which the server's threads append to while the test may be reading.
    std::mutex logMutex;
    std::vector<std::string> logLines;

    // Tests rely on these contents and sizes: 14 bytes for the manifest, 300,000 for the big file
    // and 0 for the empty one.
    void SetUp() override {
        root.Write("Android/files.resbk", "manifest bytes");
        root.Write("Android/lz4/big.resbk", big);
        root.Write("Android/empty.bin", "");
        root.Write("version.txt", "{\"version\":\"1.0.0\"}");
    }
    // This also runs after a failed assertion, so the server thread is joined before its
    // std::thread is destroyed, which would otherwise end the program.
    void TearDown() override { StopServer(); }

    // Starts the server with these options (root and request log filled in).
    void StartServer(kvbdev::HttpServerOptions options = {}) {
        // A second call in one test replaces the server, and assigning to thread_ while it is
        // still joinable would end the program. Lines logged so far are kept.
        StopServer();
        options.root = root.str();
        options.requestLog = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        };
        server_ = std::make_unique<kvbdev::HttpServer>(options);
        std::string error;
        // Start runs on the test's own thread, before Run, so a failure is reported here and Url
        // and port can be used as soon as this method returns.
        ASSERT_TRUE(server_->Start(error)) << error;
        thread_ = std::thread([this] { server_->Run(); });
    }
    void StopServer() {
        if (!server_) return;
        // The order matters: Stop lets Run return, join waits for that, and only then may the
        // server be destroyed, since the thread still uses it until the end of Run. A second call
        // finds server_ null and does nothing.
        server_->Stop();
        thread_.join();
        server_.reset();
    }
    std::string Url(const std::string& path) const {
        std::string base = server_->url();
        // The last character of the base is its slash, which is dropped because path brings its
        // own; a doubled slash would be refused with a 400. The path is not escaped, so a test
        // controls every character.
        return base.substr(0, base.size() - 1) + path;
    }
    int port() const { return server_->port(); }
    std::vector<std::string> Log() {
        // The copy is made under the lock, so the caller can go through it while more lines
        // arrive.
        std::lock_guard lock(logMutex);
        return logLines;
    }

    std::unique_ptr<kvbdev::HttpServer> server_;
    std::thread thread_;
};

}  // namespace devhttptest
