#pragma once
// The desktop development SDK: the publisher SDK's activity methods (Init, Login, Pay,
// doAccountSwitch, ...) added to the emulated activity, answering from a JSON profile so login,
// payment, switch, logout and exit flows run without a phone. Every call is written with its typed
// arguments as one JSON line to the call log; answers are logged by callback name and number only,
// never their text (it carries tokens and receipts). The profile format: docs/sdk-profile.md.
//
// Thread rule: the activity methods are called on the main thread; answers arrive through
// `deliver` on the main thread (after `delayFrames` frames, from Pump) or on a worker thread
// (after `delayMs`), as the profile says.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace engine { class Engine; }

namespace platform::desktop::devsdk {

struct Answer {
    std::string result;      // the text the callback receives
    int delayFrames = 0;     // main-thread answers: frames to wait (0: the next frame)
    int delayMs = 0;         // worker answers: milliseconds to wait
    bool onWorker = false;   // "thread": "worker" (default "main")
};

struct Profile {
    std::string channel;
    std::string subChannel;
    bool supportExit = true;
    std::string orderId = "DEV-ORDER";
    // Keyed by "Init", "Login", "Pay", "SwitchAccount", "Logout", "Exit". A missing key: the SDK
    // never answers that call (as a hung SDK would).
    std::map<std::string, Answer> answers;

    // Throws std::runtime_error naming the file and the fault (unknown keys included, so a typing
    // error never silently changes a flow).
    static Profile Load(const std::string& path);
    static Profile Parse(const std::string& text, const std::string& origin);
};

// Result ids as the SDK manager numbers them (InitCallback 1, LoginCallback 2, PayCallback 3,
// SwitchAccountCallback 4, LogoutCallback 5, ExitCallback 7).
using Deliver = std::function<void(int msgId, const std::string& data)>;

struct Options {
    Profile profile;
    std::string callLogPath;  // the JSON lines of the calls; empty: not written
    Deliver deliver;
};

// Adds the SDK methods to the registered activity class (register the desktop classes first) and
// keeps the profile. Installing again replaces the profile and the log.
void Install(Options options);
// Removes nothing from the activity but stops answering; waits for worker answers in flight.
void Uninstall();
bool Installed();
// Main thread: delivers the main-thread answers that are due. Returns how many were delivered.
size_t Pump();
// Adds Pump to `engine`'s frames (input phase).
int InstallPump(engine::Engine& engine);
// Answers waiting (main and worker), for tests.
size_t PendingAnswers();

}  // namespace platform::desktop::devsdk
