/*
 * Downloads an APK with Android's DownloadManager and opens the system installer on it, all
 * through Java calls. StartDownload must come first: it fills the activity, the manager, the
 * download id and the local path that the other methods use. Query is then polled for progress,
 * reading the manager's cursor or, failing that, the size of the file on disk. Install goes ahead
 * once IsFinished confirms the download and the install permission is there. Java failures arrive
 * as C++ exceptions and are turned into return values inside these methods.
 */
#include "update/package/apk_downloader.h"

#include <filesystem>
#include <vector>

#include "base/log/base_logger.h"
#include "res/path/path_helper.h"
#include "sdk/device/device_bridge.h"

namespace GameLogic {

namespace java = platform::java;
using GameCore::BaseLogger;

const char* ToString(ApkInstallResult result) {
    switch (result) {
        case ApkInstallResult::Launched: return "Launched";
        case ApkInstallResult::NeedPermission: return "NeedPermission";
        case ApkInstallResult::Failed: return "Failed";
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn when a new result is not handled.
    return "?";
}

namespace {
java::ObjectRef ParseUri(const std::string& text) {
    return java::CallStatic<java::ObjectRef>(java::RequireClass("android.net.Uri"), "parse", text);
}
}  // namespace

// True means that the system accepted the download into its queue, not that any bytes have
// arrived. Progress and completion have to be asked for through Query.
bool ApkDownloader::StartDownload(const std::string& url, const std::string& fileName) {
    try {
        activity = device::CurrentActivity();
        if (!activity) {
            BaseLogger::LogError("[ApkDownloader] 取不到 currentActivity");
            return false;
        }
        // The name becomes a path below the download directory: one plain name, nothing that
        // climbs out or reaches into a subdirectory.
        if (!ResMgr::PathHelper::IsSafeKey(fileName) || fileName.find('/') != std::string::npos) {
            BaseLogger::LogError("[ApkDownloader] 入队失败: unsafe file name \"" + fileName + "\"");
            return false;
        }
        {
            // The manager is reassigned on both branches, so a repeated call cannot go on with the
            // one from an earlier call.
            java::ObjectRef context = java::Call<java::ObjectRef>(activity, "getApplicationContext");
            if (context) downloadManager = java::Call<java::ObjectRef>(context, "getSystemService", std::string("download"));
            else downloadManager = nullptr;
        }
        if (!downloadManager) {
            BaseLogger::LogError("[ApkDownloader] getSystemService(download) 返回 null");
            return false;
        }
        java::ObjectRef request = java::NewObject("android.app.DownloadManager$Request", ParseUri(url));
        java::Call<java::ObjectRef>(request, "setTitle", std::string("更新安装包"));
        java::Call<java::ObjectRef>(request, "setDescription", fileName);
        java::Call<java::ObjectRef>(request, "setMimeType", std::string(MIME_APK));
        java::Call<java::ObjectRef>(request, "setNotificationVisibility", 1);
        java::Call<java::ObjectRef>(request, "setAllowedOverMetered", true);
        // Metered networks are accepted but roaming is not, so the system may hold the download
        // back while the device roams.
        java::Call<java::ObjectRef>(request, "setAllowedOverRoaming", false);
        // The subdirectory and name given here must agree with the path rebuilt below for
        // LocalPath; otherwise the file-size fallback would look in the wrong place.
        java::Call<java::ObjectRef>(request, "setDestinationInExternalFilesDir", activity, std::string("Download"), fileName);
        downloadId = java::Call<int64_t>(downloadManager, "enqueue", request);

        // A null type asks for the root of the application's external files directory, which is
        // why "/Download/" is appended by hand. The cast makes the null a string argument.
        java::ObjectRef dir = java::Call<java::ObjectRef>(activity, "getExternalFilesDir", static_cast<const char*>(nullptr));
        std::string root = dir ? java::Call<std::string>(dir, "getAbsolutePath") : std::string();
        auto path = ResMgr::PathHelper::JoinChecked(root + "/Download/", fileName);
        // A refused join leaves LocalPath empty, which turns off the file-size fallback but not
        // the download.
        LocalPath = path ? *path : std::string();
        BaseLogger::Log("[ApkDownloader] 入队成功 id=" + std::to_string(downloadId) + " -> " + LocalPath);
        return downloadId >= 0;
    } catch (const std::exception& e) {
        BaseLogger::LogError(std::string("[ApkDownloader] 入队失败: ") + e.what());
        return false;
    }
}

bool ApkDownloader::Query(int& status, int64_t& soFar, int64_t& total) {
    // The outputs get defaults before anything can fail. When the answer comes from the file,
    // `total` stays 0, so callers must not divide by it unchecked.
    status = STATUS_RUNNING;
    soFar = 0;
    total = 0;
    if (downloadId < 0 || !downloadManager) return false;
    if (!queryBroken) {
        try {
            java::ObjectRef query = java::NewObject("android.app.DownloadManager$Query");
            java::Call<java::ObjectRef>(query, "setFilterById", std::vector<int64_t>{downloadId});
            java::ObjectRef cursor = java::Call<java::ObjectRef>(downloadManager, "query", query);
            if (cursor) {
                bool answered = false;
                try {
                    if (java::Call<bool>(cursor, "moveToFirst")) {
                        // The three columns are read into locals first. If the third read throws,
                        // the outputs still hold their defaults instead of a mixture of old and
                        // new values.
                        int s = java::Call<int>(cursor, "getInt", java::Call<int>(cursor, "getColumnIndex", std::string("status")));
                        int64_t bytes = java::Call<int64_t>(cursor, "getLong", java::Call<int>(cursor, "getColumnIndex", std::string("bytes_so_far")));
                        int64_t size = java::Call<int64_t>(cursor, "getLong", java::Call<int>(cursor, "getColumnIndex", std::string("total_size")));
                        status = s;
                        soFar = bytes;
                        total = size;
                        answered = true;
                    }
                } catch (...) {
                    // The cursor has to be closed on the failure path too; the rethrow then lets
                    // the outer handler switch to the file size.
                    java::Call<void>(cursor, "close");
                    throw;
                }
                java::Call<void>(cursor, "close");
                // A cursor without a row is not treated as broken: this call falls back to the
                // file, and the next one asks the manager again.
                if (answered) return true;
            }
        } catch (const std::exception& e) {
            // Makes later calls go straight to the file size, so the failing Java query and its
            // warning are not repeated at each poll.
            queryBroken = true;
            BaseLogger::LogWarning(std::string("[ApkDownloader] query 不可用，改用文件大小估进度: ") + e.what());
        }
    }
    return QueryFromFile(status, soFar);
}

bool ApkDownloader::QueryFromFile(int& status, int64_t& soFar) {
    try {
        if (LocalPath.empty()) return false;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(LocalPath, ec)) return false;
        auto size = std::filesystem::file_size(LocalPath, ec);
        if (ec) return false;
        soFar = static_cast<int64_t>(size);
        // The size alone cannot tell a finished file from a growing one, so the manager is asked.
        // Until it confirms, `status` keeps the STATUS_RUNNING set by Query: with 3000000 bytes on
        // disk the caller sees running, 3000000 and a total of 0.
        if (IsFinished()) status = STATUS_SUCCESSFUL;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ApkDownloader::IsFinished() {
    if (downloadId < 0 || !downloadManager) return false;
    try {
        // The manager gives no Uri for a download that has not completed successfully, so a
        // non-null answer serves as the test for completion.
        return java::Call<java::ObjectRef>(downloadManager, "getUriForDownloadedFile", downloadId) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

// Launched says that the installer screen was requested, not that the package was installed. After
// NeedPermission the caller has to call again once the user has granted the permission, since
// nothing here waits for it.
ApkInstallResult ApkDownloader::Install() {
    try {
        if (!IsFinished()) {
            BaseLogger::LogError("[ApkDownloader] 安装包还没下完，不能安装");
            return ApkInstallResult::Failed;
        }
        if (!CanRequestPackageInstall()) {
            OpenUnknownSourceSettings();
            return ApkInstallResult::NeedPermission;
        }
        java::ObjectRef uri = java::Call<java::ObjectRef>(downloadManager, "getUriForDownloadedFile", downloadId);
        // Looked up again after IsFinished, and the download may have been removed in between.
        if (!uri) return ApkInstallResult::Failed;
        java::ObjectRef intent = java::NewObject("android.content.Intent", std::string("android.intent.action.VIEW"));
        // Data and type are set in one call because setting either alone on an Intent clears the
        // other.
        java::Call<java::ObjectRef>(intent, "setDataAndType", uri, std::string(MIME_APK));
        // The installer is a different application and needs the read grant to open the Uri.
        java::Call<java::ObjectRef>(intent, "addFlags", FLAG_ACTIVITY_NEW_TASK | FLAG_GRANT_READ_URI_PERMISSION);
        java::Call<void>(activity, "startActivity", intent);
        BaseLogger::Log("[ApkDownloader] 已拉起安装器");
        return ApkInstallResult::Launched;
    } catch (const std::exception& e) {
        BaseLogger::LogError(std::string("[ApkDownloader] 拉起安装器失败: ") + e.what());
        return ApkInstallResult::Failed;
    }
}

bool ApkDownloader::CanRequestPackageInstall() {
    try {
        java::ObjectRef pm = java::Call<java::ObjectRef>(activity, "getPackageManager");
        return java::Call<bool>(pm, "canRequestPackageInstalls");
    } catch (const std::exception&) {
        return true;  // systems before the per-application permission let the installer decide
    }
}

void ApkDownloader::OpenUnknownSourceSettings() {
    try {
        std::string package = java::Call<std::string>(activity, "getPackageName");
        java::ObjectRef intent = java::NewObject("android.content.Intent", std::string("android.settings.MANAGE_UNKNOWN_APP_SOURCES"));
        // The "package:" Uri opens the settings page for this application rather than the general
        // list.
        java::Call<java::ObjectRef>(intent, "setData", ParseUri("package:" + package));
        java::Call<java::ObjectRef>(intent, "addFlags", FLAG_ACTIVITY_NEW_TASK);
        java::Call<void>(activity, "startActivity", intent);
        BaseLogger::Log("[ApkDownloader] 已跳到安装未知应用授权页");
    } catch (const std::exception& e) {
        // The failure ends here, so Install still returns NeedPermission even when the settings
        // page could not be opened.
        BaseLogger::LogError(std::string("[ApkDownloader] 打开授权页失败: ") + e.what());
    }
}

void ApkDownloader::Dispose() {
    // With the manager gone, Query and IsFinished return false and Install returns Failed. No
    // cancel request is made, so a queued download remains with the system.
    downloadManager = nullptr;
    activity = nullptr;
}

}  // namespace GameLogic
