#pragma once
// Process-wide application, screen and clipboard models. Values are plain settings filled in by the
// runner (command line) or by tests; the engine reads them.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };
enum class RuntimePlatform { LinuxPlayer, Android };

struct Application {
    // There is no editor: the editor-only branches of the shell never run.
    static constexpr bool isEditor = false;
    static bool isPlaying() { return true; }
    static bool isMobilePlatform();
    static RuntimePlatform platform();
    static bool isDevelopmentBuild();
    static void setDevelopmentBuild(bool dev);

    static const std::string& version();            // the shell's version name
    static const std::string& identifier();         // the package name
    static const std::string& productName();
    static const std::string& dataPath();           // the shell's own install data
    static const std::string& persistentDataPath();  // the writable data directory
    static const std::string& streamingAssetsPath(); // the read-only package data directory
    static void setVersion(std::string v);
    static void setIdentifier(std::string id);
    static void setProductName(std::string name);
    static void setDataPath(std::string path);
    static void setPersistentDataPath(std::string path);
    static void setStreamingAssetsPath(std::string path);

    static int targetFrameRate();
    static void setTargetFrameRate(int fps);
    static bool runInBackground;

    // Asks the running engine to quit at the end of the frame.
    static void Quit();
    // Quits with a process exit status for the runner; the first non-zero status asked for wins.
    static void Quit(int exitCode);
    static int exitCode();
    static void ClearExitCode();  // tests only
    // Hands a URL to the desktop's opener when there is one; always recorded. Whether the opener
    // took it (false without an opener).
    static bool OpenURL(const std::string& url);
    static const std::vector<std::string>& openedUrls();
    static void setUrlOpener(std::function<bool(const std::string&)> opener);

    static NetworkReachability internetReachability();
    static void setReachabilityProvider(std::function<NetworkReachability()> provider);
};

struct Screen {
    static int width();
    static int height();
    static float dpi();
    static Rect safeArea();
    static void setSize(int width, int height);
    static void setDpi(float dpi);
    static void setSafeArea(Rect area);  // zero size means the whole screen
};

// The system clipboard (in memory unless a window front end provides the desktop's).
struct GUIUtility {
    static std::string systemCopyBuffer();
    static void setSystemCopyBuffer(std::string text);
    // Routes the clipboard to the desktop's; empty functions go back to the in-memory one.
    static void setClipboardProvider(std::function<std::string()> get, std::function<void(const std::string&)> set);
};

}  // namespace engine
