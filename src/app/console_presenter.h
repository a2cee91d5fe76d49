#pragma once
// The update screen on a console: the tip line, a progress bar with percentage, megabytes and
// speed, and every dialog with its title, text and numbered buttons. On a terminal the bar is
// redrawn on one line; otherwise a bar line is printed at most once per 5 % step or per second.
// Answers come from the rule when one is given, else from the keyboard when stdin is a terminal,
// else from the default rule ("right").
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace engine { class Engine; }

namespace GameLogic {

class UpdatePanel;

class ConsolePresenter {
public:
    // The player chose to leave the update screen (answer "quit", or "q" at the keyboard).
    static constexpr int kQuitExitCode = 5;

    // right: the right button (agree, update, view), a one-button dialog's only button; left: the
    // left button (refuse, cancel, exit), else the only one; centre: the only button, else the
    // right one; quit: leave at the first dialog.
    enum class Rule { Right, Left, Centre, Quit };
    static std::optional<Rule> ParseRule(const std::string& text);
    static const char* RuleName(Rule rule);

    struct Options {
        std::optional<Rule> rule;  // none: keyboard on a terminal, else Right
        // False: dialogs are shown, never answered here (a window or replayed input clicks them).
        bool answers = true;
        // Retry dialogs answered by a rule before the run gives up with the update's exit code.
        int retries = 2;
        bool inputIsTerminal = false;
        bool outputIsTerminal = false;
        std::ostream* out = nullptr;  // default: std::cout
        // Returns a whole line typed so far, never blocks (default: standard input, read when
        // inputIsTerminal).
        std::function<std::optional<std::string>()> readLine;
        // Seconds now, for the one-line-per-second rule (default: a steady clock).
        std::function<double()> now;
    };

    explicit ConsolePresenter(Options options);
    ~ConsolePresenter();
    ConsolePresenter(const ConsolePresenter&) = delete;
    ConsolePresenter& operator=(const ConsolePresenter&) = delete;

    // Watches the screen once per frame (a frame hook of `engine`) until the presenter goes.
    void Install(engine::Engine& engine);
    // One look at the screen: new tip, bar, dialog; answers a dialog when an answer is due.
    void Poll();

    int retriesAnswered() const { return retriesAnswered_; }

private:
    void ShowTip(const std::string& tip);
    void ShowBar(const UpdatePanel& panel);
    void ShowDialog(UpdatePanel& panel);
    void AnswerDialog(UpdatePanel& panel);
    void EndBarLine();
    std::ostream& out();

    Options o_;
    engine::Engine* engine_ = nullptr;
    int hook_ = -1;
    const UpdatePanel* panel_ = nullptr;
    std::string lastTip_;
    int lastDialog_ = -1;
    bool dialogOpen_ = false;
    bool barLineOpen_ = false;
    int lastStep_ = -1;
    double lastBarAt_ = -1e9;
    std::string lastBar_;
    int retriesAnswered_ = 0;
    std::string pendingInput_;
};

}  // namespace GameLogic
