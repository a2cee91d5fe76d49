/*
 * Draws a development overlay that is either a small draggable pill or a full panel of build,
 * version, network and log facts. Update keeps the clocks and calls Refresh at an interval;
 * Refresh fills snap_, turns it into lines, fits them to the value column and derives the panel
 * height, and OnGUI draws only what was prepared. Pill and panel hang from one shared point,
 * _corner, their bottom right, which Place keeps inside the safe area. Whatever changes size,
 * screen or corner must therefore call Place afterwards. Log counts arrive through HudLogCounters,
 * which is locked apart from the rest.
 */
#include "devhud/dev_info_hud.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/app_const.h"
#include "config/env_override.h"
#include "config/version_manager.h"
#include "engine/app/application.h"
#include "engine/assets/font.h"
#include "engine/assets/resources.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/io/file_io.h"
#include "engine/prefs/player_prefs.h"
#include "engine/scene/game_object.h"
#include "engine/time/time.h"
#include "engine/ui/text_layout.h"
#include "lua/lua_manager.h"
#include "net/network_manager.h"
#include "net/socket/socket_client.h"

namespace GameLogic {

using engine::Color;
using engine::Rect;
using engine::Vector2;

namespace {

// Appended after the cut; FitLines measures it together with the text, so a shortened value still
// fits its column.
const char* const kEllipsis = "…";
const char* const kFallbackFontPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kSystemFontNames[] = {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans CN", "Droid Sans Fallback",
                                        "Noto Sans CJK JP"};

// Round to the nearest integer with halves to even (the default rounding mode).
float RoundEven(double v) { return static_cast<float>(std::nearbyint(v)); }

// Byte offsets of each code point's start in a UTF-8 string, and the end.
std::vector<size_t> CodePointStarts(const std::string& s) {
    // The result has one entry more than there are characters: bytes C3 A9 31 give starts 0 and 2
    // and the end 3. Any two entries thus bound a substring that never splits a character, and an
    // empty string gives just the end, 0.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(s.size());
    return starts;
}

// The largest n (0..count) with fits(n) true, fits being monotone.
size_t LongestFitting(size_t count, const std::function<bool(size_t)>& fits) {
    // A binary search that keeps lo fitting. The middle is rounded up because with lo and hi one
    // apart it would otherwise stay at lo and never end. With count 5 and three fitting: 3 fits, 4
    // does not, result 3. n = 0 is never tested, so 0 means that nothing fits.
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// An absent value, an empty one and an exception all become "-". BuildLines compares with exactly
// this text to tell a missing value from a real one.
std::string Guarded(const std::function<std::optional<std::string>()>& read) {
    try {
        auto v = read();
        if (!v || v->empty()) return "-";
        return *v;
    } catch (...) {
        return "-";
    }
}

// Returns what follows the colon on the first line that starts with the prefix, without leading
// blanks. A missing file, no such line or a line without a colon gives an empty string.
std::string ReadFirstLine(const char* path, const std::string& prefix) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            auto colon = line.find(':');
            if (colon == std::string::npos) return {};
            auto v = line.substr(colon + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            return v;
        }
    }
    return {};
}

// The resident set of this process in KiB (the second number of /proc/self/statm, in pages): one
// short read, as it is taken four times a second.
long long ResidentKb() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    // The file counts in pages: 25600 pages of 4096 bytes are 102400 KiB, which Sample shows as
    // 100 MB. The failures on the way here return 0.
    return page > 0 ? static_cast<long long>(resident * static_cast<unsigned long long>(page) / 1024) : 0;
}

std::string OnOff(bool v) { return v ? "开" : "关"; }

}  // namespace

// ---- log counting ----

void HudLogCounters::OnLog(const std::string& condition, engine::LogType type) {
    using engine::LogType;
    if (type == LogType::Error || type == LogType::Assert || type == LogType::Exception) {
        // The text is shortened before the lock is taken, so the lock covers a single move. The
        // count goes up after the text is stored, so a reader that takes the count first, as
        // ReadSnapshot does, finds the matching text already in place.
        std::string shortened = DevInfoHud::ShortenLogMessage(condition);
        {
            std::lock_guard lock(mutex_);
            last_ = std::move(shortened);
        }
        errors_.fetch_add(1);
    } else if (type == LogType::Warning) {
        warnings_.fetch_add(1);
    }
}

// Returns a copy made under the lock, since a log call may replace the text at any moment.
std::string HudLogCounters::lastError() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void HudLogCounters::Reset() {
    std::lock_guard lock(mutex_);
    last_.clear();
    errors_ = 0;
    warnings_ = 0;
}

// ---- plain functions ----

std::string DevInfoHud::ShortenLogMessage(const std::string& message) {
    std::string s = message;
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    // Counts characters, not bytes, so Chinese text is cut between characters. Line breaks became
    // blanks above so that the message stays on one line.
    auto starts = CodePointStarts(s);
    const size_t count = starts.size() - 1;
    if (count <= kLastLogLength) return s;
    return s.substr(0, starts[kLastLogLength]) + kEllipsis;
}

// Everything scales from the font size. A width of 1080 gives 1080 / 46 = 23.5, rounded to 23;
// then lineH 33, padding 14, pillW 242 (241.5 goes to the even number), a panel 777.6 wide and a
// value column of 777.6 - 16 - 28 - 105.8 = 627.8.
DevInfoHud::Metrics DevInfoHud::ComputeMetrics(float screenWidth) {
    Metrics m;
    m.fontSize = std::clamp(RoundEven(screenWidth / 46.0), 16.0f, 40.0f);
    m.lineH = RoundEven(m.fontSize * 1.45);
    m.padding = RoundEven(m.fontSize * 0.62);
    // The outer minimum wins over the lower bound of 460 on narrow screens: at 400 pixels the
    // first term is 460 but the second is 392, so the panel stays within the screen.
    m.width = std::min(std::clamp(screenWidth * 0.72f, 460.0f, 1200.0f), std::max(240.0f, screenWidth - 8));
    m.pillW = RoundEven(m.fontSize * 10.5);
    m.pillH = RoundEven(m.fontSize * 1.9);
    m.titleH = RoundEven(m.fontSize * 2.1);
    m.keyColumn = m.fontSize * 4.6f;
    m.scrollReserve = std::max(14.0f, RoundEven(m.fontSize * 0.7));
    // The scroll bar's space is always taken off, whether or not the panel scrolls, so lines need
    // not be fitted again when the bar appears.
    m.valueWidth = std::max(0.0f, m.width - m.scrollReserve - 2 * m.padding - m.keyColumn);
    return m;
}

// A heading takes 1.45 line heights; DrawPanel sums and advances by the same factor, and the two
// must stay equal or the content is cut or leaves a gap. The height is capped by the safe area but
// never below the title plus three lines.
float DevInfoHud::PanelHeight(const std::vector<Line>& lines, const Metrics& m, float safeHeight) {
    float content = 2 * m.padding;
    for (const Line& l : lines) content += l.Kind == 0 ? m.lineH * 1.45f : m.lineH;
    return std::min(m.titleH + content, std::max(m.titleH + 3 * m.lineH, safeHeight));
}

// Works on the snapshot alone, so the same snapshot always gives the same lines. Kind 0 is a
// heading without a value, 1 plain, 2 good, 3 a warning and 4 bad; DrawPanel maps them to colours.
// Lines marked wrap are split over several rows, the others are cut with an ellipsis.
std::vector<DevInfoHud::Line> DevInfoHud::BuildLines(const HudSnapshot& s, bool showAll) {
    std::vector<Line> out;
    auto group = [&](const char* name) { out.push_back({name, std::nullopt, 0, false}); };
    auto line = [&](std::string key, std::string value, std::uint8_t kind = 1, bool wrap = false) {
        out.push_back({std::move(key), std::move(value), kind, wrap});
    };
    group("性能");
    line("FPS", fmt::format("{:.1f} · {:.1f}ms · 最差 {:.1f}ms", s.fps, s.frameMs, s.frameMsWorst),
         s.fps >= 50 ? 2 : s.fps >= 30 ? 3 : 4);
    line("GC", fmt::format("0代累计 {} 次 · 近{}s {} 次", s.gcCount, s.gcWindowSeconds, s.gcRecent),
         s.gcRecent < 3 ? 1 : s.gcRecent < 9 ? 3 : 4);
    line("Mono", fmt::format("已用 {}MB · 堆 {}MB", s.managedUsedMB, s.managedHeapMB));
    line("内存", fmt::format("分配 {}MB · 预留 {}MB · 空闲 {}MB", s.allocatedMB, s.reservedMB, s.freeMB));
    line("纹理", fmt::format("当前 {}MB", s.textureMB));

    group("版本");
    std::string build = s.development ? "Development" : "Release";
    if (!s.buildId.empty()) build += " · " + std::string(s.buildId.substr(0, 8));
    line("构建", build);
    line("客户端", s.appVersion.empty() ? "-" : s.appVersion);
    line("包版本", s.packageVersion);
    line("包内资源", s.streamVersion);
    line("资源版本", s.localVersion);
    // With either version missing no verdict is given: "-" against a real version would otherwise
    // read as already updated.
    const bool either = s.streamVersion == "-" || s.localVersion == "-";
    const bool differ = !either && s.streamVersion != s.localVersion;
    line("资源状态", either ? "-" : differ ? "已热更（与包内不同）" : "与包内一致", differ ? 3 : 1);
    line("渠道", s.subChannel != "-" ? s.channel + " / " + s.subChannel : s.channel);
    line(s.engineName, s.engineVersion);

    group("配置");
    line("AB", fmt::format("AB {} · LuaAB {} · 热更 {}", OnOff(s.bundleMode), OnOff(s.luaBundleMode), OnOff(s.isUpdate)));
    line("帧率", fmt::format("上限 {} · 画质 {} · vSync {}", s.targetFrameRate > 0 ? std::to_string(s.targetFrameRate) : "不限",
                             s.qualityName, s.vSyncCount));
    line("资源地址", s.resUrl, 1, true);
    line("登录服", s.serverUrl, 1, true);
    line("包名", s.identifier);
    if (s.envOverrideActive) line("环境覆盖", "已启用联调覆盖（删 env_override.txt 即回线上）", 3, true);
    else line("环境覆盖", "无");

    group("连接");
    std::string game = "-";
    if (!s.sockets.empty()) {
        const HudSocket* connected = nullptr;
        // Searched from the back, so of several connected sockets the one added last is shown.
        // With none connected the last socket is shown as not connected.
        for (auto it = s.sockets.rbegin(); it != s.sockets.rend(); ++it)
            if (it->connected) {
                connected = &*it;
                break;
            }
        if (connected && s.sockets.size() == 1) game = fmt::format("{}:{} · 已连接", connected->ip, connected->port);
        else if (connected) game = fmt::format("{}:{} · 已连接（共 {} 个）", connected->ip, connected->port, s.sockets.size());
        else game = fmt::format("{}:{} · 未连接", s.sockets.back().ip, s.sockets.back().port);
    }
    line("游戏服", game);
    std::string zone;
    if (s.zoneName.empty() && s.zoneId.empty()) zone = "-";
    else if (s.zoneName.empty()) zone = s.zoneId;
    else if (s.zoneId.empty()) zone = s.zoneName;
    else zone = fmt::format("{} ({})", s.zoneName, s.zoneId);
    line("区服", zone);
    std::string role = "-";
    if (!s.roleName.empty() || !s.roleUid.empty()) {
        role = s.roleName.empty() ? "-" : s.roleName;
        if (!s.roleLevel.empty()) role += " Lv." + s.roleLevel;
        if (!s.roleUid.empty()) role += " · uid " + s.roleUid;
    }
    line("角色", role);

    group("环境");
    line("设备", s.deviceModel);
    line("系统", s.operatingSystem);
    line("屏幕", s.dpi > 0 ? fmt::format("{}x{} @{}dpi", s.screenWidth, s.screenHeight, static_cast<long long>(RoundEven(s.dpi)))
                          : fmt::format("{}x{}", s.screenWidth, s.screenHeight));
    std::string net = s.reachability == 2 ? "WiFi" : s.reachability == 1 ? "移动网络" : "离线";
    // A negative level means that no battery is known, and the part is left out; 0.85 shows as
    // 85%.
    if (s.batteryLevel >= 0) net += fmt::format(" · 电量 {}%", static_cast<long long>(RoundEven(s.batteryLevel * 100)));
    if (s.charging) net += " 充电中";
    line("网络", net);
    line("场景", s.sceneName);
    // Whole seconds, split by hand: 3725 gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 =
    // 5, shown as 01:02:05. Hours are not wrapped at 24.
    const long long secs = static_cast<long long>(s.secondsSinceStart);
    line("运行", fmt::format("{:02}:{:02}:{:02} · 帧 {}", secs / 3600, secs / 60 % 60, secs % 60, s.frameCount));

    group("日志");
    line("错误", s.logErrors > 0 ? fmt::format("{} 次", s.logErrors) : "无", s.logErrors > 0 ? 4 : 1);
    line("警告", s.logWarnings > 0 ? fmt::format("{} 次", s.logWarnings) : "无", s.logWarnings > 0 ? 3 : 1);
    if (!s.lastError.empty()) line("最近", s.lastError, 4, true);

    if (showAll) {
        group("设备详情");
        std::string cpu = s.processorType;
        if (s.processorFrequency > 0) cpu += fmt::format(" · {} 核 @{}MHz", s.processorCount, s.processorFrequency);
        else if (s.processorCount > 0) cpu += fmt::format(" · {} 核", s.processorCount);
        line("CPU", cpu, 1, true);
        line("GPU", fmt::format("{} · 显存 {}MB", s.graphicsDeviceName, s.graphicsMemoryMB), 1, true);
        line("物理内存", fmt::format("{}MB", s.systemMemoryMB));
        line("语言", s.systemLanguage);
        line("前后台", fmt::format("{} · 后台运行 {}", s.focused ? "前台" : "后台", OnOff(s.runInBackground)));
        line("数据目录", s.dataDirectory, 1, true);
    }
    return out;
}

// Returns lines that each fill one row of the value column. Headings and empty values pass
// unchanged, wrapped lines become several rows, and other lines are cut when too wide. The measure
// function must not shrink as text grows, since both cases rest on LongestFitting.
std::vector<DevInfoHud::Line> DevInfoHud::FitLines(const std::vector<Line>& lines, float width,
                                                   const std::function<float(const std::string&)>& measure,
                                                   std::unordered_map<std::string, WrapCache>& cache) {
    std::vector<Line> out;
    out.reserve(kFittedCapacity);
    for (const Line& l : lines) {
        if (l.Kind == 0 || !l.Value || l.Value->empty()) {
            out.push_back(l);
            continue;
        }
        const std::string& v = *l.Value;
        if (l.Wrap) {
            auto it = cache.find(l.Key);
            // Wrapping measures many substrings, so the pieces are kept per key and reused while
            // the text is the same and the width differs by less than half a pixel. Keys of
            // wrapped lines must be unique, or two lines would keep replacing each other's pieces.
            if (it == cache.end() || it->second.Source != v || std::fabs(it->second.Width - width) >= 0.5f) {
                WrapCache wc{v, width, {}};
                auto starts = CodePointStarts(v);
                size_t at = 0;  // index into starts
                const size_t count = starts.size() - 1;
                while (at < count) {
                    size_t n = LongestFitting(count - at, [&](size_t k) {
                        return measure(v.substr(starts[at], starts[at + k] - starts[at])) <= width;
                    });
                    if (n == 0) n = 1;  // a character wider than the column still makes progress
                    wc.Chunks.push_back(v.substr(starts[at], starts[at + n] - starts[at]));
                    at += n;
                }
                it = cache.insert_or_assign(l.Key, std::move(wc)).first;
            }
            bool first = true;
            // Only the first row carries the key. DrawPanel skips the key label when it is empty,
            // so the following rows line up under the value.
            for (const std::string& chunk : it->second.Chunks) {
                out.push_back({first ? l.Key : std::string(), chunk, l.Kind, l.Wrap});
                first = false;
            }
            continue;
        }
        if (measure(v) <= width) {
            out.push_back(l);
            continue;
        }
        auto starts = CodePointStarts(v);
        // The ellipsis is measured with the text, so the cut value as a whole fits. In a very
        // narrow column n is 0 and only the ellipsis remains.
        size_t n = LongestFitting(starts.size() - 1, [&](size_t k) { return measure(v.substr(0, starts[k]) + kEllipsis) <= width; });
        out.push_back({l.Key, v.substr(0, starts[n]) + kEllipsis, l.Kind, l.Wrap});
    }
    return out;
}

// Takes the unfitted lines, so the copied text holds the full values that the panel shortens or
// wraps. An absent override description leaves its section out.
std::string DevInfoHud::ComposeReport(const std::vector<Line>& allLines, const std::string& localTime, bool development,
                                      const std::optional<std::string>& overrideDescription) {
    std::string r = "[DEV 信息] " + localTime + "\n";
    r += std::string("构建: ") + (development ? "Development" : "DebugMode") + "\n";
    for (const Line& l : allLines) {
        if (l.Kind == 0) r += "-- " + l.Key + " --\n";
        else r += l.Key + ": " + l.Value.value_or("") + "\n";
    }
    if (overrideDescription) r += "\n-- 联调覆盖 --\n" + *overrideDescription + "\n";
    return r;
}

// ---- the component ----

void DevInfoHud::Bootstrap() {
    if (engine::Application::isDevelopmentBuild() || AppConst::DebugMode) Create();
}

// At most one overlay exists: Awake sets _instance and OnDestroy clears it, so repeated calls
// return the live one.
DevInfoHud* DevInfoHud::Create() {
    if (_instance) return _instance;
    auto go = engine::GameObject::Create("[DevInfoHud]");
    engine::DontDestroyOnLoad(go.get());
    return go->AddComponent<DevInfoHud>();
}

void DevInfoHud::Awake() {
    _instance = this;
    // The listener holds only a weak reference to the counters and none to the component, so a log
    // call that arrives during or after its destruction finds either live counters or nothing.
    std::weak_ptr<HudLogCounters> counters = counters_;
    logConnection_ = engine::Debug::logger().AddListener(
        [counters](const std::string& condition, const std::string&, engine::LogType type) {
            if (auto c = counters.lock()) c->OnLog(condition, type);
        },
        false);
    // The order is fixed. ApplyScreen measures with the loaded fonts, Refresh needs its metrics
    // and styles to fit lines, LoadCorner needs the metrics for the default corner, and Place
    // needs the height that Refresh worked out.
    LoadPrefs();
    LoadFonts();
    ApplyScreen(engine::Screen::width(), engine::Screen::height());
    Refresh();
    LoadCorner();
    Place();
    engine::Debug::Log(fmt::format("[DevInfoHud] 开发包信息浮层已启用（{}），版本 {} / 资源 {}",
                                   engine::Application::isDevelopmentBuild() ? "Development Build" : "DebugMode",
                                   snap_.appVersion, snap_.localVersion));
}

void DevInfoHud::OnDestroy() {
    logConnection_.Disconnect();
    // Checked because a second component could be destroyed while another one is the registered
    // instance.
    if (_instance == this) _instance = nullptr;
}

void DevInfoHud::LoadPrefs() {
    using engine::PlayerPrefs;
    // Settings stored under an older layout number are dropped once: the overlay starts collapsed
    // and the saved corner is deleted, so LoadCorner falls back to the default. Storing the new
    // number keeps this from happening at the next start.
    if (PlayerPrefs::GetInt(PrefLayoutVer, 0) < LayoutVer) {
        _cornerLoaded = false;
        _collapsed = true;
        _showAll = false;
        PlayerPrefs::SetInt(PrefCollapsed, 1);
        PlayerPrefs::SetInt(PrefShowAll, 0);
        PlayerPrefs::SetInt(PrefLayoutVer, LayoutVer);
        PlayerPrefs::DeleteKey(PrefCornerX);
        PlayerPrefs::DeleteKey(PrefCornerY);
        PlayerPrefs::Save();
        return;
    }
    _collapsed = PlayerPrefs::GetInt(PrefCollapsed, 1) == 1;
    _showAll = PlayerPrefs::GetInt(PrefShowAll, 0) == 1;
}

void DevInfoHud::LoadCorner() {
    using engine::PlayerPrefs;
    // Both coordinates are needed; one alone is ignored. _cornerLoaded records that the position
    // was chosen by hand, which stops Update from moving the overlay to the default corner when
    // the screen changes.
    if (PlayerPrefs::HasKey(PrefCornerX) && PlayerPrefs::HasKey(PrefCornerY)) {
        float x = PlayerPrefs::GetFloat(PrefCornerX), y = PlayerPrefs::GetFloat(PrefCornerY);
        // A position that is not a number is no position: the default corner serves.
        if (std::isfinite(x) && std::isfinite(y)) {
            _corner = {x, y};
            _cornerLoaded = true;
            return;
        }
    }
    _corner = DefaultCorner();
    _cornerLoaded = false;
}

void DevInfoHud::SaveCorner() {
    engine::PlayerPrefs::SetFloat(PrefCornerX, _corner.x);
    engine::PlayerPrefs::SetFloat(PrefCornerY, _corner.y);
    engine::PlayerPrefs::Save();
    _cornerLoaded = true;
}

// Rebuilds the metrics and all text styles for a screen size. It does not fit the lines, set the
// height or place anything; callers do that next as needed. A size of zero falls back to the
// default width.
void DevInfoHud::ApplyScreen(int w, int h) {
    screenW_ = w;
    screenH_ = h;
    m_ = ComputeMetrics(static_cast<float>(w > 0 ? w : kDefaultScreenWidth));
    _dragThreshold = std::max(6.0f, m_.fontSize * 0.4f);
    if (_font || _altFont) {
        engine::gui::GuiPass& gui = engine::gui::GuiPass::Instance();
        const auto& f = _font ? _font : _altFont;
        float measured = gui.LineHeight(f, m_.fontSize);
        // The font's own line height plus 2 replaces the computed one, held between 1.25 and 1.75
        // times the font size so that a font with odd metrics cannot squeeze or stretch the rows.
        // At size 23 that is 28.75 to 40.25 before rounding.
        m_.lineH = RoundEven(std::clamp(measured + 2, m_.fontSize * 1.25f, m_.fontSize * 1.75f));
    }
    const float labelSize = m_.fontSize, buttonSize = std::max(10.0f, m_.fontSize - 2);
    // Every style comes as a pair, one per font, and StyleFor picks between them for each text.
    // Each half falls back to the other font, so both are usable when a single font was found.
    auto set = [&](engine::gui::GuiStyle& s, engine::gui::GuiStyle& alt, Color c, float size, engine::gui::TextAlign a) {
        s = {_font ? _font : _altFont, size, c, a, true};
        alt = {_altFont ? _altFont : _font, size, c, a, true};
    };
    using engine::gui::TextAlign;
    set(title_, titleAlt_, ColorText, labelSize, TextAlign::MiddleLeft);
    set(group_, groupAlt_, ColorGroup, labelSize, TextAlign::MiddleLeft);
    set(key_, keyAlt_, ColorKey, labelSize, TextAlign::MiddleLeft);
    set(value_, valueAlt_, ColorText, labelSize, TextAlign::MiddleLeft);
    set(good_, goodAlt_, ColorGood, labelSize, TextAlign::MiddleLeft);
    set(warn_, warnAlt_, ColorWarn, labelSize, TextAlign::MiddleLeft);
    set(bad_, badAlt_, ColorBad, labelSize, TextAlign::MiddleLeft);
    set(toast_, toastAlt_, ColorGood, labelSize, TextAlign::MiddleCenter);
    set(button_, buttonAlt_, ColorText, buttonSize, TextAlign::MiddleCenter);
}

Rect DevInfoHud::SafeArea() const {
    const float w = static_cast<float>(screenW_ > 0 ? screenW_ : kDefaultScreenWidth);
    const float h = static_cast<float>(screenH_ > 0 ? screenH_ : kDefaultScreenHeight);
    Rect s = engine::Screen::safeArea();
    if (s.width <= 0 || s.height <= 0 || screenW_ <= 0 || screenH_ <= 0) return {0, 0, w, h};
    // The engine's rectangle counts y from the bottom and the overlay from the top, so it is
    // flipped: with a height of 2400, y 60 and height 2240, the top edge is 2400 - 2300 = 100.
    return {s.x, h - (s.y + s.height), s.width, s.height};
}

Vector2 DevInfoHud::DefaultCorner() const {
    Rect s = SafeArea();
    // This is the bottom right corner of pill and panel, so the overlay opens upwards and to the
    // left from here.
    return {s.x + s.width - 0.6f * m_.padding, s.y + s.height - 0.6f * m_.padding};
}

// Clamps the shared corner for the form now shown, then derives both rectangles from it. Expanding
// needs more room than the pill, so the corner may move here and stays moved after collapsing.
void DevInfoHud::Place() {
    Rect s = SafeArea();
    // Limited to the safe area so that the lower bound of the clamp below never passes the upper
    // one, which std::clamp does not allow.
    const float w = std::min(_collapsed ? m_.pillW : m_.width, s.width);
    const float h = std::min(_collapsed ? m_.pillH : _height, s.height);
    _corner.x = std::clamp(_corner.x, s.x + w, s.x + s.width);
    _corner.y = std::clamp(_corner.y, s.y + h, s.y + s.height);
    _panelRect = {_corner.x - m_.width, _corner.y - _height, m_.width, _height};
    _pillRect = {_corner.x - m_.pillW, _corner.y - m_.pillH, m_.pillW, m_.pillH};
}

void DevInfoHud::RecomputePanel() { _height = PanelHeight(_fitted, m_, SafeArea().height); }

void DevInfoHud::Sample() {
    // Memory of this process: what the allocator handed out, and what the system keeps resident.
    struct mallinfo2 mi = mallinfo2();
    // Blocks in use inside the heap plus those mapped on their own; large allocations are in the
    // second figure only.
    snap_.allocatedMB = static_cast<long long>((mi.uordblks + mi.hblkhd) / (1024 * 1024));
    snap_.reservedMB = ResidentKb() / 1024;
    // The two figures come from different sources, and allocated memory that was never touched is
    // not resident, so the difference can be negative and is held at 0.
    snap_.freeMB = std::max(0LL, snap_.reservedMB - snap_.allocatedMB);
}

void DevInfoHud::AdvanceGcWindow() {
    // A negative start means that no window was opened yet. At the end of a window the current
    // count becomes the new base, so gcRecent drops to 0 and grows again.
    if (gcWindowStart_ < 0 || now_ - gcWindowStart_ >= GcWindow) {
        gcWindowStart_ = now_;
        gcAtWindowStart_ = snap_.gcCount;
    }
    snap_.gcRecent = snap_.gcCount - gcAtWindowStart_;
    // At least 1, so a window that has just begun does not read as 0 seconds.
    snap_.gcWindowSeconds = std::max(1, static_cast<int>(std::lround(now_ - gcWindowStart_)));
}

// The GC window goes first so that the snapshot shown carries its result. Lines are then built,
// fitted and summed to a height in that order, since each step reads what the one before left.
// Callers follow with Place, because the height may have changed.
void DevInfoHud::Refresh() {
    AdvanceGcWindow();
    ReadSnapshot();
    _lines = BuildLines(snap_, _showAll);
    engine::gui::GuiPass& gui = engine::gui::GuiPass::Instance();
    _fitted = FitLines(_lines, m_.valueWidth, [&](const std::string& t) { return gui.TextWidth(t, value_.font, value_.fontSize); },
                       wrapCache_);
    RecomputePanel();
    // Cleared only after the lines were built, so each refresh shows the worst frame since the
    // previous one.
    snap_.frameMsWorst = 0;
    // Marked as done before the check runs, so it happens once, at the first refresh that has a
    // font.
    if (!glyphChecked_ && (_font || _altFont)) {
        glyphChecked_ = true;
        CheckGlyphs();
    }
}

void DevInfoHud::ReadSnapshot() {
    Sample();
    HudSnapshot& s = snap_;
    s.development = engine::Application::isDevelopmentBuild();
    s.appVersion = engine::Application::version().empty() ? "-" : engine::Application::version();
    // Reads one value from the version manager through Guarded. The HasInstance test keeps the
    // overlay from creating the manager just by looking at it.
    auto vm = [](auto fn) -> std::string {
        return Guarded([&]() -> std::optional<std::string> {
            if (!VersionManager::HasInstance()) return std::nullopt;
            return fn(VersionManager::Instance());
        });
    };
    s.packageVersion = vm([](VersionManager& v) { return v.GetVersionInfo("packageVersion"); });
    s.channel = vm([](VersionManager& v) { return v.GetVersionInfo("channel"); });
    s.subChannel = vm([](VersionManager& v) { return v.GetVersionInfo("subChannel"); });
    s.resUrl = vm([](VersionManager& v) { return v.GetVersionInfo("resUrl"); });
    s.serverUrl = vm([](VersionManager& v) { return v.GetVersionInfo("serverUrl"); });
    s.localVersion = vm([](VersionManager& v) { return v.GetLocalVersion(); });
    s.streamVersion = vm([](VersionManager& v) { return v.StreamVersion(); });
    s.engineVersion = engine::Application::version().empty() ? "-" : "1.0";
    s.bundleMode = AppConst::bundleMode;
    s.luaBundleMode = AppConst::luaBundleMode;
    s.isUpdate = AppConst::isUpdate;
    s.targetFrameRate = engine::Application::targetFrameRate();
    s.identifier = engine::Application::identifier().empty() ? "-" : engine::Application::identifier();
    s.envOverrideActive = EnvOverride::Active;
    s.sockets.clear();
    try {
        if (auto* nm = NetworkManager::FindExisting()) {
            for (int i = 0; i < nm->SocketCount(); ++i)
                if (auto sock = nm->GetSocket(i)) s.sockets.push_back({sock->IpAddress(), sock->Port(), sock->IsConnected()});
        }
    } catch (...) {
        // An exception half way through would leave a partial list, so the list is emptied and the
        // line shows "-".
        s.sockets.clear();
    }
    if (!machine_.read) {
        // Facts about the machine do not change while running, so they are read once. The mark is
        // set first, so a value that could not be read is not tried again at every refresh.
        machine_.read = true;
        struct utsname u {};
        if (::uname(&u) == 0) {
            machine_.deviceModel = u.machine;
            machine_.operatingSystem = std::string(u.sysname) + " " + u.release;
        }
        std::string model = ReadFirstLine("/proc/cpuinfo", "model name");
        machine_.processorType = model.empty() ? "-" : model;
        machine_.processorCount = static_cast<int>(std::thread::hardware_concurrency());
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
        machine_.systemMemoryMB =
            pages > 0 && pageSize > 0 ? static_cast<int>(static_cast<long long>(pages) * pageSize / (1024 * 1024)) : 0;
        const char* lang = std::getenv("LANG");
        machine_.systemLanguage = lang && *lang ? lang : "-";
    }
    if (!machine_.deviceModel.empty()) s.deviceModel = machine_.deviceModel;
    if (!machine_.operatingSystem.empty()) s.operatingSystem = machine_.operatingSystem;
    s.screenWidth = screenW_;
    s.screenHeight = screenH_;
    s.dpi = engine::Screen::dpi();
    // Asked again only after SlowInterval, with the stored answer used in between; the negative
    // start value forces the first query.
    if (reachabilityAt_ < 0 || now_ - reachabilityAt_ >= SlowInterval) {
        reachabilityAt_ = now_;
        reachability_ = static_cast<int>(engine::Application::internetReachability());
    }
    s.reachability = reachability_;
    if (auto* e = engine::Engine::Current()) s.sceneName = e->activeSceneName().empty() ? "-" : e->activeSceneName();
    s.secondsSinceStart = engine::Time::realtimeSinceStartup();
    s.frameCount = engine::Time::frameCount();
    // The count is read before the text, matching the order in which HudLogCounters::OnLog writes
    // them in reverse.
    s.logErrors = counters_->errors();
    s.logWarnings = counters_->warnings();
    s.lastError = counters_->lastError();
    s.processorType = machine_.processorType;
    s.processorCount = machine_.processorCount;
    s.systemMemoryMB = machine_.systemMemoryMB;
    s.systemLanguage = machine_.systemLanguage;
    s.runInBackground = engine::Application::runInBackground;
    s.dataDirectory = engine::Application::persistentDataPath().empty() ? "-" : engine::Application::persistentDataPath();
    // Comes last, so a fixed snapshot replaces everything gathered above and the display does not
    // depend on the machine.
    if (fixed_) s = *fixed_;
}

// Once, at the first refresh with a font: whether the fonts have every character the overlay's own
// texts and its report use.
void DevInfoHud::CheckGlyphs() {
    std::u32string chars = engine::DecodeUtf8(std::string("DEV 开发版复制更多精简收起已复制到剪贴板") + BuildFullReport());
    std::string missing;
    std::unordered_map<char32_t, bool> seen;
    for (char32_t c : chars) {
        // ASCII is taken as present, and each other character is tested once however often it
        // occurs.
        if (c < 128 || seen[c]) continue;
        seen[c] = true;
        if (_font && !_font->HasCharacter(c)) {
            std::u32string one(1, c);
            // Example for the three-byte form: U+6D4B becomes E6 B5 8B, from its top 4, middle 6
            // and low 6 bits.
            std::string utf8;
            // Encode the code point back to UTF-8 for the message.
            if (c < 0x800) utf8 = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            else if (c < 0x10000) utf8 = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
            else utf8 = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
            missing += utf8;
        }
    }
    if (!missing.empty())
        engine::Debug::LogWarning("[DevInfoHud] 包内字体缺字: " + missing +
                                  (_altFont ? "（这些字所在行已切系统字体兜底）" : "（无兜底字体，将显示为空）"));
    else engine::Debug::Log("[DevInfoHud] 字体自检通过，浮层文案用到的字符全部有字形");
}

// An absent snapshot returns the overlay to live values, because ReadSnapshot then keeps what it
// gathered.
void DevInfoHud::UseFixedSnapshot(std::optional<HudSnapshot> snapshot) {
    fixed_ = std::move(snapshot);
    Refresh();
    Place();
}

void DevInfoHud::SetFonts(std::shared_ptr<engine::Font> primary, std::shared_ptr<engine::Font> fallback) {
    _font = std::move(primary);
    _altFont = std::move(fallback);
    // The cached answers belong to the previous primary font and would choose the wrong style for
    // the new one. The styles hold the fonts too, so ApplyScreen has to rebuild them.
    _glyphCache.clear();
    ApplyScreen(screenW_, screenH_);
}

void DevInfoHud::LoadFonts() {
    auto fontName = [](const std::shared_ptr<engine::Font>& f) {
        return f && !f->fontNames.empty() && !f->fontNames[0].empty() ? f->fontNames[0] : std::string("unknown");
    };
    // Three characters the overlay uses stand for the whole set; a font lacking one of them is
    // taken to have no usable Chinese glyphs. The argument must not be null.
    auto hasAll = [](const std::shared_ptr<engine::Font>& f) {
        for (char32_t c : {U'测', U'版', U'·'})
            if (!f->HasCharacter(c)) return false;
        return true;
    };
    std::shared_ptr<engine::Font> builtIn;
    try {
        builtIn = engine::Resources::Load<engine::Font>("Fonts/UpdatePanelFont");
    } catch (...) {
        builtIn = nullptr;
    }
    if (builtIn) {
        // The package font must pass the probe or it is dropped. The system font below is held to
        // less: a readable character map is enough, since no further font follows it.
        if (hasAll(builtIn)) {
            engine::Debug::Log("[DevInfoHud] 字体: 包内 UpdatePanelFont（" + fontName(builtIn) + "）");
        } else {
            engine::Debug::LogWarning("[DevInfoHud] 包内字体不含中文字形，弃用: " + fontName(builtIn));
            builtIn = nullptr;
        }
    }
    // The desktop's system CJK font stands for the system fonts tried by name.
    std::shared_ptr<engine::Font> system;
    std::vector<uint8_t> bytes;
    std::string readError;
    // One read of the whole file: the CJK font is some 20 MB.
    if (engine::io::ReadFileBytes(kFallbackFontPath, bytes, readError)) {
        auto f = std::make_shared<engine::Font>(kSystemFontNames[0], std::move(bytes));
        f->fontSize = 16;
        if (hasAll(f)) {
            engine::Debug::Log(std::string("[DevInfoHud] 兜底字体: ") + kSystemFontNames[0] + "（" + fontName(f) + "）");
        } else if (f->HasCharacterMap()) {
            engine::Debug::LogWarning("[DevInfoHud] 兜底字体未通过字形自检，仍使用: " + fontName(f));
        }
        if (f->HasCharacterMap()) system = f;
    }
    if (builtIn) {
        if (!system) engine::Debug::LogWarning("[DevInfoHud] 未取到系统兜底字体，运行时新增文本若缺字将显示为空");
        _font = builtIn;
        _altFont = system;
    } else {
        engine::Debug::LogWarning("[DevInfoHud] 未找到包内字体 Fonts/UpdatePanelFont，改用系统字体");
        // The system font then serves as the primary and there is no second one, so StyleFor
        // returns the primary style without testing any character.
        _font = system;
        _altFont = nullptr;
    }
}

// One character missing from the primary font moves the whole text to the fallback, so a label is
// never drawn in two fonts. The result is a reference to one of the arguments; DrawPill keeps its
// address, so the styles passed must outlive the call, as the members do.
const engine::gui::GuiStyle& DevInfoHud::StyleFor(const engine::gui::GuiStyle& primary, const engine::gui::GuiStyle& fallback,
                                                  const std::string& text) {
    if (!_altFont || !_font) return primary;
    for (char32_t c : engine::DecodeUtf8(text)) {
        if (c < 128) continue;
        auto it = _glyphCache.find(c);
        if (it == _glyphCache.end()) {
            bool has = true;
            try {
                has = _font->HasCharacter(c);
            } catch (...) {
                // If the font cannot be asked, the character counts as present and the text stays
                // in the primary font.
                has = true;
            }
            it = _glyphCache.emplace(c, has).first;
        }
        if (!it->second) return fallback;
    }
    return primary;
}

void DevInfoHud::ReadLua() {
    try {
        auto* lua = LuaManager::FindExisting();
        if (!lua || !lua->CanUseLua()) return;
        // The scripts' heap stands for the managed memory figures.
        const std::string kb = lua->DoString("return tostring(math.floor(collectgarbage('count')))");
        // Digits only and fewer than 15 of them, so std::stoll cannot fail or overflow. The
        // scripts report KiB: "51200" gives 50 MB.
        if (!kb.empty() && kb.find_first_not_of("0123456789") == std::string::npos && kb.size() < 15) {
            snap_.managedUsedMB = snap_.managedHeapMB = std::stoll(kb) / 1024;
        }
        // rawget reads the global without triggering a metatable on _G. The five values come back
        // in one string with bars between them, and a missing one is empty, so the positions stay
        // fixed.
        const std::string result = lua->DoString(
            "local pm = rawget(_G, 'PlayerManager') if pm == nil then return '' end "
            "local function s(v) if v == nil then return '' end return tostring(v) end "
            "local si = type(pm.serverInfo) == 'table' and pm.serverInfo or {} "
            "return s(si.name) .. '|' .. s(si.server_id) .. '|' .. s(pm.nickName) .. '|' .. s(pm.level) .. '|' .. s(pm.uid)");
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t bar = result.find('|', start);
            parts.push_back(result.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        // Without a PlayerManager the script returns an empty string, which splits into a single
        // part, so the earlier zone and role values stay.
        if (parts.size() >= 5) {
            snap_.zoneName = parts[0];
            snap_.zoneId = parts[1];
            snap_.roleName = parts[2];
            snap_.roleLevel = parts[3];
            snap_.roleUid = parts[4];
        }
    } catch (...) {
        // The fields keep their last values.
    }
}

void DevInfoHud::ReadSlow() { ReadLua(); }

// Always builds the long form, whatever _showAll says. If the override cannot be described, its
// section is left out and the rest of the report still comes.
std::string DevInfoHud::BuildFullReport() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::optional<std::string> describe;
    try {
        describe = EnvOverride::Describe();
    } catch (...) {
        describe = std::nullopt;
    }
    // Out of sight the snapshot is read only now; a visible overlay's is at most 0.25 s old.
    if (_outOfSight) ReadSnapshot();
    return ComposeReport(BuildLines(snap_, true), when, engine::Application::isDevelopmentBuild(), describe);
}

// Runs every frame, but heavy work waits for its interval. The screen check comes first so that
// what follows works with current metrics. All clocks use unscaled time and go on when the game's
// time is slowed or stopped.
void DevInfoHud::Update() {
    const double dt = engine::Time::unscaledDeltaTime();
    now_ += dt;
    const int w = engine::Screen::width(), h = engine::Screen::height();
    if (w != screenW_ || h != screenH_) {
        ApplyScreen(w, h);
        RecomputePanel();
        // A corner the user chose is kept and only clamped by Place; the default one is worked out
        // again for the new size.
        if (!_cornerLoaded) _corner = DefaultCorner();
        Place();
    }
    ++frames_;
    fpsTime_ += dt;
    snap_.frameMsWorst = std::max(snap_.frameMsWorst, static_cast<float>(dt * 1000));
    if (fpsTime_ >= FpsWindow) {
        // An average over the window: 30 frames in 0.5 s give 60 fps, and 1000 / 60 gives 16.7 ms.
        // The floor of 0.001 below keeps the division from hitting zero.
        snap_.fps = static_cast<float>(frames_ / fpsTime_);
        snap_.frameMs = 1000.0f / std::max(snap_.fps, 0.001f);
        frames_ = 0;
        fpsTime_ = 0;
    }
    // A release the GUI step never saw (it went up elsewhere) ends the drag here; this frame's own
    // release is the GUI step's, which tells a click from a drag.
    if (_dragging && !engine::Input::GetMouseButton(0) && !engine::Input::GetMouseButtonUp(0)) {
        _dragging = false;
        if (_dragMoved) SaveCorner();
    }
    refreshTime_ += dt;
    if (refreshTime_ >= RefreshInterval) {
        // Set to zero rather than reduced by the interval, so a long frame is followed by one
        // refresh and not by a burst.
        refreshTime_ = 0;
        if (_outOfSight) {
            // Nothing is drawn, so lines are not built, but the GC window and the worst frame keep
            // their rhythm and are not stale when the overlay returns.
            AdvanceGcWindow();
            snap_.frameMsWorst = 0;
        } else {
            Refresh();
            Place();
        }
    }
    // The script values are asked for only while the panel is open; DrawPill asks once on opening
    // so that the panel need not wait a full interval.
    if (!_collapsed) {
        slowTime_ += dt;
        if (slowTime_ >= SlowInterval) {
            slowTime_ = 0;
            ReadSlow();
        }
    }
}

// Called with the same area each GUI step, it follows one press to its release and returns true
// only for a click: a release without movement, where clicks was set. Press and release are
// cleared in the pointer once used, so that controls handled later do not react to them as well.
bool DevInfoHud::HandleDrag(const Rect& area, bool clicks) {
    engine::gui::GuiPass& gui = engine::gui::GuiPass::Instance();
    auto& p = gui.pointer();
    if (p.pressed && gui.Contains(area, p.position)) {
        p.pressed = false;
        _dragging = true;
        _dragMoved = false;
        _dragClicks = clicks;
        _dragStart = p.position;
        // The corner is always the pointer minus this offset and not a sum of small steps, so it
        // returns under the pointer after Place has held it at an edge.
        _dragOffset = {p.position.x - _corner.x, p.position.y - _corner.y};
        return false;
    }
    if (!_dragging) return false;
    if (p.held) {
        const float dx = p.position.x - _dragStart.x, dy = p.position.y - _dragStart.y;
        // With a threshold of 9.2, a move of (6, 6) is 8.5 long and still a click, while (6, 7) is
        // 9.22 and starts a drag. Once started it stays a drag, even when the pointer comes back
        // to its start.
        if (_dragMoved || std::sqrt(dx * dx + dy * dy) >= _dragThreshold) {
            _dragMoved = true;
            _corner = {p.position.x - _dragOffset.x, p.position.y - _dragOffset.y};
            Place();
        }
        return false;
    }
    if (p.released) {
        p.released = false;
        _dragging = false;
        if (_dragMoved) {
            SaveCorner();
            return false;
        }
        return _dragClicks;
    }
    return false;
}

void DevInfoHud::DrawPill() {
    engine::gui::GuiPass& gui = engine::gui::GuiPass::Instance();
    const bool over = gui.Hover(_pillRect);
    gui.Box(_pillRect, over ? Color{0.106f, 0.149f, 0.208f, 0.92f} : Color{0.031f, 0.047f, 0.071f, 0.82f});
    // Its text changes twice a second at most: formatted, and its font chosen, only then.
    if (!pill_.style || pill_.fps != snap_.fps || pill_.allocatedMB != snap_.allocatedMB) {
        pill_.fps = snap_.fps;
        pill_.allocatedMB = snap_.allocatedMB;
        pill_.label = fmt::format("DEV {:.0f}fps · {}MB", snap_.fps, snap_.allocatedMB);
        pill_.style = &StyleFor(button_, buttonAlt_, pill_.label);
    }
    gui.Label(_pillRect, pill_.label, *pill_.style);
    // Opening changes the form, so Place must run to fit the larger panel into the safe area. The
    // lines are already there, as Refresh builds them while collapsed too; script values read here
    // appear with the next refresh.
    if (HandleDrag(_pillRect, true)) {
        _collapsed = false;
        engine::PlayerPrefs::SetInt(PrefCollapsed, 0);
        engine::PlayerPrefs::Save();
        ReadSlow();
        RecomputePanel();
        Place();
    }
}

void DevInfoHud::DrawPanel() {
    engine::gui::GuiPass& gui = engine::gui::GuiPass::Instance();
    // A reference, not a copy: when Place moves the panel during this call, the content further
    // down is laid out on the new rectangle.
    const Rect& r = _panelRect;
    gui.Box(r, ColorBg);
    gui.Box({r.x, r.y, r.width, m_.titleH}, ColorTitleBg);
    const std::string title = "DEV 开发版";
    gui.Label({r.x + 0.75f * m_.padding, r.y, r.width * 0.4f, m_.titleH}, title, StyleFor(title_, titleAlt_, title));
    const float bw = RoundEven(m_.fontSize * 2.9), bh = RoundEven(m_.fontSize * 1.55);
    const float by = r.y + (m_.titleH - bh) / 2;
    float bx = r.x + r.width - 0.3f * m_.padding - bw;
    const Color fill{1, 1, 1, 0.09f}, hover{1, 1, 1, 0.2f};
    const std::string more = _showAll ? "精简" : "更多";
    // The left edge of the third button, worked out before bx is moved. The drag area of the title
    // bar ends 4 pixels short of it, so a press on a button does not start a drag.
    const float leftmost = bx - 2 * (bw + 0.25f * m_.padding);
    if (gui.Button({bx, by, bw, bh}, "收起", StyleFor(button_, buttonAlt_, "收起"), fill, hover)) {
        _collapsed = true;
        engine::PlayerPrefs::SetInt(PrefCollapsed, 1);
        engine::PlayerPrefs::Save();
        Place();
    }
    bx -= bw + 0.25f * m_.padding;
    // Switching the detail changes the number of lines, so Refresh has to rebuild lines and height
    // before Place can use them.
    if (gui.Button({bx, by, bw, bh}, more, StyleFor(button_, buttonAlt_, more), fill, hover)) {
        _showAll = !_showAll;
        engine::PlayerPrefs::SetInt(PrefShowAll, _showAll ? 1 : 0);
        engine::PlayerPrefs::Save();
        Refresh();
        Place();
    }
    bx -= bw + 0.25f * m_.padding;
    if (gui.Button({bx, by, bw, bh}, "复制", StyleFor(button_, buttonAlt_, "复制"), fill, hover)) {
        engine::GUIUtility::setSystemCopyBuffer(BuildFullReport());
        toastUntil_ = now_ + 1.2;
    }
    // Collapsed by its button just above: the content is skipped, and the next GUI step draws the
    // pill.
    if (_collapsed) return;
    HandleDrag({r.x, r.y, std::max(0.0f, leftmost - r.x - 4), m_.titleH}, false);

    // Content.
    const Rect view{r.x, r.y + m_.titleH, r.width, std::max(0.0f, r.height - m_.titleH)};
    float content = 2 * m_.padding;
    for (const Line& l : _fitted) content += l.Kind == 0 ? m_.lineH * 1.45f : m_.lineH;
    // Half a pixel of slack keeps rounding from bringing up a scroll bar for content that fits
    // exactly.
    const bool scrolls = content > view.height + 0.5f;
    if (scrolls && gui.Contains(view, gui.pointer().position)) {
        // Wheel scrolling while the pointer is over the content.
        _scroll -= engine::Input::mouseScrollDelta().y * m_.lineH;
    }
    // Clamped on every pass and not only after the wheel, because the content may have become
    // shorter since. Content that fits gives an upper limit of 0, which resets the scroll.
    _scroll = std::clamp(_scroll, 0.0f, std::max(0.0f, content - view.height));
    const float width = r.width - (scrolls ? m_.scrollReserve : 0);
    gui.BeginScroll(view, _scroll);
    float y = view.y + m_.padding;
    const float x = r.x + m_.padding;
    for (const Line& l : _fitted) {
        if (l.Kind == 0) {
            // The gap of 0.45 lines and the line itself make up the 1.45 counted for a heading
            // above. The divider sits at 0.225, in the middle of the gap.
            y += 0.45f * m_.lineH;
            gui.Box({x, y - m_.lineH * 0.225f, width - 2 * m_.padding, 1}, ColorDivider);
            gui.Label({x, y, width - 2 * m_.padding, m_.lineH}, l.Key, StyleFor(group_, groupAlt_, l.Key));
        } else {
            if (!l.Key.empty()) gui.Label({x, y, m_.keyColumn, m_.lineH}, l.Key, StyleFor(key_, keyAlt_, l.Key));
            const std::string& v = l.Value ? *l.Value : std::string();
            const engine::gui::GuiStyle* st = &StyleFor(value_, valueAlt_, v);
            if (l.Kind == 2) st = &StyleFor(good_, goodAlt_, v);
            else if (l.Kind == 3) st = &StyleFor(warn_, warnAlt_, v);
            else if (l.Kind == 4) st = &StyleFor(bad_, badAlt_, v);
            gui.Label({x + m_.keyColumn, y, std::max(0.0f, width - 2 * m_.padding - m_.keyColumn), m_.lineH}, v, *st);
        }
        y += m_.lineH;
    }
    gui.EndScroll();
    // The notice is drawn after the scroll area ends, so it lies over the content and does not
    // scroll with it. It runs on now_, which Update advances.
    if (toastUntil_ > now_) {
        const Rect bar{r.x + m_.padding, r.y + r.height - 0.5f * m_.padding - m_.lineH, r.width - 2 * m_.padding, m_.lineH};
        gui.Box(bar, {0.09f, 0.2f, 0.13f, 0.95f});
        gui.Label(bar, "已复制到剪贴板", StyleFor(toast_, toastAlt_, "已复制到剪贴板"));
    }
}

void DevInfoHud::OnGUI() {
    if (_outOfSight) return;
    if (_collapsed) DrawPill();
    else DrawPanel();
}

}  // namespace GameLogic
