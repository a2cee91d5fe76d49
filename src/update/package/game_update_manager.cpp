/*
 * Decides whether the installed package must be replaced and carries the replacement through.
 * BeginUpdate starts CheckAppVersion, which fills info from the local version data and the
 * server's version.txt and ends in NeedUpdateApp or Success. StartDownload and RetryInstall then
 * work from that info, so they belong after a check. The download routine polls the downloader,
 * reports progress and hands a finished file to InstallAndReport, with the browser as the way out.
 * Results reach the caller through SetUpdateState, which queues them under the current
 * generation_.
 */
#include "update/package/game_update_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "config/config_text.h"
#include "config/version.h"
#include "config/version_manager.h"
#include "engine/app/application.h"
#include "engine/net/web_request.h"
#include "engine/time/time.h"
#include "sdk/device/android_device_info.h"
#include "update/download/download_progress.h"
#include "util/thread_manager.h"

namespace GameLogic {

using GameCore::BaseLogger;

namespace {

// Server text goes to the log redacted (it may carry the bundle key) and bounded.
constexpr size_t kMaxLoggedChars = 2048;
// Redaction comes before the cut: cutting first could leave part of a key that the redaction no
// longer recognises.
std::string ForLog(const std::string& text) {
    std::string redacted = Version::Redacted(text);
    if (configtext::CharCount(redacted) <= kMaxLoggedChars) return redacted;
    return configtext::FirstChars(redacted, kMaxLoggedChars) + "…";
}

// Only the first text is lowered, so b must be given in lower case: "TRUE" matches "true", but
// nothing containing letters would match "TRUE". The cast keeps bytes above 127 from reaching
// tolower as negative values, which is undefined.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Absent and empty become the same here; the callers test only for empty.
std::string OrText(const std::optional<std::string>& s) { return s ? *s : std::string(); }

}  // namespace

const char* ToString(GameUpdateState state) {
    switch (state) {
        case GameUpdateState::DownLoadGameConfigs: return "DownLoadGameConfigs";
        case GameUpdateState::DownLoadGameConfigsFailed: return "DownLoadGameConfigsFailed";
        case GameUpdateState::NeedUpdateApp: return "NeedUpdateApp";
        case GameUpdateState::DownLoadAPKProgress: return "DownLoadAPKProgress";
        case GameUpdateState::DownLoadAPKFailed: return "DownLoadAPKFailed";
        case GameUpdateState::NeedInstallPermission: return "NeedInstallPermission";
        case GameUpdateState::APKDownloaded: return "APKDownloaded";
        case GameUpdateState::Success: return "Success";
    }
    return "?";
}

GameUpdateManager::GameUpdateManager() = default;
GameUpdateManager::~GameUpdateManager() = default;

void GameUpdateManager::BeginUpdate(GameUpdateAction action) {
    // States already queued carry the old number and are dropped on delivery: one queued under
    // generation 1 is ignored once this makes it 2. A running download is not stopped here, and
    // what it reports from now on carries the new number and goes to the new callback.
    ++generation_;
    if (check_) StopCoroutine(check_);
    // States travel through the main-thread queue; its component must be there to drain it.
    GameCore::ThreadManager::Instance();
    gameUpdateAction = std::move(action);
    check_ = StartCoroutine(CheckAppVersion());
}

bool GameUpdateManager::ParseForce(const std::optional<std::string>& text, bool whenAbsent) {
    if (!text || text->empty()) return whenAbsent;
    // Any other text, such as "0", "yes" or "01", means not forced, whatever whenAbsent says.
    return *text == "1" || EqualsNoCase(*text, "true");
}

std::optional<std::string> GameUpdateManager::GetStr(const nlohmann::json& table, const std::string& key) {
    if (!table.is_object()) return std::nullopt;
    auto it = table.find(key);
    if (it == table.end() || it->is_null()) return std::nullopt;
    // Strings are returned without quotes, while dump would add them. A JSON true and the string
    // "true" therefore read alike, as do 105 and "105". An object or array comes back as its JSON
    // text.
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    return it->dump();
}

int32_t GameUpdateManager::GetInt(const nlohmann::json& table, const std::string& key) {
    auto text = GetStr(table, key);
    if (!text || text->empty()) return 0;
    // A value that does not parse gives 0, which NeedUpdate takes as an unknown version code.
    return configtext::ParseInt32(*text).value_or(0);
}

bool GameUpdateManager::NeedUpdate(const AppUpdateInfo& i) {
    // Known codes settle the question alone: local 10 and remote 12 need an update, local 12 and
    // remote 12 do not, even when the version texts differ. If either code is 0, the texts decide.
    if (i.RemoteVersionCode > 0 && i.LocalVersionCode > 0) return i.LocalVersionCode < i.RemoteVersionCode;
    if (i.RemotePackageVersion.empty()) return false;
    // The texts are compared for difference, not for order. This branch also asks for a download
    // address; the one above does not, so CheckAppVersion has to test for it again.
    return i.RemotePackageVersion != i.LocalPackageVersion && i.HasDownloadUrl();
}

int GameUpdateManager::GetLocalVersionCode() {
    try {
        return AndroidDeviceInfo::Instance().GetVersionCode();
    } catch (const std::exception& e) {
        BaseLogger::LogWarning("[GameUpdate] 取 versionCode 失败: " + std::string(e.what()));
        // With 0 the local code counts as unknown and NeedUpdate falls back to the version texts.
        return 0;
    }
}

void GameUpdateManager::SetUpdateState(bool isFinish, GameUpdateState result, GameUpdateParam param) {
    engine::Ref<GameUpdateManager> self = engine::Ref<GameUpdateManager>::FromRaw(this);
    // Taken when the state is reported, not when it is delivered, so that the lambda can tell
    // whether a BeginUpdate came in between. The component is looked up again through self because
    // it may be gone by the time the queue runs.
    const uint64_t generation = generation_;
    GameCore::ThreadManager::QueueOnMainThread([self, generation, isFinish, result, param = std::move(param)] {
        GameUpdateManager* m = self.get();
        if (!m || m->generation_ != generation || !m->gameUpdateAction) return;
        // Dropped before the call: a receiver that begins again at once keeps its new callback.
        GameUpdateAction action = m->gameUpdateAction;
        if (isFinish) m->gameUpdateAction = nullptr;
        action(isFinish, result, param);
    });
}

engine::Routine GameUpdateManager::CheckAppVersion() {
    // Starts from defaults so that no address or version of an earlier check survives into this
    // one.
    info = AppUpdateInfo{};
    // Without a version manager both local texts stay empty, and the empty resUrl ends the check
    // below.
    VersionManager* versions = VersionManager::HasInstance() ? &VersionManager::Instance() : nullptr;
    info.LocalPackageVersion = versions ? OrText(versions->GetVersionInfo("packageVersion")) : std::string();
    info.LocalVersionCode = GetLocalVersionCode();
    SetUpdateState(false, GameUpdateState::DownLoadGameConfigs);

    const std::string resUrl = versions ? OrText(versions->GetVersionInfo("resUrl")) : std::string();
    if (resUrl.empty()) {
        BaseLogger::LogError("[GameUpdate] resUrl 为空，跳过整包检查");
        SetUpdateState(true, GameUpdateState::Success);
        co_return;
    }
    // Nothing is inserted between resUrl and PlatformPath, so a slash needed there must be part of
    // one of them.
    const std::string url = resUrl + AppConst::PlatformPath + "/version.txt";
    auto request = engine::WebRequest::Get(url);
    request->timeout = 10;
    co_await engine::WaitForOperation(request->SendWebRequest());
    // An empty body counts as a failed read, even when the request itself succeeded.
    if (request->result() != engine::WebRequestResult::Success || request->text().empty()) {
        std::string line = "[GameUpdate] 读 version.txt 失败，跳过换包检查: " + url;
        if (!request->error().empty()) line += " err=" + request->error();
        BaseLogger::LogWarning(line);
        SetUpdateState(true, GameUpdateState::Success);
        co_return;
    }
    auto parsed = configtext::ParseJson(request->text(), TAG);
    // Valid JSON that is not an object, such as a list, is refused too, since the fields are
    // looked up by name.
    if (!parsed || !parsed->is_object()) {
        BaseLogger::LogWarning("[GameUpdate] version.txt 解析失败，跳过换包检查: " + ForLog(request->text()));
        SetUpdateState(true, GameUpdateState::Success);
        co_return;
    }
    const nlohmann::json& table = *parsed;
    info.RemotePackageVersion = OrText(GetStr(table, "packageVersion"));
    info.RemoteVersionCode = GetInt(table, "apkVersionCode");
    info.ApkUrl = OrText(GetStr(table, "apkUrl"));
    info.IosUrl = OrText(GetStr(table, "iosUrl"));
    info.UpdateLog = OrText(GetStr(table, "updateLog"));
    // A server file that does not mention forceUpdate makes the update compulsory; only a present
    // value other than "1" or "true" makes it optional.
    info.ForceUpdate = ParseForce(GetStr(table, "forceUpdate"), true);

    if (versions && versions->IsLocalPack()) {
        // A development package decides its own package update: the shared server line must not
        // push a store package onto it.
        static const nlohmann::json kEmpty = nlohmann::json::object();
        const Version* own = versions->StreamVersionInfo();
        // Both choices are const objects that already exist, so the reference binds without a
        // copy. A missing own version file reads as an empty table, in which each field is absent.
        const nlohmann::json& ownTable = own && own->info ? *own->info : kEmpty;
        // The server's values are copied before they may be overwritten, because the log line
        // below shows both sides.
        const std::string serverUrl = info.ApkUrl;
        const int32_t serverCode = info.RemoteVersionCode;
        const std::string ownUrl = OrText(GetStr(ownTable, "apkUrl"));
        if (!ownUrl.empty()) info.ApkUrl = ownUrl;
        if (int32_t code = GetInt(ownTable, "apkVersionCode"); code > 0) info.RemoteVersionCode = code;
        // Replaced in every case, with the opposite default to the server's: a development package
        // that says nothing gets an optional update.
        info.ForceUpdate = ParseForce(GetStr(ownTable, "forceUpdate"), false);
        BaseLogger::LogWarning("[GameUpdate] 本地联调包：整包更新字段以包内为准 [包内 apkUrl=" + (ownUrl.empty() ? "(空)" : ownUrl) +
                               " versionCode=" + std::to_string(info.RemoteVersionCode) + " | 服务器 apkUrl=" +
                               (serverUrl.empty() ? "(空)" : serverUrl) + " versionCode=" + std::to_string(serverCode) + "]");
    }

    // Must follow the block above, because the decision reads the version code and address that
    // block may replace.
    info.NeedUpdate = NeedUpdate(info);
    BaseLogger::Log(util::CsFormat("{0} 本地 packageVersion={1} versionCode={2} | 线上 packageVersion={3} apkVersionCode={4} | "
                                   "需要换包={5} force={6} url={7}",
                                   TAG, info.LocalPackageVersion, info.LocalVersionCode, info.RemotePackageVersion,
                                   info.RemoteVersionCode, info.NeedUpdate, info.ForceUpdate, info.ApkUrl));
    // NeedUpdate can be true without an address when the version codes decided it. There is then
    // nothing to offer, so the check finishes as Success.
    if (info.NeedUpdate && info.HasDownloadUrl()) {
        // Not a finishing state: the callback has to stay in place to receive the download's
        // progress and result.
        SetUpdateState(false, GameUpdateState::NeedUpdateApp);
    } else {
        if (info.NeedUpdate) BaseLogger::LogError("[GameUpdate] 需要换包但没有配下载地址（apkUrl/iosUrl），按「不换包」继续");
        SetUpdateState(true, GameUpdateState::Success);
    }
}

void GameUpdateManager::StartDownload() {
    // A download routine stopped from outside (its object deactivated) ended without clearing it.
    if (downloading_ && (!download_ || download_->done || download_->stopRequested)) downloading_ = false;
    if (downloading_) return;
    if (!info.HasDownloadUrl()) {
        BaseLogger::LogError("[GameUpdate] 没有下载地址，无法更新");
        SetUpdateState(true, GameUpdateState::DownLoadAPKFailed);
        return;
    }
    downloading_ = true;  // before the routine's first step: a second call in the same frame is ignored
    download_ = StartCoroutine(DownloadApkAndroid());
}

void GameUpdateManager::RetryInstall() {
    // The downloader is created by the first download and kept afterwards, so having none means
    // that no download has begun and there is no file to install.
    if (!downloader_) {
        StartDownload();
        return;
    }
    // The running download installs by itself when it completes; an install now would find the
    // file unfinished and send the player to the browser as well.
    if (downloading_ && (!download_ || download_->done || download_->stopRequested)) downloading_ = false;
    if (downloading_) return;
    InstallAndReport("[GameUpdate] 拉起安装器失败，改为浏览器下载: ");
}

void GameUpdateManager::InstallAndReport(const char* failedWarning) {
    // Each outcome reports one finishing state, for Failed through FallBackToBrowser. The
    // downloader is kept in all three, so RetryInstall can come back here after the permission
    // page.
    switch (downloader_->Install()) {
        case ApkInstallResult::Launched:
            SetUpdateState(true, GameUpdateState::APKDownloaded);
            break;
        case ApkInstallResult::NeedPermission:
            SetUpdateState(true, GameUpdateState::NeedInstallPermission);
            break;
        case ApkInstallResult::Failed:
            BaseLogger::LogWarning(failedWarning + info.ApkUrl);
            FallBackToBrowser();
            break;
    }
}

std::unique_ptr<ApkDownloader> GameUpdateManager::CreateDownloader() { return std::make_unique<ApkDownloader>(); }

bool GameUpdateManager::OpenInBrowser(const std::string& url) { return engine::Application::OpenURL(url); }

void GameUpdateManager::FallBackToBrowser() {
    if (OpenInBrowser(info.ApkUrl)) {
        // Cleared on success, so the field tells only about the latest attempt.
        unopenedAddress_.clear();
    } else {
        unopenedAddress_ = info.ApkUrl;
        BaseLogger::LogError("[GameUpdate] the package address could not be opened in a browser: " + info.ApkUrl);
    }
    SetUpdateState(true, GameUpdateState::APKDownloaded);
}

engine::Routine GameUpdateManager::DownloadApkAndroid() {
    downloading_ = true;
    if (!downloader_) downloader_ = CreateDownloader();
    // Gives a plain file name, as StartDownload demands: version code 105 gives
    // kvb_update_105.apk. When the version texts decided and the server gave no code, the number
    // is 0.
    info.DownloadFileName = "kvb_update_" + std::to_string(info.RemoteVersionCode) + ".apk";
    if (!downloader_->StartDownload(info.ApkUrl, info.DownloadFileName)) {
        downloading_ = false;
        BaseLogger::LogWarning("[GameUpdate] DownloadManager 启动失败，改为浏览器下载: " + info.ApkUrl);
        FallBackToBrowser();
        co_return;
    }
    // One object is shared by all reports of this download. Delivery happens later through the
    // queue, so a receiver may read newer numbers than those present when the state was queued.
    auto progress = std::make_shared<ResUpdate::DownLoadProgress>();
    double sampleTime = engine::Time::realtimeSinceStartup();
    int64_t sampleBytes = 0;
    double waited = 0;
    while (true) {
        co_await engine::WaitForSecondsRealtime(kPollSeconds);
        // Adds the nominal interval, not measured time, and is not reset by an answered query.
        waited += kPollSeconds;
        int status = 0;
        int64_t soFar = 0, total = 0;
        if (!downloader_->Query(status, soFar, total)) {
            // Twenty polls add up to exactly 10.0, which is not over the limit, so the first poll
            // that can time out is the 21st, at 10.5.
            if (waited > kQueryTimeoutSeconds) {
                downloading_ = false;
                BaseLogger::LogError("[GameUpdate] 查询下载状态超时");
                SetUpdateState(true, GameUpdateState::DownLoadAPKFailed);
                co_return;
            }
            // The speed sample is left untouched, so the next answer is averaged over the whole
            // gap.
            continue;
        }
        const double now = engine::Time::realtimeSinceStartup();
        const double span = now - sampleTime;
        float speed = 0;
        // Guards the division against a span near zero; the old sample is then kept and the speed
        // is reported as 0. Otherwise 524288 new bytes in 0.5 s give 524288 / 1024 / 0.5 = 1024
        // KB/s. The span is measured because a slow frame can stretch the wait beyond the poll
        // interval.
        if (span > 0.001) {
            speed = static_cast<float>(static_cast<double>(soFar - sampleBytes) / 1024.0 / span);
            sampleBytes = soFar;
            sampleTime = now;
        }
        progress->Size = soFar;
        // A negative total, the download service's sign for an unknown size, becomes 0, which is
        // what receivers expect for unknown.
        progress->TotalSize = std::max<int64_t>(total, 0);
        progress->LoadSpeed = speed;
        // Sent before the status is examined, so the last byte counts are queued ahead of the
        // finishing state.
        SetUpdateState(false, GameUpdateState::DownLoadAPKProgress, ApkProgress(progress));

        const std::string counts = " soFar=" + std::to_string(soFar) + " total=" + std::to_string(total);
        if (status == ApkDownloader::STATUS_SUCCESSFUL) {
            // Cleared before the install, so downloading() is already false while the installer is
            // started.
            downloading_ = false;
            BaseLogger::Log("[GameUpdate] 安装包下载完成 status=" + std::to_string(status) + counts + "，拉起安装器");
            InstallAndReport("[GameUpdate] 拉起安装器失败，改为浏览器下载: ");
            co_return;
        }
        if (status == ApkDownloader::STATUS_PAUSED || status == ApkDownloader::STATUS_FAILED) {
            downloading_ = false;
            BaseLogger::LogError("[GameUpdate] 安装包下载失败 status=" + std::to_string(status) + counts + " url=" + info.ApkUrl);
            SetUpdateState(true, GameUpdateState::DownLoadAPKFailed);
            co_return;
        }
    }
}

// Only the flag is reset here. The downloader goes with the component itself, and its destructor
// releases the service and activity references.
void GameUpdateManager::OnDestroy() {
    // The routines go with the component; a download it started is not running for it any more.
    downloading_ = false;
}

}  // namespace GameLogic
