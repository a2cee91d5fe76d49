#pragma once
// The update flow controller: opens the update screen from its bundle (the screen runs agreement,
// package check, resource update and global preload, then hands over to App.StartUp), forwards the
// resource update, and signs the server-information body for scripts.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/singleton.h"
#include "update/resources_update_manager.h"

namespace engine { class AssetBundle; class GameObject; }

namespace GameLogic {

class UpdateManager : public GameCore::Singleton<UpdateManager> {
public:
    // A failed update that nobody can retry (headless, retries used up; or a package too old).
    static constexpr int kUpdateFailedExitCode = 4;
    // The update screen's bundle or template is missing: nothing can be shown, the start stops.
    static constexpr int kNoUpdateScreenExitCode = 6;

    virtual ~UpdateManager() = default;

    void StartUp();
    void CreateUpdatePanel();
    void UpdateResources(ResUpdate::ResourcesUpdateAction action);
    void UnLoadUpdateAsset();
    void GetCRC32Table();
    uint64_t GetCRC32Str(const std::string& sInputString);
    std::string PostServerInfo();

    // The update screen's bundle while the screen exists.
    std::shared_ptr<engine::AssetBundle> bundle;
    std::array<uint64_t, 256> Crc32Table{};

    // The screen's bundle path: the downloaded copy when one exists, else the package copy.
    static std::string UpdatePanelBundlePath();

    int startUpCount() const { return startUpCount_; }
    // The last finishing state of the resource update, for the run's summary ("" before any).
    const std::string& lastUpdateOutcome() const { return lastOutcome_; }
    // The screen object of the current flow (none before CreateUpdatePanel and after the hand-over).
    engine::GameObject* panelObject() const;

private:
    int startUpCount_ = 0;
    std::string lastOutcome_;
    std::shared_ptr<engine::GameObject> panel_;
};

}  // namespace GameLogic
