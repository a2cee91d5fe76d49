#pragma once
// kvbdev's subcommands. Each lives in its own file and adds itself to the command line through one
// entry in the table in main.cpp. A command sets `exitCode` when it fails.
#include <CLI/CLI.hpp>

namespace kvbdev {

using AddCommandFn = void (*)(CLI::App& app, int& exitCode);

// kvbdev http --root DIR --port P [--bind ADDR] [--tls --cert FILE --key FILE] [faults...]
void AddHttpCommand(CLI::App& app, int& exitCode);
// kvbdev game --port P [--bind ADDR] [--settings FILE] [faults...]
void AddGameCommand(CLI::App& app, int& exitCode);

}  // namespace kvbdev
