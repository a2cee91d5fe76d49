#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "engine/app/application.h"
#include "platform/desktop/url_opener.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

bool WaitForFile(const fs::path& p) {
    for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(p);
}

// An opener that behaves like xdg-open handing the URL to a browser that keeps running (the
// generic desktop case): it does not exit until the test lets it (or after 5 s at most).
TEST(UrlOpenerTest, OpeningAUrlDoesNotWaitForTheBrowserToExit) {
    testsupport::TempDir dir;
    const std::string script = dir.Write("bin/xdg-open",
                                         "#!/bin/sh\n"
                                         "printf '%s' \"$1\" > \"$KVB_OPENER_DIR/started\"\n"
                                         "i=0\n"
                                         "while [ ! -e \"$KVB_OPENER_DIR/release\" ] && [ $i -lt 100 ]; do\n"
                                         "  sleep 0.05; i=$((i+1))\n"
                                         "done\n"
                                         ": > \"$KVB_OPENER_DIR/finished\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ScopedEnv path("PATH", (dir.path() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    ScopedEnv display("DISPLAY", ":99");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    ScopedEnv opener("KVB_OPENER_DIR", dir.str());
    struct UninstallOpener {
        ~UninstallOpener() { engine::Application::setUrlOpener(nullptr); }
    } uninstall;
    ASSERT_TRUE(platform::desktop::InstallDesktopUrlOpener());

    engine::Application::OpenURL("https://example.invalid/page?a=1&b=2");
    const bool finishedBeforeReturn = fs::exists(dir.path() / "finished");
    dir.Write("release", "");
    EXPECT_FALSE(finishedBeforeReturn) << "the frame waited for the opener to exit";

    ASSERT_TRUE(WaitForFile(dir.path() / "finished"));
    EXPECT_EQ(testsupport::ReadFile((dir.path() / "started").string()), "https://example.invalid/page?a=1&b=2")
        << "the URL arrives as one argument";
}

}  // namespace
