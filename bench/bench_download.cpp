// The resource download queue against the curl command line tool, on the same server and file set.
//
//   BM_DownloadQueue1000x64KiBPlus8x16MiB
//       1,000 files of 64 KiB and 8 of 16 MiB, queued at once as fresh downloads and fetched three
//       at a time through ResourceDownloadManager, driven by a real-time engine loop (frames run
//       back to back); manual time = ours. In the same iteration /usr/bin/curl --parallel
//       --parallel-max 3 fetches the same URLs into files of its own. Counters: ours_ms, curl_ms,
//       ratio = ours / curl (target: at most 1.25); peak memory: process_peak_rss_mb (getrusage of
//       this whole process), ours_peak_rss_mb (this process's high-water mark during our runs only,
//       reset through /proc/self/clear_refs before each), curl_peak_rss_mb (the curl process's
//       high-water mark, sampled every millisecond from /proc while it runs: getrusage of a child
//       started from this process would report this process's size).
//
// The files are served by cpp-httplib (set_mount_point) in a forked child process, so neither its
// memory nor its threads count as ours. With KVB_BENCH_BASE_URL set, no server is started and the
// files are fetched from that URL instead: it must serve the tree this benchmark writes to
// KVB_BENCH_DOWNLOAD_DIR (kept when that variable is set), "small/NNNN.bin" and "large/N.bin".
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "update/download/resource_download_manager.h"
#include "update/resource_manifest.h"
#include "update/update_configs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kSmall = 1000;
constexpr size_t kSmallBytes = 64 * 1024;
constexpr int kLarge = 8;
constexpr size_t kLargeBytes = 16 * 1024 * 1024;
constexpr const char* kCurl = "/usr/bin/curl";

std::string SmallName(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "small/%04d.bin", i);
    return buf;
}
std::string LargeName(int i) { return "large/" + std::to_string(i) + ".bin"; }

std::vector<std::pair<std::string, size_t>> FileSet() {
    std::vector<std::pair<std::string, size_t>> files;
    for (int i = 0; i < kLarge; ++i) files.emplace_back(LargeName(i), kLargeBytes);
    for (int i = 0; i < kSmall; ++i) files.emplace_back(SmallName(i), kSmallBytes);
    return files;
}

void WriteTree(const fs::path& dir) {
    std::string block(kLargeBytes, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) >> 7);
    for (auto& [name, size] : FileSet()) {
        fs::path p = dir / name;
        if (fs::exists(p) && fs::file_size(p) == size) continue;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(block.data(), static_cast<std::streamsize>(size));
    }
}

// cpp-httplib serving `dir` from a child process; the port comes back through a pipe.
class ServerProcess {
public:
    explicit ServerProcess(const fs::path& dir) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            httplib::Server server;
            server.new_task_queue = [] { return new httplib::ThreadPool(8); };
            server.set_mount_point("/", dir.string());
            int port = server.bind_to_any_port("127.0.0.1");
            ::write(fds[1], &port, sizeof port);
            ::close(fds[1]);
            server.listen_after_bind();
            std::_Exit(0);
        }
        ::close(fds[1]);
        if (::read(fds[0], &port_, sizeof port_) != sizeof port_) port_ = -1;
        ::close(fds[0]);
        // Accepting once the bind is done; listen_after_bind follows at once.
        for (int i = 0; i < 200; ++i) {
            httplib::Client probe("127.0.0.1", port_);
            if (probe.Head("/")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    bool ok() const { return pid_ > 0 && port_ > 0; }

private:
    pid_t pid_ = -1;
    int port_ = -1;
};

double OursSeconds(const std::string& base, const fs::path& out, bool& ok) {
    fs::remove_all(out);
    fs::create_directories(out);
    ResUpdate::UpdateConfigs::PersistentDataPath = out.string() + "/";
    engine::Engine engine{false};
    auto* queue = ResUpdate::ResourceDownloadManager::Instance();
    const auto files = FileSet();
    size_t done = 0, failed = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto& [name, size] : files)
        queue->StartDownload(name, base, "", nullptr, [&](const std::string&, bool success) {
            ++done;
            failed += success ? 0 : 1;
        });
    while (done < files.size()) engine.RunFrame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) ok = false;
    for (auto& [name, size] : files)
        if (std::error_code ec; fs::file_size(out / name, ec) != size) ok = false;
    return seconds;
}

// VmHWM of a live process in KiB, 0 when it cannot be read.
long HighWaterKb(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void ResetHighWater() { std::ofstream("/proc/self/clear_refs") << "5"; }

double CurlSeconds(const std::string& configPath, const fs::path& out, bool& ok, long& maxRssKb) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args = {kCurl, "--silent", "--show-error", "--fail", "--no-progress-meter", "--create-dirs",
                                     "--parallel", "--parallel-max", "3", "--config", configPath};
    auto start = std::chrono::steady_clock::now();
    if (!benchsupport::RunToEnd(args, [&](pid_t pid) { maxRssKb = std::max(maxRssKb, HighWaterKb(std::to_string(pid))); })) ok = false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DownloadQueue1000x64KiBPlus8x16MiB(benchmark::State& state) {
    if (::access(kCurl, X_OK) != 0) {
        state.SkipWithError("/usr/bin/curl is not installed");
        return;
    }
    const char* keepDir = std::getenv("KVB_BENCH_DOWNLOAD_DIR");
    const fs::path work = fs::temp_directory_path() / ("kvb-bench-download-" + std::to_string(::getpid()));
    const fs::path tree = keepDir ? fs::path(keepDir) : work / "tree";
    WriteTree(tree);

    std::unique_ptr<ServerProcess> server;
    std::string base;
    if (const char* url = std::getenv("KVB_BENCH_BASE_URL"); url && *url) {
        base = url;
        if (base.back() != '/') base += '/';
    } else {
        server = std::make_unique<ServerProcess>(tree);
        if (!server->ok()) {
            state.SkipWithError("cannot start the local server");
            return;
        }
        base = server->base();
    }
    const fs::path config = work / "curl.config";
    fs::create_directories(work);
    {
        std::ofstream cfg(config);
        for (auto& [name, size] : FileSet())
            cfg << "url = \"" << base << name << "\"\noutput = \"" << (work / "curl" / name).string() << "\"\n";
    }

    engine::Debug::logger().setLogEnabled(false);
    GameCore::BaseLogger::isDebug = false;
    engine::Application::setReachabilityProvider([] { return engine::NetworkReachability::ReachableViaLocalAreaNetwork; });
    double oursTotal = 0, curlTotal = 0;
    long curlRss = 0, oursRss = 0;
    bool ok = true;
    for (auto _ : state) {
        ResetHighWater();
        double ours = OursSeconds(base, work / "ours", ok);
        oursRss = std::max(oursRss, HighWaterKb("self"));
        double curl = CurlSeconds(config.string(), work / "curl", ok, curlRss);
        state.SetIterationTime(ours);
        oursTotal += ours;
        curlTotal += curl;
    }
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    engine::Application::setReachabilityProvider(nullptr);
    engine::Debug::logger().setLogEnabled(true);
    ResUpdate::UpdateConfigs::ResetForTesting();
    server.reset();
    std::error_code ec;
    fs::remove_all(work, ec);  // the tree stays when KVB_BENCH_DOWNLOAD_DIR names it
    if (!ok) {
        state.SkipWithError("a transfer failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1e3;
    state.counters["curl_ms"] = curlTotal / n * 1e3;
    state.counters["ratio"] = curlTotal > 0 ? oursTotal / curlTotal : 0;
    state.counters["process_peak_rss_mb"] = static_cast<double>(self.ru_maxrss) / 1024.0;
    state.counters["ours_peak_rss_mb"] = static_cast<double>(oursRss) / 1024.0;
    state.counters["curl_peak_rss_mb"] = static_cast<double>(curlRss) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kSmall * kSmallBytes + kLarge * kLargeBytes));
}

// `kvbdev http --root DIR --port 0 --quiet` as a child; its first line names the port.
class KvbdevServer {
public:
    explicit KvbdevServer(const fs::path& dir) {
        const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kvbdev";
        if (!fs::exists(tool)) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args = {tool.string(), "http", "--root", dir.string(), "--port", "0", "--quiet"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string line;
        char c;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(fds[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) == 0) base_ = line.substr(prefix.size());
        if (!base_.empty() && base_.back() != '/') base_ += '/';
    }
    ~KvbdevServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return pid_ > 0 && !base_.empty(); }
    const std::string& base() const { return base_; }

private:
    pid_t pid_ = -1;
    std::string base_;
};

// Small files with the frames paced at 60 fps, as a running game paces them: what the queue's
// per-frame refill costs (frames run back to back above never show it). Files of 1 KiB served by
// `kvbdev http`, fetched three at a time by the queue and by curl --parallel --parallel-max 3.
// Counters: ours_ms, curl_ms, ratio, files_per_s.
void BM_DownloadQueuePaced60fps(benchmark::State& state) {
    if (::access(kCurl, X_OK) != 0) {
        state.SkipWithError("/usr/bin/curl is not installed");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const fs::path work = fs::temp_directory_path() / ("kvb-bench-paced-" + std::to_string(::getpid()));
    const fs::path tree = work / "tree";
    std::vector<std::string> names;
    const std::string kib(1024, 'k');
    for (int i = 0; i < count; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "tiny/%05d.bin", i);
        names.emplace_back(buf);
        fs::create_directories((tree / buf).parent_path());
        std::ofstream(tree / buf, std::ios::binary) << kib;
    }
    KvbdevServer server(tree);
    if (!server.ok()) {
        state.SkipWithError("cannot start kvbdev http (built beside the benchmark's folder?)");
        return;
    }
    const std::string base = server.base();
    const fs::path config = work / "curl.config";
    {
        std::ofstream cfg(config);
        for (const auto& name : names) cfg << "url = \"" << base << name << "\"\noutput = \"" << (work / "curl" / name).string() << "\"\n";
    }
    engine::Debug::logger().setLogEnabled(false);
    GameCore::BaseLogger::isDebug = false;
    engine::Application::setReachabilityProvider([] { return engine::NetworkReachability::ReachableViaLocalAreaNetwork; });
    double oursTotal = 0, curlTotal = 0;
    long curlRss = 0;
    bool ok = true;
    for (auto _ : state) {
        const fs::path out = work / "ours";
        fs::remove_all(out);
        fs::create_directories(out);
        ResUpdate::UpdateConfigs::PersistentDataPath = out.string() + "/";
        double ours = 0;
        {
            engine::Engine engine{false};
            auto* queue = ResUpdate::ResourceDownloadManager::Instance();
            size_t done = 0, failed = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const auto& name : names)
                queue->StartDownload(name, base, "", nullptr, [&](const std::string&, bool success) {
                    ++done;
                    failed += success ? 0 : 1;
                });
            auto next = start;
            while (done < names.size()) {
                engine.RunFrame();
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
            ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (failed) ok = false;
        }
        const double curl = CurlSeconds(config.string(), work / "curl", ok, curlRss);
        state.SetIterationTime(ours);
        oursTotal += ours;
        curlTotal += curl;
    }
    engine::Application::setReachabilityProvider(nullptr);
    engine::Debug::logger().setLogEnabled(true);
    ResUpdate::UpdateConfigs::ResetForTesting();
    std::error_code ec;
    fs::remove_all(work, ec);
    if (!ok) {
        state.SkipWithError("a transfer failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1e3;
    state.counters["curl_ms"] = curlTotal / n * 1e3;
    state.counters["ratio"] = curlTotal > 0 ? oursTotal / curlTotal : 0;
    state.counters["files_per_s"] = oursTotal > 0 ? n * count / oursTotal : 0;
}

// The comparison of a 1,000,000-entry manifest against an empty data directory (every entry must
// be downloaded) and the queueing of the whole download set: the main thread's share of a huge
// update before the first transfer starts. Target: under 2 s. The duplicate check per queued name
// used to walk the whole queue (48 s for 100,000 entries).
void BM_CompareAndQueue1000000(benchmark::State& state) {
    constexpr int kEntries = 1000000;
    const fs::path data = fs::temp_directory_path() / ("kvb-bench-queue-" + std::to_string(::getpid()));
    fs::create_directories(data);
    std::vector<ResUpdate::ResourceFile> newFiles;
    newFiles.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        ResUpdate::ResourceFile f("lz4/d" + std::to_string(i % 1000) + "/bundle_" + std::to_string(i) + ".resbk",
                                  std::to_string(1000000 + i));
        f.id = i + 1;
        f.size = 4096;
        newFiles.push_back(std::move(f));
    }
    engine::Debug::logger().setLogEnabled(false);
    GameCore::BaseLogger::isDebug = false;
    engine::Application::setReachabilityProvider([] { return engine::NetworkReachability::ReachableViaLocalAreaNetwork; });
    ResUpdate::UpdateConfigs::PersistentDataPath = data.string() + "/";
    size_t queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<engine::Engine>(false);
        ResUpdate::ResourceManifest manifest;
        state.ResumeTiming();
        auto plan = manifest.CompareResourceFiles(newFiles, std::nullopt, {});
        auto* queue = ResUpdate::ResourceDownloadManager::Instance();
        queue->Reserve(plan.downLoadFiles.size());
        for (const auto& [name, file] : plan.downLoadFiles) {
            ResUpdate::DownloadExpectation expect;
            expect.size = file.size;
            expect.crc = file.crc;
            queue->StartDownload(name, "http://127.0.0.1:9/", "", expect, nullptr, nullptr);
        }
        queued = queue->downloadRequestList().size();
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    if (queued != static_cast<size_t>(kEntries)) state.SkipWithError("not every entry was queued");
    state.counters["queued"] = static_cast<double>(queued);
    engine::Application::setReachabilityProvider(nullptr);
    engine::Debug::logger().setLogEnabled(true);
    ResUpdate::UpdateConfigs::ResetForTesting();
    std::error_code ec;
    fs::remove_all(data, ec);
}

}  // namespace

BENCHMARK(BM_DownloadQueuePaced60fps)->ArgName("files")->Arg(1007)->Arg(10007)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompareAndQueue1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DownloadQueue1000x64KiBPlus8x16MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
