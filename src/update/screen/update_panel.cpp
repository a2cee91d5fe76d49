/*
 * Runs the update screen from its background picture to the start of the game. OnEnable loads the
 * picture, ShowBackground then opens the user agreement, and after that come the package check,
 * the resource update and the global preload, at whose end the app is started and the screen
 * destroyed. The two update managers report through callbacks that carry a generation number, so a
 * restarted check silences the reports of the one before it. Questions go through msgBox, whose
 * receivers decide the next step. Progress goes to the tip text, the slider and figures_.
 */
#include "update/screen/update_panel.h"

#include <chrono>
#include <cmath>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "config/config_manager.h"
#include "config/language_manager.h"
#include "config/system_language.h"
#include "config/version_manager.h"
#include "engine/app/application.h"
#include "engine/assets/font.h"
#include "engine/assets/resources.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/net/web_request.h"
#include "engine/prefs/player_prefs.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "res/global_res_loader.h"
#include "res/path/path_helper.h"
#include "update/download/res_update_progress.h"
#include "update/package/game_update_manager.h"
#include "update/download/download_progress.h"
#include "update/resources_update_manager.h"
#include "update/screen/update_msg_box.h"
#include "update/screen/update_text.h"
#include "update/update_manager.h"

namespace GameLogic {

using GameCore::BaseLogger;
using ResUpdate::ResourcesUpdateState;

namespace {

// The panel returned by Current: set in Awake, cleared in OnDestroy, null in between. It does not
// own the panel.
UpdatePanel* g_current = nullptr;

std::string Lang(more_language key) { return SLanguageMoreLanguageMgr::Instance().GetLanguageChValBykey(key); }

const char* const kAgreementText =
    "亲爱的玩家，欢迎来到游戏！在开始游戏之前，请您仔细阅读<color=#00A7FF>《用户协议》</color>和"
    "<color=#00A7FF>《隐私政策》</color>，了解我们如何收集、使用和保护您的个人信息。"
    "<b><color=#FFFAD4>请您特别留意其中免除或限制责任、限制您的权利以及约定争议解决方式的条款。</color></b>\n"
    "如您已阅读并同意<color=#00A7FF>《用户协议》</color>和<color=#00A7FF>《隐私政策》</color>，"
    "请点击“同意”开始游戏。";

const char* const kGrantText =
    "为确保您的游戏体验，我们将在您使用我们的服务过程中申请以下权限，届时您可以选择同意或者拒绝开启相关权限，"
    "若是拒绝则会影响部分功能：\n\n<b> 储存权限 </b>我们访问您的储存权限是为了向您提供游戏截图保存功能\n\n"
    "<b> 电话权限 </b>我们访问您的电话权限是为了分析游戏的运行状态，优化游戏体验";

const char* const kRefusedText = "需要同意本隐私权政策才能继续游戏，若仍不同意本隐私权政策，很遗憾我们将无法为您提供服务。";

// Decodes one UTF-8 sequence at `i`; false for a malformed one.
bool NextCodePoint(const std::string& s, size_t& i, char32_t& out) {
    // The lead byte's high bits give the length: 0xE4 shifted right by 4 is 0xE, so three bytes. A
    // stray continuation byte such as 0x80 matches no pattern and gives 0. The size test keeps a
    // sequence cut off at the end from reading past the string.
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) return false;
    // Keeps the payload bits of the lead byte; the loop appends six bits per continuation byte.
    // For E4 B8 AD: 0x4, then 0x138, then 0x4E2D.
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b >> 6) != 0x2) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The index moves only on success, so a caller has to stop on false or it would read the same
    // byte again.
    i += static_cast<size_t>(len);
    out = cp;
    return true;
}

std::string F2(float v) { return util::CsFormat("{0:F2}", v); }

engine::GameObject* FindBelow(const engine::Component& self, const std::string& path) {
    if (path.empty()) return nullptr;
    engine::Transform* t = self.transform().Find(path);
    return t ? &t->gameObject() : nullptr;
}

}  // namespace

UpdatePanel* UpdatePanel::Current() { return g_current; }

// Static use matters here: the download receiver calls this without touching the panel object.
// With no customEvent set, the event is just logged.
void UpdatePanel::SendEvent(const std::string& name) {
    if (customEvent) customEvent(name);
    else BaseLogger::Log("[UpdatePanel] CustomEvent " + name);
}

// Hides the dialog until a layout is begun, which activates it again. The references must be
// resolved by now, or the dialog and the texts' font stay as the template has them.
void UpdatePanel::Awake() {
    g_current = this;
    if (msgBox) msgBox->gameObject().SetActive(false);
    ApplySubsetFont();
}

void UpdatePanel::OnDestroy() {
    // A newer panel may already have taken the slot in its own Awake; clearing it blindly would
    // lose that one.
    if (g_current == this) g_current = nullptr;
}

// Puts the reduced font on the texts below this object, inactive ones included, but only for
// Chinese. If the font does not load, the texts keep theirs and panelFont stays empty, which
// switches off the check in CanDraw.
void UpdatePanel::ApplySubsetFont() {
    // A stored choice wins over the system language, and the value 0 selects this font. The system
    // is asked only when nothing was stored.
    bool chinese = engine::PlayerPrefs::HasKey("language") ? engine::PlayerPrefs::GetInt("language", 0) == 0
                                                           : IsChineseSystemLanguage(CurrentSystemLanguage());
    if (!chinese) return;
    auto font = engine::Resources::Load<engine::Font>("Fonts/UpdatePanelFont");
    if (!font) {
        BaseLogger::LogWarning("[UpdatePanel] Resources/Fonts/UpdatePanelFont 加载失败, 继续使用内置 Arial");
        return;
    }
    std::vector<engine::Text*> texts;
    gameObject().GetComponentsInChildren(texts, true);
    for (auto* t : texts) t->font = font;
    panelFont = font;
    BaseLogger::Log(util::CsFormat("[UpdatePanel] 已应用子集字体, Text 数量: {0}", static_cast<int>(texts.size())));
}

// Tells whether panelFont has a glyph for each character of a text that comes from outside the
// program. Malformed UTF-8 counts as not drawable, an empty text as drawable, and without
// panelFont the text is accepted unchecked.
bool UpdatePanel::CanDraw(const std::string& text) const {
    if (!panelFont) return true;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!NextCodePoint(text, i, cp)) return false;
        // Blanks and line breaks are passed over, so a font without entries for them does not
        // reject an ordinary multi-line text.
        if (cp == '\t' || cp == '\n' || cp == '\r' || cp == ' ') continue;
        if (!panelFont->HasCharacter(cp)) return false;
    }
    return true;
}

// Hides both layers and makes the background transparent while the picture loads. ShowBackground
// undoes this, so the coroutine has to reach it whatever happens to the files.
void UpdatePanel::OnEnable() {
    for (const char* path : {"Canvas/LoadingScreen", "Canvas/HighLayer"})
        if (auto* go = FindBelow(*this, path)) go->SetActive(false);
    if (auto* bg = FindBelow(*this, "Canvas/LoadingScreen/bg1"))
        if (auto* image = bg->GetComponent<engine::Image>()) image->color = {1, 1, 1, 0};
    StartCoroutine(LoadBackground());
}

// Reads the picture's name from the package configuration, then the picture. Each way out calls
// ShowBackground, with null when something failed, because that call also starts the update; a
// return without it would leave the screen hidden and the game waiting.
engine::Routine UpdatePanel::LoadBackground() {
    const std::string root = engine::Application::streamingAssetsPath();
    const std::string configPath = root + "/Res/PackConfig.txt";
    BaseLogger::Log(configPath);
    auto request = engine::WebRequest::GetLocalFile(configPath);
    co_await engine::WaitForOperation(request->SendWebRequest());
    if (request->result() != engine::WebRequestResult::Success) {
        // No description: the screen simply has no background picture.
        BaseLogger::LogWarning(request->error());
        ShowBackground(nullptr);
        co_return;
    }
    // With exceptions switched off, broken JSON gives a discarded value. It is not an object, so
    // it takes the same way out as a missing name.
    nlohmann::json config = nlohmann::json::parse(request->text(), nullptr, false);
    // The iterator is meaningful only for an object, which is why the test below asks is_object
    // again before it looks at name.
    auto name = config.is_object() ? config.find("UpdatePanelBG") : config.end();
    if (!config.is_object() || name == config.end() || !name->is_string()) {
        ShowBackground(nullptr);
        co_return;
    }
    // The picture's name comes from a file of the package: it may only name a file below "Res/".
    auto picturePath = ResMgr::PathHelper::JoinChecked(root + "/Res/", name->get<std::string>() + ".png");
    if (!picturePath) {
        BaseLogger::LogWarning("[UpdatePanel] UpdatePanelBG 不是安全的文件名: " + name->get<std::string>());
        ShowBackground(nullptr);
        co_return;
    }
    auto picture = engine::WebRequest::GetLocalFile(*picturePath, engine::DownloadKind::Texture);
    co_await engine::WaitForOperation(picture->SendWebRequest());
    std::shared_ptr<engine::Texture2D> texture =
        picture->result() == engine::WebRequestResult::Success ? picture->texture() : nullptr;
    if (!texture) {
        // An empty error means that the request itself worked but its data gave no texture;
        // otherwise the request's own error is logged.
        BaseLogger::LogWarning(picture->error().empty() ? "[UpdatePanel] " + *picturePath + " 不是图片" : picture->error());
        ShowBackground(nullptr);
        co_return;
    }
    BaseLogger::Log("load success");
    // The sprite covers the whole texture: a picture of 1920 by 1080 gives the rectangle 0, 0,
    // 1920, 1080.
    ShowBackground(engine::Sprite::Create(
        texture, engine::Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
        engine::Vector2{0, 0}));
}

// Ends the loading phase and starts the agreement step, so it should run once per start of the
// screen. Without a picture, the sprite already on bg1 stays and just becomes visible.
void UpdatePanel::ShowBackground(std::shared_ptr<engine::Sprite> picture) {
    background_ = picture;
    if (auto* bg = FindBelow(*this, "Canvas/LoadingScreen/bg1"))
        if (auto* image = bg->GetComponent<engine::Image>()) {
            if (picture) image->sprite = picture;
            image->color = {1, 1, 1, 1};
        }
    for (const char* path : {"Canvas/LoadingScreen", "Canvas/HighLayer"})
        if (auto* go = FindBelow(*this, path)) go->SetActive(true);
    engine::Ref<UpdatePanel> self = engine::Ref<UpdatePanel>::FromRaw(this);
    UserAgreement([self] {
        if (self) self->BeginGameUpdate();
    });
}

// ---- user agreement

void UpdatePanel::UserAgreement(std::function<void()> next) {
    // The step is skipped without a dialog, with the setting off, or once agreement was stored. In
    // these cases next runs at once, inside this call.
    if (!msgBox || !ConfigManager::Instance().IsSettingActive("APP_START_USER_AGREE") ||
        engine::PlayerPrefs::GetInt("APP_IsAgreeUser", 0) == 1) {
        next();
        return;
    }
    step_ = "user agreement";
    engine::Ref<UpdatePanel> self = engine::Ref<UpdatePanel>::FromRaw(this);
    // Agreeing is the right button. The left button, like closing, leads to the refusal dialog.
    // Opening a dialog from a receiver works because Answer hides the old one before it calls the
    // receiver.
    msgBox->ShowProto("不同意", "同意", kAgreementText, [self, next](int answer) {
        if (!self) return;
        if (answer == UpdateMsgBox::Right) {
            self->msgBox->ShowGrant("确定", kGrantText, [next](int) {
                // Agreement is stored only after the permission notice is answered, so a player
                // who leaves while the notice is open sees the agreement again at the next start.
                // It is saved before next runs.
                engine::PlayerPrefs::SetInt("APP_IsAgreeUser", 1);
                engine::PlayerPrefs::Save();
                next();
            });
            return;
        }
        // Here the right button shows the agreement again and passes the same next along, so the
        // loop can repeat until the player agrees or quits.
        self->msgBox->Show("退出游戏", "查看协议", kRefusedText, [self, next](int again) {
            if (!self) return;
            if (again == UpdateMsgBox::Right) self->UserAgreement(next);
            else engine::Application::Quit(kPlayerQuitExitCode);
        });
    });
}

// ---- package check

void UpdatePanel::BeginGameUpdate() {
    // With updates switched off or no package manager, the package check is left out and the
    // resource step starts directly.
    auto* packages = AppConst::isUpdate ? GameUpdateManager::Instance() : nullptr;
    if (!packages) {
        BeginUpdatePlatform();
        return;
    }
    step_ = "package check";
    SetTip(Lang(more_language::GET_VERSION_INFO));
    // A number for this check. After a retry the member is 2 while the first check's callback
    // still carries 1, so late reports from it are dropped instead of moving the screen back.
    const int generation = ++packageGeneration_;
    engine::Ref<UpdatePanel> self = engine::Ref<UpdatePanel>::FromRaw(this);
    packages->BeginUpdate([self, generation](bool isFinish, GameUpdateState state, const GameUpdateParam& param) {
        if (self && self->packageGeneration_ == generation) self->OnGameUpdateState(isFinish, state, param);
    });
}

void UpdatePanel::OnGameUpdateState(bool, GameUpdateState state, const GameUpdateParam& param) {
    engine::Ref<UpdatePanel> self = engine::Ref<UpdatePanel>::FromRaw(this);
    auto* gum = GameUpdateManager::Instance();
    switch (state) {
        case GameUpdateState::DownLoadGameConfigs: SetTip(Lang(more_language::GET_VERSION_INFO)); break;
        // A failed package check does not stop the player: the screen goes on to the resource
        // step, which has its own retry.
        case GameUpdateState::DownLoadGameConfigsFailed: BeginUpdatePlatform(); break;
        case GameUpdateState::NeedUpdateApp: {
            // A retry of the download or of the installation came back through a fresh check
            // (the manager reports nothing more once a finishing state was delivered).
            const PackageRetry retry = packageRetry_;
            // Read and cleared before acting on it, so one retry steers one check; a later
            // NeedUpdateApp shows the dialog again.
            packageRetry_ = PackageRetry::None;
            if (retry == PackageRetry::Download) StartPackageDownload();
            else if (retry == PackageRetry::Install && gum) gum->RetryInstall();
            else ShowPackageUpdateDialog();
            break;
        }
        case GameUpdateState::DownLoadAPKProgress: {
            const auto* progress = std::get_if<ApkProgress>(&param);
            // The pointer is null when the parameter holds another type, and the progress inside
            // may be null as well; both are passed over.
            if (!progress || !*progress) break;
            const auto& d = **progress;
            figures_ = {true, d.SizeMB(), d.TotalSizeMB(), d.LoadSpeed};
            BarTo(d.Progress());
            SetTip(util::CsFormat(Lang(more_language::DOWNLOAD_PROGRESS_RATE), F2(d.SizeMB()), F2(d.TotalSizeMB()),
                                    F2(d.LoadSpeed)));
            break;
        }
        case GameUpdateState::DownLoadAPKFailed:
            figures_ = {};
            // The wish to download again is noted first, and the new check then leads straight to
            // the download without asking a second time.
            ShowRetry(Lang(more_language::DOWNlOAD_FILE_FAILED_CONFIRM_WIFI), [self] {
                if (!self) return;
                self->packageRetry_ = PackageRetry::Download;
                self->BeginGameUpdate();
            });
            break;
        case GameUpdateState::NeedInstallPermission:
            step_ = "package install";
            figures_ = {};
            if (!msgBox) break;
            msgBox->Show(Lang(more_language::CONFIRM), UpdateText::NeedInstallPermission(), [self](int) {
                if (!self) return;
                self->packageRetry_ = PackageRetry::Install;
                self->BeginGameUpdate();
            });
            // Set after Show, because Begin clears it.
            msgBox->permissionPrompt = true;
            break;
        case GameUpdateState::APKDownloaded: {
            step_ = "package install";
            figures_ = {};
            if (!msgBox) break;
            // No browser took the address: the player needs it to install, and the run says so.
            const std::string unopened = gum ? gum->unopenedAddress() : std::string();
            const std::string text = unopened.empty() ? UpdateText::InstallTip() : UpdateText::InstallTip() + "\n" + unopened;
            // Both ways quit; the separate exit code marks the run in which the package address
            // was not opened.
            msgBox->Show(UpdateText::ExitGame(), text, [unopened](int) {
                if (unopened.empty()) engine::Application::Quit();
                else engine::Application::Quit(kPackageNotOpenedExitCode);
            });
            break;
        }
        case GameUpdateState::Success: BeginUpdatePlatform(); break;
    }
}

// Offers the new package in one of three forms: no download address, forced, or optional. Without
// a manager or a dialog it goes on with the resource step.
void UpdatePanel::ShowPackageUpdateDialog() {
    auto* gum = GameUpdateManager::Instance();
    if (!gum || !msgBox) {
        BeginUpdatePlatform();
        return;
    }
    const AppUpdateInfo& info = gum->Info();
    std::string text = UpdateText::NewVersionFound(info.RemotePackageVersion.empty() ? "-" : info.RemotePackageVersion);
    if (!info.UpdateLog.empty()) {
        // One character without a glyph leaves out the whole log, not just that character; the
        // offer itself is still shown.
        if (CanDraw(info.UpdateLog)) text += "\n" + info.UpdateLog;
        else BaseLogger::LogWarning("[UpdatePanel] updateLog 含子集字体没有的字形，已跳过不显示: " + info.UpdateLog);
    }
    engine::Ref<UpdatePanel> self = engine::Ref<UpdatePanel>::FromRaw(this);
    // Tested before the other two forms, because both of them lead to StartPackageDownload, which
    // needs an address.
    if (!info.HasDownloadUrl()) {
        msgBox->Show(Lang(more_language::CONFIRM), UpdateText::DownloadLatestPackage(), [self](int) {
            if (self) self->BeginUpdatePlatform();
        });
        return;
    }
    if (info.ForceUpdate) {
        msgBox->Show(UpdateText::ExitGame(), UpdateText::Update(), text, [self](int answer) {
            if (!self) return;
            if (answer == UpdateMsgBox::Right) self->StartPackageDownload();
            else engine::Application::Quit(kPlayerQuitExitCode);
        });
        return;
    }
    // The receiver runs after this method has returned, so it carries its own copy of the version.
    const std::string offered = info.RemotePackageVersion;
    msgBox->Show(Lang(more_language::CANEL), UpdateText::Update(), text, [self, offered](int answer) {
        if (!self) return;
        if (answer == UpdateMsgBox::Right) {
            self->StartPackageDownload();
            return;
        }
        // Declining an optional offer keeps the installed package: the resource update must not
        // then stop on the very version difference the player was free to ignore.
        if (!offered.empty()) VersionManager::Instance().AcceptDeclinedPackageVersion(offered);
        self->BeginUpdatePlatform();
    });
}

// The bar jumps to 0 instead of easing, so a repeated download does not start from the old
// position.
void UpdatePanel::StartPackageDownload() {
    step_ = "package download";
    BarAt(0);
    SetTip(UpdateText::Downloading());
    if (auto* gum = GameUpdateManager::Instance()) gum->StartDownload();
}

// ---- resource update

void UpdatePanel::ShowRetry(const std::string& text, std::function<void()> retry) {
    if (!msgBox) return;
    // The dialog has one button, so the receiver does not look at the answer; closing the dialog
    // retries as well.
    msgBox->Show(Lang(more_language::RETRY), text, [retry](int) { retry(); });
    msgBox->retryPrompt = true;
}

// Starts the resource update, or restarts it after a failure. Raising the generation cuts off the
// callbacks of the previous run, and clearing the figures removes that run's download numbers.
void UpdatePanel::BeginUpdatePlatform() {
    const int generation = ++updateGeneration_;
    step_ = "resource version check";
    figures_ = {};
    engine::Ref<UpdatePanel> self = engine::Ref<UpdatePanel>::FromRaw(this);
    UpdateManager::Instance().UpdateResources([self, generation](bool isFinish, ResourcesUpdateState state,
                                                                 const ResUpdate::ResourcesUpdateParam& param) {
        if (self && self->updateGeneration_ == generation) self->OnResourcesUpdateState(isFinish, state, param);
    });
}

// Turns the states of the resource update into tips, dialogs and progress. The three failures
// share one retry, which starts over from the version check; Success leads on to the preload.
void UpdatePanel::OnResourcesUpdateState(bool, ResourcesUpdateState state, const ResUpdate::ResourcesUpdateParam& param) {
    engine::Ref<UpdatePanel> self = engine::Ref<UpdatePanel>::FromRaw(this);
    auto again = [self] {
        if (self) self->BeginUpdatePlatform();
    };
    switch (state) {
        case ResourcesUpdateState::GetGameConfigs: SetTip(Lang(more_language::GET_RESOURCES_SETTINGS)); break;
        case ResourcesUpdateState::GetGameConfigsFailed:
            ShowRetry(Lang(more_language::GET_RESOURCES_VERSION_FAILED_CONFIRM_WIFI), again);
            break;
        case ResourcesUpdateState::DownLoadVersionFiles:
            step_ = "resource file list";
            SetTip(Lang(more_language::CHECK_RESOURCES_FILE));
            break;
        case ResourcesUpdateState::DownLoadVersionFilesFailed:
            ShowRetry(Lang(more_language::GET_RESOURCES_SETTINGS_FAILED_CONFIRM_WIFI), again);
            break;
        case ResourcesUpdateState::DownLoadFromNoWifi:
        case ResourcesUpdateState::DownLoadWithWifi: {
            const auto* offer = std::get_if<ResUpdate::DownloadOffer>(&param);
            // Without a dialog there is nobody to confirm, so the download is not started.
            if (!offer || !msgBox) break;
            step_ = "download confirmation";
            const bool wifi = state == ResourcesUpdateState::DownLoadWithWifi;
            // Bytes to megabytes, divided as double before narrowing to float: 157286400 bytes
            // give 150.
            const float megabytes = static_cast<float>(static_cast<double>(offer->totalSize) / 1024.0 / 1024.0);
            BarAt(0);
            // Copied out because offer points into the caller's parameter, while the receiver runs
            // later.
            auto start = offer->startAction;
            msgBox->Show(Lang(more_language::CONFIRM),
                           util::CsFormat(Lang(wifi ? more_language::WIFI_CONFIRM : more_language::NOT_WIFI_CONFIRM), megabytes),
                           [self, start, wifi, megabytes](int) {
                               // Only the step label depends on the panel; the download starts
                               // even if the panel is gone by then.
                               if (self) self->step_ = "resource download";
                               BaseLogger::Log(util::CsFormat("[UpdatePanel] 下载资源 {0:F2}MB", megabytes));
                               if (start) start();
                               if (wifi) SendEvent("Load-updates");
                           });
            break;
        }
        case ResourcesUpdateState::UpdateResourcesProgress: {
            const auto* progress = std::get_if<std::shared_ptr<const ResUpdate::ResUpdateProgress>>(&param);
            if (!progress || !*progress) break;
            const auto& r = **progress;
            OnResourceProgress(r.Progress(), r.SizeMB(), r.TotalSizeMB(), r.LoadSpeed);
            break;
        }
        case ResourcesUpdateState::UpdateResourcesFailed:
            ShowRetry(Lang(more_language::DOWNlOAD_RESOURCES_FILE_FAILED_CONFIRM_WIFI), again);
            break;
        case ResourcesUpdateState::Success: {
            const auto* version = std::get_if<std::string>(&param);
            // The version is saved before the preload begins, and is empty when the state came
            // without a string.
            VersionManager::Instance().SaveVersion(version ? *version : std::string());
            FinishStep();
            // FinishStep only starts the preload coroutine, so this event goes out before the
            // hand-over.
            SendEvent("End-loading");
            break;
        }
        case ResourcesUpdateState::OldPackageNeedChange:
            // This layout has no button and no further step is started, so the screen stays on the
            // message.
            if (msgBox) msgBox->Show(Lang(more_language::DOWNLOAD_NEWEST_APP));
            break;
    }
}

void UpdatePanel::OnResourceProgress(float progress, float sizeMB, float totalSizeMB, float loadSpeed) {
    step_ = "resource download";
    figures_ = {true, sizeMB, totalSizeMB, loadSpeed};
    BarTo(progress);
    // Guards the division while the total is still 0. With 12.5 of 50 MB the result is 25.
    const float percent = totalSizeMB == 0 ? 0.0f : sizeMB / totalSizeMB * 100;
    SetTip(util::CsFormat(Lang(more_language::DOWNLOAD_PROGRESS), F2(sizeMB), F2(totalSizeMB), percent));
    // Logs once per step of five percent: 0.12 and 0.14 both floor to 2 and stay silent, 0.16
    // gives 3 and is logged. Testing for a difference, not an increase, also logs a restart that
    // falls back to a lower step.
    if (std::floor(progress * 20) != std::floor(lastReportedProgress * 20)) {
        BaseLogger::Log(util::CsFormat("[DIAG-Download] 进度: {0:P0}, {1}MB/{2}MB, 速度: {3}KB/s", progress, sizeMB,
                                       totalSizeMB, loadSpeed));
        lastReportedProgress = progress;
    }
}

// ---- finish: global preload and hand-over

void UpdatePanel::FinishStep() {
    // Clears the download figures before the coroutine starts, since the bar shows preload
    // progress from then on.
    step_ = "global preload";
    figures_ = {};
    SetTip(Lang(more_language::UPDATE_COMPLETE));
    BarAt(1);
    StartCoroutine(PreloadAndHandOver());
}

// Loads the global resources with a frame between polls, then starts the app and removes the
// screen. The order at the end matters: the app is started while the screen still covers the view,
// and the screen is destroyed before its assets are unloaded.
engine::Routine UpdatePanel::PreloadAndHandOver() {
    SetTip(Lang(more_language::RELOAD_RESOURCES));
    BarAt(0);
    auto loader = std::make_shared<GlobalResLoader>();
    globalResLoader_ = loader;
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMs = [started] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    };
    loader->LoadGlobalRes(nullptr);
    // Starting at -1 makes the first pass log even at progress 0. After that a line needs a change
    // of more than 0.05: with 0.10 logged, 0.14 is silent and 0.16 is not.
    float remembered = -1;
    while (!loader->IsLoadFinish()) {
        const float progress = loader->Progress();
        BarTo(progress);
        if (std::fabs(progress - remembered) > 0.05f) {
            BaseLogger::Log(util::CsFormat("[DIAG-GlobalRes] 进度: {0:P0}, 耗时: {1}ms", progress, elapsedMs()));
            remembered = progress;
        }
        // Gives the frame back between polls; without it the loop would hold the thread until
        // loading ended.
        co_await engine::NextFrame();
    }
    BaseLogger::Log(util::CsFormat("[DIAG-GlobalRes] 加载完成, 总耗时: {0}ms", elapsedMs()));
    // Set directly, because the easing bar may still be behind when loading ends.
    BarAt(1);
    co_await engine::WaitForSeconds(0.1);
    co_await engine::WaitForSeconds(0.2);
    BaseLogger::Log("[UpdatePanel] App.StartUp");
    step_ = "hand-over";
    // Set before the hook and StartUp, so code they call already sees the hand-over as done.
    handedOver_ = true;
    if (beforeHandOver) beforeHandOver();
    if (App* app = App::Instance()) app->StartUp();
    // Keeps the screen up for one more second after StartUp.
    co_await engine::WaitForSeconds(1.0);
    // The screen goes with its bundle; nothing of this component is touched after the destroy.
    engine::DestroyImmediate(&gameObject());
    UpdateManager::Instance().UnLoadUpdateAsset();
}

// ---- small helpers

void UpdatePanel::SetTip(const std::string& text) {
    if (tipsText) tipsText->text = text;
}
// Takes a fraction from 0 to 1 as the new target; BarAt takes the same range but skips the easing.
void UpdatePanel::BarTo(float value) {
    if (slider) slider->UpdateValue(value);
}
void UpdatePanel::BarAt(float value) {
    if (slider) slider->SetValue(value);
}

// Saves the paths instead of the resolved references and leaves out empty ones.
void UpdatePanel::Serialize(nlohmann::json& out) const {
    engine::Component::Serialize(out);
    if (!tipsPath_.empty()) out["tipsText"] = tipsPath_;
    if (!sliderPath_.empty()) out["slider"] = sliderPath_;
    if (!msgBoxPath_.empty()) out["msgBox"] = msgBoxPath_;
}

// A key that is missing or not a string leaves the stored path as it was.
void UpdatePanel::Deserialize(const nlohmann::json& in) {
    engine::Component::Deserialize(in);
    auto read = [&](const char* key, std::string& out) {
        if (auto it = in.find(key); it != in.end() && it->is_string()) out = it->get<std::string>();
    };
    read("tipsText", tipsPath_);
    read("slider", sliderPath_);
    read("msgBox", msgBoxPath_);
}

// Needs the paths from Deserialize and ignores its argument. A reference that cannot be found
// stays empty, and the code using tipsText, slider and msgBox tests for that.
void UpdatePanel::ResolveReferences(const nlohmann::json&) {
    auto* tips = FindBelow(*this, tipsPath_);
    tipsText = engine::Ref<engine::Text>::FromRaw(tips ? tips->GetComponent<engine::Text>() : nullptr);
    auto* bar = FindBelow(*this, sliderPath_);
    slider = engine::Ref<SliderCtrl>::FromRaw(bar ? bar->GetComponent<SliderCtrl>() : nullptr);
    auto* box = FindBelow(*this, msgBoxPath_);
    msgBox = engine::Ref<UpdateMsgBox>::FromRaw(box ? box->GetComponent<UpdateMsgBox>() : nullptr);
}

}  // namespace GameLogic
