/*
 * Drives the desktop URL opener with small xdg-open shell scripts that leave files behind, so a
 * test can tell whether a program ran and what it was given. The tests that open pages put such a
 * script first on PATH and set the display variables before installing the opener, then send URLs
 * through the engine's OpenURL or through emulated VIEW intents. One test checks the URL rule
 * alone, from a table. Environment, opener and recorded lists are shared by the whole process, so
 * scoped objects put them back on every way out, including a failed ASSERT.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/application.h"
#include "engine/log/logger.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/url_opener.h"
#include "platform/java/registry.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace java = platform::java;
namespace desktop = platform::desktop;

namespace {

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid afterwards.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Empty and unset are kept apart: a variable that existed with an empty value gets that value
    // back, one that was absent is removed again.
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Polls for up to 500 x 10 ms = 5 s. Success means that the file exists, not that its writer is
// done with it.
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
    // The temporary directory comes first, so its xdg-open hides an installed one; the rest of
    // PATH stays because the script itself needs sleep.
    ScopedEnv path("PATH", (dir.path() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    ScopedEnv display("DISPLAY", ":99");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    ScopedEnv opener("KVB_OPENER_DIR", dir.str());
    // Declared after the environment guards, so it is destroyed first: the opener is gone before
    // PATH and the display variables return.
    struct UninstallOpener {
        ~UninstallOpener() { engine::Application::setUrlOpener(nullptr); }
    } uninstall;
    ASSERT_TRUE(platform::desktop::InstallDesktopUrlOpener());

    engine::Application::OpenURL("https://example.invalid/page?a=1&b=2");
    // Sampled before the release file exists. An OpenURL that waited for the script would come
    // back only after its 100 x 0.05 s loop, with this file already there.
    const bool finishedBeforeReturn = fs::exists(dir.path() / "finished");
    dir.Write("release", "");
    EXPECT_FALSE(finishedBeforeReturn) << "the frame waited for the opener to exit";

    // The script writes this file last, so once it exists the contents of "started" are complete.
    ASSERT_TRUE(WaitForFile(dir.path() / "finished"));
    EXPECT_EQ(testsupport::ReadFile((dir.path() / "started").string()), "https://example.invalid/page?a=1&b=2")
        << "the URL arrives as one argument";
}

TEST(UrlOpenerTest, OnlyWebUrlsWithoutControlCharactersAreOpenable) {
    struct Case {
        const char* url;
        bool openable;
    };
    // The refused rows cover other schemes, control characters (newline and 0x7f), a missing "//",
    // nothing after "//", a scheme that merely begins with https, a leading space and the empty
    // string.
    const Case cases[] = {
        {"https://example.invalid/page?a=1", true},
        {"http://127.0.0.1:8080/", true},
        // Schemes compare without regard to case, as URLs define them.
        {"HTTPS://upper.invalid/", true},
        {"hTTp://mixed.invalid/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://x\n--help", false},
        {"https://x\x7f", false},
        {"https:example.invalid", false},
        {"https://", false},
        {"httpsx://example.invalid/", false},
        {" https://lead.invalid/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::desktop::IsOpenableUrl(c.url), c.openable) << c.url;
}

// The intent emulation records a VIEW as opened exactly when the desktop opener really opens it:
// one rule for both, so a script is never told a page opened that the opener refused.
TEST(UrlOpenerTest, ViewIntentsAreOpenedExactlyWhenTheOpenerTakesThem) {
    testsupport::TempDir dir;
    // Appends one line per run, since several runs share the file.
    const std::string script = dir.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$KVB_OPENER_DIR/opened\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ScopedEnv path("PATH", (dir.path() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    ScopedEnv display("DISPLAY", ":99");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    ScopedEnv openerDir("KVB_OPENER_DIR", dir.str());
    struct Restore {
        ~Restore() {
            engine::Application::setUrlOpener(nullptr);
            desktop::ClearStartedActivities();
            engine::ConsoleLogSink::SetQuiet(false);
        }
    } restore;
    engine::ConsoleLogSink::SetQuiet(true);  // the refusals log a warning each
    ASSERT_TRUE(platform::desktop::InstallDesktopUrlOpener());
    desktop::RegisterDesktopClasses({});
    desktop::ClearStartedActivities();

    const std::string urls[] = {"HTTPS://UPPER.invalid/a", "hTTp://mixed.invalid/b", "https://plain.invalid/c",
                                "https://x\n--help", "file:///etc/passwd", "content://downloads/7"};
    java::ObjectRef activity = java::GetStatic<java::ObjectRef>(java::RequireClass(desktop::kPlayerClass), "currentActivity");
    auto uri = java::RequireClass("android.net.Uri");
    for (const std::string& url : urls) {
        java::ObjectRef view = java::NewObject("android.content.Intent", "android.intent.action.VIEW");
        java::Call<java::ObjectRef>(view, "setData", java::CallStatic<java::ObjectRef>(uri, "parse", url));
        java::Call<void>(activity, "startActivity", view);
    }

    std::vector<std::string> recorded;
    for (const auto& started : desktop::StartedActivities())
        if (started.openedUrl) recorded.push_back(started.data);
    // Compared before sorting, so this also checks the order of the starts and that the letter
    // case of each URL is kept.
    EXPECT_EQ(recorded, (std::vector<std::string>{"HTTPS://UPPER.invalid/a", "hTTp://mixed.invalid/b", "https://plain.invalid/c"}));

    // The opener starts its program and returns; the programs finish in any order.
    std::vector<std::string> opened;
    for (int i = 0; i < 500; ++i) {
        // Each pass rereads the whole file, so lines from the pass before must go or they would
        // count twice.
        opened.clear();
        std::ifstream in(dir.path() / "opened");
        for (std::string line; std::getline(in, line);) opened.push_back(line);
        if (opened.size() >= recorded.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(opened.begin(), opened.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(opened, recorded);
}

// Without a display nothing can open a page: the opener says so, prints the address for the user
// (bytes past ASCII percent-encoded), keeps it for the run's summary and reports the failure.
TEST(UrlOpenerTest, WithoutADisplayTheAddressIsPrintedAndReported) {
    testsupport::TempDir dir;
    const std::string script = dir.Write("bin/xdg-open", "#!/bin/sh\n: > \"$KVB_OPENER_DIR/ran\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ScopedEnv path("PATH", (dir.path() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    ScopedEnv openerDir("KVB_OPENER_DIR", dir.str());
    // Both display variables are set but empty, which has to count as having no display.
    ScopedEnv display("DISPLAY", "");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    struct Restore {
        ~Restore() {
            engine::Application::setUrlOpener(nullptr);
            desktop::ClearUnopenedUrls();
            engine::ConsoleLogSink::SetQuiet(false);
        }
    } restore;
    engine::ConsoleLogSink::SetQuiet(true);
    desktop::ClearUnopenedUrls();
    // The result is false, yet an opener is in place: the calls below reach it and it prints the
    // address.
    EXPECT_FALSE(desktop::InstallDesktopUrlOpener()) << "no browser can be reached";
    testing::internal::CaptureStdout();
    const bool opened = engine::Application::OpenURL("https://example.invalid/new package \xc2\x9b.apk");
    const bool refused = engine::Application::OpenURL("file:///etc/passwd");
    // Capture ends before the first EXPECT, so failure messages cannot mix into the compared text.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(refused);
    // The whole output is compared, so the refused file URL must print nothing here. The bytes C2
    // 9B become %C2%9B while the space stays as it is.
    EXPECT_EQ(printed,
              "kvbshell: no browser could be opened (no display); open this address yourself: "
              "https://example.invalid/new package %C2%9B.apk\n");
    // The list keeps the address with its raw bytes; only the printed form is encoded.
    EXPECT_EQ(desktop::UnopenedUrls(), std::vector<std::string>{"https://example.invalid/new package \xc2\x9b.apk"})
        << "a non-web URL is refused, not offered to the user";
    EXPECT_FALSE(fs::exists(dir.path() / "ran")) << "nothing was started";
}

}  // namespace
