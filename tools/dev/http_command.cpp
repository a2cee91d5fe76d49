// kvbdev http: serves a resource-server directory over HTTP or HTTPS, with faults on request.
//
// Output: the first line on stdout is "listening on http://ADDR:PORT/" ("https://" with --tls),
// then one line per request "METHOD TARGET STATUS BYTES[ NOTE]". SIGINT, SIGTERM and SIGHUP stop
// the server; it exits 0 after a clean stop.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dev_commands.h"
#include "dev_options.h"
#include "http/http_server.h"

namespace kvbdev {

namespace {

// Turns command-line options into HttpServerOptions and runs the server until a signal ends it.
// AddHttpCommand ties the options to one shared HttpCommandArgs that parsing fills in place, and
// the subcommand's callback then hands it to RunHttp. Numbers go through ParseBounded, while
// --status texts are checked during parsing, kept raw and split into the fault map by RunHttp.
// RunHttp blocks the signals first, then starts the server and serves on the calling thread while
// a second thread waits for a signal and calls Stop().
struct HttpCommandArgs {
    HttpServerOptions server;
    std::vector<std::string> statuses;
    bool quiet = false;
};

// "PATH=CODE" with an absolute request path and a status from 200 to 599.
bool ParseStatus(const std::string& text, std::string& path, int& code) {
    // The last '=' splits the text, so a path may itself contain one: "/a=b=404" gives path "/a=b"
    // and code 404.
    size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0 || text.front() != '/') return false;
    auto value = ParseBounded(text.substr(eq + 1), 200, 599);
    if (!value) return false;
    path = text.substr(0, eq);
    code = static_cast<int>(*value);
    return true;
}

int RunHttp(HttpCommandArgs& args) {
    HttpServerOptions& options = args.server;
    for (const auto& s : args.statuses) {
        std::string path;
        int code = 0;
        ParseStatus(s, path, code);  // checked while parsing
        options.faults.statusByPath[path] = code;
    }
    if (!options.faults.pathGlob.empty() && options.faults.pathGlob.front() != '/' && options.faults.pathGlob.front() != '*')
        options.faults.pathGlob.insert(0, "/");
    if (!args.quiet) {
        options.requestLog = [](const std::string& line) {
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        };
    }
    if (options.bindAddress != "127.0.0.1" && options.bindAddress != "::1" && options.bindAddress.rfind("127.", 0) != 0)
        std::cerr << "kvbdev http: warning: serving " << options.root << " beyond loopback on " << options.bindAddress << "\n";

    // The signals go to one waiting thread; every thread started after this inherits the mask.
    const StopSignals signals;

    HttpServer server(options);
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "kvbdev http: " << error << "\n";
        return 1;
    }
    std::printf("listening on %s\n", server.url().c_str());
    std::fflush(stdout);

    const int caught = signals.RunUntilSignal([&] { server.Run(); }, [&] { server.Stop(); });
    std::cerr << "kvbdev http: stopped" << StopSignals::Describe(caught) << "\n";
    return 0;
}

}  // namespace

void AddHttpCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<HttpCommandArgs>();
    CLI::App* cmd = app.add_subcommand("http", "static resource server over a directory (HTTP/1.1, optional TLS, faults)");
    HttpServerOptions& o = args->server;
    FaultOptions& f = o.faults;
    cmd->add_option("--root", o.root, "directory to serve (the resource-server layout, <root>/Android/...)")
        ->required()
        ->check(CLI::ExistingDirectory);
    auto number = [cmd](const std::string& name, std::function<void(int64_t)> setter, int64_t min, int64_t max,
                        const std::string& help) { return AddBoundedOption(cmd, name, std::move(setter), min, max, help); };
    number("--port", [&o](int64_t v) { o.port = static_cast<int>(v); }, 0, 65535, "TCP port, 0 picks a free one")->required();
    cmd->add_option("--bind", o.bindAddress, "numeric address to listen on")->capture_default_str();
    CLI::Option* tls = cmd->add_flag("--tls", o.tls, "serve HTTPS");
    CLI::Option* cert = cmd->add_option("--cert", o.certFile, "PEM certificate chain for --tls")->check(CLI::ExistingFile);
    CLI::Option* key = cmd->add_option("--key", o.keyFile, "PEM private key for --tls")->check(CLI::ExistingFile);
    tls->needs(cert)->needs(key);
    cert->needs(tls);
    key->needs(tls);
    number("--max-connections", [&o](int64_t v) { o.maxConnections = static_cast<size_t>(v); }, 1, 4096,
           "connections served at once");
    cmd->add_flag("--quiet", args->quiet, "no request log");

    cmd->add_option("--fault-path", f.pathGlob, "apply the faults only to request paths matching this glob ('*' matches '/')");
    number("--latency-ms", [&f](int64_t v) { f.latencyMs = static_cast<uint64_t>(v); }, 0,
           static_cast<int64_t>(FaultOptions::kMaxLatencyMs), "delay before each response, milliseconds");
    number("--rate-kbps", [&f](int64_t v) { f.rateKbps = static_cast<uint64_t>(v); }, 1,
           static_cast<int64_t>(FaultOptions::kMaxRateKbps), "body throughput cap per connection, kilobits per second");
    number("--stall-after", [&f](int64_t v) { f.stallAfter = static_cast<uint64_t>(v); }, 0,
           static_cast<int64_t>(FaultOptions::kMaxByteCount), "go silent after this many body bytes");
    number("--drop-after", [&f](int64_t v) { f.dropAfter = static_cast<uint64_t>(v); }, 0,
           static_cast<int64_t>(FaultOptions::kMaxByteCount), "close the connection after this many body bytes");
    number("--wrong-length", [&f](int64_t v) { f.wrongLength = v; }, -FaultOptions::kMaxWrongLength,
           FaultOptions::kMaxWrongLength, "announce Content-Length off by this many bytes");
    cmd->add_option("--status", args->statuses, "PATH=CODE: answer that request path with that status (200-599), repeatable")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::string path;
                int code = 0;
                return ParseStatus(text, path, code) ? std::string()
                                                     : "\"" + text + "\" is not PATH=CODE with PATH starting with / and CODE in [200, 599]";
            },
            "PATH=CODE"));
    cmd->add_flag("--ignore-range", f.ignoreRange, "answer range requests with 200 and the whole body");

    cmd->callback([args, &exitCode] { exitCode = RunHttp(*args); });
}

}  // namespace kvbdev
