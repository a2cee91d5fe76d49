// Engine web requests against the curl command line tool, on the same local server.
//
//   BM_WebParallel200x64KiB   200 GETs of 64 KiB each, all sent in one frame, frames stepped until
//                             every one is done; manual time = ours. A fresh engine per iteration,
//                             so each round starts without pooled connections, as curl does. In
//                             the same iteration /usr/bin/curl --parallel --parallel-max 200
//                             fetches the same 200 URLs (config file, output to /dev/null).
//                             Counters: ours_ms, curl_ms, ratio = ours / curl (target: at most 1.3).
//
// The server (cpp-httplib on 127.0.0.1) has a pool of 256 threads, so each of the 200 parallel
// connections gets its own, a 1024 listen backlog, and serves one prebuilt body from memory.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "engine/engine.h"
#include "engine/net/web_request.h"

namespace {

constexpr int kRequests = 200;
constexpr size_t kBodyBytes = 64 * 1024;
constexpr const char* kCurl = "/usr/bin/curl";

class BlobServer {
public:
    BlobServer() : body_(kBodyBytes, 'w') {
        std::signal(SIGPIPE, SIG_IGN);
        server_.new_task_queue = [] { return new httplib::ThreadPool(256); };
        server_.set_keep_alive_max_count(1000);
        auto fd = std::make_shared<std::atomic<int>>(-1);
        server_.set_socket_options([fd](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            fd->store(sock);
        });
        server_.Get(R"(/blob/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (fd->load() >= 0) ::listen(fd->load(), 1024);  // the packaged library listens with 5
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BlobServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(int i) const { return "http://127.0.0.1:" + std::to_string(port_) + "/blob/" + std::to_string(i); }
    bool ok() const { return port_ > 0; }

private:
    std::string body_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

double OursSeconds(const BlobServer& server, bool& ok) {
    engine::Engine engine{true};
    std::vector<std::shared_ptr<engine::WebRequest>> requests;
    std::vector<std::shared_ptr<engine::WebRequestAsyncOperation>> ops;
    requests.reserve(kRequests);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        requests.push_back(engine::WebRequest::Get(server.url(i)));
        ops.push_back(requests.back()->SendWebRequest());
    }
    int done = 0;
    while (done < kRequests) {
        engine.Step(1.0 / 60.0);
        done = 0;
        for (auto& op : ops) done += op->isDone() ? 1 : 0;
        if (done < kRequests) std::this_thread::yield();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& r : requests)
        if (r->result() != engine::WebRequestResult::Success || r->data().size() != kBodyBytes) ok = false;
    return seconds;
}

double CurlSeconds(const std::string& configPath, bool& ok) {
    std::vector<std::string> args = {kCurl, "--silent", "--show-error", "--fail", "--no-progress-meter", "--parallel", "--parallel-max", "200",
                                     "--config", configPath};
    auto start = std::chrono::steady_clock::now();
    if (!benchsupport::RunToEnd(args)) ok = false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WebParallel200x64KiB(benchmark::State& state) {
    BlobServer server;
    if (!server.ok()) {
        state.SkipWithError("cannot start the local server");
        return;
    }
    if (::access(kCurl, X_OK) != 0) {
        state.SkipWithError("/usr/bin/curl is not installed");
        return;
    }
    const std::string config = (std::filesystem::temp_directory_path() / ("kvb-bench-web-" + std::to_string(::getpid()) + ".curl")).string();
    {
        std::ofstream out(config);
        for (int i = 0; i < kRequests; ++i) out << "url = \"" << server.url(i) << "\"\noutput = \"/dev/null\"\n";
    }
    double oursTotal = 0, curlTotal = 0;
    bool ok = true;
    for (auto _ : state) {
        double ours = OursSeconds(server, ok);
        double curl = CurlSeconds(config, ok);
        state.SetIterationTime(ours);
        oursTotal += ours;
        curlTotal += curl;
    }
    std::filesystem::remove(config);
    if (!ok) {
        state.SkipWithError("a transfer failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1e3;
    state.counters["curl_ms"] = curlTotal / n * 1e3;
    state.counters["ratio"] = curlTotal > 0 ? oursTotal / curlTotal : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRequests * static_cast<int64_t>(kBodyBytes));
}

}  // namespace

BENCHMARK(BM_WebParallel200x64KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
