#pragma once
// How kvbpack reads its inputs and writes its outputs: whole-file reads through engine::io (errors
// name the path, never throw), and atomic writes whose temporary file is removed on failure and also when
// the tool is stopped by SIGINT, SIGTERM or SIGHUP in the middle of a write.
#include <cstdint>
#include <string>
#include <string_view>

#include "res/path/path_table_builder.h"

namespace kvbpack {

// Largest --header-length: the shell's header is 128 bytes; anything near this is a mistake, and
// the header is built in memory.
inline constexpr int64_t kMaxHeaderLength = static_cast<int64_t>(ResMgr::PathTableBuilder::kMaxHeaderLength);

// Called once at start-up, before any output is written.
void InstallInterruptCleanup();

// engine::io::WriteFileAtomic with the temporary file registered for the signal cleanup while it exists.
bool WriteOutput(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace kvbpack
