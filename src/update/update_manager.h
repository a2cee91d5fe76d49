#pragma once
// The update flow controller: agreement, package check, resource update, global preload, then
// App.StartUp. Until the update screen exists the flow is headless: with updates off it hands
// straight over to App.StartUp; with updates on it runs the resource update, agrees to the download
// itself, records the new version, loads the global assets (GlobalResLoader) and then hands over
// 0.3 s after they are in. A failed update ends the run with
// kUpdateFailedExitCode (the screen's retry dialogs arrive with the screen).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/singleton.h"
#include "engine/routine/routine.h"

namespace GameLogic {

class GlobalResLoader;

class UpdateManager : public GameCore::Singleton<UpdateManager> {
public:
    static constexpr int kUpdateFailedExitCode = 4;
    // Without the screen nobody presses "retry": the headless flow retries a failed step itself this
    // many times per start (a carrier-data start always loses its first manifest request).
    static inline int headlessRetries = 2;

    virtual ~UpdateManager() = default;
    void StartUp();
    int startUpCount() const { return startUpCount_; }
    // The last finishing state of the resource update, for the run's summary ("" before any).
    const std::string& lastUpdateOutcome() const { return lastOutcome_; }
    // The last step after a successful update: loads the global assets, then hands over to
    // App.StartUp 0.3 s after they are in (the screen's hold and fade). Public for the flow's tests.
    void StartGlobalPreload();
    // The global preload of the last successful update (none before one).
    const std::shared_ptr<GlobalResLoader>& globalResLoader() const { return globalResLoader_; }

private:
    void RunResourceUpdate();
    // A member, not a free function: clang 14 with coverage instrumentation cannot emit a free
    // coroutine here.
    engine::Routine PreloadThenStartUp(std::shared_ptr<GlobalResLoader> loader);
    int startUpCount_ = 0;
    int lastLoggedStep_ = -1;
    int retriesLeft_ = 0;
    std::string lastOutcome_;
    std::shared_ptr<GlobalResLoader> globalResLoader_;
};

}  // namespace GameLogic
