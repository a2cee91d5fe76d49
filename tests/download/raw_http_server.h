/*
 * Serves scripted responses to tests over a real loopback socket. An accept thread gives each
 * connection its own worker, which reads and parses one request, records a copy under the mutex
 * and then calls the shared handler with a RawConnection over the same descriptor. When the
 * handler returns, the worker shuts the sending side, so the client sees the stream end wherever
 * the handler stopped. Descriptors stay open until the server is destroyed and its workers have
 * been joined.
 */
#pragma once
// A loopback HTTP/1.1 server whose handlers write the raw response bytes themselves, so a test can
// stall between bytes, close mid-body, announce a length it does not send or answer a range request
// with the whole file. One request per connection.
//
// Thread rule: construct and destroy on the test thread; handlers run on one thread per connection.
// Destruction releases every Gate, closes every connection and joins all threads.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Opened once by the test; handlers wait on it.
class Gate {
public:
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        // Handlers on several threads may share one gate, so all are woken; open_ stays true, and
        // a later Wait returns at once.
        cv_.notify_all();
    }
    // True when opened, false after the bound (so no handler can hang a test).
    bool Wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, bound, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

struct RawRequest {
    std::string method;
    std::string path;                            // as sent, still percent-encoded
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    // Gives an empty string both for a missing header and for one sent without a value.
    std::string header(const std::string& lower) const {
        auto it = headers.find(lower);
        return it == headers.end() ? std::string() : it->second;
    }
};

class RawConnection {
public:
    explicit RawConnection(int fd) : fd_(fd) {}
    // False once the peer is gone.
    bool Send(const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            // send may take only part of the buffer, so off moves on by what went out.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // would end the test process.
            ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    bool SendResponse(int status, const std::string& body, const std::vector<std::string>& extraHeaders = {}) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n";
        // Each extra header comes without its line ending, which is added here.
        for (auto& h : extraHeaders) head += h + "\r\n";
        return Send(head + "\r\n" + body);
    }

private:
    int fd_;
};

class RawHttpServer {
public:
    using Handler = std::function<void(const RawRequest&, RawConnection&)>;

    explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // sin_port stays zero, so the kernel picks a free port, which getsockname reads back for
        // url().
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listenFd_, 128);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~RawHttpServer() {
        // Set before the listener is shut, so a connection accepted meanwhile is closed by Accept
        // rather than given a worker.
        stopping_ = true;
        for (Gate* g : gates_) g->Open();
        ::shutdown(listenFd_, SHUT_RDWR);
        // Once the acceptor has ended, nothing else adds to fds_ or workers_. The lock below is
        // released before the workers are joined, because Serve takes m_ to record its request.
        acceptor_.join();
        {
            std::lock_guard lock(m_);
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_) t.join();
        // Closing waits for the joins, so that a descriptor number cannot be reused while a worker
        // still uses it.
        for (int fd : fds_) ::close(fd);
        ::close(listenFd_);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    // Gates a handler may wait on; all are opened when the server goes.
    void Track(Gate& gate) { gates_.push_back(&gate); }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<RawRequest> requests() const {
        std::lock_guard lock(m_);
        return requests_;
    }
    bool stopping() const { return stopping_; }

private:
    void Accept() {
        while (true) {
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard lock(m_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            fds_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        std::string data;
        char buf[4096];
        size_t headEnd;
        // The head may come in pieces. Body bytes that arrive with it stay in data and are picked
        // up below.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<size_t>(n));
        }
        RawRequest req;
        std::string head = data.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // The first and last spaces bound the path: in "GET /a.bin HTTP/1.1" they are at 3 and 10,
        // leaving the 6 characters of /a.bin.
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            // The last header has no line break left, since head stops before the blank line.
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                size_t v = line.find_first_not_of(' ', colon + 1);
                req.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            pos = e + 2;
        }
        req.body = data.substr(headEnd + 4);
        size_t want = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
        while (req.body.size() < want) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.body.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(m_);
            // Recorded before the handler runs, so a test can see a request whose handler is still
            // stalled.
            requests_.push_back(req);
        }
        RawConnection conn(fd);
        handler_(req, conn);
        ::shutdown(fd, SHUT_WR);
    }

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex m_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    std::vector<RawRequest> requests_;
    // Not owned: a tracked Gate must outlive the server, so the tests declare it first.
    std::vector<Gate*> gates_;
};

}  // namespace testsupport
