/*
 * Runs many lightweight game clients in one process and reports how long they take to boot,
 * update, log in and get heartbeats answered. RunSwarm starts them at a given rate and, on one
 * thread, steps each in turn through its phases, from booting over updating and starting scripts
 * to logging in. Downloader threads fetch files meanwhile, and the stepping thread only polls each
 * Download's atomic state, so a slow transfer holds up no other client. Process-wide things such
 * as the current engine, g_current and the script loader's source must point at a client before
 * its code runs, and Run::Step sets them.
 */
#include "swarm/swarm.h"

#include <curl/curl.h>
#include <unistd.h>

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell_components.h"
#include "base/app_const.h"
#include "base/build_settings.h"
#include "config/config_manager.h"
#include "config/config_text.h"
#include "engine/app/application.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/net/web_rules.h"
#include "lua/lua_byte_crypto.h"
#include "lua/lua_manager.h"
#include "lua/lua_script_signature.h"
#include "lua/shell_bindings.h"
#include "lua/state/lua_file_loader.h"
#include "lua/state/lua_looper.h"
#include "net/network_manager.h"
#include "net/socket/socket_client.h"
#include "res/mencypt_util.h"
#include "res/path/path_helper.h"
#include "update/file_to_crc32.h"
#include "update/release_scripts.h"
#include "update/release_signature.h"
#include "update/resource_file.h"

namespace swarm {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Nearest-rank percentile: the result is a sample that occurred, never an interpolation. It sorts
// the caller's vector in place, which Times relies on. With 4 samples and p = 50 the rank is
// ceil(2.0) = 2, so index 1, the second smallest. A rank below 1 gives the smallest sample, a p
// above 100 the largest, and an empty vector gives 0.
double Percentile(std::vector<double>& samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
    const size_t index = rank < 1 ? 0 : std::min(samples.size() - 1, static_cast<size_t>(rank) - 1);
    return samples[index];
}

namespace {

// Holds the number of the signal that arrived, 0 while none has. The handler does nothing but this
// store, and the main loop looks at it once per pass, so a stop takes effect between passes and
// the report is still written.
volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int sig) { g_stop = sig; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- downloads ---------------------------------------------------------------------------------

// One file fetched from the resource server into `path` (through "<path>.tmp"); checked against
// the manifest's size, CRC and (when given) SHA-256 before it replaces anything.
struct Download {
    std::string url, path;
    // Empty means unchecked. Downloads made without a manifest entry (version, manifest,
    // signature) leave both empty and the size at -1, so they pass on a complete HTTP 200 alone.
    std::string crc, sha256;
    int64_t size = -1;
    int64_t bound = -1;         // the most bytes taken when the size is unknown (-1: the rules' own bound)
    // The handover between threads: once a Download is submitted, the frame thread reads nothing
    // but this until it leaves 0. Storing it last is what makes the error text and the finished
    // file visible to whoever sees 1 or 2.
    std::atomic<int> state{0};  // 0 waiting, 1 done, 2 failed
    std::string error;          // written before state turns 2
};

// A fixed pool of threads working through one first-in, first-out queue. Success or failure is
// told only through the Download's state; there is no callback, and a failed download is not tried
// again here.
class Downloader {
public:
    // The web rules are read here, on the main thread (they read the environment), and every
    // transfer follows them as the shell's own update does: trust, proxy, redirects, time-outs, sizes.
    explicit Downloader(int threads) : rules_(engine::WebRules::Current()) {
        // The threads start in the constructor's body, when the queue, mutex and counters declared
        // further down already exist. Starting them from the initialiser list could let Work touch
        // members not yet built.
        for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    }
    // Work tests stop_ before it looks at the queue, so downloads still waiting are dropped and
    // stay in state 0. A transfer already running goes on to its end or time-out, and the join
    // waits for it.
    ~Downloader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
    }
    // The queue shares ownership, so a Download outlives a client that fails or closes while a
    // worker still writes to it. All its plain fields must be set before this call.
    void Submit(std::shared_ptr<Download> d) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(d));
        }
        cv_.notify_one();
    }
    long long requests() const { return requests_.load(); }
    long long bytes() const { return bytes_.load(); }
    const engine::WebRules& rules() const { return rules_; }

private:
    struct Sink {
        std::ofstream out;
        int64_t taken = 0;
        int64_t bound = 0;
        // Tells a body cut off for its length from a disk error; both reach libcurl as the same
        // short write.
        bool tooLong = false;
    };
    // Stops a body the moment it passes its bound, whatever the server announced.
    static size_t WriteTo(char* data, size_t size, size_t n, void* user) {
        auto* sink = static_cast<Sink*>(user);
        const int64_t bytes = static_cast<int64_t>(size * n);
        // The whole block is refused, not trimmed: with a bound of 100 and 80 bytes taken, a block
        // of 30 ends the transfer and none of it is written. A body of exactly 100 bytes passes.
        // Returning fewer bytes than offered makes libcurl abort.
        if (sink->taken + bytes > sink->bound) {
            sink->tooLong = true;
            return 0;
        }
        sink->taken += bytes;
        sink->out.write(data, static_cast<std::streamsize>(bytes));
        return sink->out.good() ? size * n : 0;
    }
    // Runs on a worker thread. Each way out sets the state exactly once, and d.error is filled
    // before the state becomes 2. The target path is touched only by the rename at the end, so a
    // failed download leaves an earlier file there as it was.
    void Fetch(Download& d) {
        ++requests_;
        std::error_code ec;
        // The result is not looked at: if the folder cannot be made, opening the temporary file
        // below fails and reports it.
        fs::create_directories(fs::path(d.path).parent_path(), ec);
        const std::string tmp = d.path + ".tmp";
        std::string error;
        {
            Sink sink;
            sink.out.open(tmp, std::ios::binary | std::ios::trunc);
            // The fallback for an unknown size is the caller's own bound when one was given,
            // otherwise the update's largest file size. The same figure limits both the announced
            // length and the bytes that really arrive.
            sink.bound = rules_.BodyBound(d.size, d.bound >= 0 ? d.bound : static_cast<int64_t>(ResUpdate::ResourceFiles::kMaxFileBytes));
            std::ofstream& out = sink.out;
            if (!out) {
                d.error = "cannot write " + tmp;
                d.state = 2;
                return;
            }
            CURL* curl = curl_easy_init();
            if (!curl) {
                d.error = "curl_easy_init failed";
                d.state = 2;
                return;
            }
            // rc carries the first failure of the URL and the web rules over the option calls that
            // follow, and is tested before the transfer. A handle on which the rules could not be
            // set therefore never sends a request.
            CURLcode rc = curl_easy_setopt(curl, CURLOPT_URL, d.url.c_str());
            if (rc == CURLE_OK) rc = engine::ApplyWebRules(curl, rules_, d.url, kMaxRedirects);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Downloader::WriteTo);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            // The read wait between blocks of body bytes (libcurl counts whole seconds).
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            // Rounded up, since cutting 1500 ms to 1 s would shorten the wait: (1500 + 999) / 1000
            // = 2. At least 1, because 0 would switch the limit off in libcurl.
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<int64_t>(1, (rules_.readTimeoutMs + 999) / 1000)));
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.bound));
            // A file of known size has a deadline: its size at the slowest rate allowed.
            if (auto allowance = d.size >= 0 ? rules_.BodyAllowance(d.size) : std::nullopt)
                curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(rules_.connectTimeoutMs + allowance->count()));
            if (rc != CURLE_OK) {
                curl_easy_cleanup(curl);
                d.error = d.url + ": " + curl_easy_strerror(rc);
                d.state = 2;
                return;
            }
            rc = curl_easy_perform(curl);
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup(curl);
            // Closed before the checks: this flushes what is still buffered, so a full disk shows
            // in the stream's state below and the CRC reads a complete file.
            out.close();
            // The length comes first because a body stopped by WriteTo also gives a libcurl write
            // error, which would hide the real reason.
            if (sink.tooLong || rc == CURLE_FILESIZE_EXCEEDED) error = d.url + ": more than " + std::to_string(sink.bound) + " bytes";
            else if (rc != CURLE_OK) error = d.url + ": " + curl_easy_strerror(rc);
            else if (status != 200) error = d.url + ": HTTP " + std::to_string(status);
            else if (!out) error = "cannot write " + tmp;
        }
        uint64_t got = 0;
        if (error.empty()) {
            // The checks read the temporary file back from disk rather than counting bytes in
            // flight, so they cover what was really stored. The byte counter therefore includes
            // files that arrive whole but fail a check, and leaves out broken transfers.
            const std::string crc = ResUpdate::FileToCRC32::GetFileCRC32(tmp, &got);
            bytes_ += static_cast<long long>(got);
            if (d.size >= 0 && static_cast<int64_t>(got) != d.size)
                error = d.url + ": " + std::to_string(got) + " bytes, the manifest says " + std::to_string(d.size);
            else if (!d.crc.empty() && crc != d.crc)
                error = d.url + ": CRC " + crc + ", the manifest says " + d.crc;
            else if (!d.sha256.empty()) {
                std::string shaError;
                auto sha = ResUpdate::ReleaseSignature::FileSha256(tmp, shaError);
                if (!sha) error = shaError;
                else if (*sha != d.sha256) error = d.url + ": SHA-256 " + *sha + ", the manifest says " + d.sha256;
            }
        }
        if (error.empty()) {
            // The temporary file lies in the same folder as the target, so the rename replaces the
            // old file in one step and a reader finds either the old content or the new one.
            fs::rename(tmp, d.path, ec);
            if (ec) error = "cannot move " + tmp + " into place: " + ec.message();
        }
        if (!error.empty()) {
            // This reuses ec, so the reason of a failed rename has to be in the error text
            // already.
            fs::remove(tmp, ec);
            d.error = error;
            d.state = 2;
            return;
        }
        d.state = 1;
    }
    void Work() {
        for (;;) {
            std::shared_ptr<Download> d;
            {
                std::unique_lock lock(mutex_);
                // The predicate is tested under the mutex before sleeping and after each wake-up,
                // so a download queued before this thread waits is not missed and a spurious
                // wake-up does no harm.
                cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                d = std::move(queue_.front());
                queue_.pop_front();
            }
            // Called after the lock's scope has ended; holding the mutex here would let only one
            // transfer run at a time.
            Fetch(*d);
        }
    }
    static constexpr long kMaxRedirects = 10;  // as the shell's update
    const engine::WebRules rules_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Download>> queue_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    std::atomic<long long> requests_{0}, bytes_{0};
};

// The manifest in a "files.resbk" bundle, as the update reads it.
std::optional<ResUpdate::ResourceFiles> ReadManifest(const std::string& path, std::string& error) {
    // Empty is returned, with the reason in error, when the bundle does not open, the asset is
    // missing, the JSON is refused or CheckNames rejects a file name. Callers can thus use the
    // names of a returned manifest as already checked once.
    auto bundle = GameLogic::MEncyptUtil::LoadAssetBundle(path, GameLogic::AppConst::EncyptKey, 0);
    if (!bundle) {
        error = "cannot open the manifest " + path;
        return std::nullopt;
    }
    auto asset = bundle->LoadAsset<engine::ConfigAsset>(ResUpdate::ResourceFiles::kAssetName);
    std::optional<ResUpdate::ResourceFiles> manifest;
    if (!asset) error = "no configuration \"game\" in " + path;
    else manifest = ResUpdate::ResourceFiles::FromJson(asset->json(), error);
    // The asset reference is let go before the bundle that provided it is unloaded; what goes back
    // to the caller is the parsed value.
    asset.reset();
    bundle->Unload(true);
    if (manifest && !ResUpdate::ResourceFiles::CheckNames(manifest->files, error)) return std::nullopt;
    return manifest;
}

// ---- scripts -----------------------------------------------------------------------------------

// The game's scripts of the script bundle in force for the client being stepped: each asset is
// taken only with its signature verifying under "LuaVerifyKey" (a refused "%64" build does not
// fall back to the plain one), then decoded. Bundles with the same bytes (by CRC) are read once.
class SwarmScriptLoader : public luahost::LuaFileLoader {
public:
    SwarmScriptLoader() { beZip = true; }
    bool VerifiesScripts() const override { return true; }
    // One loader serves all clients, so Run::Step calls this before any script of a client can
    // run. Otherwise a late require would read from the bundle of the client stepped before.
    void SetSource(const std::string& bundlePath) { source_ = bundlePath; }

    // A refused script reads as none (the state logs the missing script).
    std::optional<luahost::Bytes> ReadFile(const std::string& fileName) override {
        try {
            return Lookup(fileName);
        } catch (const RefusedScript&) {
            return std::nullopt;
        }
    }

private:
    struct RefusedScript {};
    // Turns a script path into asset names: "Logic/SocketManager.lua" loses its ending, becomes
    // "Logic%SocketManager" and is looked for first as "Logic%SocketManager%64". The key check
    // comes before the slashes are replaced, while the path's parts can still be told apart.
    std::optional<luahost::Bytes> Lookup(const std::string& fileName) {
        std::string name = fileName;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
        if (!ResMgr::PathHelper::IsSafeKey(name)) return std::nullopt;
        std::replace(name.begin(), name.end(), '/', '%');
        Bundle* bundle = BundleFor(source_);
        if (!bundle) return std::nullopt;
        // A missing asset gives null and the search goes on to the plain name, but a refused one
        // throws out of Lookup, so the second line is never reached for it.
        if (auto* s = Script(*bundle, name + "%64")) return s->bytes;
        if (auto* s = Script(*bundle, name)) return s->bytes;
        return std::nullopt;
    }

    // The remembered outcome for one asset, including "missing" and "refused". Each asset is thus
    // verified and decoded once per bundle, and a refusal is logged once, however many clients ask
    // for it. The bytes are filled only for an accepted script.
    struct Entry {
        bool found = false;    // the asset is in the bundle
        bool accepted = false;
        luahost::Bytes bytes;
    };
    struct Bundle {
        std::shared_ptr<engine::AssetBundle> bundle;
        std::unordered_map<std::string, Entry> scripts;
    };
    // The script, or null when it is missing; a refused one stops the lookup (nothing returned).
    const Entry* Script(Bundle& b, const std::string& asset) {
        auto it = b.scripts.find(asset);
        if (it == b.scripts.end()) {
            Entry e;
            auto text = b.bundle->LoadAsset<engine::TextAsset>(asset);
            if (text) {
                e.found = true;
                const auto& stored = text->bytes();
                auto sig = b.bundle->LoadAsset<engine::TextAsset>(GameLogic::LuaScriptSignature::SignatureAssetName(asset));
                const auto& key = GameLogic::BuildSettings::Current().LuaVerifyKey;
                // All four conditions must hold, so without a "LuaVerifyKey" no script is accepted
                // at all. The signature covers the asset name and the bytes as stored, which is
                // why it is verified before decryption.
                if (key && sig && sig->bytes().size() == GameLogic::LuaScriptSignature::SignatureSize &&
                    GameLogic::LuaScriptSignature::Verify(*key, asset, stored, sig->bytes())) {
                    e.accepted = true;
                    std::vector<std::uint8_t> plain;
                    // Bytes that do not decrypt are taken as a script stored unencrypted; the
                    // signature has already vouched for them either way.
                    if (GameLogic::LuaByteCrypto::TryDecrypt(stored, plain)) e.bytes = std::move(plain);
                    else e.bytes = stored;
                } else {
                    engine::Debug::LogError("[swarm] script signature refused: " + asset);
                }
            }
            it = b.scripts.emplace(asset, std::move(e)).first;
        }
        if (!it->second.found) return nullptr;
        if (!it->second.accepted) throw RefusedScript();
        return &it->second;
    }
    Bundle* BundleFor(const std::string& path) {
        auto crcIt = crcOfPath_.find(path);
        // A path's CRC is computed once and kept for the run, so a bundle must have its final
        // content before the first script is read through its path. The update sees to this:
        // scripts run only once its downloads are done.
        if (crcIt == crcOfPath_.end()) crcIt = crcOfPath_.emplace(path, ResUpdate::FileToCRC32::GetFileCRC32(path)).first;
        // The CRC is the key, so a thousand client folders with equal bundles share one opened
        // bundle and one set of decoded scripts. If opening fails the slot stays empty, and the
        // next lookup tries again.
        auto& slot = bundles_[crcIt->second];
        if (!slot) {
            auto opened = GameLogic::MEncyptUtil::LoadAssetBundle(path, GameLogic::AppConst::EncyptKey,
                                                                  GameLogic::AppConst::EncyptBytesLength);
            if (!opened) {
                engine::Debug::LogError("[swarm] cannot open the script bundle " + path);
                return nullptr;
            }
            slot = std::make_unique<Bundle>();
            slot->bundle = std::move(opened);
        }
        return slot.get();
    }

    std::string source_;
    std::unordered_map<std::string, std::string> crcOfPath_;
    std::unordered_map<std::string, std::unique_ptr<Bundle>> bundles_;
};

// Scripts' print goes to the log with the client's number, not to the report's stdout.
int LogPrint(lua_State* L);

// The client's script manager: a state with the shell's bindings and script routines on this
// component; scripts come from the swarm's loader, not from the resources stack of a full run.
class SwarmLuaManager : public GameLogic::LuaManager {
public:
    void InitLua() override {
        luaState = std::make_unique<luahost::LuaState>();
        state_ = luaState->L();
        GameLogic::RegisterShellBindings(state_);
        // Clears whatever the bindings left on the stack, so the state starts from an empty one.
        lua_settop(state_, 0);
        lua_pushcfunction(state_, &LogPrint);
        // Set after the bindings are registered, so this print is the one that remains.
        lua_setglobal(state_, "print");
        luaState->EnableRoutines(this);
    }
    bool CanUseLua() const override { return luaState && luaLooper; }
};

// ---- clients -----------------------------------------------------------------------------------

enum class Phase { Waiting, Booting, Updating, Starting, LoggingIn, LoggedIn, Failed, Done };

// One simulated player, stepped only by the frame thread. A phase moves forward one stage at a
// time; after that it can swing between LoggingIn and LoggedIn, and Failed is final because the
// main loop no longer steps such a client.
struct Client {
    long long id = 0;
    Phase phase = Phase::Waiting;
    std::string dir;  // the writable platform directory, ends with "/"
    std::unique_ptr<engine::Engine> engine;
    std::shared_ptr<engine::GameObject> host;
    // Borrowed, like the network manager below: both components belong to host and go with it, so
    // they must not be used after host is released.
    SwarmLuaManager* lua = nullptr;
    GameLogic::NetworkManager* net = nullptr;
    // A default value means the stage was never reached. The report tests for that and leaves the
    // client out of the stage's times.
    Clock::time_point started, booted, updated, scriptsStarted, loggedInAt;
    // update
    int updateStep = 0;
    std::shared_ptr<Download> version, manifest, signature;
    std::optional<int64_t> releaseNumber;  // of a signed release, stored once it is in force
    std::vector<std::shared_ptr<Download>> files;
    // heartbeat
    std::optional<Clock::time_point> heartbeatSent;
    // In milliseconds, kept for the whole run and across reconnects.
    std::vector<double> roundTrips;
    bool everLoggedIn = false;
    std::string failKind, failText;
};

// Set by Run::Step and Run::Stop around a client's code and null in between. It lets callbacks
// that carry no client, such as print and the heartbeat observer, find the one they belong to.
Client* g_current = nullptr;  // the client whose frame runs now (frame thread only)

int LogPrint(lua_State* L) {
    std::string line = g_current ? fmt::format("[client {}] ", g_current->id) : std::string("[client] ");
    const int n = lua_gettop(L);
    // Lua's own tostring stays on top of the stack through the loop; each round copies it, calls
    // the copy and pops the result, so index -1 is the function again. For client 7, print("a",
    // "b") logs "[client 7] a", a tab and "b".
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (i > 1) line += '\t';
        // Appended by length so that zero bytes inside a string are kept. A tostring that returned
        // no string adds nothing.
        if (s) line.append(s, len);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    engine::Debug::Log(line);
    return 0;
}

void ObserveHeartbeat(GameLogic::SocketClient&, bool reply) {
    Client* c = g_current;
    if (!c) return;
    const auto now = Clock::now();
    if (!reply) {
        // The clock runs from the oldest unanswered heartbeat, not the latest. Sent at 0 ms and
        // again at 1000 ms with a reply at 1020 ms, the sample is 1020 ms, not 20. A further reply
        // finds nothing pending and is ignored.
        if (!c->heartbeatSent) c->heartbeatSent = now;
        return;
    }
    if (c->heartbeatSent) {
        c->roundTrips.push_back(Ms(now - *c->heartbeatSent));
        c->heartbeatSent.reset();
    }
}

// The second number in statm is the resident set in pages: 25600 pages of 4096 bytes are 104857600
// bytes. If it cannot be read the result is 0, which leaves a peak already taken unchanged.
long long RssBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Counts the error lines every client logs.
class ErrorLines : public engine::LogSink {
public:
    bool WantsStackTrace(engine::LogType) const override { return false; }
    void Write(engine::LogType type, const std::string&, const std::string&) override {
        if (type == engine::LogType::Error || type == engine::LogType::Assert || type == engine::LogType::Exception) ++count;
    }
    // Atomic so that lines logged from different threads are all counted.
    std::atomic<long long> count{0};
};

// What all clients of this process share, and the steps that drive them. Apart from the
// downloader's own threads it is used by one thread only, so its maps need no lock. It keeps a
// reference to the options, which must outlive it.
struct Run {
    const SwarmOptions& o;
    std::string packageAndroid;  // ends with "/"
    std::string resUrl;          // the resource server, ends with "/"
    std::string sharedDir;       // the shared cache's platform directory (shared cache on)
    std::optional<ResUpdate::ResourceFiles> packageManifest;
    Downloader downloader;
    SwarmScriptLoader loader;
    std::unordered_map<std::string, std::shared_ptr<Download>> shared;  // url -> its one download
    std::optional<ResUpdate::ResourceFiles> sharedManifest;
    std::string sharedError;     // why the shared manifest was refused
    bool sharedInForce = false;  // the shared cache's manifest and version are in force
    std::map<std::string, long long> errors;
    std::vector<std::unique_ptr<Client>> clients;

    explicit Run(const SwarmOptions& options) : o(options), downloader(options.httpThreads) {}

    // Ends a client's run but frees nothing: the engine and Lua state stay until Stop, so a step
    // can call this from its own code and simply return.
    void Fail(Client& c, const std::string& kind, const std::string& text) {
        c.phase = Phase::Failed;
        c.failKind = kind;
        c.failText = text;
        ++errors[kind];
        engine::Debug::LogError(fmt::format("[swarm] client {} failed ({}): {}", c.id, kind, text));
    }

    std::shared_ptr<Download> Fetch(const std::string& url, const std::string& path, const ResUpdate::ResourceFile* entry,
                                    int64_t bound = -1) {
        // With the shared cache the first request for a URL decides for all: later callers get the
        // same Download, finished, running or failed, and their own path is ignored. That works
        // because all clients then have the same folder.
        if (o.sharedCache)
            if (auto it = shared.find(url); it != shared.end()) return it->second;
        auto d = std::make_shared<Download>();
        d->url = url;
        d->path = path;
        d->bound = bound;
        if (entry) {
            d->crc = entry->crc;
            d->size = entry->size;
            d->sha256 = entry->sha256;
        }
        downloader.Submit(d);
        if (o.sharedCache) shared[url] = d;
        return d;
    }

    static bool Failed(const std::shared_ptr<Download>& d) { return d && d->state.load() == 2; }
    // A null download counts as done and as not failed. The signature is null when the build has
    // no "ReleaseVerifyKey", so Update needs no separate case for it.
    static bool Done(const std::shared_ptr<Download>& d) { return !d || d->state.load() == 1; }

    void Boot(Client& c) {
        c.engine = std::make_unique<engine::Engine>(false);
        c.host = engine::GameObject::Create("SwarmClient");
        engine::DontDestroyOnLoad(c.host.get());
        c.lua = c.host->AddComponent<SwarmLuaManager>();
        c.net = c.host->AddComponent<GameLogic::NetworkManager>();
        // Caught here so that the failure is counted as "boot"; from the main loop it would be
        // listed as "exception".
        try {
            c.lua->InitLua();
        } catch (const std::exception& e) {
            Fail(c, "boot", std::string("the Lua state: ") + e.what());
            return;
        }
        if (!c.lua->luaState) {
            Fail(c, "boot", "no Lua state");
            return;
        }
        c.booted = Clock::now();
        c.phase = Phase::Updating;
    }

    // Never waits: each call looks at the download states and returns if something is pending, to
    // be called again next pass. Step 0 asks for the release's description, step 1 checks it and
    // lists the files, step 2 waits for them and puts the release in force.
    void Update(Client& c) {
        if (c.updateStep == 0) {
            // The three are saved under ".swarm-" names so that the files in force stay as they
            // are until all else has arrived. The version is held to the text limit; the other two
            // may be as large as any update file.
            c.version = Fetch(resUrl + "Android/version.txt", c.dir + ".swarm-version.txt", nullptr,
                              static_cast<int64_t>(downloader.rules().maxTextBytes));
            c.manifest = Fetch(resUrl + "Android/files.resbk", c.dir + ".swarm-files.resbk", nullptr);
            if (GameLogic::BuildSettings::Current().ReleaseVerifyKey)
                c.signature = Fetch(resUrl + "Android/" + ResUpdate::ReleaseSignature::kSignatureFile,
                                    c.dir + ".swarm-" + ResUpdate::ReleaseSignature::kSignatureFile, nullptr);
            c.updateStep = 1;
            return;
        }
        if (c.updateStep == 1) {
            // Looked at before the other two, so a server without a signature is reported as such
            // even when another download has failed as well.
            if (Failed(c.signature))
                return Fail(c, "update", "release refused: no " + std::string(ResUpdate::ReleaseSignature::kSignatureFile) +
                                             " on the server (an unsigned release): " + c.signature->error);
            for (const auto* d : {&c.version, &c.manifest})
                if (Failed(*d)) return Fail(c, "update", (*d)->error);
            if (!Done(c.version) || !Done(c.manifest) || !Done(c.signature)) return;
            std::string error;
            std::optional<ResUpdate::ResourceFiles> own;
            const ResUpdate::ResourceFiles* manifest = nullptr;
            if (o.sharedCache) {
                // The first client to get here reads and checks the manifest for all. If it is
                // refused, the first reason is kept, and later clients report that one.
                if (!sharedManifest) sharedManifest = ReadChecked(c, error);
                manifest = sharedManifest ? &*sharedManifest : nullptr;
                if (!manifest && sharedError.empty()) sharedError = error;
                if (!manifest) error = sharedError;
            } else {
                own = ReadChecked(c, error);
                manifest = own ? &*own : nullptr;
            }
            if (!manifest) return Fail(c, "update", "the server's manifest: " + error);
            if (manifest->release && GameLogic::BuildSettings::Current().ReleaseVerifyKey)
                c.releaseNumber = manifest->release->number;
            // An entry needs no download if the package has it with the same CRC, if another
            // client of the shared cache already asked for it, or if the client's folder holds it
            // from an earlier run. Only what remains is fetched, with the entry's size and hashes
            // to check it by.
            for (const auto& f : manifest->files) {
                const ResUpdate::ResourceFile* packaged = nullptr;
                if (packageManifest)
                    for (const auto& p : packageManifest->files)
                        if (p.fileName == f.fileName) {
                            packaged = &p;
                            break;
                        }
                if (packaged && packaged->crc == f.crc) continue;
                const auto path = ResMgr::PathHelper::JoinChecked(c.dir, f.fileName);
                if (!path) return Fail(c, "update", "unsafe name in the server's manifest: " + f.fileName);
                const std::string url = resUrl + "Android/" + f.fileName;
                if (o.sharedCache && shared.count(url)) {
                    // It may still be running, so it joins this client's list and is waited for
                    // like one of its own.
                    c.files.push_back(shared[url]);
                    continue;
                }
                std::error_code ec;
                if (fs::is_regular_file(*path, ec) && ResUpdate::FileToCRC32::GetFileCRC32(*path) == f.crc) {
                    if (o.sharedCache) {
                        // A finished placeholder under this URL spares the other clients from
                        // computing the file's CRC again.
                        auto done = std::make_shared<Download>();
                        done->state = 1;
                        shared[url] = done;
                    }
                    continue;
                }
                c.files.push_back(Fetch(url, *path, &f));
            }
            c.updateStep = 2;
            return;
        }
        // Failures are looked for before unfinished files, so one failed file ends the client at
        // once instead of after the slowest download.
        for (const auto& d : c.files)
            if (Failed(d)) return Fail(c, "update", d->error);
        for (const auto& d : c.files)
            if (!Done(d)) return;
        // The manifest, its signature and then the version go in force last, as in a full update
        // (in the shared cache, once for all its clients).
        if (!o.sharedCache || !sharedInForce) {
            // The version comes last so that a new version.txt never stands beside an older
            // manifest. The files are copied, not moved, so the downloaded ones remain under their
            // own names.
            std::vector<std::pair<std::string, std::string>> moves{{c.manifest->path, c.dir + "files.resbk"}};
            if (c.signature) moves.emplace_back(c.signature->path, c.dir + ResUpdate::ReleaseSignature::kSignatureFile);
            moves.emplace_back(c.version->path, c.dir + "version.txt");
            for (const auto& [from, to] : moves) {
                std::error_code ec;
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                if (ec) return Fail(c, "update", "cannot write " + to + ": " + ec.message());
            }
            // Reached only when all copies succeeded. After a failed one the flag stays false, and
            // the next client of the shared cache tries again.
            sharedInForce = true;
        }
        // Written after the copies, so an update that fails earlier does not raise the number
        // later releases are measured against.
        if (c.releaseNumber) {
            std::string error;
            if (!ResUpdate::ReleaseSignature::WriteHighestRelease(c.dir, *c.releaseNumber, error))
                return Fail(c, "update", error);
        }
        c.updated = Clock::now();
        c.phase = Phase::Starting;
    }

    // The server's manifest as a full update takes it: with a "ReleaseVerifyKey", only signed by
    // it, with its release record, a hash on every entry and a release number not below the one
    // applied in the client's folder.
    std::optional<ResUpdate::ResourceFiles> ReadChecked(Client& c, std::string& error) {
        const auto& key = GameLogic::BuildSettings::Current().ReleaseVerifyKey;
        // The signature is verified over the downloaded file before that file is opened as a
        // bundle; the release record can only be checked once the manifest is parsed. c.signature
        // is not null here, because Update requests it under the same key condition.
        if (key && !ResUpdate::ReleaseSignature::CheckFiles(*key, c.manifest->path, c.signature->path, error)) {
            error = "release refused: " + error;
            return std::nullopt;
        }
        auto manifest = ReadManifest(c.manifest->path, error);
        if (manifest && key && !ResUpdate::ReleaseSignature::CheckRecord(*manifest, c.dir, error)) {
            error = "release refused: " + error;
            return std::nullopt;
        }
        return manifest;
    }

    // The client's own bundle wins over the package's. It is asked again at each step, so the
    // answer changes by itself once an update has placed a bundle in the folder.
    std::string ScriptBundle(const Client& c) const {
        std::error_code ec;
        const std::string own = c.dir + "lzma/luabytes.resbk";
        if (fs::is_regular_file(own, ec)) return own;
        return packageAndroid + "lzma/luabytes.resbk";
    }

    void Start(Client& c) {
        // Scripts of the release in force only (a no-op without a release key).
        std::error_code ec;
        // Bundle and manifest are chosen separately: when a release leaves the scripts unchanged,
        // the bundle is still the package's while the manifest is already the client's.
        const std::string manifestInForce =
            fs::is_regular_file(c.dir + "files.resbk", ec) ? c.dir + "files.resbk" : packageAndroid + "files.resbk";
        if (auto refusal = ResUpdate::ReleaseScripts::CheckBundleFile("lzma/luabytes.resbk", ScriptBundle(c), manifestInForce))
            return Fail(c, "scripts", "script bundle refused, not of the release in force: " + *refusal);
        auto& state = *c.lua->luaState;
        state.Start();
        if (!state.DoFile("Main.lua")) return Fail(c, "scripts", "Main.lua did not load (refused, missing or failing)");
        // As a full start tells the scripts where they came from before Main (their failure is the
        // scripts' own business: a warning, as there).
        {
            const std::string bundle = ScriptBundle(c);
            // True when the bundle's path begins with the client's folder, so the scripts came
            // from an update and not from the package.
            const bool persistent = bundle.rfind(c.dir, 0) == 0;
            std::string gameVersion;
            try {
                std::ifstream in(c.dir + "version.txt", std::ios::binary);
                // A missing or malformed version.txt, or a "version" that is no string, leaves
                // gameVersion empty and the start goes on.
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                gameVersion = nlohmann::json::parse(GameLogic::configtext::StripBom(text)).value("version", "");
            } catch (const std::exception&) {
            }
            luahost::LuaError ignored;
            if (!state.Call("LuaUpdater_SetResUrl", {resUrl}, &ignored))
                engine::Debug::LogWarning("[swarm] LuaUpdater_SetResUrl: " + ignored.message);
            if (!state.Call("LuaUpdater_SetLuaBytesInfo",
                            {std::string(persistent ? "persistent" : "stream"), persistent, std::string(), std::string(), gameVersion},
                            &ignored))
                engine::Debug::LogWarning("[swarm] LuaUpdater_SetLuaBytesInfo: " + ignored.message);
        }
        luahost::LuaError error;
        if (!state.Call("Main", {}, &error)) return Fail(c, "scripts", "Main(): " + error.message);
        c.lua->StartLooper();
        // SocketManager is loaded and its heartbeat interval set before OnInit starts the network
        // below, so the interval is in place for the first connection. An interval of 0 or less
        // leaves the scripts' own value.
        std::string prelude = "require('Logic/SocketManager')";
        if (o.heartbeatSeconds > 0) prelude += fmt::format("\nSocketManager.HeartbeatSeconds = {}", o.heartbeatSeconds);
        // Gives the chunk a boolean result to test for; without it, a successful load could not be
        // told from one that returns nothing.
        prelude += "\nreturn true";
        auto ok = state.DoString(prelude, "swarm");
        if (!ok || !std::holds_alternative<bool>(*ok))
            return Fail(c, "scripts", "Logic/SocketManager did not load (refused, missing or failing)");
        // The login time-out and the reported login time both count from here, so neither includes
        // the update or the loading of scripts.
        c.scriptsStarted = Clock::now();
        c.phase = Phase::LoggingIn;
        c.net->OnInit();
    }

    // Login is read from the scripts' own SocketManager.loggedIn; a missing table or field counts
    // as not logged in. It is polled on each pass, so each value pushed must be popped again or
    // the Lua stack would grow steadily.
    static bool LoggedIn(Client& c) {
        if (!c.lua || !c.lua->luaState) return false;
        lua_State* L = c.lua->luaState->L();
        lua_getglobal(L, "SocketManager");
        bool in = false;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "loggedIn");
            in = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return in;
    }

    // One pass for one client: select it, let its phase do at most one step, then run its engine's
    // frame. The phase handlers assume the engine, g_current and script source set here. If
    // something throws, g_current is not cleared here; RunSwarm's catch does that.
    void Step(Client& c) {
        if (c.engine) c.engine->MakeCurrent();
        g_current = &c;
        loader.SetSource(ScriptBundle(c));
        switch (c.phase) {
            case Phase::Booting: Boot(c); break;
            case Phase::Updating: Update(c); break;
            case Phase::Starting: Start(c); break;
            case Phase::LoggingIn:
                if (LoggedIn(c)) {
                    // Only the first login is timed; a reconnect leaves loggedInAt alone.
                    if (!c.everLoggedIn) c.loggedInAt = Clock::now();
                    c.everLoggedIn = true;
                    // The time-out applies to the first login only. A client that lost its
                    // connection may take as long as it needs, and counts as failed only if the
                    // run ends before it is back.
                    c.phase = Phase::LoggedIn;
                } else if (!c.everLoggedIn &&
                           std::chrono::duration<double>(Clock::now() - c.scriptsStarted).count() > o.loginTimeoutSeconds) {
                    Fail(c, "login", fmt::format("not logged in {} s after the scripts started", o.loginTimeoutSeconds));
                }
                break;
            case Phase::LoggedIn:
                if (!LoggedIn(c)) {
                    // Counted under the errors, but the client is not failed: it returns to
                    // LoggingIn and can recover.
                    ++errors["disconnect"];
                    c.phase = Phase::LoggingIn;
                }
                break;
            default: break;
        }
        if (c.engine && c.phase != Phase::Failed) c.engine->RunFrame();
        g_current = nullptr;
    }

    // Order matters: the network is unloaded while the Lua state still exists, the state is closed
    // next, then the host goes with its components, and the engine last. A client that never
    // booted has no engine and is skipped.
    void Stop(Client& c) {
        if (!c.engine) return;
        c.engine->MakeCurrent();
        g_current = &c;
        if (c.net && c.lua && c.lua->luaState) c.net->Unload();
        if (c.net) c.net->Reset();
        if (c.lua) c.lua->Close();
        c.host.reset();
        c.engine.reset();
        g_current = nullptr;
    }
};

const char* PhaseName(Phase p) {
    switch (p) {
        case Phase::Waiting: return "waiting";
        case Phase::Booting: return "booting";
        case Phase::Updating: return "updating";
        case Phase::Starting: return "starting";
        case Phase::LoggingIn: return "logging in";
        case Phase::LoggedIn: return "logged in";
        case Phase::Failed: return "failed";
        case Phase::Done: return "done";
    }
    return "?";
}

// Takes a copy, since Percentile sorts what it is given. The last element is the maximum only
// because the calls above have sorted it: {30, 10, 20} gives a p50 of 20 and a maximum of 30.
nlohmann::json Times(std::vector<double> ms) {
    nlohmann::json j;
    j["count"] = ms.size();
    j["p50Ms"] = Percentile(ms, 50);
    j["p95Ms"] = Percentile(ms, 95);
    j["p99Ms"] = Percentile(ms, 99);
    j["maxMs"] = ms.empty() ? 0.0 : ms.back();
    return j;
}

}  // namespace

// Returns 2 when the shard is empty or the descriptor limit is too low. It returns 1 for a set-up
// error, a failed client, a report that cannot be written or a stop by signal, and 0 otherwise.
// Progress goes to stderr, so stdout carries the JSON report alone.
int RunSwarm(const SwarmOptions& options) {
    const ShardRange range = ShardOf(options.clients, options.shardIndex, options.shardCount);
    if (range.count == 0) {
        std::cerr << "kvbshell swarm: shard " << options.shardIndex << "/" << options.shardCount << " of " << options.clients
                  << " clients has no client (fewer clients than shards)\n";
        return 2;
    }
    const long long needed = DescriptorsNeeded(range.count, options.httpThreads);
    // Stays -1 unless EnsureDescriptors reports an old limit; the message about a raised limit
    // further down is printed only then.
    long long raisedFrom = -1;
    if (auto why = EnsureDescriptors(needed, range.count, &raisedFrom)) {
        std::cerr << "kvbshell swarm: " << *why << "\n";
        return 2;
    }

    std::string settingsError;
    if (!GameLogic::BuildSettings::LoadForStartUp(options.buildSettingsPath, settingsError)) {
        std::cerr << "kvbshell swarm: " << settingsError << "\n";
        return 1;
    }
    std::error_code ec;
    const fs::path root = fs::absolute(options.dataRoot, ec).lexically_normal();
    fs::create_directories(root, ec);
    if (ec) {
        std::cerr << "kvbshell swarm: cannot create the data root " << root.string() << ": " << ec.message() << "\n";
        return 1;
    }
    // Keeps shards that use the same data root from writing to one log: shard 1 of 4 gets
    // "swarm-1of4.log", a run without shards "swarm.log".
    const std::string shardTag = options.shardCount > 1 ? fmt::format("-{}of{}", options.shardIndex, options.shardCount) : "";
    auto& logger = engine::Debug::logger();
    engine::ConsoleLogSink::SetQuiet(true);
    auto fileSink = std::make_shared<engine::FileLogSink>((root / ("swarm" + shardTag + ".log")).string());
    if (fileSink->isOpen()) logger.AddSink(fileSink);
    auto errorLines = std::make_shared<ErrorLines>();
    logger.AddSink(errorLines);

    const fs::path package = fs::absolute(options.packageDir, ec).lexically_normal();
    // Building this starts the download threads. They are joined when it goes out of scope at the
    // return, or at any early return below.
    Run run(options);
    run.packageAndroid = (package / "Android").string() + "/";
    run.sharedDir = (root / "shared" / "Android").string() + "/";
    engine::Application::setStreamingAssetsPath(package.string());
    // The application's paths hold for the whole process and so cannot differ per client; a
    // client's own folder is handed along in Client::dir instead.
    engine::Application::setPersistentDataPath((root / "shared").string());
    engine::Application::setDevelopmentBuild(false);
    GameLogic::AppConst::InitPaths();
    GameLogic::AppConst::ApplyBuildSettings();
    GameLogic::RegisterShellComponents();

    // The package: its resource server, its configuration (the game server's address) and its
    // manifest, read once for every client.
    auto readText = [](const fs::path& p, std::string& out) {
        std::ifstream in(p, std::ios::binary);
        if (!in) return false;
        std::ostringstream s;
        s << in.rdbuf();
        out = s.str();
        return true;
    };
    std::string versionText, configText;
    if (!readText(package / "Android/version.txt", versionText)) {
        std::cerr << "kvbshell swarm: no " << (package / "Android/version.txt").string() << " in the package\n";
        return 1;
    }
    try {
        const auto version = nlohmann::json::parse(GameLogic::configtext::StripBom(versionText));
        run.resUrl = version.at("resUrl").get<std::string>();
    } catch (const std::exception& e) {
        std::cerr << "kvbshell swarm: the package's version.txt gives no resource server (\"resUrl\"): " << e.what() << "\n";
        return 1;
    }
    // This also rules out an empty string, which makes the back() below valid. The slash added
    // there lets "Android/..." be appended directly.
    if (run.resUrl.rfind("http://", 0) != 0 && run.resUrl.rfind("https://", 0) != 0) {
        std::cerr << "kvbshell swarm: the package's resource server is not an http(s) URL: " << run.resUrl << "\n";
        return 1;
    }
    if (run.resUrl.back() != '/') run.resUrl += '/';
    // The configuration is optional: without the file the run goes on and ConfigManager is left
    // untouched.
    if (readText(package / "Android/config.txt", configText)) {
        auto& config = GameLogic::ConfigManager::Instance();
        const std::string text = GameLogic::configtext::StripBom(configText);
        config.packageConfigRaw = text;
        config.packageConfig = std::make_unique<GameLogic::MConfig>(text);
        config.NetInfo = std::make_unique<GameLogic::MConfig>(text);
    }
    {
        std::string error;
        // A failure is accepted and its text dropped: without a package manifest, Update compares
        // only with the files in the client's folder.
        run.packageManifest = ReadManifest(run.packageAndroid + "files.resbk", error);
    }

    for (long long i = 0; i < range.count; ++i) {
        auto c = std::make_unique<Client>();
        c->id = range.first + i;
        // Numbered by the client's place in the whole swarm, so shards on one data root do not
        // collide: with a first client of 40, the third one here uses "client-000042".
        c->dir = options.sharedCache ? run.sharedDir : (root / fmt::format("client-{:06d}", c->id) / "Android").string() + "/";
        fs::create_directories(c->dir, ec);
        run.clients.push_back(std::move(c));
    }

    // One observer for the process; it finds its client through g_current, so it records only what
    // happens inside a client's step.
    GameLogic::SocketClient::heartbeatObserver = &ObserveHeartbeat;
    struct sigaction sa{};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    struct sigaction oldInt{}, oldTerm{};
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);

    if (raisedFrom >= 0)
        std::cerr << fmt::format("kvbshell swarm: file-descriptor limit raised from {} to {}\n", raisedFrom, needed);
    std::cerr << fmt::format("kvbshell swarm: clients {}-{} of {} (shard {}/{}), shared cache {}, resource server {}\n",
                             range.first, range.first + range.count - 1, options.clients, options.shardIndex,
                             options.shardCount, options.sharedCache ? "on" : "off", run.resUrl);

    const auto begin = Clock::now();
    auto lastTable = begin;
    long long peakRss = RssBytes();
    // Clients before this index have been started, those from it on are still waiting.
    size_t nextStart = 0;
    const auto tick = std::chrono::milliseconds(5);
    // Shows three stages as "updating": the download, the start of the scripts and the login. The
    // heartbeat figures cover all samples since the start, gathered in a fresh copy because
    // Percentile sorts them.
    auto printTable = [&](double t) {
        std::map<Phase, long long> n;
        std::vector<double> rtt;
        for (auto& c : run.clients) {
            ++n[c->phase];
            rtt.insert(rtt.end(), c->roundTrips.begin(), c->roundTrips.end());
        }
        const size_t samples = rtt.size();
        const double p50 = Percentile(rtt, 50), p99 = Percentile(rtt, 99);
        std::cerr << fmt::format(
            "swarm {:7.1f} s  booting {:5}  updating {:5}  logged in {:5}  failed {:5}  heartbeat p50 {:6.2f} ms p99 {:6.2f} ms "
            "({} round trips)\n",
            t, n[Phase::Waiting] + n[Phase::Booting], n[Phase::Updating] + n[Phase::Starting] + n[Phase::LoggingIn],
            n[Phase::LoggedIn], n[Phase::Failed], p50, p99, samples);
    };
    while (!g_stop) {
        const auto frameStart = Clock::now();
        const double t = std::chrono::duration<double>(frameStart - begin).count();
        if (t >= options.durationSeconds) break;
        // The 1 added lets the first client start at once. At 10 starts per second and t = 0.25 s,
        // 2 + 1 = 3 clients may have started; after a slow pass, the ones that are due start
        // together.
        const size_t allowed = std::min(run.clients.size(), static_cast<size_t>(t * options.startsPerSecond) + 1);
        for (; nextStart < allowed; ++nextStart) {
            run.clients[nextStart]->phase = Phase::Booting;
            run.clients[nextStart]->started = Clock::now();
        }
        for (auto& c : run.clients)
            if (c->phase != Phase::Waiting && c->phase != Phase::Failed) {
                // An exception ends only the client that threw it; the others go on in the same
                // pass.
                try {
                    run.Step(*c);
                } catch (const std::exception& e) {
                    g_current = nullptr;
                    run.Fail(*c, "exception", e.what());
                }
            }
        // Every client started and every one failed: nothing is left to measure. With
        // --until-logged-in, every one logged in or failed: the login storm is over.
        if (nextStart == run.clients.size()) {
            const auto is = [&](auto pred) { return std::all_of(run.clients.begin(), run.clients.end(), pred); };
            const double now = std::chrono::duration<double>(Clock::now() - begin).count();
            if (is([](const auto& c) { return c->phase == Phase::Failed; })) {
                std::cerr << fmt::format("kvbshell swarm: every client failed; the run ends at {:.1f} s\n", now);
                break;
            }
            // All must be in one of the two phases in the same pass, so a client that has just
            // lost its connection keeps the run going until it is back.
            if (options.untilLoggedIn &&
                is([](const auto& c) { return c->phase == Phase::LoggedIn || c->phase == Phase::Failed; })) {
                std::cerr << fmt::format("kvbshell swarm: every client logged in or failed; the run ends at {:.1f} s\n", now);
                break;
            }
        }
        if (frameStart - lastTable >= std::chrono::seconds(1)) {
            lastTable = frameStart;
            // Sampled once a second, so a shorter peak between two samples can be missed.
            peakRss = std::max(peakRss, RssBytes());
            if (options.liveTable) printTable(t);
        }
        // Only the rest of the 5 ms is slept: after 3 ms of work the pause is 2 ms. A pass that
        // took longer is followed by the next at once.
        const auto spent = Clock::now() - frameStart;
        if (spent < tick) std::this_thread::sleep_for(tick - spent);
    }
    peakRss = std::max(peakRss, RssBytes());
    const double ran = std::chrono::duration<double>(Clock::now() - begin).count();
    if (options.liveTable) printTable(ran);

    // Whoever is not logged in at the end has failed; then every client closes.
    std::vector<double> boot, update, login, rtt;
    long long loggedIn = 0, failed = 0;
    nlohmann::json failures = nlohmann::json::array();
    // Fail comes first in the loop so that clients it marks are counted below as well. Times are
    // gathered by stage reached: a client that failed at login still adds its boot and update
    // times.
    for (auto& c : run.clients) {
        if (c->phase == Phase::Waiting) run.Fail(*c, "not started", "the run ended before this client started");
        else if (c->phase != Phase::LoggedIn && c->phase != Phase::Failed)
            run.Fail(*c, "login", std::string("not logged in at the end (") + PhaseName(c->phase) + ")");
        if (c->booted != Clock::time_point{}) boot.push_back(Ms(c->booted - c->started));
        if (c->updated != Clock::time_point{}) update.push_back(Ms(c->updated - c->booted));
        if (c->everLoggedIn) login.push_back(Ms(c->loggedInAt - c->scriptsStarted));
        rtt.insert(rtt.end(), c->roundTrips.begin(), c->roundTrips.end());
        if (c->phase == Phase::LoggedIn) ++loggedIn;
        if (c->phase == Phase::Failed) {
            ++failed;
            // At most 100 failures are listed in full, to keep the report readable; the count
            // above covers all.
            if (failures.size() < 100) failures.push_back({{"client", c->id}, {"kind", c->failKind}, {"error", c->failText}});
        }
    }
    for (auto& c : run.clients) run.Stop(*c);
    GameLogic::SocketClient::heartbeatObserver = nullptr;
    // The previous handlers return only after the clients have closed. A signal during closing
    // just sets g_stop, so the report is still written, marked as interrupted.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    nlohmann::json report;
    report["clients"] = options.clients;
    report["shard"] = fmt::format("{}/{}", options.shardIndex, options.shardCount);
    report["firstClient"] = range.first;
    report["localClients"] = range.count;
    report["sharedCache"] = options.sharedCache;
    report["seconds"] = ran;
    report["loggedIn"] = loggedIn;
    report["failed"] = failed;
    report["boot"] = Times(boot);
    report["update"] = Times(update);
    report["login"] = Times(login);
    report["heartbeat"] = Times(rtt);
    report["heartbeat"]["roundTrips"] = rtt.size();
    report["downloads"] = {{"requests", run.downloader.requests()}, {"bytes", run.downloader.bytes()}};
    // Also holds "disconnect", which fails no client, so the sum can exceed the number of failed
    // clients.
    report["errorsByKind"] = run.errors;
    report["errorLines"] = errorLines->count.load();
    // range.count is not 0 here, since an empty shard returned at the top. The share per client
    // divides the whole process's memory, including the bundles all clients share.
    report["memory"] = {{"peakRssBytes", peakRss}, {"peakRssPerClientBytes", peakRss / range.count}};
    report["failures"] = failures;
    report["interrupted"] = g_stop != 0;
    const std::string text = report.dump(2);
    std::cout << text << "\n";
    std::cout.flush();
    bool reportFailed = false;
    if (!options.reportFile.empty()) {
        std::ofstream out(options.reportFile, std::ios::binary | std::ios::trunc);
        out << text << "\n";
        // Closed before the test, so that an error on the last buffered bytes is noticed too.
        out.close();
        if (!out) {
            std::cerr << "kvbshell swarm: cannot write the report " << options.reportFile << "\n";
            reportFailed = true;
        }
    }
    if (fileSink->isOpen()) fileSink->Flush();
    // The logger outlives this call, so both sinks are taken off it; otherwise later lines would
    // still reach this run's counter and log file.
    logger.RemoveSink(errorLines);
    logger.RemoveSink(fileSink);
    return failed > 0 || reportFailed || g_stop ? 1 : 0;
}

}  // namespace swarm
