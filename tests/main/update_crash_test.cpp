// The resource update survives being killed at any moment: a real update (package 1.0.0, a kvbdev
// server with 1.0.1 behind a rate limit) is killed with SIGKILL at twenty moments spread over it,
// and each time the next start must finish the job: exactly the server's files in force, its
// version recorded, "resource update Success".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "support/local_servers.h"
#include "support/resource_tree.h"
#include "support/temp_dir.h"
#include "update/file_to_crc32.h"

// Real child processes drive the test: two servers publish one release folder, and a shell program
// updates a data folder from them. Child runs a process and collects its output on a reader
// thread, so a round can wait for a printed line or a state on disk and kill at that point. The
// servers must be up before the releases are packed, because their addresses go into the packages.
// The expected names, sizes and CRCs are then gathered once and shared by the rounds, which run on
// several threads. A round kills one run, starts a second on the same data folder and compares the
// result with the server's files. Verdicts are kept as text and asserted only after the threads
// have joined.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using childproc::BinaryDir;
using testsupport::RandomText;
using testsupport::ResourceCrcs;
using childproc::Child;
using childproc::Server;

using testsupport::kSanitized;

// Reads the number after the tag and one word: "[DIAG-Download] x 42 %" gives 42. Other lines give
// -1, which is below every threshold the test uses.
int Percent(const std::string& line) {
    static const std::regex re(R"(\[DIAG-Download\] \S+ (\d+) ?%)");
    std::smatch m;
    if (!std::regex_search(line, m, re)) return -1;
    return std::stoi(m[1]);
}

std::string VersionIn(const std::string& file) {
    // The backslash before the last quote is needed: without it, the closing parenthesis and quote
    // would end the raw string early. To the regex it is still a plain quote.
    static const std::regex re(R"("version"\s*:\s*"([^"]*)\")");
    const std::string text = testsupport::ReadFile(file);
    std::smatch m;
    // "none" means there is no file, "?" a file in which no version can be found, such as one cut
    // short.
    return std::regex_search(text, m, re) ? m[1].str() : std::string(fs::exists(file) ? "?" : "none");
}

// One kill moment: when the updating run is killed.
struct Moment {
    std::string what;
    // Line and Progress are seen in the child's output, FilesComplete and VersionWritten by
    // polling its data folder.
    enum class Kind { Line, Progress, FilesComplete, VersionWritten } kind;
    std::string fragment;  // Line: the output line that starts the moment
    int value = 0;         // Progress: percent reached; FilesComplete: count of downloaded files
    int delayMs = 0;       // then this long before the kill
};

class UpdateCrashTest : public ::testing::Test {
protected:
    // The package's update mode (kvbpack release --staged-update).
    bool staged = false;
    testsupport::TempDir dir;
    std::string package, serverRoot;
    std::map<std::string, std::string> serverFiles;   // what the server's release holds
    // Same keys as serverFiles; lets a download be judged by its size without reading it.
    std::map<std::string, int64_t> serverSizes;
    std::map<std::string, std::string> packageFiles;  // what the package holds

    void Release(const fs::path& src, const std::string& out, const std::string& version, const std::string& url) {
        const std::string cmd = BinaryDir() + "/kvbpack release --out " + out + " --version " + version +
                                " --package-version 1.0.0 --res-url " + url + " --server-url " + url +
                                (staged ? " --staged-update on" : " --staged-update off") +
                                " --channel test --sub-channel crash --setting APP_START_USER_AGREE=0"
                                " --setting LanguagePackager= --setting ServerVersion=1 --setting NOTICE_CHANNEL=test " +
                                src.string() + " >" + dir.str() + "/release.log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::ReadFile(dir.str() + "/release.log");
    }

    // 1.0.0: a shared bundle, one that 1.0.1 changes and one that 1.0.1 drops. 1.0.1: the shared
    // one, the changed one, five bundles of 75 to 175 KB (random, so they stay that size) and 40 small
    // plain files with long names, so the manifest itself takes a while to arrive.
    void BuildTrees() {
        // A fixed seed makes the same files on every run. The order of the draws matters: an added
        // or removed RandomText call changes all the text after it.
        std::mt19937 rng(20261224);
        // Drawn once and written to both trees, so the CRC matches and the package's copy stays
        // valid after the update.
        const std::string shared = RandomText(rng, 3000);
        dir.Write("src100/bundles/lz4/shared/shared.bytes", shared);
        dir.Write("src100/bundles/lz4/common/common.bytes", "common 1.0.0");
        dir.Write("src100/bundles/lz4/retired/retired.bytes", "only in 1.0.0");
        dir.Write("src101/bundles/lz4/shared/shared.bytes", shared);
        // The update screen, the same in both releases: the shell shows it while it updates.
        const std::string panel =
            testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/bundles/lz4/updatepanel/UpdatePanel.prefab.json");
        dir.Write("src100/bundles/lz4/updatepanel/UpdatePanel.prefab.json", panel);
        dir.Write("src101/bundles/lz4/updatepanel/UpdatePanel.prefab.json", panel);
        dir.Write("src101/bundles/lz4/common/common.bytes", "common 1.0.1 " + RandomText(rng, 2000));
        // Different sizes, so the files running side by side complete one after another; each its own
        // asset name, since names are unique across the release's path table.
        for (int i = 1; i <= 5; ++i)
            dir.Write("src101/bundles/lz4/big" + std::to_string(i) + "/big" + std::to_string(i) + ".bytes",
                      RandomText(rng, 50000 + 25000 * i));
        for (int i = 0; i < 40; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%02d", i);
            // The names come to 187 characters, below the usual limit of 255 for one file name.
            dir.Write("src101/files/small/" + std::string(180, 'n') + "_" + name + ".txt", RandomText(rng, 200));
        }
    }

    // Everything the shell would load (data copy, else package copy) is the server's, and the data
    // folder holds nothing the server does not list. Empty when so, else what differs.
    std::string CheckInForce(const fs::path& dataAndroid) {
        std::ostringstream bad;
        const auto data = ResourceCrcs(dataAndroid);
        // A copy in the data folder takes precedence over the package's, so each must be on the
        // server's list with the same CRC. The planted lz4/stale.resbk shows up here as extra if
        // it survives.
        for (const auto& [name, crc] : data) {
            auto it = serverFiles.find(name);
            if (it == serverFiles.end()) bad << " extra " << name << ";";
            else if (it->second != crc) bad << " wrong " << name << ";";
        }
        for (const auto& [name, crc] : serverFiles) {
            // Files in the data folder were judged above. For the rest the package copy must
            // already match: the shared bundle passes this way, while the changed one would be
            // missing, since the package holds its 1.0.0 content.
            if (data.count(name)) continue;
            auto p = packageFiles.find(name);
            if (p == packageFiles.end() || p->second != crc) bad << " missing " << name << ";";
        }
        // Covers only the top level of the folder; deeper leftovers are reported as extra by the
        // first loop.
        for (const auto& entry : fs::directory_iterator(dataAndroid))
            if (entry.path().extension() == ".tmp") bad << " leftover " << entry.path().filename().string() << ";";
        return bad.str();
    }

    std::string ManifestState(const fs::path& file) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (ec) return "absent";
        const std::string server = (fs::path(serverRoot) / "Android/files.resbk").string();
        // Judged by CRC, not size, so a file of full length with other content still reads as
        // partial. The text goes into the report and decides nothing.
        if (ResUpdate::FileToCRC32::GetFileCRC32(file.string()) == ResUpdate::FileToCRC32::GetFileCRC32(server)) return "complete";
        return "partial (" + std::to_string(size) + " of " + std::to_string(fs::file_size(server)) + " bytes)";
    }

    int DownloadedComplete(const fs::path& dataAndroid) {
        int n = 0;
        std::error_code ec;
        for (const auto& [name, size] : serverSizes) {
            if (packageFiles.count(name) && packageFiles[name] == serverFiles[name]) continue;
            // In force, or staged (a staged update moves its files in only at the end).
            auto s = fs::file_size(dataAndroid / name, ec);
            if (ec) s = fs::file_size(dataAndroid / ".staging" / name, ec);
            if (!ec && static_cast<int64_t>(s) == size) ++n;
        }
        return n;
    }
    int PartialOnDisk(const fs::path& dataAndroid) {
        int n = 0;
        std::error_code ec;
        for (const auto& [name, size] : serverSizes) {
            auto s = fs::file_size(dataAndroid / name, ec);
            if (!ec && static_cast<int64_t>(s) != size && serverFiles[name] != ResUpdate::FileToCRC32::GetFileCRC32((dataAndroid / name).string()))
                ++n;
        }
        return n;
    }
};

// Each kill test in both update modes: in place and staged (files fetched into .staging/ and
// switched in under a journal).
class UpdateModeCrashTest : public UpdateCrashTest, public ::testing::WithParamInterface<bool> {
protected:
    UpdateModeCrashTest() { staged = GetParam(); }
};

TEST_P(UpdateModeCrashTest, KilledAtTwentyMomentsTheNextStartFinishesTheUpdate) {
    if (!fs::exists(BinaryDir() + "/kvbshell") || !fs::exists(BinaryDir() + "/kvbdev") || !fs::exists(BinaryDir() + "/kvbpack"))
        GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
    BuildTrees();
    serverRoot = (dir.path() / "server").string();
    package = (dir.path() / "package").string();
    fs::create_directories(serverRoot);
    // The package names the unthrottled server; a killed run is pointed at the throttled one through
    // the tester's override file, which is removed before the next start.
    Server fast(serverRoot, {});
    Server slow(serverRoot, {"--rate-kbps", "800"});
    ASSERT_FALSE(fast.url.empty() || slow.url.empty()) << "kvbdev did not start";
    ASSERT_NO_FATAL_FAILURE(Release(dir.path() / "src100", package, "1.0.0", fast.url));
    ASSERT_NO_FATAL_FAILURE(Release(dir.path() / "src101", serverRoot, "1.0.1", fast.url));
    serverFiles = ResourceCrcs(fs::path(serverRoot) / "Android");
    for (const auto& [name, crc] : serverFiles) serverSizes[name] = static_cast<int64_t>(fs::file_size(fs::path(serverRoot) / "Android" / name));
    packageFiles = ResourceCrcs(fs::path(package) / "Android");
    // shared, common, the path table (each release makes one from its bundles), the update screen, the
    // big ones, the small files
    ASSERT_EQ(serverFiles.size(), 2u + 1u + 1u + 5u + 40u);
    const int toDownload = 1 + 1 + 5 + 40;  // the changed bundle, the path table, the big ones, the small files

    const std::vector<Moment> moments = {
        {"start routine, before the update", Moment::Kind::Line, "[GameStart] start routine"},
        {"update started, config.txt not yet asked", Moment::Kind::Line, "[UpdateManager] StartUp"},
        {"config.txt request in flight", Moment::Kind::Line, "Download_Resouces_Url:" + slow.url + "Android/config.txt"},
        {"config.txt stored, version.txt in flight", Moment::Kind::Line, "Download_Resouces_Url:" + slow.url + "Android/version.txt"},
        {"version decided, manifest download queued", Moment::Kind::Line, "Version Compare result"},
        {"mid-manifest (+60 ms)", Moment::Kind::Line, "Version Compare result", 0, 60},
        {"manifest on disk, comparison next", Moment::Kind::Line, "DownLoadVersionFilesFinishCallBack"},
        {"downloads accepted, none started", Moment::Kind::Line, "[UpdatePanel] 下载资源"},
        {"mid-file, 10 %", Moment::Kind::Progress, "", 10},
        {"mid-file, 25 %", Moment::Kind::Progress, "", 25},
        {"between files: first file complete", Moment::Kind::FilesComplete, "", 1},
        {"mid-file, 40 %", Moment::Kind::Progress, "", 40},
        {"mid-file, 55 %", Moment::Kind::Progress, "", 55},
        {"between files: three files complete", Moment::Kind::FilesComplete, "", 3},
        {"mid-file, 70 %", Moment::Kind::Progress, "", 70},
        {"mid-file, 85 %", Moment::Kind::Progress, "", 85},
        {"between files: half the files complete", Moment::Kind::FilesComplete, "", toDownload / 2},
        {"last bytes in (100 %)", Moment::Kind::Progress, "", 100},
        {"100 % + 5 ms: last checks, version.txt write", Moment::Kind::Progress, "", 100, 5},
        {"version.txt says 1.0.1: update done, game starting", Moment::Kind::VersionWritten, "", 0},
    };
    ASSERT_EQ(moments.size(), 20u);

    // Only a bound: the run ends at the hand-over (--quit-when-scripts-start), which a loaded machine
    // (two cores, sanitizers, tests side by side) reaches late.
    const std::string verifySeconds = kSanitized ? "90" : "30";
    std::vector<std::string> outcomes(moments.size());
    std::vector<std::string> failures(moments.size());
    auto round = [&](size_t i) {
        const Moment& m = moments[i];
        const fs::path data = dir.path() / ("data" + std::to_string(i));
        const fs::path android = data / "Android";
        fs::create_directories(android / "lz4");
        // A cached bundle of an earlier version that 1.0.1 does not list.
        std::ofstream(android / "lz4/stale.resbk") << "stale cache of an older release";
        std::ofstream(android / "env_override.txt")
            << "{\n  \"resUrl\": \"" << slow.url << "\",\n  \"serverUrl\": null,\n  \"note\": \"crash test\",\n"
            << "  \"updated\": \"2026-12-24 06:00:00\"\n}\n";
        std::ostringstream seen;
        {
            Child run({BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data.string(), "--is-update",
                       "true", "--seconds", "60"});
            if (!run.ok()) {
                failures[i] = "could not start kvbshell";
                return;
            }
            const auto timeout = std::chrono::seconds(kSanitized ? 40 : 20);
            bool hit = false;
            switch (m.kind) {
                case Moment::Kind::Line:
                    hit = run.WaitForLine([&](const std::string& l) { return l.find(m.fragment) != std::string::npos; }, timeout);
                    break;
                case Moment::Kind::Progress:
                    hit = run.WaitForLine([&](const std::string& l) { return Percent(l) >= m.value; }, timeout);
                    break;
                case Moment::Kind::FilesComplete:
                    hit = run.WaitFor([&] { return DownloadedComplete(android) >= m.value; }, timeout);
                    break;
                case Moment::Kind::VersionWritten:
                    hit = run.WaitFor([&] { return VersionIn((android / "version.txt").string()) == "1.0.1"; }, timeout);
                    break;
            }
            if (m.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(m.delayMs));
            const double at = run.ElapsedMs();
            run.Kill(SIGKILL);
            const int status = run.Wait();
            const std::string progress = run.LastLineWith("[DIAG-Download]");
            seen << (hit ? "" : "MOMENT NOT SEEN; ") << "killed at " << static_cast<int>(at) << " ms"
                 << (status == -SIGKILL ? "" : " (had already ended: " + std::to_string(status) + ")") << "; on disk "
                 << DownloadedComplete(android) << "/" << toDownload << " files complete, " << PartialOnDisk(android)
                 << " partial, manifest " << ManifestState(android / "files.resbk")
                 << ", config.txt " << (fs::exists(android / "config.txt") ? "stored" : "absent") << ", version "
                 << VersionIn((android / "version.txt").string());
            if (!progress.empty() && Percent(progress) >= 0) seen << ", last progress " << Percent(progress) << " %";
            if (!hit) failures[i] = "the moment never came: " + seen.str();
        }
        fs::remove(android / "env_override.txt");

        Child next({BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data.string(), "--is-update", "true",
                    "--seconds", verifySeconds, "--quit-when-scripts-start", "--quiet"});
        const int code = next.Wait();
        const std::string summary = next.LastLineWith("kvbshell: ");
        const std::string version = VersionIn((android / "version.txt").string());
        const std::string wrong = CheckInForce(android);
        const bool success = summary.find("resource update Success") != std::string::npos;
        std::ostringstream result;
        result << "next start: exit " << code << ", " << (success ? "resource update Success" : "NO SUCCESS") << ", version "
               << version << ", " << (wrong.empty() ? "files CRC-equal to the server's, no extras" : "FILES:" + wrong);
        outcomes[i] = seen.str() + " -> " + result.str();
        // The releases carry no scripts: the finished update hands over to a game that cannot start,
        // and the run says so with its own code (8).
        if (code != 8 || !success || version != "1.0.1" || !wrong.empty())
            failures[i] += (failures[i].empty() ? "" : "; ") + result.str() + "\n" + summary + "\n" + next.Output();
    };

    // Four rounds at a time: each has its own data folder, and the throttle is per connection.
    constexpr size_t kLanes = 4;
    std::vector<std::thread> lanes;
    for (size_t lane = 0; lane < kLanes; ++lane)
        lanes.emplace_back([&, lane] {
            for (size_t i = lane; i < moments.size(); i += kLanes) round(i);
        });
    for (auto& t : lanes) t.join();

    for (size_t i = 0; i < moments.size(); ++i) {
        std::printf("[crash %2zu] %s: %s\n", i + 1, moments[i].what.c_str(), outcomes[i].c_str());
        EXPECT_TRUE(failures[i].empty()) << "moment " << i + 1 << " (" << moments[i].what << "): " << failures[i];
    }
    std::fflush(stdout);
}

}  // namespace

namespace {

// Every file the rollback release names is in force with its CRC (the data copy, else the package
// copy); no temporary file is left anywhere below the data folder; no bundle outside the release
// stays cached. Plain files of the abandoned release may stay: the comparison removes only bundles,
// and nothing of the release in force names them. Empty when so, else what differs.
std::string CheckRolledBack(const fs::path& dataAndroid, const std::map<std::string, std::string>& release,
                            const std::map<std::string, std::string>& package) {
    std::ostringstream bad;
    const auto data = ResourceCrcs(dataAndroid);
    for (const auto& [name, crc] : release) {
        auto d = data.find(name);
        if (d != data.end()) {
            if (d->second != crc) bad << " wrong " << name << ";";
            continue;
        }
        auto p = package.find(name);
        if (p == package.end() || p->second != crc) bad << " missing " << name << ";";
    }
    for (const auto& [name, crc] : data) {
        if (name.ends_with(".tmp")) bad << " leftover " << name << ";";
        else if (name.ends_with(".resbk") && !release.count(name)) bad << " extra bundle " << name << ";";
    }
    if (fs::exists(dataAndroid / "update.unfinished")) bad << " marker still there;";
    return bad.str();
}

}  // namespace

// Killed while it updates to 1.0.1, and then the server rolls back to 1.0.0, the version the data
// folder still records: the next start must not say "nothing to update" over the half-installed
// files, but compare the manifest and put exactly the 1.0.0 files back in force.
TEST_P(UpdateModeCrashTest, KilledMidUpdateThenTheServerRollsBack) {
    if (!fs::exists(BinaryDir() + "/kvbshell") || !fs::exists(BinaryDir() + "/kvbdev") || !fs::exists(BinaryDir() + "/kvbpack"))
        GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
    BuildTrees();
    serverRoot = (dir.path() / "server").string();
    const std::string rollbackRoot = (dir.path() / "rollback").string();
    package = (dir.path() / "package").string();
    fs::create_directories(serverRoot);
    fs::create_directories(rollbackRoot);
    Server fast(serverRoot, {});
    Server slow(serverRoot, {"--rate-kbps", "800"});
    Server rollback(rollbackRoot, {});
    ASSERT_FALSE(fast.url.empty() || slow.url.empty() || rollback.url.empty()) << "kvbdev did not start";
    ASSERT_NO_FATAL_FAILURE(Release(dir.path() / "src100", package, "1.0.0", fast.url));
    ASSERT_NO_FATAL_FAILURE(Release(dir.path() / "src101", serverRoot, "1.0.1", fast.url));
    ASSERT_NO_FATAL_FAILURE(Release(dir.path() / "src100", rollbackRoot, "1.0.0", rollback.url));
    serverFiles = ResourceCrcs(fs::path(serverRoot) / "Android");
    for (const auto& [name, crc] : serverFiles) serverSizes[name] = static_cast<int64_t>(fs::file_size(fs::path(serverRoot) / "Android" / name));
    packageFiles = ResourceCrcs(fs::path(package) / "Android");
    const auto rollbackFiles = ResourceCrcs(fs::path(rollbackRoot) / "Android");

    struct Kill {
        const char* what;
        int percent;  // progress reached
        int files;    // or files complete
        int sig;
    } kills[] = {{"mid-file, 15 %", 15, 0, SIGKILL},
                 {"three files complete", 0, 3, SIGKILL},
                 {"mid-file, 60 %", 60, 0, SIGKILL},
                 {"mid-file, 90 %", 90, 0, SIGKILL},
                 {"SIGTERM mid-file, 30 %", 30, 0, SIGTERM},
                 {"SIGINT mid-file, 50 %", 50, 0, SIGINT}};
    // Only a bound: the run ends at the hand-over (--quit-when-scripts-start), which a loaded machine
    // (two cores, sanitizers, tests side by side) reaches late.
    const std::string verifySeconds = kSanitized ? "90" : "30";
    auto override = [&](const fs::path& android, const std::string& url) {
        std::ofstream(android / "env_override.txt")
            << "{\n  \"resUrl\": \"" << url << "\",\n  \"serverUrl\": null,\n  \"note\": \"rollback test\",\n"
            << "  \"updated\": \"2026-12-24 06:00:00\"\n}\n";
    };
    std::vector<std::string> reports(std::size(kills));
    auto round = [&](size_t i) {
        const auto& k = kills[i];
        SCOPED_TRACE(k.what);
        const fs::path data = dir.path() / ("rb" + std::to_string(i));
        const fs::path android = data / "Android";
        fs::create_directories(android);
        override(android, slow.url);
        {
            Child run({BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data.string(), "--is-update", "true",
                       "--seconds", "60"});
            ASSERT_TRUE(run.ok());
            const auto timeout = std::chrono::seconds(kSanitized ? 40 : 20);
            const bool hit = k.files ? run.WaitFor([&] { return DownloadedComplete(android) >= k.files; }, timeout)
                                     : run.WaitForLine([&](const std::string& l) { return Percent(l) >= k.percent; }, timeout);
            run.Kill(k.sig);
            const int status = run.Wait();
            if (k.sig == SIGKILL) {
                EXPECT_EQ(status, -SIGKILL) << "the update ended before the kill";
            }
            ASSERT_TRUE(hit) << "the moment never came";
        }
        // Stopped at any moment, no file in force is partial: each is one release's or the other's.
        for (const auto& [name, crc] : ResourceCrcs(android)) {
            if (name.ends_with(".tmp")) continue;
            auto s101 = serverFiles.find(name);
            auto s100 = rollbackFiles.find(name);
            if (s101 == serverFiles.end() && s100 == rollbackFiles.end()) continue;  // named by neither
            const bool known = (s101 != serverFiles.end() && s101->second == crc) || (s100 != rollbackFiles.end() && s100->second == crc);
            EXPECT_TRUE(known) << name << " matches neither release";
        }
        if (staged) {
            // Staged: the files in force are all 1.0.0's until the switch, which comes only after the
            // last file (every kill here is before it).
            for (const auto& [name, crc] : ResourceCrcs(android)) {
                if (name.starts_with(".staging/") || name.ends_with(".tmp")) continue;
                auto s101 = serverFiles.find(name);
                auto s100 = rollbackFiles.find(name);
                const bool newOnly =
                    s101 != serverFiles.end() && s101->second == crc && !(s100 != rollbackFiles.end() && s100->second == crc);
                EXPECT_FALSE(newOnly) << name << ": a file of 1.0.1 in force before the switch";
            }
        }
        ASSERT_NE(VersionIn((android / "version.txt").string()), "1.0.1");
        // The server now serves 1.0.0 again.
        override(android, rollback.url);
        Child next({BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data.string(), "--is-update", "true",
                    "--seconds", verifySeconds, "--quit-when-scripts-start", "--quiet"});
        const int code = next.Wait();
        const std::string summary = next.LastLineWith("kvbshell: ");
        // No scripts in these releases: the game cannot start after the update (exit 8).
        EXPECT_EQ(code, 8) << next.Output();
        EXPECT_NE(summary.find("resource update Success"), std::string::npos) << summary;
        const std::string version = VersionIn((android / "version.txt").string());
        EXPECT_TRUE(version == "1.0.0" || version == "none") << version;
        const std::string wrong = CheckRolledBack(android, rollbackFiles, packageFiles);
        EXPECT_TRUE(wrong.empty()) << wrong << "\n" << next.Output();
        char line[512];
        std::snprintf(line, sizeof line, "[rollback %zu] %s: next start exit %d, version %s, %s\n", i + 1, k.what, code,
                      version.c_str(), wrong.empty() ? "the 1.0.0 files in force" : wrong.c_str());
        reports[i] = line;
    };
    // Three kills at a time: each has its own data folder, and the throttle is per connection.
    constexpr size_t kLanes = 3;
    std::vector<std::thread> lanes;
    for (size_t lane = 0; lane < kLanes; ++lane)
        lanes.emplace_back([&, lane] {
            for (size_t i = lane; i < std::size(kills); i += kLanes) round(i);
        });
    for (auto& t : lanes) t.join();
    for (const auto& r : reports) std::printf("%s", r.c_str());
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Modes, UpdateModeCrashTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Staged" : "InPlace"); });

// An HTTPS resource server with a private CA: the CA given by SSL_CERT_FILE or by --ca-file is
// trusted by the text requests (config.txt, version.txt) and by the file downloads alike, so the
// update completes (the downloads used to ignore both and fail every file).
TEST_F(UpdateCrashTest, AnHttpsServerWithAPrivateCaServesTheWholeUpdate) {
    if (!fs::exists(BinaryDir() + "/kvbshell") || !fs::exists(BinaryDir() + "/kvbdev") || !fs::exists(BinaryDir() + "/kvbpack"))
        GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
    BuildTrees();
    testsupport::TestCertificates certs;
    serverRoot = (dir.path() / "server").string();
    package = (dir.path() / "package").string();
    fs::create_directories(serverRoot);
    Child tls({BinaryDir() + "/kvbdev", "http", "--root", serverRoot, "--port", "0", "--quiet", "--tls", "--cert",
               certs.serverCertPath(), "--key", certs.serverKeyPath()});
    std::string url;
    tls.WaitForLine(
        [&](const std::string& l) {
            const std::string prefix = "listening on https://127.0.0.1:";
            if (l.rfind(prefix, 0) != 0) return false;
            url = l.substr(std::string("listening on ").size());
            return true;
        },
        std::chrono::seconds(10));
    ASSERT_FALSE(url.empty()) << tls.Output();
    ASSERT_NO_FATAL_FAILURE(Release(dir.path() / "src100", package, "1.0.0", url));
    ASSERT_NO_FATAL_FAILURE(Release(dir.path() / "src101", serverRoot, "1.0.1", url));
    serverFiles = ResourceCrcs(fs::path(serverRoot) / "Android");
    packageFiles = ResourceCrcs(fs::path(package) / "Android");

    struct Case {
        const char* what;
        bool env;
    } cases[] = {{"SSL_CERT_FILE", true}, {"--ca-file", false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const fs::path data = dir.path() / ("tls" + std::to_string(i));
        std::vector<std::string> args{BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data.string(),
                                      "--is-update", "true", "--seconds", kSanitized ? "90" : "30", "--quit-when-scripts-start",
                                      "--quiet"};
        if (cases[i].env) ::setenv("SSL_CERT_FILE", certs.caCertPath().c_str(), 1);
        else {
            args.push_back("--ca-file");
            args.push_back(certs.caCertPath());
        }
        Child run(args);
        const int code = run.Wait();
        ::unsetenv("SSL_CERT_FILE");
        const std::string summary = run.LastLineWith("kvbshell: ");
        // No scripts in this release: the game cannot start after the update (exit 8).
        EXPECT_EQ(code, 8) << run.Output();
        EXPECT_NE(summary.find("resource update Success"), std::string::npos) << run.Output();
        EXPECT_EQ(VersionIn((data / "Android/version.txt").string()), "1.0.1");
        EXPECT_EQ(CheckInForce(data / "Android"), "");
    }
    tls.Kill(SIGTERM);
    tls.Wait();
}
