// kvbdev: development servers on loopback for running the shell against.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "dev_commands.h"

namespace {
// One line per subcommand.
constexpr kvbdev::AddCommandFn kCommands[] = {
    kvbdev::AddHttpCommand,
    kvbdev::AddGameCommand,
};
}  // namespace

int main(int argc, char** argv) {
    try {
        CLI::App app{"kvbdev: development servers for the shell (resource server, game server)"};
        app.require_subcommand(1);
        int exitCode = 0;
        for (auto add : kCommands) add(app, exitCode);
        CLI11_PARSE(app, argc, argv);
        return exitCode;
    } catch (const std::exception& e) {
        std::cerr << "kvbdev: " << e.what() << "\n";
        return 1;
    }
}
