#include "app/console_presenter.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "base/cs_format.h"
#include "engine/app/application.h"
#include "engine/engine.h"
#include "update/screen/update_msg_box.h"
#include "update/screen/update_panel.h"
#include "update/update_manager.h"

namespace GameLogic {

namespace {

constexpr size_t kMaxInputLine = 4096;

// The buttons of a layout in the order they are numbered for the player.
std::vector<int> ButtonsOf(const UpdateMsgBox& box) {
    switch (box.layout()) {
        case UpdateMsgBox::Layout::TwoButtons:
        case UpdateMsgBox::Layout::Proto: return {UpdateMsgBox::Left, UpdateMsgBox::Right};
        case UpdateMsgBox::Layout::OneButton:
        case UpdateMsgBox::Layout::Grant: return {UpdateMsgBox::Centre};
        default: return {};
    }
}

int Choose(ConsolePresenter::Rule rule, const UpdateMsgBox& box) {
    using R = ConsolePresenter::Rule;
    if (box.HasButton(UpdateMsgBox::Centre)) return UpdateMsgBox::Centre;
    return rule == R::Left ? UpdateMsgBox::Left : UpdateMsgBox::Right;
}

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

}  // namespace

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

ConsolePresenter::ConsolePresenter(Options options) : o_(std::move(options)) {
    if (!o_.now) {
        o_.now = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    if (!o_.readLine && o_.inputIsTerminal) o_.readLine = [this] { return ReadStdinLine(pendingInput_); };
}

ConsolePresenter::~ConsolePresenter() {
    if (engine_ && hook_ >= 0) engine_->RemoveFrameHook(hook_);
}

std::ostream& ConsolePresenter::out() { return o_.out ? *o_.out : std::cout; }

void ConsolePresenter::Install(engine::Engine& engine) {
    engine_ = &engine;
    hook_ = engine.AddFrameHook(engine::FramePhase::PostUpdate, [this] { Poll(); });
}

void ConsolePresenter::EndBarLine() {
    if (!barLineOpen_) return;
    out() << "\n";
    barLineOpen_ = false;
}

void ConsolePresenter::Poll() {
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
        retriesAnswered_ = 0;
    }
    if (!panel->downloadFigures().active && panel->tip() != lastTip_) ShowTip(panel->tip());
    ShowBar(*panel);
    UpdateMsgBox* box = panel->msgBox.get();
    if (!box || !box->isShown()) {
        dialogOpen_ = false;
        return;
    }
    if (box->shownCount() != lastDialog_) {
        lastDialog_ = box->shownCount();
        dialogOpen_ = true;
        ShowDialog(*panel);
    }
    if (dialogOpen_) AnswerDialog(*panel);
    out().flush();
}

void ConsolePresenter::ShowTip(const std::string& tip) {
    lastTip_ = tip;
    if (tip.empty()) return;
    EndBarLine();
    out() << "[update] " << tip << "\n";
}

void ConsolePresenter::ShowBar(const UpdatePanel& panel) {
    const float value = std::fmin(1.0f, std::fmax(0.0f, panel.barValue()));
    const auto& f = panel.downloadFigures();
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(std::floor(value * kWidth));
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kWidth - filled), '-') +
                       "] " + std::to_string(static_cast<int>(std::floor(value * 100))) + "%";
    if (f.active)
        line += util::CsFormat("  {0:F2}/{1:F2} MB  {2:F1} KB/s", f.sizeMB, f.totalSizeMB, f.speedKBs);
    if (line == lastBar_) return;
    if (o_.outputIsTerminal) {
        lastBar_ = line;
        out() << "\r\033[K" << line;
        barLineOpen_ = true;
        return;
    }
    const int step = static_cast<int>(std::floor(value * 20));
    const double now = o_.now();
    if (step == lastStep_ && now - lastBarAt_ < 1.0) return;
    lastStep_ = step;
    lastBarAt_ = now;
    lastBar_ = line;
    out() << line << "\n";
}

void ConsolePresenter::ShowDialog(UpdatePanel& panel) {
    UpdateMsgBox& box = *panel.msgBox;
    EndBarLine();
    std::ostringstream s;
    s << "+-- " << (box.title ? box.title->text : std::string()) << "\n";
    std::istringstream text(box.shownText());
    for (std::string line; std::getline(text, line);) s << "| " << line << "\n";
    const auto buttons = ButtonsOf(box);
    if (!buttons.empty()) {
        s << "|";
        for (size_t i = 0; i < buttons.size(); ++i) s << "  [" << (i + 1) << "] " << box.LabelOf(buttons[i]);
        s << "\n";
    }
    out() << s.str();
    if (!buttons.empty() && !o_.rule && o_.inputIsTerminal && o_.answers)
        out() << "answer 1-" << buttons.size() << " (q to quit): " << std::flush;
}

void ConsolePresenter::AnswerDialog(UpdatePanel& panel) {
    if (!o_.answers) return;
    UpdateMsgBox& box = *panel.msgBox;
    const auto buttons = ButtonsOf(box);
    if (buttons.empty()) {
        // Nobody can close a message without buttons: the update cannot go on.
        dialogOpen_ = false;
        out() << "kvbshell: the update cannot continue (a message without buttons)\n";
        engine::Application::Quit(UpdateManager::kUpdateFailedExitCode);
        return;
    }
    auto answer = [&](int a, const std::string& why) {
        dialogOpen_ = false;
        size_t index = 0;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == a) index = i;
        out() << "> [" << (index + 1) << "] " << box.LabelOf(a) << " (" << why << ")\n";
        box.Answer(a);
    };
    auto quit = [&](const std::string& why) {
        dialogOpen_ = false;
        out() << "> quit (" << why << ")\n";
        engine::Application::Quit(kQuitExitCode);
    };
    if (o_.rule || !o_.inputIsTerminal) {
        const Rule rule = o_.rule.value_or(Rule::Right);
        if (rule == Rule::Quit) return quit("--answer quit");
        if (box.retryPrompt) {
            if (retriesAnswered_ >= o_.retries) {
                dialogOpen_ = false;
                out() << "kvbshell: the update failed and no retry is left (--update-retries " << o_.retries << ")\n";
                engine::Application::Quit(UpdateManager::kUpdateFailedExitCode);
                return;
            }
            ++retriesAnswered_;
        }
        return answer(Choose(rule, box), std::string("--answer ") + RuleName(rule));
    }
    if (!o_.readLine) return;
    auto line = o_.readLine();
    if (!line) return;
    const std::string word = Trim(*line);
    if (word == "q" || word == "quit") return quit("keyboard");
    if (word.size() == 1 && word[0] >= '1' && word[0] < static_cast<char>('1' + buttons.size()))
        return answer(buttons[static_cast<size_t>(word[0] - '1')], "keyboard");
    out() << "answer 1-" << buttons.size() << " (q to quit): " << std::flush;
}

}  // namespace GameLogic
