// kvbpack version: "version.txt" and "config.txt" for a package data directory or a resource server
// directory. Both take the same layout, DIR/<platform>/version.txt and DIR/<platform>/config.txt
// (docs/formats/version.md, docs/formats/config.md).
//
//   kvbpack version --out DIR --version 1.0.3 [--package-version 1.0.0] [--res-url URL]
//                   [--server-url URL] [--channel C] [--sub-channel S] [--encypt-key K]
//                   [--member NAME=VALUE]... [--setting NAME=VALUE[:CODE]]...
//                   [--inactive-setting NAME=VALUE[:CODE]]... [--platform Android] [--no-config]
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app_const.h"
#include "config/package_files.h"
#include "engine/io/file_io.h"
#include "pack_commands.h"

namespace kvbpack {

namespace {

namespace pf = GameLogic::packagefiles;

struct VersionOptions {
    std::string out;
    std::string platform = GameLogic::AppConst::PlatformPath;
    std::string version;
    std::string packageVersion, resUrl, serverUrl, channel, subChannel, encyptKey;
    std::vector<std::string> members, settings, inactiveSettings;
    bool noConfig = false;
};

std::optional<std::string> Given(const std::string& s, const CLI::App& cmd, const char* flag) {
    if (cmd.count(flag) == 0) return std::nullopt;
    return s;
}

int RunVersion(const VersionOptions& o, const CLI::App& cmd) {
    auto fail = [](const std::string& message) {
        std::cerr << "kvbpack version: " << message << "\n";
        return 1;
    };
    if (o.platform.empty() || o.platform.find_first_of("/\\") != std::string::npos || o.platform == "." || o.platform == "..")
        return fail("--platform must be a single folder name");
    pf::VersionFileSpec spec;
    spec.version = o.version;
    spec.packageVersion = Given(o.packageVersion, cmd, "--package-version");
    spec.resUrl = Given(o.resUrl, cmd, "--res-url");
    spec.serverUrl = Given(o.serverUrl, cmd, "--server-url");
    spec.channel = Given(o.channel, cmd, "--channel");
    spec.subChannel = Given(o.subChannel, cmd, "--sub-channel");
    spec.encyptKey = Given(o.encyptKey, cmd, "--encypt-key");
    std::string error;
    for (const auto& m : o.members) {
        auto member = pf::ParseMember(m, error);
        if (!member) return fail(error);
        spec.extra.push_back(*member);
    }
    auto versionText = pf::VersionFileText(spec, error);
    if (!versionText) return fail(error);

    std::optional<std::string> configText;
    size_t settingCount = 0;
    if (!o.noConfig) {
        std::vector<pf::SettingSpec> settings;
        for (const auto& [list, active] : {std::pair{&o.settings, true}, std::pair{&o.inactiveSettings, false}}) {
            for (const auto& s : *list) {
                auto setting = pf::ParseSetting(s, active, error);
                if (!setting) return fail(error);
                settings.push_back(*setting);
            }
        }
        settingCount = settings.size();
        configText = pf::ConfigFileText(settings, error);
        if (!configText) return fail(error);
    }

    const std::string dir = o.out + "/" + o.platform + "/";
    if (!engine::io::WriteFileAtomic(dir + "version.txt", *versionText, error)) return fail(error);
    std::cout << "kvbpack version: " << dir << "version.txt (version " << spec.version << ")\n";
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
    cmd->add_option("--version", o->version, "resource version, dotted numbers (1.0.3)")->required();
    cmd->add_option("--package-version", o->packageVersion, "installation package version, dotted numbers");
    cmd->add_option("--res-url", o->resUrl, "resource server base address (http or https; a final / is added)");
    cmd->add_option("--server-url", o->serverUrl, "login and server list address (http or https)");
    cmd->add_option("--channel", o->channel, "distribution channel");
    cmd->add_option("--sub-channel", o->subChannel, "distribution sub-channel");
    cmd->add_option("--encypt-key", o->encyptKey, "bundle key the shell copies into AppConst.EncyptKey");
    cmd->add_option("--member", o->members, "further version.txt member NAME=VALUE (repeatable)");
    cmd->add_option("--setting", o->settings, "active setting NAME=VALUE[:VERSIONCODE] (repeatable)");
    cmd->add_option("--inactive-setting", o->inactiveSettings, "inactive setting NAME=VALUE[:VERSIONCODE] (repeatable)");
    cmd->add_option("--platform", o->platform, "platform folder")->capture_default_str();
    cmd->add_flag("--no-config", o->noConfig, "write version.txt only");
    cmd->callback([o, cmd, &exitCode] { exitCode = RunVersion(*o, *cmd); });
}

}  // namespace kvbpack
