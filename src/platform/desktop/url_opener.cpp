/*
 * Connects the engine's URL hook to xdg-open. InstallDesktopUrlOpener looks the program up once
 * and keeps its path in the callback it registers; a later request is screened by IsOpenableUrl,
 * started as a child process, and left to a detached thread that collects its exit status.
 */
#include "platform/desktop/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>

#include "engine/app/application.h"
#include "engine/log/logger.h"

extern char** environ;

namespace platform::desktop {

namespace {
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry conventionally means the current directory; here it is skipped.
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

bool HasDisplay() {
    // A variable that is set but empty counts as no display.
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

bool IsOpenableUrl(const std::string& url) {
    auto startsWithNoCase = [&url](std::string_view prefix) {
        // The size test also keeps url[i] in range below.
        if (url.size() <= prefix.size()) return false;  // something must follow the "//"
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
    // The unsigned type matters: UTF-8 bytes from 0x80 up stay above 0x20 and pass, while a signed
    // char would make them negative and reject them.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool InstallDesktopUrlOpener() {
    std::string opener = FindOnPath("xdg-open");
    if (opener.empty() || !HasDisplay()) return false;
    engine::Application::setUrlOpener([opener](const std::string& url) {
        if (!IsOpenableUrl(url)) {
            engine::Debug::LogWarning("[Desktop] not opening a non-web URL");
            return false;
        }
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(url.c_str()), nullptr};
        // posix_spawn returns the error number itself, so errno plays no part here.
        if (posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
        // Never wait on the calling (main) thread: on a desktop without a URL service xdg-open runs
        // the browser itself and exits only when the browser does. A small thread reaps it so no
        // zombie stays behind.
        std::thread([pid] {
            int status = 0;
            // A signal can interrupt the wait before the child exits; only that case is retried.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    });
    return true;
}

}  // namespace platform::desktop
