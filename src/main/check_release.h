#pragma once
// kvbshell check-release: one real resource update of a package against a resource server, headless,
// into a fresh data directory, then the check that what is in force is the server's release
// (docs/release-verify.md).
#include <CLI/CLI.hpp>

#include <functional>

namespace kvbshell {

struct CheckReleaseCommand {
    CLI::App* command = nullptr;
    std::function<int()> run;  // call when `command` was parsed
};

CheckReleaseCommand AddCheckReleaseCommand(CLI::App& cli);

}  // namespace kvbshell
