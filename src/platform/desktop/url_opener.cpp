/*
 * Checks a URL, starts xdg-open for it without waiting, and falls back to the console and a list
 * of unopened addresses. InstallDesktopUrlOpener looks for the program and a display once and
 * gives engine::Application a callback holding the result; a URL must pass IsOpenableUrl before
 * posix_spawn or NotOpened gets it. That list is shared with UnopenedUrls and ClearUnopenedUrls,
 * and one mutex guards it.
 */
#include "platform/desktop/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>

#include "engine/app/application.h"
#include "engine/log/logger.h"

extern char** environ;

namespace platform::desktop {

namespace {
// Takes the first PATH entry that has the program as executable. Empty entries, which a shell
// reads as the current directory, are skipped. Gives an empty string when PATH is unset or nothing
// matches.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

std::mutex g_unopenedMutex;
std::vector<std::string> g_unopened;

// Always returns false, so the opener callback can return this result as its own. The lock covers
// only the list, not the logging and printing.
bool NotOpened(const std::string& url, const std::string& why) {
    {
        std::lock_guard lock(g_unopenedMutex);
        g_unopened.push_back(url);
    }
    engine::Debug::LogWarning("[Desktop] cannot open a browser (" + why + "): " + url);
    std::fflush(stderr);
    engine::ConsoleLogSink::BeforeOtherOutput();
    // Bytes past ASCII are shown percent-encoded, as a browser takes them: no raw byte of the
    // address can act on the terminal.
    std::string shown;
    for (unsigned char c : url) {
        if (c < 0x80) {
            shown += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            shown += '%';
            // The high half of the byte comes first: 0xC3 gives "%C3".
            shown += kHex[c >> 4];
            shown += kHex[c & 0xF];
        }
    }
    std::cout << "kvbshell: no browser could be opened (" << why << "); open this address yourself: " << shown << std::endl;
    return false;
}

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

bool IsOpenableUrl(const std::string& url) {
    auto startsWithNoCase = [&url](std::string_view prefix) {
        if (url.size() <= prefix.size()) return false;  // something must follow the "//"
        // Only the URL's side is lowered, so the prefixes passed in must be lower case.
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
    // Reading the bytes as unsigned keeps UTF-8 bytes (0x80 and up) from looking negative and
    // failing the control-character test.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::vector<std::string> UnopenedUrls() {
    std::lock_guard lock(g_unopenedMutex);
    return g_unopened;
}

void ClearUnopenedUrls() {
    std::lock_guard lock(g_unopenedMutex);
    g_unopened.clear();
}

bool InstallDesktopUrlOpener() {
    const std::string opener = FindOnPath("xdg-open");
    const bool display = HasDisplay();
    const std::string missing = opener.empty() ? "xdg-open is not on PATH" : !display ? "no display" : "";
    engine::Application::setUrlOpener([opener, missing](const std::string& url) {
        // Checked before the missing-opener case, so a refused URL is neither printed nor kept in
        // the list.
        if (!IsOpenableUrl(url)) {
            engine::Debug::LogWarning("[Desktop] not opening a non-web URL");
            return false;
        }
        if (!missing.empty()) return NotOpened(url, missing);
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(url.c_str()), nullptr};
        // posix_spawn returns the error number itself, hence strerror(err) and not errno.
        if (int err = posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, environ); err != 0)
            return NotOpened(url, std::string("xdg-open could not be started: ") + std::strerror(err));
        // Never wait on the calling (main) thread: on a desktop without a URL service xdg-open runs
        // the browser itself and exits only when the browser does. A small thread reaps it so no
        // zombie stays behind.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    });
    return missing.empty();
}

}  // namespace platform::desktop
