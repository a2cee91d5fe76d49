// The scripts' event hub and the picture download:
//   BM_GlobalEventDispatch/1000   GlobalEvent.dispatch to 1,000 Lua handlers, from Lua
//   BM_PlainLuaLoop/1000          a Lua loop calling the same 1,000 functions (the reference)
//   BM_PictureDownload            200 PNGs of about 64 KiB from kvbdev's HTTP server through
//                                 ImageDownloadManager onto 200 images; manual time = wall time;
//                                 counter main_ms_per_picture = time spent inside engine steps / 200
//   BM_CurlParallelPlusDecode     curl --parallel fetching the same files, then decoding them all
//                                 in one thread (the reference)
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench_support.h"
#include "app/app_bindings.h"
#include "engine/app/application.h"
#include "engine/assets/picture_decode.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/io/file_io.h"
#include "engine/scene/game_object.h"
#include "http/http_server.h"
#include "lua/events/game_event.h"
#include "lua/shell_bindings.h"
#include "net/image_download_manager.h"

namespace {

// Two pairs of benchmarks, each setting an engine path beside a plain reference. The Lua pair
// shares RunChunk, which builds a state, registers n handlers and times one compiled chunk, so
// only the chunk differs. The picture pair shares a directory written once per process and served
// from a background thread: one side steps the engine until the images have sprites, the other
// runs curl and decodes what it saved. Both of these report their own wall time, which keeps setup
// out of the figure.
lua_State* NewState() {
    GameLogic::AddAppBindings();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    GameLogic::RegisterShellBindings(L);
    return L;
}

// The handlers stay in a global table so that the plain loop can call the very functions the hub
// was given. Each adds args[1], which is 1, so one pass with n = 1000 raises count by 1000.
const char* const kSetup = R"lua(
    local n = ...
    count = 0
    handlers = {}
    for i = 1, n do handlers[i] = function(a) count = count + a[1] end end
    for i = 1, n do GameLogic.GlobalEvent.add('bench', handlers[i], false) end
    args = {1}
)lua";

void RunChunk(benchmark::State& state, const char* body) {
    lua_State* L = NewState();
    const int n = static_cast<int>(state.range(0));
    // The loaded chunk is on the stack when n is pushed, so n arrives as the chunk's "...". If
    // loading fails, the || skips the call; either way the error message is on top for
    // lua_tostring, and it must be read before the state closes.
    if (luaL_loadstring(L, kSetup) != 0 || (lua_pushinteger(L, n), lua_pcall(L, 1, 0, 0)) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    luaL_loadstring(L, body);
    // luaL_ref pops the compiled chunk into the registry. Each iteration pushes it again because
    // lua_pcall consumes it, so the stack does not grow and compiling is not timed.
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    // The hub is reached through inst() and is not owned by this state, so it has to let go of its
    // Lua side while the state is still open.
    GameLogic::GlobalEvent::inst().ReleaseLua();
    lua_close(L);
}

void BM_GlobalEventDispatch(benchmark::State& state) { RunChunk(state, "GameLogic.GlobalEvent.dispatch('bench', args)"); }
void BM_PlainLuaLoop(benchmark::State& state) {
    // Copying the globals into locals looks them up once per pass instead of once per call.
    RunChunk(state, "local h, a = handlers, args for i = 1, #h do h[i](a) end");
}
BENCHMARK(BM_GlobalEventDispatch)->Arg(1000);
BENCHMARK(BM_PlainLuaLoop)->Arg(1000);

// ---------------------------------------------------------------- pictures

constexpr int kPictures = 200;
constexpr const char* kCurl = "/usr/bin/curl";

// 200 PNGs of noise, each about 64 KiB (128 x 128 RGBA of random bytes barely compresses).
const std::filesystem::path& PictureSite() {
    // The static initialiser runs on the first call only, so both picture benchmarks use the same
    // files. The fixed seed gives the same pixels on every run, and the process id keeps
    // concurrent runs apart.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kvb_bench_pictures_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "root" / "pics");
        std::mt19937 rng(7);
        for (int i = 0; i < kPictures; ++i) {
            engine::Texture2D tex(128, 128);
            for (auto& b : tex.pixels()) b = static_cast<uint8_t>(rng());
            auto png = tex.EncodeToPNG();
            std::string error;
            engine::io::WriteFileAtomic((d / "root" / "pics" / ("p" + std::to_string(i) + ".png")).string(),
                                        std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error);
        }
        return d;
    }();
    return dir;
}

struct Served {
    kvbdev::HttpServer server;
    std::thread runner;
    explicit Served(const kvbdev::HttpServerOptions& o) : server(o) {}
    // Stop comes before join because the runner is inside Run. After a failed Start there is no
    // thread, and joining one that was never started would throw.
    ~Served() {
        server.Stop();
        if (runner.joinable()) runner.join();
    }
    // Serves the picture site on a thread; false, with the benchmark skipped, when it cannot.
    bool Start(benchmark::State& state) {
        std::string error;
        // Started on the calling thread, so an error can be reported before the runner exists.
        if (!server.Start(error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        runner = std::thread([this] { server.Run(); });
        return true;
    }
};

kvbdev::HttpServerOptions PictureSiteOptions() {
    kvbdev::HttpServerOptions options;
    // Only the root subdirectory is served; curl's output, its config and the engine's persistent
    // data sit beside it.
    options.root = (PictureSite() / "root").string();
    return options;
}

void BM_PictureDownload(benchmark::State& state) {
    Served s(PictureSiteOptions());
    if (!s.Start(state)) return;
    const std::string base = s.server.url();
    double mainSeconds = 0;
    for (auto _ : state) {
        engine::Engine engine{true};
        engine::Application::setPersistentDataPath(PictureSite().string());
        auto* m = GameLogic::ImageDownloadManager::Instance();
        std::vector<std::shared_ptr<engine::GameObject>> objects;
        std::vector<engine::Image*> images;
        for (int i = 0; i < kPictures; ++i) {
            objects.push_back(engine::GameObject::Create("I"));
            images.push_back(objects.back()->AddComponent<engine::Image>());
        }
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPictures; ++i) m->SetImage_Image(base + "pics/p" + std::to_string(i) + ".png", images[i], false);
        int arrived = 0;
        // A sprite on every image is not enough to stop: the manager must also be idle with an
        // empty request table, so its remaining work counts towards the time.
        while (arrived < kPictures || GameLogic::ImageDownloadManager::isDownloading || !m->request.empty()) {
            auto t0 = std::chrono::steady_clock::now();
            engine.Step(1.0 / 60.0);
            mainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Each pass rescans every image, so the count restarts at zero; otherwise earlier
            // arrivals would be added again.
            arrived = 0;
            for (auto* img : images) arrived += img->sprite ? 1 : 0;
            // Gives up after two minutes, so a picture that never arrives becomes an error below
            // and not an endless loop.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) break;
            std::this_thread::yield();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (arrived < kPictures) state.SkipWithError("not every picture arrived");
        // Done while this iteration's engine and images still exist; both are destroyed at the end
        // of the loop body.
        m->Reset();
    }
    // For example, 0.6 s inside Step over 3 iterations is 600 ms / (3 * 200) = 1 ms per picture.
    state.counters["main_ms_per_picture"] = mainSeconds * 1000.0 / (static_cast<double>(state.iterations()) * kPictures);
}

void BM_CurlParallelPlusDecode(benchmark::State& state) {
    Served s(PictureSiteOptions());
    if (!s.Start(state)) return;
    const auto out = PictureSite() / "curl_out";
    std::filesystem::create_directories(out);
    const std::string config = (PictureSite() / "urls.txt").string();
    {
        // The enclosing block closes the stream, so the whole config is on disk before curl reads
        // it.
        std::ofstream f(config);
        for (int i = 0; i < kPictures; ++i)
            f << "url = \"" << s.server.url() << "pics/p" << i << ".png\"\noutput = \"" << (out / ("p" + std::to_string(i))).string() << "\"\n";
    }
    // With -f an HTTP error counts as a failed transfer instead of leaving an error page to be
    // decoded as a picture.
    std::vector<std::string> args = {kCurl, "-s", "--no-progress-meter", "-f", "--parallel", "-K", config};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!benchsupport::RunToEnd(args)) {
            state.SkipWithError("curl failed");
            break;
        }
        for (int i = 0; i < kPictures; ++i) {
            std::vector<uint8_t> bytes;
            std::string error;
            engine::io::ReadFileBytes((out / ("p" + std::to_string(i))).string(), bytes, error);
            auto p = engine::DecodePicture(bytes);
            benchmark::DoNotOptimize(p.texture);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Manual time takes the value given to SetIterationTime. Three fixed iterations mean 600 pictures
// per run.
BENCHMARK(BM_PictureDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlParallelPlusDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
