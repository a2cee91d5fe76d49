// kvbshell: the client shell. `kvbshell run --package DIR --data DIR` boots the game headless.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <map>

#include "main/run_options.h"

namespace {

std::string DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kvbshell";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/kvbshell";
    return "./kvbshell-data";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"kvbshell - the native client shell of a Lua-scripted game"};
    cli.require_subcommand(1);
    kvbshell::RunOptions o;
    o.dataDir = DefaultDataDir();

    CLI::App* run = cli.add_subcommand("run", "boot the game from a package directory");
    run->add_option("--package", o.packageDir, "read-only package data directory")->required()->check(CLI::ExistingDirectory);
    run->add_option("--data", o.dataDir, "writable data directory")->capture_default_str();
    run->add_option("--build-settings", o.buildSettingsPath, "build settings file (default: the build's own)");
    run->add_option("--log-file", o.logFile, "engine log file (default: <data>/kvbshell.log)");
    bool release = false;
    run->add_flag("--release", release, "run as a release build (default: development build)");
    run->add_option("--frames", o.maxFrames, "quit after this many frames (0: no bound)");
    run->add_option("--seconds", o.maxSeconds, "quit after this many seconds of real time (0: no bound)");
    run->add_option("--reachability", o.reachability, "network reachability: none, carrier or lan (default: detect)")
        ->check(CLI::IsMember({"none", "carrier", "lan"}));
    run->add_flag("--quiet", o.quiet, "do not print the engine log to the console");

    const std::map<std::string, GameCore::LogLevel> levels{
        {"All", GameCore::LogLevel::All},   {"Debug", GameCore::LogLevel::Debug}, {"Info", GameCore::LogLevel::Info},
        {"Warn", GameCore::LogLevel::Warn}, {"Error", GameCore::LogLevel::Error}, {"Fatal", GameCore::LogLevel::Fatal},
        {"Off", GameCore::LogLevel::Off}};
    run->add_option("--log-level", o.record.logLevel, "initial log level of the settings record")
        ->transform(CLI::CheckedTransformer(levels, CLI::ignore_case));
    auto& r = o.record;
    run->add_option("--is-debug", r.isDebug, "settings record: debug-log flag");
    run->add_option("--bundle-mode", r.bundleMode, "settings record: load resources from bundles");
    run->add_option("--lua-bundle-mode", r.luaBundleMode, "settings record: load Lua from bundles");
    run->add_option("--is-update", r.isUpdate, "settings record: run the package and resource update");
    run->add_option("--is-sdk", r.isSDK, "settings record: running with the publisher SDK");
    run->add_option("--is-sdk-login", r.isSDKLogin, "settings record: log in through the SDK");
    run->add_option("--is-guide", r.isGuide, "settings record: tutorial switch");
    run->add_option("--is-open-gm", r.isOpenGM, "settings record: game-master tools switch");
    run->add_option("--network-log", r.enableNetworkLog, "settings record: network logging to the console");
    run->add_option("--network-file-log", r.enableNetworkFileLog, "settings record: network logging to a file");
    run->add_option("--network-detail-log", r.enableNetworkDetailLog, "settings record: detailed network logging");

    CLI11_PARSE(cli, argc, argv);
    o.devBuild = !release;
    if (run->parsed()) return kvbshell::Run(o);
    return 2;
}
