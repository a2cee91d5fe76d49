#pragma once
// Requests for the shell's own package copies (version.txt, config.txt and the like). The address is
// AppConst.FilePathEx + a path the shell built: with no scheme it is read as a local file, never
// parsed as a URL; with a scheme ("file://", "jar:", "http://") it goes through the engine's URL
// request, which decides what that scheme may reach.
#include <memory>
#include <string>

namespace engine { class WebRequest; }

namespace GameLogic {

std::shared_ptr<engine::WebRequest> RequestShellFile(const std::string& address);

// True when the address starts with a URL scheme: a letter, then letters, digits, "+", "-" or "."
// (two characters at least, so a drive letter such as "C:" does not count), then ":".
bool HasUrlScheme(const std::string& address);

}  // namespace GameLogic
