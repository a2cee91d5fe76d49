// kvbpack version: "version.txt" and "config.txt" for a package data directory or a resource server
// directory. Both take the same layout, DIR/<platform>/version.txt and DIR/<platform>/config.txt
// (docs/formats/version.md, docs/formats/config.md).
//
//   kvbpack version --out DIR --version 1.0.3 [--package-version 1.0.0] [--res-url URL]
//                   [--server-url URL] [--channel C] [--sub-channel S] [--encypt-key K]
//                   [--member NAME=VALUE]... [--setting NAME[@CODE]=VALUE]...
//                   [--inactive-setting NAME[@CODE]=VALUE]... [--platform Android] [--no-config]
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app_const.h"
#include "engine/io/file_io.h"
#include "pack_commands.h"
#include "version_flags.h"

namespace kvbpack {

namespace {

struct VersionOptions {
    std::string out;
    std::string platform = GameLogic::AppConst::PlatformPath;
    VersionFileFlags file;
};

int RunVersion(const VersionOptions& o, const CLI::App& cmd) {
    auto fail = [](const std::string& message) {
        std::cerr << "kvbpack version: " << message << "\n";
        return 1;
    };
    if (o.platform.empty() || o.platform.find_first_of("/\\") != std::string::npos || o.platform == "." || o.platform == "..")
        return fail("--platform must be a single folder name");
    std::string error;
    auto texts = BuildVersionFileTexts(o.file, cmd, error);
    if (!texts) return fail(error);
    const auto& versionText = texts->versionText;
    const auto& configText = texts->configText;
    const size_t settingCount = texts->settingCount;

    const std::string dir = o.out + "/" + o.platform + "/";
    if (!engine::io::WriteFileAtomic(dir + "version.txt", versionText, error)) return fail(error);
    std::cout << "kvbpack version: " << dir << "version.txt (version " << o.file.version << ")\n";
    if (configText) {
        if (!engine::io::WriteFileAtomic(dir + "config.txt", *configText, error)) return fail(error);
        std::cout << "kvbpack version: " << dir << "config.txt (" << settingCount << " settings)\n";
        // The shell drops a stored copy under 100 bytes as a failed download at every start.
        if (configText->size() < 100)
            std::cerr << "kvbpack version: warning: config.txt is " << configText->size()
                      << " bytes; a downloaded copy this small is discarded by the shell at the next start\n";
    }
    return 0;
}

}  // namespace

void AddVersionCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<VersionOptions>();
    CLI::App* cmd = app.add_subcommand("version", "write version.txt and config.txt for a package or a resource server");
    cmd->add_option("--out", o->out, "package data directory or resource server root")->required();
    AddVersionFileFlags(cmd, o->file);
    cmd->add_option("--platform", o->platform, "platform folder")->capture_default_str();
    cmd->add_flag("--no-config", o->file.noConfig, "write version.txt only");
    cmd->callback([o, cmd, &exitCode] { exitCode = RunVersion(*o, *cmd); });
}

}  // namespace kvbpack
