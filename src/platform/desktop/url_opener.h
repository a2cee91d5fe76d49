#pragma once
// Hands http(s) URLs to the desktop's opener (xdg-open) when a graphical session has one.
#include <string>

namespace platform::desktop {

// True for "http://..." and "https://..." URLs (the scheme in any case, something after "//")
// without control characters. The one rule for what counts as a web page to open: the opener and
// the emulated VIEW intent both ask it.
bool IsOpenableUrl(const std::string& url);

// Installs the opener into engine::Application when xdg-open is on PATH and a display is set;
// returns whether it did. The URL is passed as one argument to the program, never through a shell.
// The opener returns once the program is started (true) and never waits for it to exit.
bool InstallDesktopUrlOpener();

}  // namespace platform::desktop
