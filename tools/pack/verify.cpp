// kvbpack verify: checks a release directory, and the update to it from an older one
// (docs/release-verify.md).
//
//   kvbpack verify --new DIR [--old DIR] [--platform Android] [--json]
//
// Exit codes: 0 consistent (and the update converges), 1 a fault was found, 2 a directory given
// does not exist.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "pack_commands.h"
#include "verify_release.h"

namespace kvbpack {

namespace {

// Filled by the command-line parser and read once by RunVerify. An empty `oldDir` means that only
// the new release is checked and no update is worked out.
struct VerifyOptions {
    std::string oldDir;
    std::string newDir;
    // Joined to both directories, so `--new out` checks "out/Android" unless another platform is
    // given.
    std::string platform = "Android";
    bool json = false;
};

// The per-file CRC table in `crcs` is left out of the report. "problems" is an empty array for a
// consistent release, so the key is present either way.
nlohmann::json ToJson(const ReleaseCheck& r) {
    return {{"dir", r.dir},           {"version", r.version},         {"files", r.files},
            {"bytes", r.bytes},       {"bundles", r.bundles},         {"pathRecords", r.pathRecords},
            {"dependencies", r.dependencies}, {"scripts", r.scripts}, {"ok", r.ok()},
            {"problems", r.problems}};
}

// The version is empty when CheckRelease stopped before it had a manifest, and the label then
// leaves it out instead of printing empty brackets.
void PrintRelease(const char* label, const ReleaseCheck& r) {
    std::cout << label << " " << r.dir << (r.version.empty() ? "" : " (version " + r.version + ")") << ": " << r.files
              << " files, " << r.bytes << " bytes, " << r.bundles << " bundles, " << r.pathRecords << " path records, "
              << r.dependencies << " dependencies, " << r.scripts << " scripts: "
              << (r.ok() ? "consistent" : std::to_string(r.problems.size()) + " problems") << "\n";
    for (const auto& p : r.problems) std::cout << "  problem: " << p << "\n";
}

int RunVerify(const VerifyOptions& o) {
    std::error_code ec;
    // Both directories are tested before any checking starts, so a mistyped path gives exit code 2
    // and no partial report. Only the directory as given is tested here: if it exists but lacks
    // the platform folder, CheckRelease records that as a problem and the exit code is 1.
    for (const auto* dir : {&o.newDir, &o.oldDir}) {
        if (dir->empty() || std::filesystem::is_directory(*dir, ec)) continue;
        std::cerr << "kvbpack verify: no such directory: " << *dir << "\n";
        return 2;
    }
    const ReleaseCheck fresh = CheckRelease(o.newDir, o.platform);
    std::optional<ReleaseCheck> old;
    std::optional<UpgradePlan> plan;
    if (!o.oldDir.empty()) {
        old = CheckRelease(o.oldDir, o.platform);
        // The plan is computed from the two finished checks, whose `crcs` maps stand for the two
        // manifests, so both CheckRelease calls have to come first.
        plan = PlanUpgrade(*old, fresh);
    }
    // Faults in the old release count too: a clean new release checked against an old one with a
    // missing file still exits 1.
    const bool ok = fresh.ok() && (!old || old->ok()) && (!plan || plan->ok());
    if (o.json) {
        nlohmann::json report{{"ok", ok}, {"new", ToJson(fresh)}};
        if (old) report["old"] = ToJson(*old);
        // "old" and "update" are absent from the JSON when no older release was given, so a reader
        // has to test for the keys.
        if (plan)
            report["update"] = {{"download", plan->download}, {"downloadBytes", plan->downloadBytes},
                                {"unchanged", plan->unchanged}, {"removed", plan->removed},
                                {"left", plan->left},         {"converges", plan->ok()},
                                {"problems", plan->problems}};
        std::cout << report.dump(2) << "\n";
    } else {
        if (old) PrintRelease("old", *old);
        PrintRelease("new", fresh);
        if (plan) {
            std::cout << "update old -> new: " << plan->download << " files to download (" << plan->downloadBytes
                      << " bytes), " << plan->unchanged << " unchanged, " << plan->removed.size() << " bundles deleted, "
                      << plan->left.size() << " plain files left behind: "
                      << (plan->ok() ? "converges" : "does not converge") << "\n";
            // Left-behind files are listed for information, apart from the problems.
            for (const auto& n : plan->left) std::cout << "  left behind: " << n << "\n";
            for (const auto& p : plan->problems) std::cout << "  problem: " << p << "\n";
        }
        std::cout << "kvbpack verify: " << (ok ? "OK" : "FAILED") << "\n";
    }
    return ok ? 0 : 1;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, int& exitCode) {
    // The parser writes into these fields after this function has returned. The callback's copy of
    // the shared pointer keeps them alive until then, while `exitCode` is held by reference and
    // must outlive the parse.
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* cmd = app.add_subcommand("verify", "check a release's consistency, and the update to it from an older release");
    cmd->add_option("--new", options->newDir, "release directory to check (the --out of kvbpack release)")->required();
    cmd->add_option("--old", options->oldDir, "older release clients hold: also check it and the update from it");
    cmd->add_option("--platform", options->platform, "platform directory inside each release (default Android)");
    cmd->add_flag("--json", options->json, "print the report as JSON");
    cmd->footer("Exit codes:\n  0 consistent (and the update converges)\n  1 a fault was found (each one printed)\n"
                "  2 a directory given does not exist");
    cmd->callback([options, &exitCode] { exitCode = RunVerify(*options); });
}

}  // namespace kvbpack
