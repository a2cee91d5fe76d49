// kvbshell swarm end to end: the sample game released twice (1.0.0 as the package, 1.0.1 with a
// changed script and new files on a kvbdev http server), a kvbdev game server, and a swarm of
// clients that update, log in through the game's SocketManager and keep their heartbeat. The JSON
// report, the resource server's request log and the exit code are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lua/lua_script_signature.h"
#include "main/child_process.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"
#include "swarm/swarm.h"
#include "swarm/swarm_options.h"

namespace fs = std::filesystem;

namespace {

using childproc::BinaryDir;
using childproc::Child;

// The length is kept as text because it goes on the command line as it is, and tests that expect
// an early end turn it back into a number with std::stod. Sanitized builds run slower, so they get
// 20 seconds rather than 6.
constexpr const char* kDuration = testsupport::kSanitized ? "20" : "6";

// A server child started by the test: its first line gives the address.
std::unique_ptr<Child> StartServer(std::vector<std::string> args, std::string& address) {
    // Failure is reported through the address alone: when no matching line comes within ten
    // seconds, `address` keeps its old value, the child is returned all the same, and the caller
    // has to check for an empty address.
    auto child = std::make_unique<Child>(std::move(args));
    std::string line;
    child->WaitForLine(
        [&](const std::string& l) {
            // Searching backwards from position 0 can only match at the start, so a line that
            // holds the words further on is passed over.
            if (l.rfind("listening on ", 0) != 0) return false;
            line = l;
            return true;
        },
        std::chrono::seconds(10));
    if (!line.empty()) address = line.substr(std::string("listening on ").size());
    return child;
}

// The result of one swarm process. `report` stays null when the report file is missing or empty
// and becomes a discarded value when it is not valid JSON, so a test checks is_object() to tell a
// run that wrote no report from one with wrong numbers.
struct SwarmRun {
    int code = -1;
    std::string output;
    nlohmann::json report;
};

class SwarmTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Both stay null when SetUp skips, which TearDown allows for. The http child must live through
    // the whole test, because its collected output is what Requests() counts.
    std::unique_ptr<Child> http, game;
    std::string url, gameAddress;

    // The order matters: both servers start first, on ports the system picks (port 0), because
    // each release has their addresses written into it. Version 1.0.0 then becomes the clients'
    // package and 1.0.1 fills the http server's folder, so a client starting from the package
    // finds an update waiting.
    void SetUp() override {
        // GTEST_SKIP leaves SetUp at once and the test body does not run, but TearDown still does.
        if (!fs::exists(BinaryDir() + "/kvbshell") || !fs::exists(BinaryDir() + "/kvbdev") ||
            !fs::exists(BinaryDir() + "/kvbpack"))
            GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
        fs::create_directories(dir.path() / "server");
        // The request log (one line per request) counts what the resource server was asked.
        http = StartServer({BinaryDir() + "/kvbdev", "http", "--root", (dir.path() / "server").string(), "--port", "0"}, url);
        ASSERT_FALSE(url.empty()) << "kvbdev http did not start";
        game = StartServer({BinaryDir() + "/kvbdev", "game", "--port", "0", "--pushes", "2", "--quiet"}, gameAddress);
        ASSERT_FALSE(gameAddress.empty()) << "kvbdev game did not start";
        const std::string demo = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
        Release(demo, (dir.path() / "package").string(), "1.0.0");
        // A failed ASSERT inside Release only returns from Release, so SetUp has to look for the
        // failure itself before it goes on to the second version.
        if (HasFatalFailure()) return;
        const fs::path src = dir.path() / "src-1.0.1";
        fs::copy(demo, src, fs::copy_options::recursive);
        // These two files exist in 1.0.1 only, so a client can get them from the server alone. The
        // oversized-file test later looks for blob.bin by name.
        dir.Write("src-1.0.1/files/notes/changes.txt", "what is new in 1.0.1\n");
        dir.Write("src-1.0.1/files/notes/blob.bin", std::string(30000, 'b'));
        {
            // Within this block `game` is the path of the script and hides the server child of the
            // same name.
            const fs::path game = src / "Lua/Logic/Game.lua";
            std::ifstream in(game);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string line = "Game = Game or {}\n";
            const size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos);
            // The version is set right after the line that creates the table, since any earlier
            // the script would index a value that may not exist yet. The demo prints this version
            // in its log, which is how a test knows that the updated scripts ran and not the
            // packaged ones.
            text.insert(at + line.size(), "Game.version = \"1.0.1\"\n");
            // The temporary stream is closed at the end of this statement, so the changed script
            // is on disk before Release reads the folder.
            std::ofstream(game, std::ios::trunc) << text;
        }
        Release(src.string(), (dir.path() / "server").string(), "1.0.1");
    }
    void TearDown() override {
        for (auto* c : {http.get(), game.get()})
            if (c) {
                // Wait follows the signal so that the child has ended before the next test starts
                // its own servers and before the temporary folder goes away.
                c->Kill(SIGTERM);
                c->Wait();
            }
    }

    // Builds one release of `src` into `out`. It reads `url` and `gameAddress`, so both servers
    // must be up before it is called. It returns void because ASSERT_EQ needs that; a caller that
    // must stop on failure checks HasFatalFailure().
    void Release(const std::string& src, const std::string& out, const std::string& version, const std::string& extra = "",
                 const std::string& toolOptions = "") {
        testsupport::ReleaseArgs release(src, out, version);
        release.url = url;
        release.subChannel = "swarm";
        release.toolOptions = toolOptions;
        // The game server's address goes into every release as a setting, so the clients log in to
        // this test's own server. `extra` is appended after a space only when there is something
        // to append.
        release.extra = "--setting GameServer@0=" + gameAddress + (extra.empty() ? "" : " " + extra);
        std::string log;
        ASSERT_EQ(testsupport::RunCaptured(testsupport::ReleaseCommand(release), dir.str() + "/release.log", log), 0) << log;
    }

    // `environment`: NAME=VALUE settings the swarm runs with.
    SwarmRun Swarm(const std::vector<std::string>& extra, const std::string& dataName = "data",
                   const std::vector<std::string>& environment = {}) {
        // The data folder and the report are both named after `dataName`. Runs within one test
        // need different names, or they would start on each other's downloaded files and overwrite
        // each other's report; the shard test even runs three at once.
        const std::string reportPath = dir.str() + "/" + dataName + "-report.json";
        std::vector<std::string> args;
        if (!environment.empty()) {
            // env sets the variables and then becomes the swarm process itself, so the exit code
            // read below is still the swarm's.
            args.push_back("/usr/bin/env");
            args.insert(args.end(), environment.begin(), environment.end());
        }
        args.insert(args.end(), {BinaryDir() + "/kvbshell", "swarm", "--package", (dir.path() / "package").string(),
                                      "--data-root", (dir.path() / dataName).string(), "--duration", kDuration,
                                      "--heartbeat", "0.5", "--report", reportPath});
        args.insert(args.end(), extra.begin(), extra.end());
        Child c(args);
        SwarmRun r;
        // The output is read only after the process has ended, so it holds the final report as
        // well as the live table.
        r.code = c.Wait();
        r.output = c.Output();
        const std::string text = testsupport::ReadFile(reportPath);
        // With exceptions turned off, a half-written report gives a discarded value and the test
        // fails on its own checks, with the swarm's output shown, instead of on a parse error.
        if (!text.empty()) r.report = nlohmann::json::parse(text, nullptr, false);
        return r;
    }

    // Requests the resource server logged so far whose path holds `fragment`.
    long long Requests(const std::string& fragment) {
        long long n = 0;
        std::istringstream lines(http->Output());
        for (std::string line; std::getline(lines, line);)
            if (line.find(" /Android/") != std::string::npos && line.find(fragment) != std::string::npos) ++n;
        return n;
    }
};

// This run leaves out --until-logged-in, so it lasts the full duration and the heartbeat has time
// to gather round trips.
TEST_F(SwarmTest, EveryClientUpdatesLogsInAndKeepsItsHeartbeat) {
    const SwarmRun r = Swarm({"--clients", "8"});
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(r.report.is_object()) << r.output;
    EXPECT_EQ(r.report["clients"], 8);
    EXPECT_EQ(r.report["localClients"], 8);
    EXPECT_EQ(r.report["loggedIn"], 8);
    EXPECT_EQ(r.report["failed"], 0);
    EXPECT_TRUE(r.report["errorsByKind"].empty()) << r.report.dump(2);
    EXPECT_TRUE(r.report["failures"].empty());
    for (const char* phase : {"boot", "update", "login"}) {
        EXPECT_EQ(r.report[phase]["count"], 8) << phase;
        // Percentiles of one set of samples can only rise with the rank, so p50 <= p95 <= p99
        // holds however fast or slow the machine is.
        EXPECT_LE(r.report[phase]["p50Ms"].get<double>(), r.report[phase]["p95Ms"].get<double>()) << phase;
        EXPECT_LE(r.report[phase]["p95Ms"].get<double>(), r.report[phase]["p99Ms"].get<double>()) << phase;
    }
    // A heartbeat every half second for several seconds: each client has many round trips.
    EXPECT_GE(r.report["heartbeat"]["roundTrips"].get<long long>(), 8 * 4) << r.report.dump(2);
    EXPECT_GT(r.report["heartbeat"]["p99Ms"].get<double>(), 0);
    EXPECT_GT(r.report["memory"]["peakRssPerClientBytes"].get<long long>(), 0);
    // The report on stdout is the one in the file; the live table came before it.
    EXPECT_NE(r.output.find("\"loggedIn\": 8"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("logged in     8"), std::string::npos) << r.output;
    // The 1.0.1 scripts ran: the changed script bundle came from the server and verified.
    const std::string log = testsupport::ReadFile(dir.str() + "/data/swarm.log");
    EXPECT_NE(log.find("[Demo] Main: scripts running, game version 1.0.1"), std::string::npos);
    EXPECT_NE(log.find("[Demo] logged in to the game server"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "data/shared/Android/lzma/luabytes.resbk"));
    EXPECT_TRUE(fs::exists(dir.path() / "data/shared/Android/notes/changes.txt"));
    EXPECT_EQ(log.find("script signature refused"), std::string::npos);
}

TEST_F(SwarmTest, TheSharedCacheAsksTheServerOnceAndOffAsksForEveryClient) {
    // The count is taken before the first run, so that the later differences hold only what the
    // clients asked for.
    const long long before = Requests("luabytes.resbk");
    const SwarmRun shared = Swarm({"--clients", "6", "--shared-cache", "on", "--until-logged-in"}, "data-shared");
    ASSERT_EQ(shared.code, 0) << shared.output;
    EXPECT_EQ(Requests("luabytes.resbk") - before, 1);
    EXPECT_EQ(Requests("files.resbk"), 1);
    // No client has run before this one, so the server's whole count must equal what the swarm
    // says it requested.
    EXPECT_EQ(shared.report["downloads"]["requests"].get<long long>(), Requests(""));

    const long long all = Requests("");
    const SwarmRun own = Swarm({"--clients", "6", "--shared-cache", "off", "--until-logged-in"}, "data-own");
    ASSERT_EQ(own.code, 0) << own.output;
    EXPECT_EQ(own.report["loggedIn"], 6);
    // The log still holds the single request of the shared run, so six clients with caches of
    // their own bring the count to 1 + 6 = 7.
    EXPECT_EQ(Requests("luabytes.resbk") - before, 1 + 6);
    EXPECT_EQ(Requests("files.resbk"), 1 + 6);
    // Here the earlier requests have to be taken off, because the report covers its own run only
    // while the log covers both.
    EXPECT_EQ(own.report["downloads"]["requests"].get<long long>(), Requests("") - all);
    for (int i = 0; i < 6; ++i) {
        char name[32];
        // Client folders are numbered from 0 with six digits, so the six clients are client-000000
        // to client-000005.
        std::snprintf(name, sizeof name, "client-%06d", i);
        EXPECT_TRUE(fs::exists(dir.path() / "data-own" / name / "Android/lzma/luabytes.resbk")) << name;
        EXPECT_TRUE(fs::exists(dir.path() / "data-own" / name / "Android/version.txt")) << name;
    }
}

TEST_F(SwarmTest, ShardsSplitOneRunWithoutOverlap) {
    std::set<long long> seen;
    long long total = 0;
    // The three shards run at once, as on three machines.
    const std::vector<const char*> shards = {"1/3", "2/3", "3/3"};
    // The vector has its full size before any thread starts. Each thread then writes only its own
    // element and nothing is reallocated, so no lock is needed.
    std::vector<SwarmRun> runs(shards.size());
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < shards.size(); ++i)
            threads.emplace_back([&, i] {
                // `i` is captured by value because the loop changes it while the threads run. The
                // data name takes the first character of the shard, so "2/3" uses data-shard-2.
                runs[i] = Swarm({"--clients", "10", "--shard", shards[i], "--shared-cache", "off", "--until-logged-in"},
                                std::string("data-shard-") + shards[i][0]);
            });
        // All threads are joined inside this block, so the results are complete before the checks
        // below read them.
        for (auto& t : threads) t.join();
    }
    for (size_t s = 0; s < shards.size(); ++s) {
        const char* shard = shards[s];
        const SwarmRun& r = runs[s];
        ASSERT_EQ(r.code, 0) << shard << ": " << r.output;
        EXPECT_EQ(r.report["shard"], shard);
        EXPECT_EQ(r.report["clients"], 10);
        // "clients" is the size of the whole run in every shard's report, while "localClients" is
        // this shard's part. The part is the range from `first` up to, but not including, `first +
        // count`.
        const long long first = r.report["firstClient"], count = r.report["localClients"];
        EXPECT_EQ(r.report["loggedIn"], count);
        for (long long i = first; i < first + count; ++i) {
            // insert() gives false in `second` when the number is already there, which means an
            // earlier shard ran the same client.
            EXPECT_TRUE(seen.insert(i).second) << "client " << i << " in two shards";
            char name[32];
            std::snprintf(name, sizeof name, "client-%06lld", i);
            // The folder carries the client's number within the whole run, not within its shard,
            // so folders from different shards never share a name.
            EXPECT_TRUE(fs::exists(dir.path() / (std::string("data-shard-") + shard[0]) / name)) << name;
        }
        total += count;
    }
    // The sum and the set are both needed: ten clients in total with ten different numbers means
    // that none was left out and none ran twice.
    EXPECT_EQ(total, 10);
    EXPECT_EQ(seen.size(), 10u);
}

TEST_F(SwarmTest, OneFailingClientIsCountedAndTheOthersGoOn) {
    // Client 2's data directory cannot be made (a file stands where it would go): its update fails.
    fs::create_directories(dir.path() / "data-fail");
    // A directory cannot be created where a regular file has the same name. The cache is off so
    // that each client needs a folder of its own, which limits the failure to client 2.
    dir.Write("data-fail/client-000002", "in the way");
    const SwarmRun r = Swarm({"--clients", "5", "--shared-cache", "off", "--until-logged-in"}, "data-fail");
    EXPECT_EQ(r.code, 1) << r.output;
    // The others go on; the run ends once they are logged in.
    EXPECT_EQ(r.output.find("every client failed"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("kvbshell swarm: every client logged in or failed; the run ends at "), std::string::npos) << r.output;
    // The failed client counts as finished, so the run does not wait out its duration for a login
    // that cannot come.
    EXPECT_LT(r.report["seconds"].get<double>(), std::stod(kDuration)) << r.report.dump(2);
    ASSERT_TRUE(r.report.is_object()) << r.output;
    EXPECT_EQ(r.report["loggedIn"], 4);
    EXPECT_EQ(r.report["failed"], 1);
    EXPECT_EQ(r.report["errorsByKind"].value("update", 0), 1) << r.report.dump(2);
    ASSERT_EQ(r.report["failures"].size(), 1u);
    EXPECT_EQ(r.report["failures"][0]["client"], 2);
    EXPECT_EQ(r.report["failures"][0]["kind"], "update");
    EXPECT_NE(r.output.find("failed     1"), std::string::npos) << r.output;
}

TEST_F(SwarmTest, BadArgumentsEndWithCodeTwoAndAMessage) {
    // One bad command line and a part of the message it must give. The package and the data root
    // are valid in each case, so only the listed arguments can be the cause.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The long run of nines is larger than a 64-bit integer can hold and must end in the same
    // message as 2000000, not in a wrapped or cut number. "1/3" with two clients is well formed,
    // but that shard would be empty, so it gets its own message.
    const std::vector<Case> cases = {
        {{"--clients", "0"}, "--clients 0: a swarm needs at least one client"},
        {{"--clients=-3"}, "a swarm size cannot be negative"},
        {{"--clients", "many"}, "not a whole number of clients"},
        {{"--clients", "2.5"}, "not a whole number of clients"},
        {{"--clients", "99999999999999999999"}, "at most 1000000 clients"},
        {{"--clients", "2000000"}, "at most 1000000 clients"},
        {{"--clients", "4", "--shard", "0/3"}, "expected K/M"},
        {{"--clients", "4", "--shard", "4/3"}, "expected K/M"},
        {{"--clients", "4", "--shard", "two"}, "expected K/M"},
        {{"--clients", "2", "--shard", "1/3"}, "has no client (fewer clients than shards)"},
        {{"--clients", "4", "--shared-cache", "maybe"}, "--shared-cache"},
        {{"--clients", "4", "--duration", "0"}, "--duration must be more than 0 seconds"},
        {{"--clients", "4", "--login-timeout", "0"}, "--login-timeout must be more than 0 seconds"},
        {{"--clients", "4", "--heartbeat", "-1"}, "--heartbeat"},
        {{"--clients", "4", "--http-threads", "0"}, "--http-threads"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{BinaryDir() + "/kvbshell", "swarm", "--package", (dir.path() / "package").string(),
                                      "--data-root", (dir.path() / "data-bad").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child child(args);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_EQ(child.Wait(), 2) << what << child.Output();
        EXPECT_NE(child.Output().find(c.message), std::string::npos) << what << child.Output();
    }
    // Arguments are checked before anything is written: after all the cases not even the data root
    // exists.
    EXPECT_FALSE(fs::exists(dir.path() / "data-bad"));
}

// More clients than the process may ever open descriptors for: refused before anything starts.
TEST_F(SwarmTest, ASwarmBeyondTheDescriptorLimitIsRefused) {
    // The soft limit goes down first because it may not stand above the hard one. Lowering the
    // hard limit too keeps an ordinary process from raising its soft limit back. exec replaces the
    // shell, so the status read below comes from kvbshell itself.
    const std::string cmd = "ulimit -Sn 200 && ulimit -Hn 200 && exec " + BinaryDir() + "/kvbshell swarm --clients 500 --package " +
                            (dir.path() / "package").string() + " --data-root " + (dir.path() / "data-fd").string() +
                            " --duration 1 >" + dir.str() + "/fd.out 2>&1";
    const int status = std::system(("sh -c '" + cmd + "'").c_str());
    // WEXITSTATUS means something only after a normal exit, so an end by signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << testsupport::ReadFile(dir.str() + "/fd.out");
    const std::string out = testsupport::ReadFile(dir.str() + "/fd.out");
    EXPECT_NE(out.find("500 clients need about 572 file descriptors"), std::string::npos) << out;
    EXPECT_NE(out.find("beyond this process's limit of 200 (RLIMIT_NOFILE)"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir.path() / "data-fd"));
}

// With a release key in the build settings the swarm takes a release as a full update does: an
// unsigned one is refused for every client (counted, exit 1), a signed one is applied and its
// number stored in each client's folder.
TEST_F(SwarmTest, WithAReleaseKeyOnlySignedReleasesAreApplied) {
    auto key = GameLogic::LuaScriptSigner::Generate();
    ASSERT_TRUE(key);
    const std::string pem = dir.Write("keys/release.pem", key->ToPem());
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Each byte gives two digits, high half first: 0xa7 becomes digits[10] and digits[7], which is
    // "a7".
    for (auto b : key->publicKey()) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    std::string text = testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json");
    const std::string empty = "\"ReleaseVerifyKey\": \"\"";
    const size_t at = text.find(empty);
    // The key is put in by plain text replacement, so a changed layout of the settings file stops
    // the test here instead of letting it run without the key.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, empty.size(), "\"ReleaseVerifyKey\": \"" + hex + "\"");
    const std::string settings = dir.Write("settings/build_settings.json", text);
    fs::copy_file(std::string(KVB_TEST_SOURCE_DIR) + "/settings/lua_signing_key.dev.pem",
                  dir.path() / "settings/lua_signing_key.dev.pem");

    // The server's release as the fixture made it: unsigned.
    const SwarmRun unsignedRun = Swarm({"--clients", "3", "--shared-cache", "off", "--build-settings", settings}, "data-unsigned");
    EXPECT_EQ(unsignedRun.code, 1) << unsignedRun.output;
    EXPECT_EQ(unsignedRun.report["failed"], 3) << unsignedRun.report.dump(2);
    EXPECT_EQ(unsignedRun.report["errorsByKind"].value("update", 0), 3);
    ASSERT_TRUE(unsignedRun.report.contains("failures") && !unsignedRun.report["failures"].empty()) << unsignedRun.output;
    EXPECT_NE(unsignedRun.report["failures"][0]["error"].get<std::string>().find("release refused: no files.resbk.sig"),
              std::string::npos)
        << unsignedRun.report.dump(2);
    // A refused release leaves no file list behind in the client's folder.
    EXPECT_FALSE(fs::exists(dir.path() / "data-unsigned/client-000000/Android/files.resbk"));

    // Signed with the trusted key as release 3.
    fs::remove_all(dir.path() / "server");
    Release(dir.str() + "/src-1.0.1", (dir.path() / "server").string(), "1.0.1",
            "--release-signing-key " + pem + " --release-number 3");
    const SwarmRun signedRun = Swarm({"--clients", "3", "--shared-cache", "off", "--until-logged-in", "--build-settings", settings}, "data-signed");
    EXPECT_EQ(signedRun.code, 0) << signedRun.output << signedRun.report.dump(2);
    EXPECT_EQ(signedRun.report["loggedIn"], 3);
    // The stored number is the 3 given to the release above, written as text with a line feed.
    for (const char* client : {"client-000000", "client-000001", "client-000002"})
        EXPECT_EQ(testsupport::ReadFile((dir.path() / "data-signed" / client / "Android/release.number").string()), "3\n")
            << client;
}

// A resource server handing out scripts signed with a key the build does not trust: every client
// refuses them (counted as "scripts"), none runs them.
TEST_F(SwarmTest, ScriptsSignedWithAnotherKeyAreRefusedByEveryClient) {
    auto other = GameLogic::LuaScriptSigner::Generate();
    ASSERT_TRUE(other);
    dir.Write("keys/other.pem", other->ToPem());
    std::string hex;
    for (auto b : other->publicKey()) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    std::string settings = testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json");
    // The verify key and the signing key file are changed together, so the settings used for this
    // release hold a matching pair. A key has 32 bytes, hence 64 hex digits in the pattern.
    settings = std::regex_replace(settings, std::regex(R"("LuaVerifyKey": "[0-9a-f]{64}")"), "\"LuaVerifyKey\": \"" + hex + "\"");
    settings = std::regex_replace(settings, std::regex(R"("LuaSigningKeyFile": "[^"]*")"),
                                  "\"LuaSigningKeyFile\": \"" + dir.str() + "/keys/other.pem\"");
    const std::string otherSettings = dir.Write("other/build_settings.json", settings);
    fs::remove_all(dir.path() / "server");
    Release(dir.str() + "/src-1.0.1", (dir.path() / "server").string(), "1.0.1", "", "--build-settings " + otherSettings);

    // The swarm is started without --build-settings, so it does not get the settings made above.
    // The other key is therefore used for the release on the server only.
    const SwarmRun r = Swarm({"--clients", "4"}, "data-foreign");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_EQ(r.report["loggedIn"], 0) << r.report.dump(2);
    EXPECT_EQ(r.report["failed"], 4);
    // The failure is counted under "scripts" and not under "update", which keeps a refused
    // signature apart from a failed download.
    EXPECT_EQ(r.report["errorsByKind"].value("scripts", 0), 4) << r.report.dump(2);
    const std::string log = testsupport::ReadFile(dir.str() + "/data-foreign/swarm.log");
    EXPECT_NE(log.find("[swarm] script signature refused: Main%64"), std::string::npos);
    EXPECT_EQ(log.find("[Demo] Main: scripts running"), std::string::npos);
    // With every client failed nothing is left to measure: the run ends before its duration.
    EXPECT_NE(r.output.find("kvbshell swarm: every client failed; the run ends at "), std::string::npos) << r.output;
    EXPECT_LT(r.report["seconds"].get<double>(), std::stod(kDuration)) << r.report.dump(2);
}

TEST(SwarmShards, EveryClientLandsInExactlyOneShard) {
    for (long long clients : {1LL, 2LL, 7LL, 10LL, 1000LL, 999983LL})
        for (int shards : {1, 2, 3, 7, 10, 64})
            if (shards <= clients) {
                // `next` is the first client not yet covered. A shard that starts exactly there
                // leaves no gap and no overlap with the one before, and ending on `clients` shows
                // that the whole run is covered.
                long long next = 0;
                long long smallest = clients, largest = 0;
                for (int k = 1; k <= shards; ++k) {
                    const auto r = swarm::ShardOf(clients, k, shards);
                    EXPECT_EQ(r.first, next) << clients << " " << k << "/" << shards;
                    next = r.first + r.count;
                    smallest = std::min(smallest, r.count);
                    largest = std::max(largest, r.count);
                }
                EXPECT_EQ(next, clients) << clients << " over " << shards;
                // The sizes may differ by one at most. For 999983 clients over 64 shards this
                // means 47 shards of 15625 and 17 of 15624.
                EXPECT_LE(largest - smallest, 1) << clients << " over " << shards;
            }
}

TEST(SwarmPercentile, NearestRank) {
    std::vector<double> none;
    EXPECT_EQ(swarm::Percentile(none, 99), 0);
    std::vector<double> hundred;
    // The values go in from 100 down to 1, so a function that relied on sorted input would give
    // wrong results here.
    for (int i = 100; i >= 1; --i) hundred.push_back(i);
    EXPECT_EQ(swarm::Percentile(hundred, 50), 50);
    // Nearest rank picks an actual sample and does not interpolate: 99 percent of 100 values is
    // rank 99, which holds 99. With a single value every percentage leads to that value, and an
    // empty list gives 0.
    EXPECT_EQ(swarm::Percentile(hundred, 99), 99);
    EXPECT_EQ(swarm::Percentile(hundred, 100), 100);
    std::vector<double> one{7};
    EXPECT_EQ(swarm::Percentile(one, 1), 7);
    EXPECT_EQ(swarm::Percentile(one, 99), 7);
}

}  // namespace

namespace {

// The swarm's transfers follow the shell's web rules. A file the server sends longer than its
// manifest entry is stopped at the entry's size, and the client fails with that reason.
TEST_F(SwarmTest, AFileLongerThanItsManifestEntryIsStoppedAtItsSize) {
    fs::path blob;
    // The file is searched for by a part of its path, so the test does not depend on the folder or
    // any suffix the release gives it.
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "server"))
        if (e.is_regular_file() && e.path().string().find("blob.bin") != std::string::npos) blob = e.path();
    ASSERT_FALSE(blob.empty()) << "the release put no blob.bin on the server";
    // The size must be read before the file grows, because it is the size the release was made
    // with and the one the error message must name.
    const auto size = fs::file_size(blob);
    // This adds 1 MiB (1 << 20 bytes) behind the original content and leaves the manifest as it
    // was. The temporary stream closes here, so the longer file is complete before the swarm asks
    // for it.
    std::ofstream(blob, std::ios::binary | std::ios::app) << std::string(1 << 20, 'x');
    const SwarmRun r = Swarm({"--clients", "2", "--shared-cache", "off"}, "data-long");
    EXPECT_EQ(r.code, 1) << r.output;
    ASSERT_TRUE(r.report.is_object()) << r.output;
    EXPECT_EQ(r.report["failed"], 2) << r.report.dump(2);
    ASSERT_FALSE(r.report["failures"].empty());
    EXPECT_NE(r.report["failures"][0]["error"].get<std::string>().find("more than " + std::to_string(size) + " bytes"),
              std::string::npos)
        << r.report.dump(2);
}

}  // namespace

namespace {

// ... and the proxy rule: with a proxy in the environment and no no_proxy, the loopback resource
// server is still reached directly (a proxy that answers nothing would fail every client).
TEST_F(SwarmTest, AProxyInTheEnvironmentDoesNotTakeTheLoopbackServer) {
    // All three variables point at the same dead proxy, so a request that followed any of them
    // would fail. Exit code 0 with both clients logged in shows that none did.
    const SwarmRun r = Swarm({"--clients", "2", "--shared-cache", "off", "--until-logged-in"}, "data-proxy",
                             {"http_proxy=http://127.0.0.1:9", "https_proxy=http://127.0.0.1:9", "all_proxy=http://127.0.0.1:9"});
    EXPECT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(r.report.is_object()) << r.output;
    EXPECT_EQ(r.report["loggedIn"], 2) << r.report.dump(2);
}


}  // namespace
