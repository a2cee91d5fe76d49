// kvbpack: the build tool that turns a source tree into the files the shell reads.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "base/build_settings.h"
#include "pack_commands.h"
#include "pack_io.h"
#include "proto.h"

namespace {
// One line per subcommand.
constexpr kvbpack::AddCommandFn kCommands[] = {
    kvbpack::AddBundleCommand,
    kvbpack::AddPathTableCommand,
    kvbpack::AddVersionCommand,
    kvbpack::AddManifestCommand,
    kvbpack::AddScriptsCommand,
    kvbpack::AddReleaseCommand,
    kvbpack::AddProtoCommand,
    kvbpack::AddVerifyCommand,
};
}  // namespace

int main(int argc, char** argv) {
    // Whatever goes wrong ends in one line and exit code 1, never an abort.
    try {
        kvbpack::InstallInterruptCleanup();
        CLI::App app{"kvbpack: packs game sources into bundles and package files"};
        app.require_subcommand(1);
        int exitCode = 0;
        for (auto add : kCommands) add(app, exitCode);
        std::string settingsPath;
        app.add_option("--build-settings", settingsPath, "build settings file (default: the same lookup as kvbshell)");
        // Before any subcommand runs: the settings the shell reads are the ones the tool packs with.
        app.parse_complete_callback([&settingsPath] {
            if (std::string error; !GameLogic::BuildSettings::LoadForStartUp(settingsPath, error)) {
                std::cerr << "kvbpack: " << error << "\n";
                throw CLI::RuntimeError(1);
            }
        });
        CLI11_PARSE(app, argc, argv);
        return exitCode;
    } catch (const std::exception& e) {
        std::cerr << "kvbpack: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "kvbpack: unexpected failure\n";
    }
    return 1;
}
