// kvbdev game: the game-server simulator (framed TEA protocol) on loopback, with faults on request.
//
// Output: the first line on stdout is "listening on ADDR:PORT", then one line per event
// ("connect", "request ID sn=N", "ack N", "disconnect", "bad frame: ..."). SIGINT, SIGTERM and
// SIGHUP stop the server; it exits 0 after a clean stop.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "dev_commands.h"
#include "dev_options.h"
#include "game/game_server.h"

namespace kvbdev {

namespace {

// Filled while the command line is parsed, then read by RunGame. The option callbacks keep
// references into it, so it has to stay at one address until parsing is over.
struct GameCommandArgs {
    GameServerOptions server;
    std::string settingsFile;
    std::string malformed;
    bool quiet = false;
};

int RunGame(GameCommandArgs& args) {
    std::string error;
    if (!GameLogic::BuildSettings::LoadForStartUp(args.settingsFile, error)) {
        std::cerr << "kvbdev game: " << error << "\n";
        return 1;
    }
    if (!GameLogic::BuildSettings::Current().TeaKey) {
        std::cerr << "kvbdev game: " << GameLogic::BuildSettings::LoadedPath() << " has no \"TeaKey\"\n";
        return 1;
    }
    GameServerOptions& o = args.server;
    if (args.malformed == "bad-length") o.malformed = MalformedFrame::BadLength;
    if (args.malformed == "enc-len") o.malformed = MalformedFrame::EncLenNotMultipleOf8;
    if (args.malformed == "garbage") o.malformed = MalformedFrame::GarbageCiphertext;
    if (!args.quiet) {
        o.log = [](const std::string& line) {
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        };
    }
    const StopSignals signals;
    GameServer server(o);
    if (!server.Start(error)) {
        std::cerr << "kvbdev game: " << error << "\n";
        return 1;
    }
    std::printf("listening on %s:%d\n", o.bindAddress.c_str(), server.port());
    std::fflush(stdout);
    const int sig = signals.Wait();
    server.Stop();
    std::cerr << "kvbdev game: stopped" << StopSignals::Describe(sig) << "\n";
    return 0;
}

}  // namespace

void AddGameCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<GameCommandArgs>();
    CLI::App* cmd = app.add_subcommand("game", "game-server simulator: framed TEA protocol, ordered pushes, faults");
    GameServerOptions& o = args->server;
    auto number = [cmd](const std::string& name, std::function<void(int64_t)> setter, int64_t min, int64_t max,
                        const std::string& help) { return AddBoundedOption(cmd, name, std::move(setter), min, max, help); };
    number("--port", [&o](int64_t v) { o.port = static_cast<int>(v); }, 0, 65535, "TCP port, 0 picks a free one")->required();
    cmd->add_option("--bind", o.bindAddress, "numeric address to listen on")->capture_default_str();
    cmd->add_option("--settings", args->settingsFile, "build settings file with the \"TeaKey\"")->check(CLI::ExistingFile);
    number("--pushes", [&o](int64_t v) { o.pushCount = static_cast<int>(v); }, 0, GameServerOptions::kMaxPushCount,
           "indications pushed after a login whose payload names no count");
    cmd->add_option_function<std::vector<std::string>>(
           "--fail-id",
           [&o](const std::vector<std::string>& ids) {
               for (auto& t : ids) {
                   auto v = ParseBounded(t, INT32_MIN, INT32_MAX);
                   if (!v) throw CLI::ValidationError("--fail-id", "\"" + t + "\" is not a 32-bit message id");
                   o.failIds.insert(static_cast<int32_t>(*v));
               }
           },
           "request id answered with result 0, repeatable")
        ->type_name("ID");
    cmd->add_flag("--split-writes", o.splitWrites, "write every frame one byte at a time");
    cmd->add_flag("--coalesce", o.coalesce, "write the frames answering one request in a single write");
    number("--duplicate-sid", [&o](int64_t v) { o.duplicateSid = static_cast<int32_t>(v); }, 1, INT32_MAX,
           "send the indication with this sequence number twice");
    number("--skip-sid", [&o](int64_t v) { o.skipSid = static_cast<int32_t>(v); }, 1, INT32_MAX,
           "never use this indication sequence number");
    CLI::Option* malformed = cmd->add_option("--malformed", args->malformed, "send one malformed frame: bad-length, enc-len or garbage")
        ->check(CLI::IsMember({"bad-length", "enc-len", "garbage"}));
    CLI::Option* malformedAfter = number("--malformed-after", [&o](int64_t v) { o.malformedAfter = static_cast<uint64_t>(v); }, 0, INT32_MAX,
           "frames sent on a connection before the malformed one");
    malformedAfter->needs(malformed);
    CLI::Option* closeAfter = number("--close-after", [&o](int64_t v) { o.closeAfter = static_cast<uint64_t>(v); }, 0, INT32_MAX,
           "close each connection after this many frames");
    cmd->add_flag("--close-mid-frame", o.closeMidFrame, "with --close-after: send half of the next frame first")->needs(closeAfter);
    cmd->add_flag("--reset", o.resetOnClose, "with --close-after: abort the connection (RST) instead of closing it")
        ->needs(closeAfter);
    number("--latency-ms", [&o](int64_t v) { o.latencyMs = static_cast<uint64_t>(v); }, 0,
           static_cast<int64_t>(GameServerOptions::kMaxLatencyMs), "delay before each answer, milliseconds");
    cmd->add_flag("--stop-reading", o.stopReading, "accept connections but never read from them");
    number("--max-connections", [&o](int64_t v) { o.maxConnections = static_cast<size_t>(v); }, 1, 4096,
           "connections served at once");
    cmd->add_flag("--quiet", args->quiet, "no event log");
    cmd->callback([args, &exitCode] { exitCode = RunGame(*args); });
}

}  // namespace kvbdev
