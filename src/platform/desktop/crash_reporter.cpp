#include "platform/desktop/crash_reporter.h"

#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <cxxabi.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "engine/log/logger.h"
#include "engine/log/source_frames.h"

namespace fs = std::filesystem;

namespace platform::desktop::crash {

namespace {

constexpr int kLogLines = 40;
constexpr int kLineBytes = 480;
constexpr int kMaxFrames = 64;
constexpr int kMaxModules = 256;
constexpr int kPathBytes = 512;

struct Module {
    uintptr_t start = 0, end = 0, bias = 0;
    char path[kPathBytes] = {};
};

// Everything the handler reads lives here, filled before the handlers go in.
struct State {
    char directory[kPathBytes] = {};
    char version[128] = {};
    char user[2][128] = {};
    std::atomic<int> userSlot{0};
    char lines[kLogLines][kLineBytes] = {};
    std::atomic<uint32_t> nextLine{0};
    Module modules[kMaxModules];
    int moduleCount = 0;
    char exe[kPathBytes] = {};
    std::atomic<bool> writing{false};
    const char* exceptionText = nullptr;
    char exceptionBuffer[kLineBytes] = {};
};
State g_state;
std::atomic<bool> g_enabled{false};
std::atomic<bool> g_configured{false};
std::terminate_handler g_previousTerminate = nullptr;
std::mutex g_configMutex;
std::string g_directory;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];
std::unique_ptr<char[]> g_altStack;

void CopyBounded(char* dst, size_t cap, std::string_view src) {
    size_t n = std::min(cap - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// The log ring: whole lines, newest overwriting oldest; the handler may see a line being written.
class RingSink : public engine::LogSink {
public:
    bool WantsStackTrace(engine::LogType) const override { return false; }
    void Write(engine::LogType type, const std::string& condition, const std::string&) override {
        static const char* names[] = {"Error", "Assert", "Warning", "Log", "Exception"};
        uint32_t slot = g_state.nextLine.fetch_add(1) % kLogLines;
        std::string text = fmt::format("[{}] {}", names[static_cast<int>(type) % 5], condition);
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        CopyBounded(g_state.lines[slot], kLineBytes, text);
    }
};
std::shared_ptr<RingSink> g_sink;

// ---- async-signal-safe writing
void Put(int fd, const char* s) {
    size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}
void PutUnsigned(int fd, uint64_t v, int base = 10, int minDigits = 1) {
    char buf[32];
    int i = 0;
    do {
        unsigned d = static_cast<unsigned>(v % static_cast<unsigned>(base));
        buf[i++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<unsigned>(base);
    } while (v && i < 31);
    while (i < minDigits && i < 31) buf[i++] = '0';
    char out[34];
    int o = 0;
    if (base == 16) {
        out[o++] = '0';
        out[o++] = 'x';
    }
    while (i > 0) out[o++] = buf[--i];
    out[o] = 0;
    Put(fd, out);
}
const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
    }
    return "signal";
}

void WriteReport(int sig, const void* faultAddress, const char* exceptionText) {
    if (g_state.writing.exchange(true)) return;  // one report per crash
    char path[kPathBytes + 64];
    // <dir>/crash-<seconds>-<pid>.txt, built by hand.
    int fd = -1;
    {
        char* p = path;
        auto append = [&p, &path](const char* s) {
            while (*s && p < path + sizeof(path) - 1) *p++ = *s++;
        };
        auto appendNum = [&append](uint64_t v) {
            char b[24];
            int i = 0;
            do { b[i++] = static_cast<char>('0' + v % 10); v /= 10; } while (v && i < 23);
            char o[24];
            int k = 0;
            while (i > 0) o[k++] = b[--i];
            o[k] = 0;
            append(o);
        };
        append(g_state.directory);
        append("/crash-");
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        appendNum(static_cast<uint64_t>(ts.tv_sec));
        append("-");
        appendNum(static_cast<uint64_t>(getpid()));
        append(".txt");
        *p = 0;
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0) return;
    Put(fd, "kvbshell crash report\nversion: ");
    Put(fd, g_state.version);
    Put(fd, "\nuser: ");
    Put(fd, g_state.user[g_state.userSlot.load() & 1]);
    Put(fd, "\npid: ");
    PutUnsigned(fd, static_cast<uint64_t>(getpid()));
    Put(fd, "\nexecutable: ");
    Put(fd, g_state.exe);
    if (exceptionText) {
        Put(fd, "\ncause: uncaught exception: ");
        Put(fd, exceptionText);
    } else {
        Put(fd, "\ncause: signal ");
        PutUnsigned(fd, static_cast<uint64_t>(sig));
        Put(fd, " (");
        Put(fd, SignalName(sig));
        Put(fd, ") at address ");
        PutUnsigned(fd, reinterpret_cast<uintptr_t>(faultAddress), 16);
    }
    Put(fd, "\nstack:\n");
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    for (int i = 0; i < n; ++i) {
        auto a = reinterpret_cast<uintptr_t>(frames[i]);
        Put(fd, "#");
        PutUnsigned(fd, static_cast<uint64_t>(i));
        Put(fd, " ");
        PutUnsigned(fd, a, 16);
        for (int m = 0; m < g_state.moduleCount; ++m) {
            const Module& mod = g_state.modules[m];
            if (a >= mod.start && a < mod.end) {
                Put(fd, " ");
                Put(fd, mod.path);
                Put(fd, "+");
                PutUnsigned(fd, a - mod.bias, 16);
                break;
            }
        }
        Put(fd, "\n");
    }
    Put(fd, "last log lines:\n");
    uint32_t next = g_state.nextLine.load();
    uint32_t count = next < kLogLines ? next : kLogLines;
    for (uint32_t i = 0; i < count; ++i) {
        const char* line = g_state.lines[(next - count + i) % kLogLines];
        Put(fd, line);
        Put(fd, "\n");
    }
    Put(fd, "end of report\n");
    ::fsync(fd);
    ::close(fd);
}

void OnSignal(int sig, siginfo_t* info, void*) {
    WriteReport(sig, info ? info->si_addr : nullptr, g_state.exceptionText);
    // Die of the same signal, as without a reporter.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void OnTerminate() {
    // Not a signal context: the message may be read normally, then the abort's report carries it.
    std::string text = "unknown";
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            int status = 0;
            const std::type_info* t = abi::__cxa_current_exception_type();
            char* name = t ? abi::__cxa_demangle(t->name(), nullptr, nullptr, &status) : nullptr;
            text = std::string(name && status == 0 ? name : "std::exception") + ": " + ex.what();
            std::free(name);
        } catch (...) {
            text = "a value that is not a std::exception";
        }
    } else {
        text = "std::terminate called without an exception";
    }
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    CopyBounded(g_state.exceptionBuffer, kLineBytes, text);
    g_state.exceptionText = g_state.exceptionBuffer;
    std::abort();
}

int AddModule(dl_phdr_info* info, size_t, void*) {
    if (g_state.moduleCount >= kMaxModules) return 1;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        lo = std::min<uintptr_t>(lo, info->dlpi_addr + ph.p_vaddr);
        hi = std::max<uintptr_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (hi == 0) return 0;
    Module& m = g_state.modules[g_state.moduleCount++];
    m.start = lo;
    m.end = hi;
    m.bias = info->dlpi_addr;
    const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : g_state.exe;
    CopyBounded(m.path, kPathBytes, name);
    return 0;
}

// ---- symbolising a report of an earlier run
class OfflineSymbolizer {
public:
    OfflineSymbolizer() {
        callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
        callbacks_.section_address = dwfl_offline_section_address;
        dwfl_ = dwfl_begin(&callbacks_);
    }
    ~OfflineSymbolizer() {
        if (dwfl_) dwfl_end(dwfl_);
    }
    // "function at file:line" for the module's file-relative address; "" when unknown.
    std::string Describe(const std::string& path, uint64_t offset, bool innermost) {
        if (!dwfl_) return "";
        Dwfl_Module* mod = ModuleFor(path);
        if (!mod) return "";
        // A return address points after the call; one byte back is inside the calling line.
        Dwarf_Addr addr = offset - (innermost ? 0 : 1);
        // "f at a.cpp:3, inlined into g at b.cpp:9": the inlined functions, then their caller.
        const std::vector<engine::dwarf::SourceFrame> frames = engine::dwarf::FramesAt(mod, addr);
        // Nothing names it: the report's own "module+offset" says more.
        if (frames.size() == 1 && frames[0].function.empty()) return "";
        std::string out;
        for (const auto& [function, location] : frames) {
            if (!out.empty()) out += ", inlined into ";
            out += function.empty() ? "??" : function;
            if (!location.empty()) out += " at " + location;
        }
        return out;
    }

private:
    Dwfl_Module* ModuleFor(const std::string& path) {
        auto it = modules_.find(path);
        if (it != modules_.end()) return it->second;
        Dwfl_Module* m = dwfl_report_elf(dwfl_, path.c_str(), path.c_str(), -1, 0, true);
        dwfl_report_end(dwfl_, nullptr, nullptr);
        modules_[path] = m;
        return m;
    }
    Dwfl_Callbacks callbacks_{};
    Dwfl* dwfl_ = nullptr;
    std::map<std::string, Dwfl_Module*> modules_;
};

}  // namespace

void Configure(const Config& config) {
    std::lock_guard lock(g_configMutex);
    std::error_code ec;
    fs::create_directories(config.directory, ec);
    g_directory = config.directory;
    CopyBounded(g_state.directory, kPathBytes, config.directory);
    CopyBounded(g_state.version, sizeof(g_state.version), config.version);
    std::error_code ec2;
    auto exe = fs::read_symlink("/proc/self/exe", ec2);
    CopyBounded(g_state.exe, kPathBytes, ec2 ? std::string("kvbshell") : exe.string());
    if (!g_sink) {
        g_sink = std::make_shared<RingSink>();
        engine::Debug::logger().AddSink(g_sink);
    }
    g_configured = true;
}

bool Enable(std::string& why) {
    std::lock_guard lock(g_configMutex);
    if (!g_configured) {
        why = "no crash report directory is configured";
        return false;
    }
    if (g_enabled) return true;
    // backtrace loads its unwinder on first use: do it now, never in a dying process.
    void* warm[4];
    backtrace(warm, 4);
    g_state.moduleCount = 0;
    dl_iterate_phdr(&AddModule, nullptr);
    constexpr size_t kAltStack = 64 * 1024;
    if (!g_altStack) {
        g_altStack = std::make_unique<char[]>(kAltStack);
        stack_t ss{};
        ss.ss_sp = g_altStack.get();
        ss.ss_size = kAltStack;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa{};
    sa.sa_sigaction = &OnSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    g_previousTerminate = std::set_terminate(&OnTerminate);
    g_enabled = true;
    return true;
}

bool Enabled() { return g_enabled; }

void SetUserId(const std::string& userId) {
    int next = (g_state.userSlot.load() + 1) & 1;
    CopyBounded(g_state.user[next], sizeof(g_state.user[next]), userId);
    g_state.userSlot.store(next);
}

void Disable() {
    std::lock_guard lock(g_configMutex);
    if (g_enabled) {
        for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
        std::set_terminate(g_previousTerminate);
        g_enabled = false;
    }
    if (g_sink) {
        engine::Debug::logger().RemoveSink(g_sink);
        g_sink.reset();
    }
    g_configured = false;
    g_state.nextLine = 0;
}

std::vector<std::string> WaitingReports(const std::string& directory) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("crash-", 0) == 0 && it->path().extension() == ".txt") out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> SymbolizeWaitingReports(const std::string& directory) {
    std::vector<std::string> reports = WaitingReports(directory);
    OfflineSymbolizer symbolizer;
    for (const auto& path : reports) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string body = text.str();
        if (body.find("\nsymbolised stack:\n") != std::string::npos) continue;
        std::string added = "symbolised stack:\n";
        std::istringstream lines(body);
        std::string line;
        bool inStack = false;
        while (std::getline(lines, line)) {
            if (line == "stack:") { inStack = true; continue; }
            if (!inStack) continue;
            if (line.empty() || line[0] != '#') break;
            // "#3 0x55d4c0 /path/exe+0x1234"
            std::istringstream f(line);
            std::string num, addr, where;
            f >> num >> addr >> where;
            std::string described;
            if (auto plus = where.rfind("+0x"); plus != std::string::npos) {
                uint64_t offset = std::strtoull(where.c_str() + plus + 3, nullptr, 16);
                described = symbolizer.Describe(where.substr(0, plus), offset, num == "#0");
            }
            added += num + " " + (described.empty() ? where.empty() ? addr : where : described) + "\n";
        }
        std::ofstream out(path, std::ios::app);
        out << added;
    }
    return reports;
}

void ReportWaiting() {
    std::string dir;
    {
        std::lock_guard lock(g_configMutex);
        dir = g_directory;
    }
    if (dir.empty()) return;
    for (const auto& path : SymbolizeWaitingReports(dir))
        engine::Debug::LogWarning("[Crash] a crash report is waiting: " + path);
}

}  // namespace platform::desktop::crash
