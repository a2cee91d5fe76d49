#pragma once
// The update screen: loading background, user agreement, package check, resource update, global
// preload and the hand-over to App.StartUp. Every state of the package and resource updaters
// becomes a tip text, a progress bar position or a dialog; every failed step offers a retry that
// starts it again.
//
// On the template, "tipsText", "slider" and "msgBox" are paths below the screen's object.
#include <functional>
#include <memory>
#include <string>

#include "engine/scene/component.h"
#include "engine/ui/graphic.h"
#include "update/package/game_update_manager.h"
#include "update/resources_update_manager.h"
#include "visual/slider_ctrl.h"

namespace engine { class Font; class Sprite; }

namespace GameLogic {

class UpdateMsgBox;
class GlobalResLoader;

class UpdatePanel : public engine::Component {
public:
    std::string TypeName() const override { return "GameLogic.UpdatePanel"; }

    // A quit the player chose on the screen (agreement refused, forced package update declined).
    static constexpr int kPlayerQuitExitCode = 5;
    // The run ends at the install notice, but no browser could open the package's address.
    static constexpr int kPackageNotOpenedExitCode = 9;

    engine::Ref<engine::Text> tipsText;
    engine::Ref<SliderCtrl> slider;
    engine::Ref<UpdateMsgBox> msgBox;
    float lastReportedProgress = -1;
    std::shared_ptr<engine::Font> panelFont;

    // Where the screen sends its analytics events ("Load-updates", "End-loading"); without a
    // receiver the event is only logged.
    static inline std::function<void(const std::string&)> customEvent;
    // Called in the hand-over frame just before App.StartUp, when the game's own output begins.
    static inline std::function<void()> beforeHandOver;

    // The screen on display (none before the first and after the hand-over).
    static UpdatePanel* Current();

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

    // The steps, public so that a restart of one step is visible to tests.
    void UserAgreement(std::function<void()> next);
    void BeginGameUpdate();
    void BeginUpdatePlatform();
    void StartPackageDownload();
    // The reactions to the package updater's and the resource updater's states.
    void OnGameUpdateState(bool isFinish, GameUpdateState state, const GameUpdateParam& param);
    void OnResourcesUpdateState(bool isFinish, ResUpdate::ResourcesUpdateState state, const ResUpdate::ResourcesUpdateParam& param);

    // ---- what the screen shows, for presenters and tests
    std::string tip() const { return tipsText ? tipsText->text : std::string(); }
    const std::shared_ptr<engine::Sprite>& background() const { return background_; }
    // The figures of the download under way (resources or the package); inactive otherwise.
    struct DownloadFigures {
        bool active = false;
        float sizeMB = 0, totalSizeMB = 0, speedKBs = 0;
    };
    const DownloadFigures& downloadFigures() const { return figures_; }
    // The bar's target value (where it stands or glides to).
    float barValue() const { return slider ? slider->cur : 0.0f; }
    // The step the screen is at, in the player's words ("resource download"), for the run's
    // summary when the run is stopped; handedOver() once App.StartUp was called.
    const char* step() const { return step_; }
    bool handedOver() const { return handedOver_; }
    // The global preload of the finish step (none before it).
    const std::shared_ptr<GlobalResLoader>& globalResLoader() const { return globalResLoader_; }

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

    // Whether every character of `text` can be drawn with the subset font (always without one).
    bool CanDraw(const std::string& text) const;

private:
    engine::Routine LoadBackground();
    engine::Routine PreloadAndHandOver();
    void ShowBackground(std::shared_ptr<engine::Sprite> picture);
    void ApplySubsetFont();
    void ShowPackageUpdateDialog();
    void OnResourceProgress(float progress, float sizeMB, float totalSizeMB, float loadSpeed);
    void ShowRetry(const std::string& text, std::function<void()> retry);
    void FinishStep();
    void SetTip(const std::string& text);
    void BarTo(float value);
    void BarAt(float value);
    static void SendEvent(const std::string& name);

    std::string tipsPath_, sliderPath_, msgBoxPath_;
    std::shared_ptr<engine::Sprite> background_;
    DownloadFigures figures_;
    std::shared_ptr<GlobalResLoader> globalResLoader_;
    // Bumped by every resource update started, so a state of an earlier one is never acted on.
    int updateGeneration_ = 0;
    int packageGeneration_ = 0;
    // What the next package check goes on with when it offers the package again.
    enum class PackageRetry { None, Download, Install };
    PackageRetry packageRetry_ = PackageRetry::None;
    const char* step_ = "loading background";
    bool handedOver_ = false;
};

}  // namespace GameLogic
