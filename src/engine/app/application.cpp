/*
 * Backs the static application, screen and clipboard accessors with one lazily built state object,
 * so the plain settings can be read and written with no engine running. Frame rate and quitting go
 * on to the current engine when there is one. URL opening, reachability and the clipboard call an
 * installed function if there is one and otherwise use a built-in answer. The clipboard functions
 * share a mutex; the other settings are read and written without a lock.
 */
#include "engine/app/application.h"

#include <mutex>

#include "engine/engine.h"

namespace engine {

namespace {
struct AppState {
    bool dev = false;
    std::string version = "1.0.0";
    std::string identifier = "com.plumora.kvb";
    std::string productName = "kvbshell";
    std::string dataPath = ".";
    std::string persistentDataPath = ".";
    std::string streamingAssetsPath = ".";
    int targetFrameRate = -1;
    int exitCode = 0;
    std::vector<std::string> opened;
    std::function<bool(const std::string&)> opener;
    std::function<NetworkReachability()> reachability;
    int width = 1280, height = 720;
    float dpi = 96;
    Rect safeArea{};
    // Guards the in-memory text and the provider pair further down, so a reader cannot see one
    // half of a provider swap.
    std::mutex clipboardMutex;
    std::string clipboard;
};
// Built on first use, so setters may run during static initialization of other translation units.
AppState& S() {
    static AppState s;
    return s;
}
}  // namespace

bool Application::runInBackground = true;

bool Application::isMobilePlatform() { return false; }
RuntimePlatform Application::platform() { return RuntimePlatform::LinuxPlayer; }
bool Application::isDevelopmentBuild() { return S().dev; }
void Application::setDevelopmentBuild(bool dev) { S().dev = dev; }
// The string getters return references into the shared state: a later setter changes what the
// caller sees, so copy the value to keep it.
const std::string& Application::version() { return S().version; }
const std::string& Application::identifier() { return S().identifier; }
const std::string& Application::productName() { return S().productName; }
const std::string& Application::dataPath() { return S().dataPath; }
const std::string& Application::persistentDataPath() { return S().persistentDataPath; }
const std::string& Application::streamingAssetsPath() { return S().streamingAssetsPath; }
void Application::setVersion(std::string v) { S().version = std::move(v); }
void Application::setIdentifier(std::string id) { S().identifier = std::move(id); }
void Application::setProductName(std::string name) { S().productName = std::move(name); }
void Application::setDataPath(std::string path) { S().dataPath = std::move(path); }
void Application::setPersistentDataPath(std::string path) { S().persistentDataPath = std::move(path); }
void Application::setStreamingAssetsPath(std::string path) { S().streamingAssetsPath = std::move(path); }

int Application::targetFrameRate() {
    Engine* e = Engine::Current();
    // A running engine's own value wins; the stored one answers when no engine is current.
    return e ? e->targetFrameRate : S().targetFrameRate;
}

void Application::setTargetFrameRate(int fps) {
    S().targetFrameRate = fps;
    if (Engine* e = Engine::Current()) e->targetFrameRate = fps;
}

void Application::Quit() {
    if (Engine* e = Engine::Current()) e->RequestQuit();
}

void Application::Quit(int exitCode) {
    // Zero never overwrites a status: Quit(0), Quit(3), Quit(5) leaves 3. The status is recorded
    // even when no engine is there to stop.
    if (exitCode != 0 && S().exitCode == 0) S().exitCode = exitCode;
    Quit();
}

int Application::exitCode() { return S().exitCode; }
void Application::ClearExitCode() { S().exitCode = 0; }

bool Application::OpenURL(const std::string& url) {
    // Recorded before the opener runs, so a refused URL is listed too.
    S().opened.push_back(url);
    return S().opener ? S().opener(url) : false;
}

const std::vector<std::string>& Application::openedUrls() { return S().opened; }
void Application::setUrlOpener(std::function<bool(const std::string&)> opener) { S().opener = std::move(opener); }

NetworkReachability Application::internetReachability() {
    return S().reachability ? S().reachability() : NetworkReachability::ReachableViaLocalAreaNetwork;
}

void Application::setReachabilityProvider(std::function<NetworkReachability()> provider) {
    S().reachability = std::move(provider);
}

int Screen::width() { return S().width; }
int Screen::height() { return S().height; }
float Screen::dpi() { return S().dpi; }
Rect Screen::safeArea() {
    Rect r = S().safeArea;
    // One non-positive side is enough to fall back: with the default size the result is {0, 0,
    // 1280, 720}.
    if (r.width <= 0 || r.height <= 0) return {0, 0, static_cast<float>(S().width), static_cast<float>(S().height)};
    return r;
}
void Screen::setSize(int width, int height) { S().width = width; S().height = height; }
void Screen::setDpi(float dpi) { S().dpi = dpi; }
void Screen::setSafeArea(Rect area) { S().safeArea = area; }

namespace {
struct ClipboardProvider {
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
};
ClipboardProvider& Provider() {
    static ClipboardProvider p;
    return p;
}
}  // namespace

std::string GUIUtility::systemCopyBuffer() {
    std::lock_guard lock(S().clipboardMutex);
    // The lock stays held during the provider call, so a provider must not call back into these
    // functions; std::mutex is not recursive.
    if (Provider().get) return Provider().get();
    return S().clipboard;
}

void GUIUtility::setSystemCopyBuffer(std::string text) {
    std::lock_guard lock(S().clipboardMutex);
    // Text handed to a provider is not mirrored in memory, so removing the provider brings back
    // the older in-memory text.
    if (Provider().set) return Provider().set(text);
    S().clipboard = std::move(text);
}

void GUIUtility::setClipboardProvider(std::function<std::string()> get, std::function<void(const std::string&)> set) {
    std::lock_guard lock(S().clipboardMutex);
    Provider() = {std::move(get), std::move(set)};
}

}  // namespace engine
