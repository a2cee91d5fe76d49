// kvbpack: the build tool that turns a source tree into the files the shell reads.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "pack_commands.h"
#include "pack_io.h"

namespace {
// One line per subcommand.
constexpr kvbpack::AddCommandFn kCommands[] = {
    kvbpack::AddBundleCommand,
    kvbpack::AddPathTableCommand,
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
        CLI11_PARSE(app, argc, argv);
        return exitCode;
    } catch (const std::exception& e) {
        std::cerr << "kvbpack: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "kvbpack: unexpected failure\n";
    }
    return 1;
}
