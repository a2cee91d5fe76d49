/*
 * Picks how a shell file is requested: an address with a URL scheme becomes a URL request, any
 * other address a local file read.
 */
#include "base/package_request.h"

#include <cctype>

#include "engine/net/web_request.h"

namespace GameLogic {

bool HasUrlScheme(const std::string& address) {
    if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    // i ends as the length of the scheme: "jar:x" stops at 3, "C:/a" at 1 and is refused.
    size_t i = 1;
    while (i < address.size()) {
        unsigned char c = static_cast<unsigned char>(address[i]);
        if (std::isalnum(c) || c == '+' || c == '-' || c == '.') {
            ++i;
            continue;
        }
        break;
    }
    // A single letter before ':' is a drive, not a scheme.
    return i >= 2 && i < address.size() && address[i] == ':';
}

std::shared_ptr<engine::WebRequest> RequestShellFile(const std::string& address) {
    if (HasUrlScheme(address)) return engine::WebRequest::Get(address);
    return engine::WebRequest::GetLocalFile(address);
}

}  // namespace GameLogic
