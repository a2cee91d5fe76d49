// kvbpack: the build tool that turns a source tree into the files the shell reads.
#include <CLI/CLI.hpp>

#include "pack_commands.h"

namespace {
// One line per subcommand.
constexpr kvbpack::AddCommandFn kCommands[] = {
    kvbpack::AddBundleCommand,
    kvbpack::AddPathTableCommand,
    kvbpack::AddManifestCommand,
};
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kvbpack: packs game sources into bundles and package files"};
    app.require_subcommand(1);
    int exitCode = 0;
    for (auto add : kCommands) add(app, exitCode);
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
