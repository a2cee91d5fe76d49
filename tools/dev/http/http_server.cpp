/*
 * Serves the files below one root directory over HTTP/1.x, plain or TLS, and spoils chosen answers
 * with the configured faults. Start prepares the root, the TLS context, the listener and an
 * eventfd; Run then accepts clients and gives each a thread in Serve, which answers one request
 * after another. Stop sets a flag and writes to the eventfd. Nobody reads that eventfd, so it
 * stays readable and wakes every waiting thread. Start must succeed before Run is called, and Run
 * returns after joining its workers. Workers share the options, the real root and the TLS context
 * without changing them, and take a lock only to log.
 */
#include "http/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <list>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "res/path/path_helper.h"

namespace kvbdev {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 413: return "Content Too Large";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: break;
    }
    // Forced statuses may be outside the table: 418 becomes "Client Error". Whatever fits no
    // class, including codes below 200, ends as "Server Error".
    if (status >= 200 && status < 300) return "Success";
    if (status >= 300 && status < 400) return "Redirection";
    if (status >= 400 && status < 500) return "Client Error";
    return "Server Error";
}

struct HttpServer::Impl {
    SSL_CTX* ctx = nullptr;
    struct Worker {
        std::thread thread;
        // Set by the thread as its last step, which tells Run that a join will return promptly.
        std::atomic<bool> done{false};
    };
    // A list, because each thread keeps a reference to its own Worker while others are added and
    // erased.
    std::list<Worker> workers;
    std::mutex logMutex;
    // Members are destroyed after the body of ~HttpServer has joined the workers, so no thread can
    // still be creating sessions from the context.
    ~Impl() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

namespace {

// Limits the whole handshake, however many rounds it takes.
constexpr int kHandshakeTimeoutMs = 10'000;
// Limits each wait for more bytes once part of a head has arrived.
constexpr int kHeadTimeoutMs = 10'000;
// A client that takes nothing for this long is let go.
constexpr int kWriteTimeoutMs = 60'000;
// The most one sendfile call is asked for, 4 MiB.
constexpr size_t kPlainChunk = 4u << 20;
// Size of the buffer each TLS connection allocates, 256 KiB.
constexpr size_t kTlsChunk = 256u << 10;

// Reports the oldest error queued for this thread and drops the rest, so that a later failure is
// not explained by a stale one.
std::string OpenSslError() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

std::string HttpDate() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // gmtime_r because worker threads format dates at the same time and gmtime shares one result.
    gmtime_r(&now, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

std::string ContentType(const std::string& path) {
    // Searches the whole path. For "/a.b/file" the extension becomes "b/file", which matches
    // nothing and falls through to the binary type.
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "txt") return "text/plain; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "apk") return "application/vnd.android.package-archive";
    return "application/octet-stream";
}

// One accepted socket, plain or TLS, non-blocking; every wait also watches the server's stop fd.
class Connection {
public:
    // Takes over fd and ssl; wakeFd belongs to the server and is only watched.
    Connection(int fd, int wakeFd, SSL* ssl) : fd_(fd), wakeFd_(wakeFd), ssl_(ssl) {}
    ~Connection() {
        // The session goes before the socket it refers to. SSL_set_fd leaves closing the
        // descriptor to the caller, so that happens here.
        if (ssl_) SSL_free(ssl_);
        ::close(fd_);
    }

    enum class Wait { kReady, kStopped, kTimedOut, kFailed };

    // A negative timeout waits without limit. An interrupted poll starts again with the full
    // timeout.
    Wait WaitFor(short events, int timeoutMs) {
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Wait::kFailed;
            if (n == 0) return Wait::kTimedOut;
            // Checked before the socket, so a stop wins even when the client is ready too.
            if (fds[1].revents) return Wait::kStopped;
            return Wait::kReady;  // POLLHUP/POLLERR surface in the next read or write
        }
    }

    // False when stopped.
    bool Sleep(uint64_t ms) {
        while (ms > 0) {
            // poll takes an int, so long waits are cut up: 150000 ms become 60000, 60000 and
            // 30000. A slice that was interrupted is not subtracted and runs again.
            int slice = static_cast<int>(std::min<uint64_t>(ms, 60'000));
            pollfd wake{wakeFd_, POLLIN, 0};
            int n = ::poll(&wake, 1, slice);
            if (n > 0) return false;
            if (n == 0) ms -= static_cast<uint64_t>(slice);
        }
        return true;
    }

    bool Handshake() {
        // One deadline for all rounds; a client sending a few bytes at a time cannot extend it.
        auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
        for (;;) {
            // SSL_get_error also looks at this thread's error queue, so an old entry could turn a
            // plain "want read" into a failure. The same holds for the calls in Read and Write.
            ERR_clear_error();
            int r = SSL_accept(ssl_);
            if (r == 1) return true;
            int err = SSL_get_error(ssl_, r);
            // A handshake step may wait for either direction; anything other than these two wants
            // is final.
            short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
            if (!events) return false;
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || WaitFor(events, left) != Wait::kReady) return false;
        }
    }

    // > 0 bytes read; 0 when the peer closed, the time ran out or the server stops; < 0 on an error.
    ssize_t Read(char* buf, size_t size, int timeoutMs) {
        // Reads first and polls only when nothing is there. With TLS, decrypted bytes may already
        // wait inside the session while the socket is silent, and polling first would miss them.
        for (;;) {
            short events = POLLIN;
            if (ssl_) {
                ERR_clear_error();
                int r = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
                if (r > 0) return r;
                int err = SSL_get_error(ssl_, r);
                // The peer ended the TLS stream properly, which counts like a plain close.
                if (err == SSL_ERROR_ZERO_RETURN) return 0;
                // TLS may have to send protocol data before it can deliver any, so a read can wait
                // for writability.
                if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
                else if (err != SSL_ERROR_WANT_READ) return -1;
            } else {
                ssize_t r = ::recv(fd_, buf, size, 0);
                if (r >= 0) return r;
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            }
            Wait w = WaitFor(events, timeoutMs);
            if (w == Wait::kFailed) return -1;
            // Timeout and stop look like a hang-up to the caller, which ends the connection in
            // each case.
            if (w != Wait::kReady) return 0;
        }
    }

    // All of it, or false (client gone, too slow, server stopping).
    bool Write(const char* data, size_t size, bool more = false) {
        // The timeout applies to each wait for the client to take more, so a slow but steady
        // download may last as long as it needs.
        while (size > 0) {
            short events = POLLOUT;
            if (ssl_) {
                ERR_clear_error();
                // SSL_write takes an int, hence the cap. It may accept only part, since Start
                // enables partial writes. After a "want" result data and size are unchanged, so
                // the retry offers the same bytes, as OpenSSL requires.
                int r = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1u << 30)));
                if (r > 0) {
                    data += r;
                    size -= static_cast<size_t>(r);
                    continue;
                }
                int err = SSL_get_error(ssl_, r);
                if (err == SSL_ERROR_WANT_READ) events = POLLIN;
                else if (err != SSL_ERROR_WANT_WRITE) return false;
            } else {
                // MSG_MORE lets the kernel hold a short header back and send it together with the
                // file bytes that follow. MSG_NOSIGNAL turns a vanished client into an error
                // return.
                ssize_t r = ::send(fd_, data, size, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
                if (r > 0) {
                    data += r;
                    size -= static_cast<size_t>(r);
                    continue;
                }
                if (r < 0 && errno == EINTR) continue;
                if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            }
            if (WaitFor(events, kWriteTimeoutMs) != Wait::kReady) return false;
        }
        return true;
    }

    // `count` bytes of the file from `offset`: sendfile for plain sockets, buffered writes for TLS.
    bool WriteFile(int fileFd, uint64_t offset, uint64_t count, std::vector<char>& buffer) {
        while (count > 0) {
            if (ssl_) {
                // TLS has to encrypt in user space, so the bytes pass through buffer, which must
                // not be empty here. Serve sizes it for TLS connections only.
                size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
                ssize_t n = ::pread(fileFd, buffer.data(), want, static_cast<off_t>(offset));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;  // read error, or the file shrank under us
                if (!Write(buffer.data(), static_cast<size_t>(n))) return false;
                offset += static_cast<uint64_t>(n);
                count -= static_cast<uint64_t>(n);
            } else {
                // sendfile advances this copy; offset is moved by the count actually sent.
                off_t off = static_cast<off_t>(offset);
                size_t want = static_cast<size_t>(std::min<uint64_t>(count, kPlainChunk));
                ssize_t n = ::sendfile(fd_, fileFd, &off, want);
                if (n > 0) {
                    offset += static_cast<uint64_t>(n);
                    count -= static_cast<uint64_t>(n);
                    continue;
                }
                // The length has already been announced and can no longer be met, so the caller
                // must end the connection.
                if (n == 0) return false;  // the file shrank under us
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
                if (WaitFor(POLLOUT, kWriteTimeoutMs) != Wait::kReady) return false;
            }
        }
        return true;
    }

    // Sends nothing more, swallows what the client sends, and returns when it hangs up or the
    // server stops.
    void HoldSilently() {
        char sink[4096];
        // No time limit. Reading, rather than just waiting, is what reveals the client's hang-up.
        while (Read(sink, sizeof sink, -1) > 0) {
        }
    }

    bool tls() const { return ssl_ != nullptr; }

private:
    int fd_;
    int wakeFd_;
    SSL* ssl_;
};

// The end of a request head in `in`: the offset where the head's text ends and the number of bytes
// the head takes with its empty line, or nothing while the head is incomplete.
bool FindHeadEnd(const std::string& in, size_t& headLength, size_t& consumed) {
    // For "GET / HTTP/1.1\r\n\r\n" the first LF is at 15 and the empty line ends at 17, so
    // headLength is 16 and consumed is 18. The CR is optional on either line.
    size_t pos = 0;
    while ((pos = in.find('\n', pos)) != std::string::npos) {
        size_t next = pos + 1;
        if (next < in.size() && in[next] == '\r') ++next;
        if (next < in.size() && in[next] == '\n') {
            headLength = pos + 1;
            consumed = next + 1;
            return true;
        }
        // The LF, or an LF and a CR, are the last bytes so far; whether an empty line follows is
        // only known after the next read.
        if (next >= in.size()) return false;
        pos = pos + 1;
    }
    return false;
}

// What became of one request, for the log and for the decision whether Serve goes on.
struct Outcome {
    int status = 0;
    // Body bytes only. When a transfer breaks off inside a piece, that piece is not counted.
    uint64_t bytes = 0;
    std::string note;
    bool keepAlive = false;
};

}  // namespace

HttpServer::HttpServer(HttpServerOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}

// Stop wakes the workers before they are joined. The descriptors are closed last, because a worker
// may be polling wakeFd_ until it ends and a closed number can be reused.
HttpServer::~HttpServer() {
    Stop();
    for (auto& w : impl_->workers)
        if (w.thread.joinable()) w.thread.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool HttpServer::Start(std::string& error) {
    // A client hanging up mid-body must not end the process: sendfile and OpenSSL's socket writes
    // raise SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    // Resolves links, because Serve compares this root with the resolved path of each opened file.
    fs::path root = fs::canonical(options_.root, ec);
    if (ec || !fs::is_directory(root, ec)) {
        error = "root " + options_.root + ": not a directory";
        return false;
    }
    realRoot_ = root.string();
    // The slash makes the prefix test exact: without it "/srv/res" would also match
    // "/srv/res-old/x".
    if (realRoot_.back() != '/') realRoot_ += '/';

    if (options_.tls) {
        impl_->ctx = SSL_CTX_new(TLS_server_method());
        if (!impl_->ctx) {
            error = "TLS: " + OpenSslError();
            return false;
        }
        SSL_CTX_set_min_proto_version(impl_->ctx, TLS1_2_VERSION);
        // Partial writes let SSL_write return after some of the data, so Write can see progress.
        // The other mode allows a retry from a different address.
        SSL_CTX_set_mode(impl_->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_use_certificate_chain_file(impl_->ctx, options_.certFile.c_str()) != 1) {
            error = "certificate " + options_.certFile + ": " + OpenSslError();
            return false;
        }
        if (SSL_CTX_use_PrivateKey_file(impl_->ctx, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            error = "key " + options_.keyFile + ": " + OpenSslError();
            return false;
        }
        if (SSL_CTX_check_private_key(impl_->ctx) != 1) {
            error = "key " + options_.keyFile + " does not match certificate " + options_.certFile;
            return false;
        }
    }

    // Checked before the cast to 16 bits, where 65536 would become 0 and silently mean a free
    // port.
    if (options_.port < 0 || options_.port > 65535) {
        error = "port " + std::to_string(options_.port) + " is out of range 0 to 65535";
        return false;
    }
    // Room for either address family. v4 and v6 are two views of the same bytes, and ss_family
    // tells which one counts.
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    // inet_pton resolves no names, so "localhost" is refused.
    if (::inet_pton(AF_INET, options_.bindAddress.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(options_.port));
        addrLen = sizeof *v4;
    } else if (::inet_pton(AF_INET6, options_.bindAddress.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(options_.port));
        addrLen = sizeof *v6;
    } else {
        error = "bind address \"" + options_.bindAddress + "\" is not a numeric IPv4 or IPv6 address";
        return false;
    }
    // Non-blocking, because a client may vanish between poll and accept4, which would then block
    // with nothing to accept.
    listenFd_ = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Allows a restart on the same port while old connections are still in TIME_WAIT.
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0 || ::listen(listenFd_, 1024) != 0) {
        error = "cannot listen on " + options_.bindAddress + " port " + std::to_string(options_.port) + ": " + std::strerror(errno);
        return false;
    }
    // getsockname reads this as the buffer size. The call is what reveals the port the kernel
    // chose for port 0.
    addrLen = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &addrLen);
    port_ = ntohs(addr.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    // Starts at zero, so it is not readable until Stop writes to it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    // Stop() may have come before Start().
    if (stopping_.load()) Stop();
    return true;
}

std::string HttpServer::url() const {
    std::string host = options_.bindAddress.find(':') != std::string::npos ? "[" + options_.bindAddress + "]" : options_.bindAddress;
    return std::string(options_.tls ? "https://" : "http://") + host + ":" + std::to_string(port_) + "/";
}

// Returns at once and joins nothing. Before Start has made the eventfd only the flag is set, and
// Start looks at it when it finishes. Repeated calls just raise the counter.
void HttpServer::Stop() {
    stopping_.store(true);
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void HttpServer::Run() {
    if (listenFd_ < 0) return;
    // Joins only workers that have reported done, so the accept loop is not held up by a running
    // connection.
    auto reap = [this] {
        for (auto it = impl_->workers.begin(); it != impl_->workers.end();) {
            if (it->done.load()) {
                it->thread.join();
                it = impl_->workers.erase(it);
            } else {
                ++it;
            }
        }
    };
    while (!stopping_.load()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // The timeout lets finished workers be collected even when no new client arrives.
        int n = ::poll(fds, 2, 1000);
        reap();
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[1].revents) break;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors or memory the client stays queued and poll would report it again
            // immediately. The short pause avoids spinning, and watching wakeFd_ keeps Stop
            // prompt.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd wake{wakeFd_, POLLIN, 0};
                ::poll(&wake, 1, 50);
            }
            continue;
        }
        // Sends small writes at once instead of waiting for earlier data to be acknowledged.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // The reap above has just removed finished workers, so they do not use up the limit.
        if (impl_->workers.size() >= options_.maxConnections) {
            static const char kBusy[] =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // The size leaves out the terminating NUL. The socket is non-blocking, so this cannot
            // hold up the accept loop.
            [[maybe_unused]] ssize_t sent = ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        // The entry exists before its thread, which needs it for the done flag.
        auto& worker = impl_->workers.emplace_back();
        try {
            worker.thread = std::thread([this, fd, &worker] {
                Serve(fd);
                worker.done.store(true);
            });
        } catch (const std::system_error&) {
            // The entry has no thread, and the join at the end of Run would throw on it. Serve
            // never took the descriptor either, so it is closed here.
            impl_->workers.pop_back();
            ::close(fd);
        }
    }
    // The loop may have ended on a poll error without Stop, and workers test this flag before each
    // request.
    stopping_.store(true);
    for (auto& w : impl_->workers) w.thread.join();
    impl_->workers.clear();
}

// Owns fd from the start. Until conn exists it must be closed by hand; afterwards each return
// closes it through the destructor.
void HttpServer::Serve(int fd) {
    SSL* ssl = nullptr;
    if (impl_->ctx) {
        ssl = SSL_new(impl_->ctx);
        if (!ssl || SSL_set_fd(ssl, fd) != 1) {
            if (ssl) SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    Connection conn(fd, wakeFd_, ssl);
    if (conn.tls() && !conn.Handshake()) return;

    const FaultOptions& faults = options_.faults;
    std::vector<char> buffer(conn.tls() ? kTlsChunk : 0);
    // Keeps bytes that arrived beyond the current request, so a client may send several requests
    // without waiting.
    std::string in;
    char chunk[8192];

    // Writes lines such as "GET /a.txt 200 5 dropped". Method and target come from the client and
    // pass through PrintableTarget first.
    auto log = [this](const std::string& method, const std::string& target, const Outcome& o) {
        if (!options_.requestLog) return;
        std::string line = PrintableTarget(method, 32) + " " + PrintableTarget(target) + " " + std::to_string(o.status) +
                           " " + std::to_string(o.bytes);
        if (!o.note.empty()) line += " " + o.note;
        std::lock_guard lock(impl_->logMutex);
        options_.requestLog(line);
    };
    // Leaves the head open: callers append their own header lines and then the empty line.
    auto header = [](int status, bool keepAlive) {
        std::string h = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
        h += "Server: kvbdev\r\nDate: " + HttpDate() + "\r\n";
        h += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        return h;
    };
    // A status with a one-line text body ("404 Not Found\n"); HEAD gets the headers only.
    auto answerShort = [&](int status, bool head, bool keepAlive, const std::string& extra = "") {
        Outcome o;
        o.status = status;
        o.keepAlive = keepAlive;
        // HTTP gives these two statuses no body, so the length and type headers are left out as
        // well.
        bool noBody = status == 204 || status == 304;
        std::string body = noBody ? "" : std::to_string(status) + " " + ReasonPhrase(status) + "\n";
        std::string h = header(status, keepAlive) + extra;
        // HEAD announces the length GET would have: "404 Not Found" with its newline is 14 bytes.
        // extra has to consist of complete lines ending in CRLF.
        if (!noBody) h += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        h += "\r\n";
        if (!head) h += body;
        if (!conn.Write(h.data(), h.size())) {
            o.keepAlive = false;
            o.note = "aborted";
        } else if (!head) {
            o.bytes = body.size();
        }
        return o;
    };

    while (!stopping_.load()) {
        // The head of the next request.
        size_t headLength = 0, consumed = 0;
        bool tooLarge = false;
        // Searches before reading, because the next head may already be in the buffer.
        while (!FindHeadEnd(in, headLength, consumed)) {
            // Tested only after a failed search, so the buffer exceeds the limit by at most one
            // chunk: 16384 + 8192 bytes.
            if (in.size() > kMaxRequestHeadBytes) {
                tooLarge = true;
                break;
            }
            // An empty buffer means the client is idle between requests; otherwise it is in the
            // middle of a head and gets the head timeout.
            ssize_t n = conn.Read(chunk, sizeof chunk, in.empty() ? options_.idleTimeoutMs : kHeadTimeoutMs);
            if (n <= 0) return;
            in.append(chunk, static_cast<size_t>(n));
        }
        // The last chunk can complete a head that is over the limit, which the loop does not
        // notice.
        if (tooLarge || headLength > kMaxRequestHeadBytes) {
            log("-", "-", answerShort(431, false, false));
            return;
        }
        RequestHead request;
        std::string parseError;
        if (!ParseRequestHead(std::string_view(in).substr(0, headLength), request, parseError)) {
            log("-", "-", answerShort(400, false, false));
            return;
        }
        // Only after parsing, which read from this buffer. request holds copies, and what remains
        // is the start of the next request.
        in.erase(0, consumed);
        bool head = request.method == "HEAD";
        bool keepAlive = request.KeepAlive();
        Outcome outcome;

        auto contentLength = request.Header("Content-Length");
        if (request.Header("Transfer-Encoding") || (contentLength && *contentLength != "0")) {
            // Only GET and HEAD are served; a body would have to be read to find the next request.
            outcome = answerShort(400, head, false);
        } else if (request.method != "GET" && !head) {
            outcome = answerShort(405, false, keepAlive, "Allow: GET, HEAD\r\n");
        } else if (auto path = DecodeTargetPath(request.target); !path) {
            outcome = answerShort(400, head, keepAlive);
        } else {
            // An empty glob makes every path faulty. The glob sees the decoded path with its
            // leading slash and without the query.
            bool faulty = faults.pathGlob.empty() || GlobMatch(faults.pathGlob, *path);
            // The delay also comes before forced statuses and errors for this path. A stop during
            // it ends the connection without an answer.
            if (faulty && faults.latencyMs > 0 && !conn.Sleep(faults.latencyMs)) return;
            outcome = [&]() -> Outcome {
                // Applies whether or not the glob matches, and before any file access, so the path
                // need not exist.
                if (auto forced = faults.statusByPath.find(*path); forced != faults.statusByPath.end())
                    return answerShort(forced->second, head, keepAlive);
                // DecodeTargetPath guarantees the leading slash. The key checks below see decoded
                // text, so "%2e%2e" reaches them as "..".
                std::string key = path->substr(1);
                // Directories are never listed.
                if (key.empty() || key.back() == '/') return answerShort(404, head, keepAlive);
                if (!ResMgr::PathHelper::IsSafeKey(key)) return answerShort(400, head, keepAlive);
                auto file = ResMgr::PathHelper::JoinChecked(realRoot_, key);
                if (!file) return answerShort(404, head, keepAlive);
                // O_NONBLOCK: a FIFO under the root must not hang the connection in open().
                int fileFd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
                if (fileFd < 0) {
                    // A missing file, a file used as a directory and a loop of links all count as
                    // not found.
                    int status = errno == EACCES ? 403 : (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? 404 : 500;
                    return answerShort(status, head, keepAlive);
                }
                struct FdCloser {
                    int fd;
                    ~FdCloser() { ::close(fd); }
                } closer{fileFd};
                struct stat st {};
                // Asks the open descriptor, not the path, so the answer is about the file that
                // will be sent. Directories and FIFOs get 404.
                if (::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode)) return answerShort(404, head, keepAlive);
                // The file opened must be the one checked: a link swapped in between the check and
                // the open could point anywhere.
                char linkText[4096];
                // This link names the file really open. With root "/srv/res/", a descriptor on
                // "/etc/hosts" fails the prefix test. readlink adds no NUL, so linkLen bounds the
                // text.
                std::string procPath = "/proc/self/fd/" + std::to_string(fileFd);
                ssize_t linkLen = ::readlink(procPath.c_str(), linkText, sizeof linkText - 1);
                if (linkLen <= 0 || std::string_view(linkText, static_cast<size_t>(linkLen)).substr(0, realRoot_.size()) != realRoot_)
                    return answerShort(404, head, keepAlive);

                uint64_t size = static_cast<uint64_t>(st.st_size);
                // The whole file by default. For an empty one this is 0 to 0, whose length() would
                // be 1, which is why length is worked out separately below.
                ByteRange range{0, size ? size - 1 : 0};
                int status = 200;
                auto rangeHeader = request.Header("Range");
                if (rangeHeader && !(faulty && faults.ignoreRange)) {
                    switch (ParseRange(*rangeHeader, size, range)) {
                        case RangeKind::kSatisfiable: status = 206; break;
                        case RangeKind::kUnsatisfiable:
                            return answerShort(416, head, keepAlive, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
                        // An ignored range leaves status 200 and the full range in place.
                        case RangeKind::kNone: break;
                    }
                }
                uint64_t length = size == 0 ? 0 : range.length();
                uint64_t announced = length;
                bool closeAfter = !keepAlive;
                // Only the announced length changes, the body stays whole: 100 bytes with -30 are
                // announced as 70, with -200 as 0.
                if (faulty && faults.wrongLength != 0) {
                    int64_t wanted = static_cast<int64_t>(length) + faults.wrongLength;
                    announced = wanted < 0 ? 0 : static_cast<uint64_t>(wanted);
                    // The body no longer ends where the client thinks: nothing may follow it.
                    if (!head) closeAfter = true;
                }
                std::string h = header(status, !closeAfter);
                h += "Content-Type: " + ContentType(*path) + "\r\n";
                h += "Content-Length: " + std::to_string(announced) + "\r\nAccept-Ranges: bytes\r\n";
                if (status == 206)
                    h += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                         std::to_string(size) + "\r\n";
                h += "\r\n";
                Outcome o;
                o.status = status;
                o.keepAlive = !closeAfter;
                // Holds the head back only when file bytes will follow; with nothing to follow it
                // would just be delayed.
                if (!conn.Write(h.data(), h.size(), !head && length > 0)) {
                    o.keepAlive = false;
                    o.note = "aborted";
                    return o;
                }
                if (head) return o;

                uint64_t limit = length;
                enum { kWhole, kStall, kDrop } end = kWhole;
                // A drop point at or past the end of the body has no effect.
                if (faulty && faults.dropAfter && *faults.dropAfter < limit) {
                    limit = *faults.dropAfter;
                    end = kDrop;
                }
                // Compared with the limit a drop may have lowered, so the earlier fault wins and a
                // tie stays a drop. With drop at 500 and stall at 200, the transfer stalls at 200.
                if (faulty && faults.stallAfter && *faults.stallAfter < limit) {
                    limit = *faults.stallAfter;
                    end = kStall;
                }
                // A rateKbps of 800 gives 100000 bytes per second; 0 means no cap.
                uint64_t rate = faulty ? faults.rateKbps * 1000 / 8 : 0;  // bytes per second
                auto start = Clock::now();
                while (o.bytes < limit) {
                    uint64_t piece = limit - o.bytes;
                    // At 100000 bytes per second a piece is 5000 bytes. The lower bound of 1 keeps
                    // very low rates moving.
                    if (rate > 0) {
                        // Pace in slices of about 50 ms, each sent when the cap allows it.
                        piece = std::min<uint64_t>(piece, std::clamp<uint64_t>(rate / 20, 1, 64 * 1024));
                        // Worked out from the start and the total sent, so lateness in one slice
                        // does not add up: at that rate, 20000 bytes sent make the next piece due
                        // at 200 ms.
                        auto due = start + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(static_cast<double>(o.bytes) / static_cast<double>(rate)));
                        auto now = Clock::now();
                        // The cast to milliseconds rounds down, and the extra one keeps the piece
                        // from going out early.
                        if (due > now &&
                            !conn.Sleep(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1)) {
                            o.note = "aborted";
                            o.keepAlive = false;
                            return o;
                        }
                    } else {
                        piece = std::min<uint64_t>(piece, 64u << 20);
                    }
                    if (!conn.WriteFile(fileFd, range.first + o.bytes, piece, buffer)) {
                        // The head is already out, so no error status can be sent; closing the
                        // connection is the only signal left.
                        o.note = "aborted";
                        o.keepAlive = false;
                        return o;
                    }
                    o.bytes += piece;
                }
                if (end == kDrop) {
                    o.note = "dropped";
                    o.keepAlive = false;
                } else if (end == kStall) {
                    o.note = "stalled";
                    o.keepAlive = false;
                    // Logged before holding, since that may last until the client gives up. The -1
                    // then keeps the line from being written twice.
                    log(request.method, request.target, o);
                    conn.HoldSilently();
                    o.status = -1;  // logged already
                }
                return o;
            }();
        }
        if (outcome.status > 0) log(request.method, request.target, outcome);
        // Leaving here destroys conn and closes the socket, which is how a drop reaches the
        // client.
        if (!outcome.keepAlive) return;
    }
}

}  // namespace kvbdev
