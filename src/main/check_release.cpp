// kvbshell check-release (docs/release-verify.md):
//   1. a fresh data directory (a temporary one, or --data when given: it must be empty or absent)
//      whose env_override.txt points the resource address at --server;
//   2. `kvbshell run --is-update true` on the package, headless, dialogs answered by the rule
//      "right" and no retry, the output kept in <data>/check-release.out; the run ends once the game's
//      scripts were started after the update (the verdict is known then), or at --seconds;
//   3. the checks: the run's update ended in "Success"; the server's manifest the update fetched
//      lists files whose copies in force (the data directory's, else the package's) have its CRCs
//      and sizes; and those files, gathered in <data>/in-force/ (hard links where possible), pass the release checks of
//      `kvbpack verify`.
// Exit codes: 0 all checks pass, 1 a check failed (each named), 2 bad arguments.
#include "check_release.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "exit_codes.h"
#include "update/file_to_crc32.h"
#include "verify_release.h"

// Registers the check-release subcommand and does its work by running this same executable as a
// child, then judging the files the child leaves behind. The command-line parser fills a shared
// options object, and the returned callback loads the build settings and hands those options to
// RunCheckRelease. From there parent and child communicate through the child's arguments, its exit
// status, its captured output and the data directory. Steps that find a fault add to one list of
// problems instead of stopping, so a single run can report several; an empty list at the end means
// success.
extern char** environ;

namespace kvbshell {

namespace {

namespace fs = std::filesystem;

// Filled through references held by the parser. No option sets platform, so it stays "Android"
// here; it names the subdirectory used under both the package and the data directory.
struct CheckReleaseOptions {
    std::string packageDir;
    std::string server;
    std::string dataDir;
    std::string buildSettingsPath;
    std::string platform = "Android";
    double seconds = 30;
    bool json = false;
};

// A file that cannot be opened reads as an empty string, without an error. Callers rely on that:
// empty output has no summary line, and an empty version.txt fails to parse.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `kvbshell run ...` as a child, its output into `outFile`; the exit status, or -signal.
int RunShell(const std::vector<std::string>& args, const std::string& outFile) {
    // The actions run in the child in the order they are added. Descriptor 1 must be opened on the
    // file before it is duplicated onto 2; the other way round, stderr would go to the parent's
    // stdout.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn wants mutable char pointers, so the arguments are copied. argv points into these
    // strings, so argvStore must not change or go away before the spawn.
    std::vector<std::string> argvStore = args;
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The path picks the running binary itself, whatever args[0] says; args[0] is only the name
    // the child sees. The child inherits this process's environment.
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. -1000 lies well outside the negated signal
    // numbers, so a failed start cannot be mistaken for a killed child.
    if (rc != 0) return -1000;
    int status = 0;
    // A signal handled by this process can interrupt the wait; retrying keeps the child from being
    // left unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with status 1 gives 1, a child killed by signal 9 gives -9, and -999 stands for
    // neither case.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -999;
}

// Only lines that begin with the prefix count, and each match replaces the one before. The result
// is empty when there is none, for example when the child never started.
std::string LastSummaryLine(const std::string& out) {
    std::string last;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("kvbshell: ", 0) == 0) last = line;
    return last;
}

// Local time, 19 characters for a four-digit year, so it fits the buffer with its terminator.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Returns the text with its surrounding quotes and with quotes and backslashes escaped, so any
// valid UTF-8 address can be placed in the hand-written override file without breaking its JSON.
std::string JsonString(const std::string& s) { return nlohmann::json(s).dump(); }

int RunCheckRelease(const CheckReleaseOptions& o) {
    std::string server = o.server;
    if (server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0) {
        std::cerr << "kvbshell check-release: --server must be an http:// or https:// address: " << o.server << "\n";
        return kExitBadArguments;
    }
    if (server.back() != '/') server += '/';
    std::error_code ec;
    // The data directory: given (kept afterwards) or temporary (removed afterwards).
    fs::path data;
    bool temporary = false;
    if (!o.dataDir.empty()) {
        data = o.dataDir;
        if (fs::exists(data, ec) && !fs::is_empty(data, ec)) {
            std::cerr << "kvbshell check-release: --data must be an empty or new directory: " << o.dataDir << "\n";
            return kExitBadArguments;
        }
    } else {
        // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
        // afterwards.
        std::string pattern = (fs::temp_directory_path(ec) / "kvbshell-check-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::cerr << "kvbshell check-release: cannot make a temporary directory: " << std::strerror(errno) << "\n";
            return kExitFailed;
        }
        data = pattern;
        temporary = true;
    }
    // Runs on every return below, including the early one. The error_code overload keeps a failed
    // removal from throwing out of the destructor. A directory given with --data is left alone.
    struct Cleanup {
        fs::path dir;
        bool on;
        ~Cleanup() {
            std::error_code e;
            if (on) fs::remove_all(dir, e);
        }
    } cleanup{data, temporary};
    const fs::path platformData = data / o.platform;
    fs::create_directories(platformData, ec);
    if (ec) {
        std::cerr << "kvbshell check-release: cannot create " << platformData.string() << ": " << ec.message() << "\n";
        return kExitFailed;
    }
    // The tester's override file points this data directory's updates at the server.
    std::ofstream(platformData / "env_override.txt", std::ios::binary)
        << "{\n  \"resUrl\": " << JsonString(server) << ",\n  \"serverUrl\": null,\n  \"note\": \"kvbshell check-release\",\n"
        << "  \"updated\": \"" << Now() << "\"\n}\n";

    std::vector<std::string> problems;
    // The child gets the data root, not the platform subdirectory. With no retries, a failed
    // update is reported as it first happened.
    std::vector<std::string> args{"kvbshell", "run", "--package", o.packageDir, "--data", data.string(), "--is-update", "true",
                                  "--answer", "right", "--update-retries", "0", "--quiet", "--seconds", std::to_string(o.seconds),
                                  "--quit-when-scripts-start"};
    if (!o.buildSettingsPath.empty()) {
        args.push_back("--build-settings");
        args.push_back(o.buildSettingsPath);
    }
    const std::string outFile = (data / "check-release.out").string();
    // The override file is already complete on disk here, because the temporary stream that wrote
    // it closed at the end of its statement. The exit code is only reported; the summary line
    // alone decides whether the update succeeded.
    const int runCode = RunShell(args, outFile);
    const std::string summary = LastSummaryLine(ReadText(outFile));
    const bool updated = summary.find("resource update Success") != std::string::npos;
    if (!updated)
        problems.push_back("the update did not end in Success (kvbshell run exit code " + std::to_string(runCode) +
                           (summary.empty() ? std::string() : ": " + summary) + ")");

    // What is in force against the manifest the update fetched from the server.
    size_t compared = 0;
    // Keeps its initial state when the update failed or the manifest could not be read, yet the
    // report still reads its counts.
    kvbpack::ReleaseCheck inForce;
    std::string version;
    if (updated) {
        std::string error;
        auto manifest = kvbpack::ReadReleaseManifest((platformData / "files.resbk").string(), error);
        if (!manifest) {
            problems.push_back("the server's manifest in the data directory: " + error);
        } else {
            // Mirrors the release layout, with the platform directory under a root, because
            // CheckRelease below takes the root and the platform name separately.
            const fs::path gathered = data / "in-force" / o.platform;
            fs::create_directories(gathered, ec);
            fs::copy_file(platformData / "files.resbk", gathered / "files.resbk", ec);
            for (const auto& e : *manifest) {
                fs::path copy = platformData / e.name;
                // The data directory's copy wins; the package's is used only when the update left
                // no regular file of that name.
                if (!fs::is_regular_file(copy, ec)) copy = fs::path(o.packageDir) / o.platform / e.name;
                if (!fs::is_regular_file(copy, ec)) {
                    problems.push_back(e.name + ": in the server's manifest, in force nowhere");
                    continue;
                }
                // Counts files that were found, whether or not they match; entries in force
                // nowhere are left out.
                ++compared;
                uint64_t size = 0;
                const std::string crc = ResUpdate::FileToCRC32::GetFileCRC32(copy.string(), &size);
                // The CRC must always match, but a manifest size of zero or less skips the size
                // comparison.
                if (crc != e.crc || (e.size > 0 && size != static_cast<uint64_t>(e.size)))
                    problems.push_back(e.name + ": in force " + copy.string() + " has CRC " + crc + " (" + std::to_string(size) +
                                       " bytes), the server's release " + e.crc + " (" + std::to_string(e.size) + " bytes)");
                // Linked where the file system allows it (no second copy of a large release), else copied.
                fs::create_directories((gathered / e.name).parent_path(), ec);
                // A hard link fails across file systems, for instance with a temporary directory
                // on another mount, hence the copy. A link shares its contents with the original,
                // so nothing may write to the gathered files: that would alter the package itself.
                // Removing them only drops the extra name.
                fs::create_hard_link(copy, gathered / e.name, ec);
                if (ec) fs::copy_file(copy, gathered / e.name, ec);
            }
            inForce = kvbpack::CheckRelease((data / "in-force").string(), o.platform);
            for (const auto& p : inForce.problems) problems.push_back("in force: " + p);
        }
        const std::string v = ReadText(platformData / "version.txt");
        // A missing or malformed file throws and is reported as a problem. Valid JSON without a
        // "version" key gives an empty version and no problem; the text report then shows "?".
        try {
            version = nlohmann::json::parse(v).value("version", "");
        } catch (const std::exception&) {
            problems.push_back("the data directory's version.txt is not JSON");
        }
    }
    const bool ok = problems.empty();
    if (o.json) {
        nlohmann::json report{{"ok", ok},
                              {"server", server},
                              {"package", o.packageDir},
                              {"runExitCode", runCode},
                              {"summary", summary},
                              {"updateSucceeded", updated},
                              {"version", version},
                              {"filesCompared", compared},
                              {"bundles", inForce.bundles},
                              {"pathRecords", inForce.pathRecords},
                              {"scripts", inForce.scripts},
                              {"problems", problems}};
        // A temporary directory is gone once this function returns, so its path is not reported.
        if (!temporary) report["data"] = data.string();
        std::cout << report.dump(2) << "\n";
    } else {
        std::cout << "update of " << o.packageDir << " from " << server << ": "
                  << (updated ? "Success" : "failed") << " (kvbshell run exit code " << runCode << ")\n";
        if (updated)
            std::cout << "in force: version " << (version.empty() ? "?" : version) << ", " << compared << " files of the server's manifest, "
                      << inForce.bundles << " bundles, " << inForce.pathRecords << " path records, " << inForce.scripts
                      << " scripts\n";
        for (const auto& p : problems) std::cout << "  problem: " << p << "\n";
        if (!temporary) std::cout << "data directory kept: " << data.string() << "\n";
        std::cout << "kvbshell check-release: " << (ok ? "OK: what is in force is the server's release" : "FAILED") << "\n";
    }
    return ok ? kExitClean : kExitFailed;
}

}  // namespace

CheckReleaseCommand AddCheckReleaseCommand(CLI::App& cli) {
    // The options below bind to fields of this object, which must therefore outlive this function.
    // The callback's copy of the pointer keeps it alive, so the returned command has to be kept
    // until parsing and the run are over.
    auto o = std::make_shared<CheckReleaseOptions>();
    CheckReleaseCommand c;
    c.command = cli.add_subcommand("check-release",
                                   "update a package from a resource server into a fresh data directory and check the result");
    c.command->add_option("--package", o->packageDir, "package data directory (the installed release)")
        ->required()
        ->check(CLI::ExistingDirectory);
    c.command->add_option("--server", o->server, "resource server base address (the release root; \"Android/\" is added)")
        ->required();
    c.command->add_option("--data", o->dataDir, "empty or new data directory to use and keep (default: a temporary one)");
    c.command->add_option("--build-settings", o->buildSettingsPath, "build settings file (default: the usual lookup)");
    c.command->add_option("--seconds", o->seconds, "the longest the headless run lasts (default 30; the splash alone takes 4); it ends sooner, at the frame "
                          "the game's scripts are started after the update, or when the update fails")->check(CLI::Range(1.0, 3600.0));
    c.command->add_flag("--json", o->json, "print the report as JSON");
    c.command->footer("Exit codes:\n  0 the update succeeded and what is in force is the server's release, consistent\n"
                      "  1 a check failed (each problem printed)\n  2 bad arguments");
    // The settings loaded here serve this process only; the child is given the same path as an
    // argument and must load them itself.
    c.run = [o] {
        std::string error;
        if (!GameLogic::BuildSettings::LoadForStartUp(o->buildSettingsPath, error)) {
            std::cerr << "kvbshell check-release: " << error << "\n";
            return kExitFailed;
        }
        return RunCheckRelease(*o);
    };
    return c;
}

}  // namespace kvbshell
