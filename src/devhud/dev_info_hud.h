#pragma once
// The developer information overlay of development builds: a draggable pill (frame rate, memory)
// that expands into a panel of grouped key/value lines about performance, versions, configuration,
// connections, the runtime and the log, with buttons to copy a full report, to show more or fewer
// lines and to collapse. Drawn through the engine's immediate-mode GUI pass in front of everything;
// its corner, collapsed and show-all states persist in the player preferences. It only reads from
// the rest of the shell, and every read is guarded.
//
// The line building, fitting, metrics and report are plain functions of a snapshot of what the
// overlay read (HudSnapshot), so they are the same in a window, headless and in tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/gui/gui.h"
#include "engine/log/logger.h"
#include "engine/scene/component.h"

namespace GameLogic {

struct HudSocket {
    std::string ip;
    int port = 0;
    bool connected = false;
};

// Everything the lines show, as read at one refresh ("-" where a read failed).
struct HudSnapshot {
    bool development = true;  // else DebugMode on a release build
    std::string buildId;
    float fps = 0, frameMs = 0, frameMsWorst = 0;
    long long gcCount = 0, gcRecent = 0;
    int gcWindowSeconds = 1;
    long long managedUsedMB = 0, managedHeapMB = 0, allocatedMB = 0, reservedMB = 0, freeMB = 0, textureMB = 0;
    std::string appVersion = "-", packageVersion = "-", streamVersion = "-", localVersion = "-";
    std::string channel = "-", subChannel = "-";
    std::string engineName = "Engine", engineVersion = "-";
    bool bundleMode = false, luaBundleMode = false, isUpdate = false;
    int targetFrameRate = 0;
    std::string qualityName = "-";
    int vSyncCount = 0;
    std::string resUrl = "-", serverUrl = "-", identifier = "-";
    bool envOverrideActive = false;
    bool hasNetworkManager = false;
    std::vector<HudSocket> sockets;
    std::string zoneName, zoneId, roleName, roleLevel, roleUid;
    std::string deviceModel = "-", operatingSystem = "-";
    int screenWidth = 0, screenHeight = 0;
    float dpi = 0;
    int reachability = 0;  // 0 offline, 1 carrier, 2 local network
    float batteryLevel = -1;  // below 0: unknown
    bool charging = false;
    std::string sceneName = "-";
    double secondsSinceStart = 0;
    long long frameCount = 0;
    long long logErrors = 0, logWarnings = 0;
    std::string lastError;
    std::string processorType = "-";
    int processorCount = 0, processorFrequency = 0;
    std::string graphicsDeviceName = "-";
    int graphicsMemoryMB = 0, systemMemoryMB = 0;
    std::string systemLanguage = "-";
    bool focused = true, runInBackground = false;
    std::string dataDirectory = "-";
};

// Thread-safe log counting (log lines arrive on whatever thread logged them).
class HudLogCounters {
public:
    void OnLog(const std::string& condition, engine::LogType type);
    long long errors() const { return errors_.load(); }
    long long warnings() const { return warnings_.load(); }
    std::string lastError() const;
    void Reset();

private:
    std::atomic<long long> errors_{0}, warnings_{0};
    mutable std::mutex mutex_;
    std::string last_;
};

class DevInfoHud : public engine::Component {
public:
    static constexpr float RefreshInterval = 0.25f;
    static constexpr float FpsWindow = 0.5f;
    static constexpr float GcWindow = 10.0f;
    static constexpr float SlowInterval = 2.0f;
    static constexpr int LayoutVer = 4;
    static inline const std::string PrefCornerX = "DevHud.CornerX";
    static inline const std::string PrefCornerY = "DevHud.CornerY";
    static inline const std::string PrefCollapsed = "DevHud.Collapsed";
    static inline const std::string PrefShowAll = "DevHud.ShowAll";
    static inline const std::string PrefLayoutVer = "DevHud.LayoutVer";

    static constexpr engine::Color ColorBg{0.031f, 0.047f, 0.071f, 0.8f};
    static constexpr engine::Color ColorTitleBg{0.094f, 0.157f, 0.227f, 0.94f};
    static constexpr engine::Color ColorText{0.863f, 0.902f, 0.949f, 1};
    static constexpr engine::Color ColorKey{0.561f, 0.651f, 0.749f, 1};
    static constexpr engine::Color ColorGroup{0.435f, 0.827f, 1, 1};
    static constexpr engine::Color ColorGood{0.486f, 0.89f, 0.545f, 1};
    static constexpr engine::Color ColorWarn{1, 0.82f, 0.4f, 1};
    static constexpr engine::Color ColorBad{1, 0.482f, 0.482f, 1};
    static constexpr engine::Color ColorDivider{1, 1, 1, 0.09f};

    // Screen size used when the screen reports 0 x 0 (no front end yet).
    static constexpr int kDefaultScreenWidth = 1280, kDefaultScreenHeight = 720;
    static constexpr std::size_t kFittedCapacity = 48;
    static constexpr std::size_t kLastLogLength = 90;

    struct Line {
        std::string Key;
        std::optional<std::string> Value;  // none on group headers
        std::uint8_t Kind = 1;             // 0 group header, 1 normal, 2 good, 3 warning, 4 bad
        bool Wrap = false;
    };
    struct WrapCache {
        std::string Source;
        float Width = 0;
        std::vector<std::string> Chunks;
    };
    struct Metrics {
        float fontSize = 16, lineH = 23, padding = 10, width = 460, pillW = 168, pillH = 30;
        float titleH = 34, keyColumn = 73.6f, scrollReserve = 14, valueWidth = 0;
    };

    // Creates the overlay when the build is a development build or DebugMode is set.
    static void Bootstrap();
    static DevInfoHud* Create();
    static DevInfoHud* Instance() { return _instance; }
    // A run with no screen and no pointer (headless) never shows the overlay: it then keeps its
    // frame-rate, slowest-frame and collection windows as ever, but reads memory, the machine and the
    // network and builds its lines only when its report is asked for, and records no GUI.
    static void SetOutOfSight(bool outOfSight) { _outOfSight = outOfSight; }
    static bool outOfSight() { return _outOfSight; }

    // Lines in order; the device details only with `showAll`.
    static std::vector<Line> BuildLines(const HudSnapshot& s, bool showAll);
    static Metrics ComputeMetrics(float screenWidth);
    // The panel's height for lines at these metrics within the safe area's height.
    static float PanelHeight(const std::vector<Line>& lines, const Metrics& m, float safeHeight);
    // Fits values to `width`: wrapped lines in chunks (cached per key), others cut with "…".
    static std::vector<Line> FitLines(const std::vector<Line>& lines, float width, const std::function<float(const std::string&)>& measure,
                                      std::unordered_map<std::string, WrapCache>& cache);
    // The last-error text: line breaks as spaces, cut to 90 code points and "…".
    static std::string ShortenLogMessage(const std::string& message);
    static std::string ComposeReport(const std::vector<Line>& allLines, const std::string& localTime, bool development,
                                     const std::optional<std::string>& overrideDescription);

    std::string BuildFullReport();
    const HudSnapshot& snapshot() const { return snap_; }
    const std::vector<Line>& lines() const { return _lines; }
    const std::vector<Line>& fitted() const { return _fitted; }
    const Metrics& metrics() const { return m_; }
    bool collapsed() const { return _collapsed; }
    bool showAll() const { return _showAll; }
    bool cornerLoaded() const { return _cornerLoaded; }
    engine::Vector2 corner() const { return _corner; }
    engine::Rect panelRect() const { return _panelRect; }
    engine::Rect pillRect() const { return _pillRect; }
    void SetFonts(std::shared_ptr<engine::Font> primary, std::shared_ptr<engine::Font> fallback);
    // Reads everything again and rebuilds the lines (the 0.25 s refresh).
    void Refresh();
    // Pictures and benchmarks of fixed content: refreshes show this instead of what they read.
    void UseFixedSnapshot(std::optional<HudSnapshot> snapshot);

    void Awake() override;
    void OnDestroy() override;
    void Update() override;
    void OnGUI() override;

private:
    void LoadPrefs();
    void LoadCorner();
    void SaveCorner();
    void ApplyScreen(int w, int h);
    engine::Rect SafeArea() const;
    engine::Vector2 DefaultCorner() const;
    void Place();
    void RecomputePanel();
    void ReadSlow();
    void ReadLua();
    void Sample();
    void AdvanceGcWindow();
    // Everything the lines show, read again (the first half of a refresh).
    void ReadSnapshot();
    void CheckGlyphs();
    void LoadFonts();
    const engine::gui::GuiStyle& StyleFor(const engine::gui::GuiStyle& primary, const engine::gui::GuiStyle& fallback,
                                          const std::string& text);
    bool HandleDrag(const engine::Rect& area, bool clicks);
    void DrawPill();
    void DrawPanel();

    static inline DevInfoHud* _instance = nullptr;
    static inline bool _outOfSight = false;
    HudSnapshot snap_;
    std::optional<HudSnapshot> fixed_;
    Metrics m_;
    float _height = 0;
    int screenW_ = 0, screenH_ = 0;
    engine::Vector2 _corner;
    engine::Rect _panelRect, _pillRect;
    float _scroll = 0;
    bool _collapsed = true, _showAll = false, _cornerLoaded = false;
    bool _dragging = false, _dragMoved = false, _dragClicks = false;
    engine::Vector2 _dragStart, _dragOffset;
    float _dragThreshold = 6;
    int frames_ = 0;
    double fpsTime_ = 0, refreshTime_ = 0, slowTime_ = 1e9, toastUntil_ = -1, now_ = 0;
    double gcWindowStart_ = -1;
    long long gcAtWindowStart_ = 0;
    std::shared_ptr<HudLogCounters> counters_ = std::make_shared<HudLogCounters>();
    engine::LogConnection logConnection_;
    std::vector<Line> _lines, _fitted;
    std::unordered_map<std::string, WrapCache> wrapCache_;
    std::shared_ptr<engine::Font> _font, _altFont;
    engine::gui::GuiStyle title_, group_, key_, value_, good_, warn_, bad_, toast_, button_;
    engine::gui::GuiStyle titleAlt_, groupAlt_, keyAlt_, valueAlt_, goodAlt_, warnAlt_, badAlt_, toastAlt_, buttonAlt_;
    std::unordered_map<char32_t, bool> _glyphCache;
    bool glyphChecked_ = false;
    // What does not change while the process runs (the machine, its system), read once; the network
    // reachability, a probe of the system's interfaces and routes, at most every SlowInterval.
    struct Machine {
        bool read = false;
        std::string deviceModel, operatingSystem, processorType, systemLanguage;
        int processorCount = 0, systemMemoryMB = 0;
    };
    Machine machine_;
    int reachability_ = 0;
    double reachabilityAt_ = -1;
    struct Pill {
        float fps = -1;
        long long allocatedMB = -1;
        std::string label;
        const engine::gui::GuiStyle* style = nullptr;
    };
    Pill pill_;
};

}  // namespace GameLogic
