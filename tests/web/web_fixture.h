#pragma once
// A stepped engine plus an HTTP server on 127.0.0.1 with the endpoints the web request tests use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/net/web_request.h"
#include "support/local_servers.h"

namespace webtest {

// Sets (or, with nullopt, removes) an environment variable for the object's lifetime. Only while
// no transfer runs: the worker reads the proxy variables when it starts one.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Steps frames until `done` holds. Transfers run in real time on the worker, so the bound is real
// time too; it only guards against a hang and is far above what any case needs.
inline bool StepUntil(engine::Engine& engine, const std::function<bool()>& done, double realSeconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        engine.Step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool RunRequest(engine::Engine& engine, const std::shared_ptr<engine::WebRequest>& request) {
    auto op = request->SendWebRequest();
    return StepUntil(engine, [&] { return op->isDone(); });
}

// Installs the endpoints:
//   /echo          any method: body = request body ("<METHOD>" for GET/HEAD), X-Echo-* headers
//   /status/N      answers status N with body "status N" (none for 204 and 304)
//   /bytes/N       N bytes of 'b' with a Content-Length; /chunked/N the same, chunked
//   /slow          a chunked body of 1 KiB every 5 ms that ends only when the client leaves
//   /redirect      302 to /echo; /redirect-file 302 to a file:// URL; /loop 302 to itself;
//                  /redirect-relative 302 to a protocol-relative "//host:port/echo"
inline void AddTestEndpoints(httplib::Server& server, std::atomic<int>& slowStarted, std::atomic<int>& slowEnded) {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Echo-Method", req.method);
        res.set_header("X-Echo-Content-Type", req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>");
        res.set_header("X-Echo-Content-Type-Count", std::to_string(req.get_header_value_count("Content-Type")));
        res.set_header("X-Echo-Custom", req.get_header_value("X-Custom"));
        res.set_header("X-Echo-Expect", req.has_header("Expect") ? req.get_header_value("Expect") : "<none>");
        res.set_header("X-Echo-Length", std::to_string(req.body.size()));
        res.set_content(req.body.empty() ? req.method : req.body, "application/octet-stream");
    };
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Delete("/echo", echo);
    server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int code = std::stoi(req.matches[1]);
        res.status = code;
        if (code != 204 && code != 304) res.set_content("status " + std::to_string(code), "text/plain");
    });
    server.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "application/octet-stream");
    });
    server.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        size_t total = std::stoul(req.matches[1]);
        res.set_chunked_content_provider("application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
                sink.done();
                return true;
            }
            std::string chunk(std::min<size_t>(4096, total - offset), 'c');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.Get("/slow", [&slowStarted, &slowEnded](const httplib::Request&, httplib::Response& res) {
        slowStarted++;
        res.set_chunked_content_provider(
            "application/octet-stream",
            [](size_t offset, httplib::DataSink& sink) {
                if (offset > 64u * 1024 * 1024) return false;  // a client this patient is a failing test
                std::string chunk(1024, 's');
                if (!sink.write(chunk.data(), chunk.size())) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return true;
            },
            [&slowEnded](bool) { slowEnded++; });
    });
    server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    server.Get("/redirect-relative", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect("//" + req.get_header_value("Host") + "/echo");
    });
    server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
}

class WebFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::WebRequestSettings::Reset();
        AddTestEndpoints(http.server(), slowStarted, slowEnded);
        http.Start();
    }
    void TearDown() override { engine::WebRequestSettings::Reset(); }

    std::atomic<int> slowStarted{0};
    std::atomic<int> slowEnded{0};
    testsupport::LocalHttpServer http;
    engine::Engine engine{true};  // after the server: destroyed first, so transfers end before it stops
};

}  // namespace webtest
