#pragma once
// The update screen on a console: the tip line, a progress bar with percentage, sizes, speed and
// the time left, and every dialog with its title, text and numbered buttons. On a terminal the bar
// is redrawn on one line fitted to the terminal's width, and rich-text colour and bold become
// terminal colours (plain with NO_COLOR); otherwise a bar line is printed at most once per 5 % step
// or per second, and no escape code is written. The redrawn line is closed before any other output
// (a dialog, a tip, a log line, the game's own output after the hand-over, the run's summary).
// Answers come from the rule when one is given, else from the keyboard when stdin is a terminal
// (keys typed before a dialog appeared are dropped), else from the default rule ("right").
#include <functional>
#include <iosfwd>
#include <mutex>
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
        // Retry dialogs (and install-permission dialogs) answered by a rule before the run gives
        // up with the update's exit code.
        int retries = 2;
        bool inputIsTerminal = false;
        bool outputIsTerminal = false;
        // Terminal colours for rich text (only with outputIsTerminal; off when NO_COLOR is set).
        bool colour = true;
        std::ostream* out = nullptr;  // default: std::cout
        // Returns a whole line typed so far, never blocks (default: standard input, read when
        // inputIsTerminal).
        std::function<std::optional<std::string>()> readLine;
        // The developer overlay's report: when set, a typed line "d" prints it (at a dialog's
        // prompt too, which then asks again). Empty: "d" means nothing.
        std::function<std::string()> devReport;
        // Drops whatever was typed before a dialog appeared (default: the terminal's input queue).
        std::function<void()> discardInput;
        // The terminal's width in columns (default: the width of standard output, else $COLUMNS,
        // else 80).
        std::function<int()> columns;
        // Seconds now, for the one-line-per-second rule (default: a steady clock).
        std::function<double()> now;
    };

    explicit ConsolePresenter(Options options);
    ~ConsolePresenter();
    ConsolePresenter(const ConsolePresenter&) = delete;
    ConsolePresenter& operator=(const ConsolePresenter&) = delete;

    // Watches the screen once per frame (a frame hook of `engine`) until the presenter goes, and
    // closes the open line before every console log line.
    void Install(engine::Engine& engine);
    // One look at the screen: new tip, bar, dialog; answers a dialog when an answer is due.
    void Poll();
    // Ends an open bar or prompt line, so whatever is printed next starts on a fresh line.
    void CloseLine();

    int retriesAnswered() const { return retriesAnswered_; }

    // Rich text as the console shows it: tags removed, or colour and bold as terminal codes; control
    // characters (but tab and newline) dropped either way.
    static std::string RenderRichText(const std::string& text, bool ansi);
    // "512 KB", "2.86 MB", "1.25 GB"; "512 KB/s", "1.4 MB/s"; "42s", "3m 05s", "1h 02m".
    static std::string FormatSize(double bytes);
    static std::string FormatSpeed(double bytesPerSecond);
    static std::string FormatDuration(double seconds);
    // The bar line for these figures, at most `columns - 1` characters wide (0: no bound); a
    // negative speed leaves the speed out.
    static std::string BarLine(float value, bool figures, double bytes, double totalBytes, double bytesPerSecond,
                               int columns);

private:
    void ShowTip(const std::string& tip);
    void ShowBar(const UpdatePanel& panel);
    void ShowDialog(UpdatePanel& panel);
    void AnswerDialog(UpdatePanel& panel);
    void Prompt(size_t buttons);
    void EndBarLine();
    void PrintDevReport();
    void TypedAnswerEndedThePrompt();
    int Columns() const;
    bool Ansi() const;
    std::ostream& out();

    Options o_;
    engine::Engine* engine_ = nullptr;
    int hook_ = -1;
    bool logHookInstalled_ = false;
    const UpdatePanel* panel_ = nullptr;
    std::string lastTip_;
    int lastDialog_ = -1;
    bool dialogOpen_ = false;
    // A bar drawn without its newline (terminal), or a prompt waiting for its answer.
    bool barLineOpen_ = false;
    bool promptOpen_ = false;
    int lastStep_ = -1;
    double lastBarAt_ = -1e9;
    std::string lastBar_;
    // The last figures of a download under way, for its closing 100 % line.
    bool downloading_ = false;
    float lastSizeMB_ = 0, lastTotalMB_ = 0;
    int retriesAnswered_ = 0;
    std::string pendingInput_;
    // Log lines may come from worker threads; the open line is closed under this lock.
    std::recursive_mutex outMutex_;
};

}  // namespace GameLogic
