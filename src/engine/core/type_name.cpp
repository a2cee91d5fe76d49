/*
 * Demangles a type's runtime name and rewrites each "::" as "."; if demangling fails, the raw name
 * goes through the same rewrite.
 */
#include "engine/core/type_name.h"

#include <cxxabi.h>

#include <cstdlib>

namespace engine {

std::string ScriptTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string raw = status == 0 && name ? name : type.name();
    // The demangler's buffer comes from malloc; freeing null does nothing.
    std::free(name);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == ':' && i + 1 < raw.size() && raw[i + 1] == ':') { out += '.'; ++i; }
        else out += raw[i];
    }
    return out;
}

}  // namespace engine
