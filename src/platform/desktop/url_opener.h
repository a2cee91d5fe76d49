#pragma once
// Hands http(s) URLs to the desktop's opener (xdg-open) when a graphical session has one.
#include <string>
#include <vector>

namespace platform::desktop {

// True for "http://..." and "https://..." URLs (the scheme in any case, something after "//")
// without control characters. The one rule for what counts as a web page to open: the opener and
// the emulated VIEW intent both ask it.
bool IsOpenableUrl(const std::string& url);

// Installs the opener into engine::Application; returns whether a browser can be reached (xdg-open
// on PATH and a display set). The URL is passed as one argument to the program, never through a
// shell. The opener returns once the program is started (true) and never waits for it to exit.
// Where no browser can be reached (or the program cannot be started) a web address is printed on
// the console for the user to open, a warning is logged, the address is kept for the run's summary
// and the opener returns false.
bool InstallDesktopUrlOpener();

// The web addresses the opener could not hand to a browser, in order.
std::vector<std::string> UnopenedUrls();
void ClearUnopenedUrls();

}  // namespace platform::desktop
