// kvbdev's resource server under the hot-update load: curl fetches 1,000 files of 64 KiB and 8 of
// 16 MiB from it over loopback, three at a time.
//
//   BM_DevHttpHotUpdateSet/plain   HTTP; manual time = curl's wall time for the whole set
//   BM_DevHttpHotUpdateSet/tls     the same over HTTPS (a self-made certificate, trusted by curl)
//   Counters: MiB_per_s over the 190 MiB set.
//
// The files are written once into a temporary directory that is removed at exit.
#include <benchmark/benchmark.h>


#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench_support.h"
#include "http/http_server.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kCurl = "/usr/bin/curl";
// Small plus large files come to 1000 x 64 KiB = 62.5 MiB and 8 x 16 MiB = 128 MiB, 190.5 MiB per
// set.
constexpr int kSmall = 1000;
constexpr size_t kSmallBytes = 64 * 1024;
constexpr int kLarge = 8;
constexpr size_t kLargeBytes = 16u << 20;

// The served tree sits under root/, while the key, certificate and curl lists are written beside
// it, outside the directory handed to the server.
struct Site {
    fs::path dir;
    Site() {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("kvb-bench-devhttp-" + std::to_string(rd()));
        // Both directories must exist before the loops below, since std::ofstream does not create
        // missing parents.
        fs::create_directories(dir / "root/Android/small");
        fs::create_directories(dir / "root/Android/big");
        std::string small(kSmallBytes, 's'), large(kLargeBytes, 'l');
        for (int i = 0; i < kSmall; ++i) std::ofstream(dir / "root/Android/small" / ("f" + std::to_string(i) + ".bin")) << small;
        for (int i = 0; i < kLarge; ++i) std::ofstream(dir / "root/Android/big" / ("b" + std::to_string(i) + ".bin")) << large;
        // A self-signed certificate for 127.0.0.1 from the openssl tool.
        std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + (dir / "key.pem").string() +
                          " -out " + (dir / "cert.pem").string() +
                          " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        // -nodes leaves the key without a passphrase, so nothing prompts. Any non-zero exit leaves
        // tlsReady false, which skips only the TLS run.
        tlsReady = std::system(cmd.c_str()) == 0;
    }
    ~Site() {
        std::error_code ec;
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the process.
        fs::remove_all(dir, ec);
    }
    bool tlsReady = false;
};

// Built on the first call and shared by both benchmarks, so the 1,008 files are written once; the
// static's destructor removes them at exit.
Site& TheSite() {
    static Site site;
    return site;
}

void HotUpdateSet(benchmark::State& state, bool tls) {
    Site& site = TheSite();
    if (tls && !site.tlsReady) {
        state.SkipWithError("openssl could not make a certificate");
        return;
    }
    kvbdev::HttpServerOptions options;
    options.root = (site.dir / "root").string();
    options.tls = tls;
    options.certFile = (site.dir / "cert.pem").string();
    options.keyFile = (site.dir / "key.pem").string();
    kvbdev::HttpServer server(options);
    std::string error;
    if (!server.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Run() occupies its own thread while this one drives curl. From here on a failure must leave
    // through the break, not a return: the lambda refers to the local server, and destroying a
    // joinable thread calls std::terminate.
    std::thread runner([&] { server.Run(); });
    std::string base = server.url();
    std::string config = (site.dir / (tls ? "urls-tls.txt" : "urls.txt")).string();
    {
        std::ofstream out(config);
        // Paths are appended straight to base, so url() has to end in a slash. Output goes to
        // /dev/null to keep disk writes out of the time.
        for (int i = 0; i < kSmall; ++i) out << "url = \"" << base << "Android/small/f" << i << ".bin\"\noutput = \"/dev/null\"\n";
        for (int i = 0; i < kLarge; ++i) out << "url = \"" << base << "Android/big/b" << i << ".bin\"\noutput = \"/dev/null\"\n";
    }
    std::string cert = options.certFile;
    // -f turns HTTP error statuses into a failed transfer instead of a saved error page.
    std::vector<std::string> args = {kCurl, "-s", "--no-progress-meter", "-f", "--parallel", "--parallel-max", "3", "-K", config};
    if (tls) args.insert(args.end(), {"--cacert", cert});
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!benchsupport::RunToEnd(args)) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // With manual time, kIsRate divides by the summed curl times: five sets in 2 s would give
    // 190.5 x 5 / 2 = about 476 MiB/s.
    double mib = (kSmall * kSmallBytes + kLarge * kLargeBytes) / double(1 << 20);
    state.counters["MiB_per_s"] = benchmark::Counter(mib * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Stop comes before join, which waits for Run() to return.
    server.Stop();
    runner.join();
}

void BM_DevHttpHotUpdateSetPlain(benchmark::State& state) { HotUpdateSet(state, false); }
void BM_DevHttpHotUpdateSetTls(benchmark::State& state) { HotUpdateSet(state, true); }

}  // namespace

// The count is fixed at five because each iteration is a whole set of transfers.
BENCHMARK(BM_DevHttpHotUpdateSetPlain)->Name("BM_DevHttpHotUpdateSet/plain")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DevHttpHotUpdateSetTls)->Name("BM_DevHttpHotUpdateSet/tls")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
