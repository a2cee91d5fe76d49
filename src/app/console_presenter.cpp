/*
 * Shows the update screen as console text and answers its message boxes, either from the keyboard
 * or by a fixed rule. Install hooks Poll into the frame after the update phase; Poll reads the
 * current UpdatePanel, prints a tip or bar that has changed, then shows or answers the open
 * dialog. The last tip, bar and dialog number are remembered so that unchanged content is not
 * printed again. A bar or prompt can leave its line unfinished, and EndBarLine finishes it before
 * other text follows. outMutex_ guards this state, because log lines from other threads can also
 * close the line.
 */
#include "app/console_presenter.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "update/screen/update_msg_box.h"
#include "update/screen/update_panel.h"
#include "update/update_manager.h"

namespace GameLogic {

namespace {

constexpr size_t kMaxInputLine = 4096;
// Widths count the characters between the brackets. BarLine shrinks the bar from 30 towards 10
// before it gives up a figure.
constexpr int kBarWidth = 30;
constexpr int kMinBarWidth = 10;

// The buttons of a layout in the order they are numbered for the player.
std::vector<int> ButtonsOf(const UpdateMsgBox& box) {
    switch (box.layout()) {
        case UpdateMsgBox::Layout::TwoButtons:
        case UpdateMsgBox::Layout::Proto: return {UpdateMsgBox::Left, UpdateMsgBox::Right};
        case UpdateMsgBox::Layout::OneButton:
        case UpdateMsgBox::Layout::Grant: return {UpdateMsgBox::Centre};
        // An empty list means nobody can answer the box; AnswerDialog then ends the application
        // with the failure code.
        default: return {};
    }
}

// A centre button wins whatever the rule says. Without one, only Left picks the left button, so
// Centre falls to the right one. Quit has to be handled by the caller first, since it would also
// come out as Right.
int Choose(ConsolePresenter::Rule rule, const UpdateMsgBox& box) {
    using R = ConsolePresenter::Rule;
    if (box.HasButton(UpdateMsgBox::Centre)) return UpdateMsgBox::Centre;
    return rule == R::Left ? UpdateMsgBox::Left : UpdateMsgBox::Right;
}

// Returns at most one line and never waits: the poll timeout is 0, and an unfinished line stays in
// pending for the next call. With "1\n2" pending it returns "1" and keeps "2".
std::optional<std::string> ReadStdinLine(std::string& pending) {
    pollfd p{0, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
        char buf[512];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        if (pending.find('\n') != std::string::npos) break;
        // A line longer than any answer is noise: drop it rather than grow without bound.
        if (pending.size() > kMaxInputLine) pending.clear();
    }
    auto nl = pending.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    return line;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Asks the terminal first, then COLUMNS, then assumes 80. Text that is not a number makes atoi
// return 0, which the range check turns into the default.
int TerminalColumns() {
    winsize ws{};
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* c = std::getenv("COLUMNS"); c && *c) {
        const int n = std::atoi(c);
        if (n > 0 && n < 10000) return n;
    }
    return 80;
}

// "#RRGGBB" or "#RRGGBBAA" as a 24-bit foreground code; empty when the value is not one.
std::string ColourCode(const std::string& value) {
    if (value.size() != 7 && value.size() != 9) return {};
    if (value[0] != '#') return {};
    int rgb[3];
    // Reads only the three colour pairs; the alpha digits of the longer form are neither used nor
    // checked. "#FF8000" gives 255, 128 and 0.
    for (int i = 0; i < 3; ++i) {
        const std::string hex = value.substr(static_cast<size_t>(1 + 2 * i), 2);
        // Checked before strtol, which would also accept a sign or leading space, as in "+1".
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) || !std::isxdigit(static_cast<unsigned char>(hex[1]))) return {};
        rgb[i] = static_cast<int>(std::strtol(hex.c_str(), nullptr, 16));
    }
    return fmt::format("\033[38;2;{};{};{}m", rgb[0], rgb[1], rgb[2]);
}

}  // namespace

// The match is exact and case-sensitive. Both spellings of centre are accepted, but RuleName gives
// back only "centre".
std::optional<ConsolePresenter::Rule> ConsolePresenter::ParseRule(const std::string& text) {
    if (text == "right") return Rule::Right;
    if (text == "left") return Rule::Left;
    if (text == "centre" || text == "center") return Rule::Centre;
    if (text == "quit") return Rule::Quit;
    return std::nullopt;
}

const char* ConsolePresenter::RuleName(Rule rule) {
    switch (rule) {
        case Rule::Right: return "right";
        case Rule::Left: return "left";
        case Rule::Centre: return "centre";
        case Rule::Quit: return "quit";
    }
    return "?";
}

// The tags of the screen's rich text: <color=#RRGGBB>, <b>, <i>, <size=N> and their closings.
// Anything else that starts with "<" is text.
std::string ConsolePresenter::RenderRichText(const std::string& text, bool ansi) {
    std::string out;
    struct Open {
        std::string name, code;
    };
    std::vector<Open> open;
    // Terminal codes do not nest, so closing one tag resets everything and replays the codes still
    // open. In "<b><color=#FF0000>x</color>y</b>", the reset after x is followed by the bold code
    // again, so y stays bold.
    auto reapply = [&] {
        out += "\033[0m";
        for (const auto& o : open) out += o.code;
    };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Texts come from the resource server (an update log, a language table): control
        // characters, C1 controls included, never reach the terminal, so no text can move the
        // cursor, retitle the window or forge the console's own lines.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            ++i;
            continue;
        }
        // In UTF-8, U+0080 to U+009F are the byte pairs C2 80 to C2 9F. Pairs from C2 A0 upwards
        // are printable and pass.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            i += 2;
            continue;
        }
        if (text[i] != '<') {
            out += text[i++];
            continue;
        }
        const size_t end = text.find('>', i);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const std::string tag = text.substr(i + 1, end - i - 1);
        const bool closing = !tag.empty() && tag[0] == '/';
        const std::string body = closing ? tag.substr(1) : tag;
        const size_t eq = body.find('=');
        const std::string name = Lower(body.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : body.substr(eq + 1);
        const bool known = name == "color" || name == "b" || name == "i" || name == "size";
        // Only the "<" is copied, and scanning goes on right behind it, so a real tag further on
        // is still found. In "a < <b>x" the first candidate is " <b", which is unknown; the later
        // "<b>" is then recognised. A closing tag with a value, or b or i with one, counts as text
        // too.
        if (!known || (closing && eq != std::string::npos) || (!closing && (name == "b" || name == "i") && eq != std::string::npos)) {
            out += text[i++];
            continue;
        }
        i = end + 1;
        if (!ansi) continue;
        if (closing) {
            // The innermost open tag of that name is closed, even if others were opened after it.
            // A closing tag with no partner is dropped without output.
            for (size_t k = open.size(); k-- > 0;)
                if (open[k].name == name) {
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
                    reapply();
                    break;
                }
            continue;
        }
        std::string code;
        if (name == "color") code = ColourCode(value);
        else if (name == "b") code = "\033[1m";
        else if (name == "i") code = "\033[3m";
        // Pushed even when the code is empty, as for size or a malformed colour, so that its
        // closing tag finds this entry and not an outer one of the same name.
        open.push_back({name, code});
        out += code;
    }
    if (ansi && !open.empty()) out += "\033[0m";
    return out;
}

// Units are steps of 1024 and a negative size counts as 0. The unit is chosen before rounding:
// 1572864 bytes give "1.50 MB", while 1048575 bytes give "1024 KB".
std::string ConsolePresenter::FormatSize(double bytes) {
    bytes = std::max(0.0, bytes);
    if (bytes < 1024.0 * 1024.0) return fmt::format("{:.0f} KB", bytes / 1024.0);
    if (bytes < 1024.0 * 1024.0 * 1024.0) return fmt::format("{:.2f} MB", bytes / 1024.0 / 1024.0);
    return fmt::format("{:.2f} GB", bytes / 1024.0 / 1024.0 / 1024.0);
}

std::string ConsolePresenter::FormatSpeed(double bytesPerSecond) {
    bytesPerSecond = std::max(0.0, bytesPerSecond);
    if (bytesPerSecond < 1024.0 * 1024.0) return fmt::format("{:.0f} KB/s", bytesPerSecond / 1024.0);
    return fmt::format("{:.1f} MB/s", bytesPerSecond / 1024.0 / 1024.0);
}

std::string ConsolePresenter::FormatDuration(double seconds) {
    // Rounds up, so 59.2 seconds become "1m 00s". The cap of 359999 is applied before the cast,
    // which keeps a huge or infinite estimate within range; it shows as "99h 59m". From an hour on
    // the seconds are left out: 3725 gives "1h 02m".
    const long long s = static_cast<long long>(std::ceil(std::max(0.0, std::min(seconds, 359999.0))));
    if (s < 60) return fmt::format("{}s", s);
    if (s < 3600) return fmt::format("{}m {:02}s", s / 60, s % 60);
    return fmt::format("{}h {:02}m", s / 3600, (s % 3600) / 60);
}

std::string ConsolePresenter::BarLine(float value, bool figures, double bytes, double totalBytes, double bytesPerSecond,
                                      int columns) {
    // fmax also turns a NaN into 0, so the conversions to int below stay defined.
    value = std::fmin(1.0f, std::fmax(0.0f, value));
    // Rounded down, so 0.999 still reads 99% and 100% is kept for a finished bar.
    const std::string percent = std::to_string(static_cast<int>(std::floor(value * 100))) + "%";
    // The figures in the order they are given up when the line is too narrow: the time left
    // first, then the speed, then the sizes.
    std::vector<std::string> parts;
    if (figures) {
        parts.push_back(totalBytes > 0 ? FormatSize(bytes) + "/" + FormatSize(totalBytes) : FormatSize(bytes));
        // A negative speed means unknown and is left out. Zero is shown, but gets no time left,
        // which would divide by it.
        if (bytesPerSecond >= 0) parts.push_back(FormatSpeed(bytesPerSecond));
        if (bytesPerSecond > 0 && totalBytes > bytes) parts.push_back(FormatDuration((totalBytes - bytes) / bytesPerSecond) + " left");
    }
    // One column stays free so that a full line does not wrap, which would make the next carriage
    // return rewrite the wrong row. Zero columns means no limit.
    const int limit = columns > 0 ? columns - 1 : 0;
    auto compose = [&](int width, size_t keep) {
        const int filled = static_cast<int>(std::floor(value * static_cast<float>(width)));
        std::string line = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') +
                           "] " + percent;
        for (size_t k = 0; k < keep; ++k) line += "  " + parts[k];
        return line;
    };
    // Tries all the figures first. A line that is too long takes the excess from the bar, and only
    // if that leaves fewer than 10 characters is the last figure dropped. For "50%  10.00 MB/20.00
    // MB  2.0 MB/s  5s left" at 50 columns, the line is 74 long against 49, which would leave a
    // bar of 5; without the time it is 65, and the bar becomes 14.
    for (size_t keep = parts.size() + 1; keep-- > 0;) {
        const std::string full = compose(kBarWidth, keep);
        if (limit == 0 || static_cast<int>(full.size()) <= limit) return full;
        const int spare = static_cast<int>(full.size()) - limit;
        if (kBarWidth - spare >= kMinBarWidth) return compose(kBarWidth - spare, keep);
    }
    // Narrower than the shortest bar: the percentage alone, cut to the width.
    return percent.substr(0, static_cast<size_t>(std::max(1, limit)));
}

ConsolePresenter::ConsolePresenter(Options options) : o_(std::move(options)) {
    if (!o_.now) {
        // A steady clock, because the time is only used for intervals and a change of the system
        // clock must not upset them.
        o_.now = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    if (!o_.readLine && o_.inputIsTerminal) {
        // This and the next callback capture this, so the presenter has to stay at its address.
        // Without a terminal readLine stays empty, which its callers check.
        o_.readLine = [this] { return ReadStdinLine(pendingInput_); };
        if (!o_.discardInput) {
            // Two places can hold early keys: the terminal's own queue and the unfinished line
            // already read.
            o_.discardInput = [this] {
                ::tcflush(0, TCIFLUSH);
                pendingInput_.clear();
            };
        }
    }
    if (!o_.columns) o_.columns = TerminalColumns;
    // A non-empty NO_COLOR overrides the option that asked for colour.
    if (const char* noColour = std::getenv("NO_COLOR"); noColour && *noColour) o_.colour = false;
}

ConsolePresenter::~ConsolePresenter() {
    // The hooks capture this, so they go before the object does. They are reset only if this
    // presenter set them. The engine given to Install must still exist here.
    if (logHookInstalled_) {
        engine::ConsoleLogSink::SetBeforeWrite(nullptr);
        UpdatePanel::beforeHandOver = nullptr;
    }
    if (engine_ && hook_ >= 0) engine_->RemoveFrameHook(hook_);
    CloseLine();
    out().flush();
}

std::ostream& ConsolePresenter::out() { return o_.out ? *o_.out : std::cout; }

// Zero tells BarLine not to shorten, so output to a file or pipe keeps its figures.
int ConsolePresenter::Columns() const { return o_.outputIsTerminal ? o_.columns() : 0; }
bool ConsolePresenter::Ansi() const { return o_.outputIsTerminal && o_.colour; }

void ConsolePresenter::Install(engine::Engine& engine) {
    engine_ = &engine;
    hook_ = engine.AddFrameHook(engine::FramePhase::PostUpdate, [this] { Poll(); });
    // A log line from any thread: never wait for the presenter (it may be logging itself).
    engine::ConsoleLogSink::SetBeforeWrite([this] {
        std::unique_lock lock(outMutex_, std::try_to_lock);
        if (lock.owns_lock()) CloseLine();
    });
    logHookInstalled_ = true;
    // The game's own output begins at the hand-over, in the frame App.StartUp runs.
    UpdatePanel::beforeHandOver = [this] {
        std::lock_guard lock(outMutex_);
        // Once the screen has closed, Poll finds no panel to read, so the bar's last value is
        // drawn here.
        if (const UpdatePanel* panel = UpdatePanel::Current()) ShowBar(*panel);
        CloseLine();
        out().flush();
    };
}

// Needs o_.devReport to be set, since calling an empty function throws; both callers check it
// first.
void ConsolePresenter::PrintDevReport() {
    EndBarLine();
    const std::string report = o_.devReport();
    out() << (report.empty() ? std::string("[dev] no developer overlay in this run\n") : report);
    out().flush();
}

// Locks again while the log hook or the hand-over already holds outMutex_, so that mutex has to be
// recursive.
void ConsolePresenter::CloseLine() {
    std::lock_guard lock(outMutex_);
    EndBarLine();
}

// Does nothing when no line is open, so it can be called before any output. lastBar_ is kept: the
// bar comes back only when its text changes, unless Prompt has cleared it.
void ConsolePresenter::EndBarLine() {
    if (!barLineOpen_ && !promptOpen_) return;
    out() << "\n";
    out().flush();
    barLineOpen_ = false;
    promptOpen_ = false;
}

void ConsolePresenter::TypedAnswerEndedThePrompt() {
    // On a terminal the typed Enter was echoed: the line is closed already.
    if (o_.outputIsTerminal) promptOpen_ = false;
}

void ConsolePresenter::Poll() {
    std::lock_guard lock(outMutex_);
    // Outside a dialog, typed lines would be dropped when one appears; "d" prints the report.
    if (o_.devReport && o_.readLine && !dialogOpen_) {
        // Takes at most one line per frame. While a dialog is open the line is left for
        // AnswerDialog, which handles "d" itself.
        if (auto line = o_.readLine(); line && Lower(Trim(*line)) == "d") PrintDevReport();
    }
    UpdatePanel* panel = UpdatePanel::Current();
    if (!panel) {
        if (panel_) {
            // Only the hand-over closes the screen: the game has been started.
            EndBarLine();
            out() << "[update] done: the update screen closed after App.StartUp\n";
            out().flush();
        }
        panel_ = nullptr;
        return;
    }
    if (panel != panel_) {
        // A fresh screen (the first, or one after a restart): its own retries, its own lines.
        panel_ = panel;
        lastTip_.clear();
        lastDialog_ = -1;
        dialogOpen_ = false;
        lastStep_ = -1;
        lastBar_.clear();
        downloading_ = false;
        retriesAnswered_ = 0;
    }
    const auto& figures = panel->downloadFigures();
    if (figures.active) {
        // The download's tip repeats the bar's figures: the bar stands for it, and it is not
        // printed once the download has ended either.
        lastTip_ = panel->tip();
    } else if (downloading_) {
        downloading_ = false;
        // A download that ended well closes its bar at 100 %.
        if (std::string(panel->step()) == "global preload") {
            // The figures are no longer active here, so the total comes from what ShowBar saved
            // during the download. The speed of -1 leaves out both speed and time.
            const double total = static_cast<double>(lastTotalMB_) * 1024 * 1024;
            const std::string line = BarLine(1.0f, true, total, total, -1, Columns());
            if (o_.outputIsTerminal) out() << "\r\033[K" << line << "\n";
            else out() << line << "\n";
            barLineOpen_ = false;
            lastBar_.clear();
        }
    }
    if (!figures.active && panel->tip() != lastTip_) ShowTip(panel->tip());
    // Drawn before the dialog is looked at, so a new dialog appears below the bar that belongs to
    // it.
    ShowBar(*panel);
    UpdateMsgBox* box = panel->msgBox.get();
    if (!box || !box->isShown()) {
        // Answered elsewhere (or closed by the screen): its prompt's line ends here.
        if (promptOpen_) EndBarLine();
        dialogOpen_ = false;
        out().flush();
        return;
    }
    // Compares the count and not the text, so the same message shown a second time is printed and
    // answered again.
    if (box->shownCount() != lastDialog_) {
        lastDialog_ = box->shownCount();
        dialogOpen_ = true;
        ShowDialog(*panel);
    }
    // dialogOpen_ turns false once an answer is given, so a box that is still shown in the next
    // frame is not answered twice.
    if (dialogOpen_) AnswerDialog(*panel);
    out().flush();
}

void ConsolePresenter::ShowTip(const std::string& tip) {
    // An empty tip is remembered as well, so a tip that was cleared and then returns is printed
    // again.
    lastTip_ = tip;
    if (tip.empty()) return;
    EndBarLine();
    out() << "[update] " << RenderRichText(tip, Ansi()) << "\n";
}

void ConsolePresenter::ShowBar(const UpdatePanel& panel) {
    const auto& f = panel.downloadFigures();
    if (f.active) {
        downloading_ = true;
        lastSizeMB_ = f.sizeMB;
        lastTotalMB_ = f.totalSizeMB;
    }
    // BarLine takes bytes and bytes per second, so the panel's MB and KB/s are converted here.
    const std::string line = BarLine(panel.barValue(), f.active, static_cast<double>(f.sizeMB) * 1024 * 1024,
                                     static_cast<double>(f.totalSizeMB) * 1024 * 1024, static_cast<double>(f.speedKBs) * 1024,
                                     Columns());
    if (line == lastBar_) return;
    if (o_.outputIsTerminal) {
        // A prompt waiting for its answer keeps its line; the bar comes back after it.
        if (promptOpen_) return;
        lastBar_ = line;
        out() << "\r\033[K" << line;
        barLineOpen_ = true;
        return;
    }
    // Into a file each bar is a line of its own, so they are thinned out. A new step of 5 percent
    // prints at once; within a step, changed text prints at most once a second. A value of 0.37
    // gives 7.4, so step 7.
    const int step = static_cast<int>(std::floor(std::fmin(1.0f, std::fmax(0.0f, panel.barValue())) * 20));
    const double now = o_.now();
    if (step == lastStep_ && now - lastBarAt_ < 1.0) return;
    lastStep_ = step;
    lastBarAt_ = now;
    // Set only when the line is really printed; text held back above stays different from lastBar_
    // and is tried again in the next Poll.
    lastBar_ = line;
    EndBarLine();
    out() << line << "\n";
}

void ConsolePresenter::ShowDialog(UpdatePanel& panel) {
    UpdateMsgBox& box = *panel.msgBox;
    EndBarLine();
    // Keys pressed while nothing asked (during the splash, say) must not answer this dialog.
    if (o_.discardInput && !o_.rule) o_.discardInput();
    const bool ansi = Ansi();
    std::ostringstream s;
    s << "+-- " << RenderRichText(box.title ? box.title->text : std::string(), ansi) << "\n";
    std::istringstream text(box.shownText());
    // Each line is rendered by itself, so its colours are reset before the next "| " of the frame.
    for (std::string line; std::getline(text, line);) s << "| " << RenderRichText(line, ansi) << "\n";
    const auto buttons = ButtonsOf(box);
    if (!buttons.empty()) {
        s << "|";
        for (size_t i = 0; i < buttons.size(); ++i) s << "  [" << (i + 1) << "] " << RenderRichText(box.LabelOf(buttons[i]), ansi);
        s << "\n";
    }
    out() << s.str();
    // The prompt appears only when a typed answer is expected from this console.
    if (!buttons.empty() && !o_.rule && o_.inputIsTerminal && o_.answers) Prompt(buttons.size());
}

void ConsolePresenter::Prompt(size_t buttons) {
    if (buttons == 1) out() << "answer 1 (q to quit): ";
    else out() << "answer 1-" << buttons << " (q to quit): ";
    out().flush();
    // The prompt's line stays open until the answer's newline; a stop signal before it closes it.
    promptOpen_ = true;
    // Forces the bar to be drawn again after the answer, even if its text has not changed.
    lastBar_.clear();
}

void ConsolePresenter::AnswerDialog(UpdatePanel& panel) {
    // The box is answered elsewhere in this mode; Poll notices when it is no longer shown.
    if (!o_.answers) return;
    UpdateMsgBox& box = *panel.msgBox;
    const auto buttons = ButtonsOf(box);
    if (buttons.empty()) {
        // Nobody can close a message without buttons: the update cannot go on.
        dialogOpen_ = false;
        EndBarLine();
        out() << "kvbshell: the update cannot continue (a message without buttons)\n";
        engine::Application::Quit(UpdateManager::kUpdateFailedExitCode);
        return;
    }
    // The choice is printed before box.Answer, so whatever the answer sets off appears below it.
    auto answer = [&](int a, const std::string& why) {
        dialogOpen_ = false;
        size_t index = 0;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == a) index = i;
        if (why == "keyboard") TypedAnswerEndedThePrompt();
        EndBarLine();
        out() << "> [" << (index + 1) << "] " << RenderRichText(box.LabelOf(a), Ansi()) << " (" << why << ")\n";
        box.Answer(a);
    };
    auto quit = [&](const std::string& why) {
        dialogOpen_ = false;
        if (why == "keyboard") TypedAnswerEndedThePrompt();
        EndBarLine();
        out() << "> quit (" << why << ")\n";
        engine::Application::Quit(kQuitExitCode);
    };
    // Without a terminal and without a rule nobody can type, so the right button is taken and
    // reported as "default".
    if (o_.rule || !o_.inputIsTerminal) {
        const Rule rule = o_.rule.value_or(Rule::Right);
        const std::string why = o_.rule ? std::string("--answer ") + RuleName(rule) : std::string("default");
        if (rule == Rule::Quit) return quit(why);
        if (box.retryPrompt || box.permissionPrompt) {
            // Only boxes marked as retry or permission prompts use up retries, and the count
            // starts again with a new screen. With 2 retries the first two such boxes are answered
            // and the third quits; with 0 the first one quits.
            if (retriesAnswered_ >= o_.retries) {
                dialogOpen_ = false;
                if (box.permissionPrompt)
                    out() << "kvbshell: installs are still not allowed and no retry is left (--update-retries " << o_.retries
                          << ")\n";
                else
                    out() << "kvbshell: the update failed and no retry is left (--update-retries " << o_.retries << ")\n";
                engine::Application::Quit(UpdateManager::kUpdateFailedExitCode);
                return;
            }
            ++retriesAnswered_;
        }
        return answer(Choose(rule, box), why);
    }
    if (!o_.readLine) return;
    auto line = o_.readLine();
    // No complete line yet: dialogOpen_ stays true, so the next Poll asks again without waiting
    // here.
    if (!line) return;
    const std::string word = Lower(Trim(*line));
    if (word == "q" || word == "quit") return quit("keyboard");
    if (word == "d" && o_.devReport) {
        TypedAnswerEndedThePrompt();
        PrintDevReport();
        Prompt(buttons.size());
        return;
    }
    // A single digit from 1 to the number of buttons. With two buttons the bound is '3', so "2"
    // picks buttons[1] and "3" falls through.
    if (word.size() == 1 && word[0] >= '1' && word[0] < static_cast<char>('1' + buttons.size()))
        return answer(buttons[static_cast<size_t>(word[0] - '1')], "keyboard");
    // Other input, an empty line included, leaves the dialog open and repeats the prompt.
    TypedAnswerEndedThePrompt();
    EndBarLine();
    Prompt(buttons.size());
}

}  // namespace GameLogic
