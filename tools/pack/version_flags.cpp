/*
 * Turns command-line flags into the texts of version.txt and config.txt in two steps around the
 * command's parse. Registration binds each option to a field of one flags struct; after parsing,
 * the build step reads that struct and also asks the command which flags were given. The first bad
 * value ends the build with no texts.
 */
#include "version_flags.h"

#include "config/package_files.h"

namespace kvbpack {

namespace pf = GameLogic::packagefiles;

// CLI11 keeps references to the fields of `f` and fills them during parsing, so `f` must outlive
// the parse.
void AddVersionFileFlags(CLI::App* cmd, VersionFileFlags& f) {
    cmd->add_option("--version", f.version, "resource version, dotted numbers (1.0.3)")->required();
    cmd->add_option("--package-version", f.packageVersion, "installation package version, dotted numbers");
    cmd->add_option("--res-url", f.resUrl, "resource server base address (http or https; a final / is added)");
    cmd->add_option("--server-url", f.serverUrl, "login and server list address (http or https)");
    cmd->add_option("--channel", f.channel, "distribution channel");
    cmd->add_option("--sub-channel", f.subChannel, "distribution sub-channel");
    cmd->add_option("--encypt-key", f.encyptKey, "bundle key the shell copies into AppConst.EncyptKey");
    cmd->add_option("--member", f.members, "further version.txt member NAME=VALUE (repeatable)");
    cmd->add_option("--setting", f.settings, "active setting NAME[@VERSIONCODE]=VALUE (repeatable)");
    cmd->add_option("--inactive-setting", f.inactiveSettings, "inactive setting NAME[@VERSIONCODE]=VALUE (repeatable)");
}

std::optional<VersionFileTexts> BuildVersionFileTexts(const VersionFileFlags& f, const CLI::App& cmd, std::string& error) {
    // Presence comes from the parse count, not from the value, so a flag given an empty value
    // still differs from one left out. CLI11 throws for an unregistered name, so these strings
    // must match the registered ones.
    auto given = [&cmd](const std::string& value, const char* flag) -> std::optional<std::string> {
        if (cmd.count(flag) == 0) return std::nullopt;
        return value;
    };
    pf::VersionFileSpec spec;
    spec.version = f.version;
    spec.packageVersion = given(f.packageVersion, "--package-version");
    spec.resUrl = given(f.resUrl, "--res-url");
    spec.serverUrl = given(f.serverUrl, "--server-url");
    spec.channel = given(f.channel, "--channel");
    spec.subChannel = given(f.subChannel, "--sub-channel");
    spec.encyptKey = given(f.encyptKey, "--encypt-key");
    for (const auto& m : f.members) {
        auto member = pf::ParseMember(m, error);
        if (!member) return std::nullopt;
        spec.extra.push_back(*member);
    }
    VersionFileTexts texts;
    auto versionText = pf::VersionFileText(spec, error);
    if (!versionText) return std::nullopt;
    texts.versionText = std::move(*versionText);
    // Returns before any setting is parsed, so a malformed --setting goes unreported here and
    // settingCount stays 0.
    if (f.noConfig) return texts;
    std::vector<pf::SettingSpec> settings;
    // Active settings go first whatever the command-line order: `--inactive-setting A=1 --setting
    // B=2` yields B, then A.
    for (const auto& [list, active] : {std::pair{&f.settings, true}, std::pair{&f.inactiveSettings, false}}) {
        for (const auto& text : *list) {
            auto setting = pf::ParseSetting(text, active, error);
            if (!setting) return std::nullopt;
            settings.push_back(*setting);
        }
    }
    texts.settingCount = settings.size();
    texts.configText = pf::ConfigFileText(settings, error);
    if (!texts.configText) return std::nullopt;
    return texts;
}

}  // namespace kvbpack
