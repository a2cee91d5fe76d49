#pragma once
// Source functions and lines of code addresses, read from the DWARF debug information through libdw.
// One reader for both users: the log's stack traces (addresses of this process) and the crash
// reporter (addresses of an earlier run, read from the module files).
#include <elfutils/libdwfl.h>

#include <string>
#include <vector>

namespace engine::dwarf {

// A C++ symbol demangled, with the spelled-out string types shortened (std::string,
// std::string_view): they make a signature unreadable. A name that is not mangled comes back as is.
std::string Demangle(const char* name);

struct SourceFrame {
    std::string function;  // may be empty when nothing names it
    std::string location;  // "file:line", the module's name when the address has no line, or empty
};

// The functions at `address` in `module`, innermost first: a call inlined into its caller names the
// inlined function at its own line, then the caller at the call's line; the outermost is the
// module's symbol for the address. Without line information for the address: one frame with the
// symbol and the module's name. `address` is the one to look up (a caller moves a return address
// back into the calling line first). A null module gives one empty frame.
std::vector<SourceFrame> FramesAt(Dwfl_Module* module, Dwarf_Addr address);

}  // namespace engine::dwarf
