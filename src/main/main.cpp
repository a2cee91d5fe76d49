// kvbshell: the client shell. `kvbshell run --package DIR --data DIR` boots the game headless.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <system_error>

#include "main/check_release.h"
#include "main/exit_codes.h"
#include "engine/time/frame_cost.h"
#include "main/run_options.h"
#include "swarm/swarm.h"

namespace {

// The choices go from most to least specific: $XDG_DATA_HOME, then the usual place under $HOME,
// then a folder relative to the working directory. With HOME=/home/u and no XDG_DATA_HOME it gives
// "/home/u/.local/share/kvbshell". It only builds the text; kvbshell::Run creates the directory.
// The result is the default of `run --data` alone, while swarm requires its own --data-root.
std::string DefaultDataDir() {
    // A variable that is set but empty counts as unset; otherwise the data would go to "/kvbshell"
    // at the root of the file system.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kvbshell";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/kvbshell";
    return "./kvbshell-data";
}

// The longest time bound accepted: about 31 years, far inside what the engine's clock can count.
constexpr double kMaxSeconds = 1e9;

// Whole numbers only, in range, the whole text consumed: "-1", "1e3", "12abc" and values past
// the type's range are refused rather than read as "no bound".
std::string CheckCount(const std::string& text) {
    long long value = 0;
    // std::from_chars ignores the locale and skips no leading blanks, so " 5" and "+5" are
    // refused. For "12abc" it succeeds with 12 and leaves `end` at the 'a', which is why success
    // alone is not enough and `end` is compared below.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // This comes before the general test, which would also catch the overflow but call a long row
    // of digits "not a whole number".
    if (ec == std::errc::result_out_of_range)
        return "value out of range (0 to " + std::to_string(std::numeric_limits<long long>::max()) + "): " + text;
    if (ec != std::errc() || end != text.data() + text.size()) return "not a whole number: " + text;
    if (value < 0) return "must not be negative: " + text;
    // CLI11 takes an empty string from a validator as acceptance and a non-empty one as the error
    // text to show.
    return {};
}

// Same contract as CheckCount, for real numbers: fractions and exponents pass here, so "1e3" is
// 1000 seconds. Zero passes as well, because for `run` it means no bound; a command that needs a
// positive time tests for that itself after parsing.
std::string CheckSeconds(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return "value out of range: " + text;
    if (ec != std::errc() || end != text.data() + text.size()) return "not a number: " + text;
    // std::from_chars reads "inf" and "nan" as numbers. NaN has to be stopped here, since both
    // comparisons below are false for it and it would be accepted.
    if (!std::isfinite(value)) return "must be a finite number of seconds: " + text;
    if (value < 0) return "must not be negative: " + text;
    // The limit is cast to a whole number so that the message reads "at most 1000000000 seconds"
    // without the decimals std::to_string gives a double.
    if (value > kMaxSeconds) return "at most " + std::to_string(static_cast<long long>(kMaxSeconds)) + " seconds: " + text;
    return {};
}

// A window or screenshot size: WxH, each side 16 to 8192 pixels.
bool ParseSize(const std::string& text, int& w, int& h) {
    auto x = text.find('x');
    if (x == std::string::npos) return false;
    // For "1280x720" the first number must stop exactly at the 'x' and the second at the end of
    // the text. "1280x720x2" fails because the second number stops at the second 'x', and "x720"
    // fails because there are no digits before the 'x'. Either output may already have been
    // written when the result is false, so a caller must not use them then.
    auto [e1, c1] = std::from_chars(text.data(), text.data() + x, w);
    auto [e2, c2] = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
    return c1 == std::errc() && c2 == std::errc() && e1 == text.data() + x && e2 == text.data() + text.size() && w >= 16 &&
           h >= 16 && w <= 8192 && h <= 8192;
}
// The validator parses into scratch variables and discards them. main parses the accepted text
// again with the same ParseSize to fill in the two option fields, so both steps agree on what a
// size is.
std::string CheckSize(const std::string& text) {
    int w = 0, h = 0;
    return ParseSize(text, w, h) ? std::string() : "not a size WxH with sides from 16 to 8192: " + text;
}

// Settings-record switches take a plain yes or no; anything else (a "5", a "-1") is a mistake.
std::string CheckSwitch(const std::string& text) {
    static const char* const kWords[] = {"true", "false", "1", "0", "yes", "no", "on", "off"};
    std::string lower;
    // Lowering the case lets "TRUE" and "Yes" pass. The cast to unsigned char is needed because
    // std::tolower is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : kWords)
        if (lower == w) return {};
    return "expected true or false (also 1/0, yes/no, on/off): " + text;
}

// Shown as the footer of `run --help`, followed by the list ExitCodeHelp builds from kExitCodes.
// The codes 4 and 5 in this text are typed by hand, so renumbering them in exit_codes.h means
// editing them here too.
const char* kPackageLayout = R"(
Package layout (docs/package-layout.md). Under "<package>/Android/" (read-only) and
"<data>/Android/" (writable; a downloaded copy there wins):
  lz4/splashpanel.resbk    splash bundle (optional: without it the game starts at once)
  version.txt, config.txt  versions and endpoints; package configuration
  files.resbk              resource manifest
  lzma/resconfigs.resbk    resource path table
  lzma/luabytes.resbk      Lua bytecode bundle
  env_override.txt         tester's endpoint override (data only; optional)
  Language.json            language table (data only; optional)
Outside "Android/": <package>/Res/PackConfig.txt (channel configuration; optional),
<data>/prefs.sqlite and <data>/kvbshell.log.
The update screen ("lz4/updatepanel.resbk") runs before the game starts: agreement (when
configured), package check (with --is-update true), resource update from the version file's
resUrl + "Android/", global preload, then the game. It is shown on the console: the tip, a
progress bar with sizes, speed and time left, and each dialog with numbered buttons. Answers come from
--answer when given, else from the keyboard when stdin is a terminal, else the rule "right":
  right   the right button (agree, update, view), or a one-button dialog's only button
  left    the left button (refuse, cancel, exit), or the only button
  centre  the only button, or the right one
  quit    leave at the first dialog (exit code 5)
A rule answers a failed step's retry dialog --update-retries times, then the run ends (code 4);
the install-permission dialog is answered as often, then the run ends the same way.
)";

}  // namespace

// Options are bound to local variables, the command line is parsed into them, combinations no
// single validator can judge are tested, and then exactly one command runs. The function-level try
// turns an exception from any of these steps into exit code 1. The locals are already destroyed
// when its handlers run, so the handlers can use only the exception.
int main(int argc, char** argv) try {
    // The scripts' print writes to stdout without a flush: line by line into a pipe too (a tee, a
    // supervisor, a log collector), as on a terminal, not in 4 KB blocks minutes late.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    CLI::App cli{"kvbshell - the native client shell of a Lua-scripted game"};
    kvbshell::RunOptions o;
    // Set before the options are added, because capture_default_str copies the value present at
    // that moment into the help text.
    o.dataDir = DefaultDataDir();

    CLI::App* run = cli.add_subcommand("run", "boot the game from a package directory");
    // The returned `run` function may be called only when its subcommand was parsed, which is
    // tested after parsing.
    const kvbshell::CheckReleaseCommand checkRelease = kvbshell::AddCheckReleaseCommand(cli);

    // swarm: many headless clients in one process (docs/swarm.md).
    CLI::App* swarmCmd = cli.add_subcommand("swarm", "run many headless clients of a package in one process (load test)");
    swarm::SwarmOptions so;
    // These stay text through parsing; the client count and the shard are converted afterwards by
    // swarm's own parsers, which supply their own messages. The default "1/1" makes this process
    // the only shard.
    std::string swarmClients, swarmShard = "1/1", swarmCache = "on";
    swarmCmd->add_option("--clients", swarmClients, "clients in the whole run (this shard runs its part)")->required();
    swarmCmd->add_option("--package", so.packageDir, "read-only package data directory")->required()->check(CLI::ExistingDirectory);
    swarmCmd->add_option("--data-root", so.dataRoot, "writable folder for the clients' data, the shared cache and swarm.log")
        ->required();
    swarmCmd->add_option("--shared-cache", swarmCache, "one download cache for every client (on) or one per client (off)")
        ->check(CLI::IsMember({"on", "off"}))
        ->capture_default_str();
    swarmCmd->add_option("--shard", swarmShard, "run shard K of M of the clients (one per machine)")->type_name("K/M")->capture_default_str();
    swarmCmd->add_option("--duration", so.durationSeconds, "seconds the run lasts")
        ->check(CLI::Validator(CheckSeconds, "SECONDS"))
        ->capture_default_str();
    swarmCmd->add_flag("--until-logged-in", so.untilLoggedIn,
                       "end the run as soon as every client is logged in or has failed (--duration still bounds it)");
    swarmCmd->add_option("--report", so.reportFile, "also write the JSON report to this file")->type_name("FILE");
    swarmCmd->add_option("--build-settings", so.buildSettingsPath, "build settings file (as for run)");
    swarmCmd->add_option("--heartbeat", so.heartbeatSeconds, "the game's heartbeat period in seconds (default: the scripts' own)")
        ->check(CLI::Validator(CheckSeconds, "SECONDS"));
    swarmCmd->add_option("--login-timeout", so.loginTimeoutSeconds, "seconds a client may take to log in once its scripts run")
        ->check(CLI::Validator(CheckSeconds, "SECONDS"))
        ->capture_default_str();
    swarmCmd->add_option("--http-threads", so.httpThreads, "shared download threads")->check(CLI::Range(1, 64))->capture_default_str();
    swarmCmd->add_option("--starts-per-second", so.startsPerSecond, "clients started per second")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    // idle-loop: the frame pacer alone, the floor of a run's --frame-cost (docs/frame-cost.md).
    CLI::App* idleCmd = cli.add_subcommand("idle-loop", "run the frame pacer with nothing to do and print its frame cost");
    double idleSeconds = 10;
    // With both defaults the loop runs for 10 seconds and measures from second 1 to the end, so
    // the first second is left out of the figures.
    std::string idleWindow = "1";
    idleCmd->add_option("--seconds", idleSeconds, "seconds the loop runs")
        ->check(CLI::Validator(CheckSeconds, "SECONDS"))
        ->capture_default_str();
    idleCmd->add_option("--frame-cost", idleWindow, "measure from FROM seconds for FOR seconds (FOR left out: to the end)")
        ->type_name("FROM[:FOR]")
        ->capture_default_str();
    run->footer(std::string(kPackageLayout) + kvbshell::ExitCodeHelp());
    run->add_option("--package", o.packageDir, "read-only package data directory")->required()->check(CLI::ExistingDirectory);
    run->add_option("--data", o.dataDir, "writable data directory")->capture_default_str();
    run->add_option("--build-settings", o.buildSettingsPath,
                    "build settings file (default: build_settings.json beside the binary, in ../share/kvbshell, "
                    "else the source tree's settings/)");
    run->add_option("--resources", o.resourcesDir,
                    "built-in resources folder (default: resources/ beside the binary, in ../share/kvbshell, "
                    "else the source tree's)");
    run->add_option("--log-file", o.logFile, "engine log file (default: <data>/kvbshell.log)");
    // Kept apart from the options because the field they carry has the opposite sense; it is
    // inverted into devBuild after parsing.
    bool release = false;
    run->add_flag("--release", release, "run as a release build (default: development build)");
    run->add_flag("--allow-development-signing-key", o.allowDevelopmentSigningKey,
                  "let a --release run start with the sample's development script-verify key (it warns; never for a "
                  "shipped build)");
    run->add_option("--frames", o.maxFrames, "quit after this many frames (0: no bound)")
        ->check(CLI::Validator(CheckCount, "COUNT"));
    run->add_option("--seconds", o.maxSeconds, "quit after this many seconds of real time (0: no bound)")
        ->check(CLI::Validator(CheckSeconds, "SECONDS"));
    run->add_flag("--quit-when-scripts-start", o.quitWhenScriptsStart,
                  "quit at the end of the frame in which the game's scripts were started after the update screen "
                  "(or refused): the run's verdict is known then; --frames/--seconds still bound a run that never gets there");
    run->add_option("--ca-file", o.caFile,
                    "PEM file of the only CA certificates trusted for HTTPS (default: the system's store, "
                    "SSL_CERT_FILE / SSL_CERT_DIR)")
        ->check(CLI::ExistingFile);
    // The ban on negative numbers matters here: Run casts this value to an unsigned 64-bit
    // integer, where -1 would become an enormous minimum rate.
    run->add_option("--min-download-rate", o.minDownloadRate,
                    "slowest resource download in bytes per second before it fails (0: no such deadline)")
        ->check(CLI::Validator(CheckCount, "BYTES"))
        ->capture_default_str();
    // Run compares these words exactly and falls back to detection for any other text, so a
    // misspelling has to be refused here or it would pass unnoticed.
    run->add_option("--reachability", o.reachability, "network reachability: none, carrier or lan (default: detect)")
        ->check(CLI::IsMember({"none", "carrier", "lan"}));
    run->add_flag("--quiet", o.quiet, "do not print the engine log to the console");
    run->add_flag("--console-stack-traces", o.consoleStackTraces,
                  "also print the stack traces of warnings and errors to the console (the log file always has them)");
    run->add_flag("--fail-on-error", o.failOnError, "exit with code 3 when any error line was logged (for CI)");
    run->add_option("--update-retries", o.updateRetries,
                    "retry dialogs a rule answers before the run ends with code 4 (0-100)")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();

    // Without this option the text stays empty, and Run then also stops the console from answering
    // when a window or an input script supplies the pointer. Naming a rule keeps the console
    // answering in those runs too.
    run->add_option("--answer", o.answer, "how the update screen's dialogs are answered: right, left, centre or quit")
        ->type_name("RULE")
        ->check(CLI::IsMember({"right", "left", "centre", "center", "quit"}));
    run->add_option("--dev-report", o.devReport,
                    "at quit, write the developer overlay's report (what its copy button copies) to this file (docs/dev-hud.md)")
        ->type_name("FILE");
    // The file need not exist yet, so there is no check here; Run tests that its folder can be
    // written before the session starts.
    run->add_option("--record-audio", o.recordAudio, "mix the sound into this WAV file (in step with the frames) instead of playing it");

    run->add_option("--sdk-profile", o.sdkProfile,
                    "answer the publisher SDK's calls from this profile (docs/sdk-profile.md); calls are logged to "
                    "<data>/sdk/calls.jsonl")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);

    run->add_flag("--window", o.window, "show the game in a window (default: headless)");
    run->add_flag("--offscreen", o.offscreen,
                  "draw the frames off-screen without a window (the scripts' screenshots read them; default: not drawn)");
    // One option fills two fields, so the text is held here and split after parsing. Left empty,
    // it keeps the width and height RunOptions starts with.
    std::string size;
    run->add_option("--size", size, "window or screenshot size (default: 1280x720)")
        ->type_name("WxH")
        ->check(CLI::Validator(CheckSize, "WxH"));
    // Giving a file is enough to have frames drawn: Run creates the frame output for --window,
    // --offscreen or --screenshot alike.
    run->add_option("--screenshot", o.screenshotFile, "write a PNG of one frame (window or headless off-screen)")->type_name("FILE");
    run->add_option("--screenshot-frame", o.screenshotFrame, "the frame --screenshot writes (default: 1)")
        ->check(CLI::Range(1LL, 100000000LL));
    // Empty means no measurement: frameCostFrom then keeps its negative start, and Run creates no
    // meter.
    std::string frameCost;
    run->add_option("--frame-cost", frameCost,
                    "print the CPU time (all threads) per frame from FROM seconds of real time for FOR seconds "
                    "(FOR left out: to the end of the run), with each thread's share (docs/frame-cost.md)")
        ->type_name("FROM[:FOR]");
    run->add_option("--input", o.inputFile, "replay pointer and key events from a script (docs/input-script.md)")
        ->check(CLI::ExistingFile);

    const std::map<std::string, GameCore::LogLevel> levels{
        {"All", GameCore::LogLevel::All},   {"Debug", GameCore::LogLevel::Debug}, {"Info", GameCore::LogLevel::Info},
        {"Warn", GameCore::LogLevel::Warn}, {"Error", GameCore::LogLevel::Error}, {"Fatal", GameCore::LogLevel::Fatal},
        {"Off", GameCore::LogLevel::Off}};
    // The transformer replaces the name with its enum value before the field is set, in any letter
    // case, so "warn" works like "Warn". The blank description keeps the whole name-to-value table
    // out of the help page.
    run->add_option("--log-level", o.record.logLevel,
                    "initial log level of the settings record: All, Debug, Info, Warn, Error, Fatal or Off")
        ->type_name("LEVEL")
        ->transform(CLI::CheckedTransformer(levels, CLI::ignore_case).description(""));
    auto& r = o.record;
    const CLI::Validator yesNo(CheckSwitch, "");
    // Each switch takes a value instead of being a bare flag, so a record field can be turned off
    // as well as on. CLI11 keeps a reference to the field, which lives in `o` and so outlasts the
    // lambda call; a switch that is not given leaves the field's own default.
    auto recordSwitch = [&](const char* name, bool& field, const char* what) {
        run->add_option(name, field, what)->type_name("BOOL")->check(yesNo);
    };
    recordSwitch("--is-debug", r.isDebug, "settings record: debug-log flag");
    recordSwitch("--bundle-mode", r.bundleMode, "settings record: load resources from bundles");
    recordSwitch("--lua-bundle-mode", r.luaBundleMode, "settings record: load Lua from bundles");
    recordSwitch("--is-update", r.isUpdate, "settings record: run the package and resource update");
    recordSwitch("--is-sdk", r.isSDK, "settings record: running with the publisher SDK");
    recordSwitch("--is-sdk-login", r.isSDKLogin, "settings record: log in through the SDK");
    recordSwitch("--is-guide", r.isGuide, "settings record: tutorial switch");
    recordSwitch("--is-open-gm", r.isOpenGM, "settings record: game-master tools switch");
    recordSwitch("--network-log", r.enableNetworkLog, "settings record: network logging to the console");
    recordSwitch("--network-file-log", r.enableNetworkFileLog, "settings record: network logging to a file");
    recordSwitch("--network-detail-log", r.enableNetworkDetailLog, "settings record: detailed network logging");

    // ExtrasError derives from ParseError, so its handler has to come first or the general one
    // would take it.
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        // The words CLI11 could not place: name them (an unknown command or option).
        std::cerr << "kvbshell: unknown command or option: ";
        // CLI11 leaves unplaced words with the command that was reading them. For `kvbshell run
        // --package DIR --bogus` they are held by `run`, and asking `cli` alone would name
        // nothing. Words given without a command are held by `cli` itself.
        const auto extras = run->parsed()                    ? run->remaining()
                            : checkRelease.command->parsed() ? checkRelease.command->remaining()
                            : swarmCmd->parsed()             ? swarmCmd->remaining()
                            : idleCmd->parsed()              ? idleCmd->remaining()
                                                             : cli.remaining();
        for (size_t i = 0; i < extras.size(); ++i) std::cerr << (i ? " " : "") << extras[i];
        std::cerr << "\nCommands: run, check-release, swarm, idle-loop. Run with --help for more information.\n";
        return kvbshell::kExitBadArguments;
    } catch (const CLI::ParseError& e) {
        // The library prints the message (or the help page); every mistake in the arguments ends
        // with the one documented code, whatever the library's own number for it.
        const int code = cli.exit(e);
        return code == 0 ? 0 : kvbshell::kExitBadArguments;
    }
    // From here on each command returns its own exit status, so the code further down is reached
    // only when the commands above it were not given.
    if (checkRelease.command->parsed()) return checkRelease.run();
    if (swarmCmd->parsed()) {
        // Both parsers return a message on failure and nothing on success, when the numbers are in
        // `so`. They run before RunSwarm, so a malformed count or shard starts no client.
        if (auto why = swarm::ParseClientCount(swarmClients, so.clients)) {
            std::cerr << "kvbshell swarm: " << *why << "\n";
            return kvbshell::kExitBadArguments;
        }
        if (auto why = swarm::ParseShard(swarmShard, so.shardIndex, so.shardCount)) {
            std::cerr << "kvbshell swarm: " << *why << "\n";
            return kvbshell::kExitBadArguments;
        }
        // CheckSeconds lets 0 through because `run` reads it as no bound, but a swarm needs a real
        // length and a real login limit. If both are 0, the message names --duration.
        if (so.durationSeconds <= 0 || so.loginTimeoutSeconds <= 0) {
            std::cerr << "kvbshell swarm: " << (so.durationSeconds <= 0 ? "--duration" : "--login-timeout")
                      << " must be more than 0 seconds\n";
            return kvbshell::kExitBadArguments;
        }
        // IsMember admitted only "on" and "off", so whatever is not "on" is "off".
        so.sharedCache = swarmCache == "on";
        so.liveTable = true;
        return swarm::RunSwarm(so);
    }
    if (idleCmd->parsed()) {
        double from = 0, span = 0;
        if (auto why = engine::ParseFrameCostWindow(idleWindow, from, span)) {
            std::cerr << "kvbshell idle-loop: --frame-cost: " << *why << "\n";
            return kvbshell::kExitBadArguments;
        }
        // Equality is refused too: `--seconds 5 --frame-cost 5` would leave no time to measure.
        // The test also stops `--seconds 0 --frame-cost 0`, where the zero would reach engine.Run,
        // which takes it as no time bound.
        if (idleSeconds <= from) {
            std::cerr << "kvbshell idle-loop: --seconds must be more than the --frame-cost start\n";
            return kvbshell::kExitBadArguments;
        }
        return kvbshell::RunIdleLoop(idleSeconds, from, span);
    }
    // The parser is not told that a subcommand is required, so a bare `kvbshell` parses without
    // error and is turned away here with the bad-arguments code.
    if (!run->parsed()) {
        std::cerr << "kvbshell: a command is required: run, check-release, swarm or idle-loop\nRun with --help for more information.\n";
        return kvbshell::kExitBadArguments;
    }
    o.devBuild = !release;
    // Refused before start-up because the report is written only at quit: the whole session would
    // run first and then end with code 1 for want of an overlay.
    if (release && !o.devReport.empty()) {
        std::cerr << "kvbshell: --dev-report needs a development build: a --release run has no developer overlay\n";
        return kvbshell::kExitBadArguments;
    }
    // The result can be ignored, since CheckSize has already accepted this same text through
    // ParseSize.
    if (!size.empty()) ParseSize(size, o.width, o.height);
    if (!frameCost.empty()) {
        // "5:10" measures from second 5 for 10 seconds, and "5" from second 5 to the end of the
        // run. A malformed window ends here with code 2, before Run touches the data directory.
        if (auto why = engine::ParseFrameCostWindow(frameCost, o.frameCostFrom, o.frameCostFor)) {
            std::cerr << "kvbshell: --frame-cost: " << *why << "\n";
            return kvbshell::kExitBadArguments;
        }
    }
    return kvbshell::Run(o);
} catch (const std::exception& e) {
    std::cerr << "kvbshell: " << e.what() << "\n";
    return kvbshell::kExitFailed;
} catch (...) {
    // Reached for a thrown object that does not derive from std::exception, which carries no text
    // to print.
    std::cerr << "kvbshell: unexpected failure\n";
    return kvbshell::kExitFailed;
}
