#pragma once
// The three Android services a package update needs, reached through the Android bridge: the system
// download service (android.app.DownloadManager), the package installer (a VIEW intent on the
// downloaded file) and the settings page that lets the application install packages. Every failure
// is caught, logged and turned into a result; nothing reaches the caller as an exception.
//
// One downloader serves one package download; the package update manager keeps it so that an
// install retried after the permission page reuses it.
//
// Thread rule: main thread only.
#include <cstdint>
#include <string>

#include "platform/java/bridge.h"

namespace GameLogic {

enum class ApkInstallResult { Launched = 0, NeedPermission = 1, Failed = 2 };
const char* ToString(ApkInstallResult result);

class ApkDownloader {
public:
    static constexpr int STATUS_PENDING = 1;
    static constexpr int STATUS_RUNNING = 2;
    static constexpr int STATUS_PAUSED = 4;
    static constexpr int STATUS_SUCCESSFUL = 8;
    static constexpr int STATUS_FAILED = 16;
    static constexpr const char* MIME_APK = "application/vnd.android.package-archive";
    static constexpr int FLAG_GRANT_READ_URI_PERMISSION = 1;
    static constexpr int FLAG_ACTIVITY_NEW_TASK = 0x10000000;

    ApkDownloader() = default;
    ~ApkDownloader() { Dispose(); }
    ApkDownloader(const ApkDownloader&) = delete;
    ApkDownloader& operator=(const ApkDownloader&) = delete;

    // Enqueues `url` to "<external files>/Download/<fileName>"; true when the service gave an id.
    // `fileName` must be one plain file name (no directory part): anything that could leave the
    // download directory is refused before the service sees it.
    bool StartDownload(const std::string& url, const std::string& fileName);
    // Status, bytes received and total bytes (status 2, 0, 0 until answered). After the service's
    // query fails once, progress comes from the file's size (total 0) for good.
    bool Query(int& status, int64_t& soFar, int64_t& total);
    // The service reports a downloaded file for the id.
    bool IsFinished();
    ApkInstallResult Install();
    bool CanRequestPackageInstall();
    void OpenUnknownSourceSettings();
    // Drops the service and activity references.
    void Dispose();

    platform::java::ObjectRef activity;
    platform::java::ObjectRef downloadManager;
    int64_t downloadId = -1;
    bool queryBroken = false;
    std::string LocalPath;

private:
    bool QueryFromFile(int& status, int64_t& soFar);
};

}  // namespace GameLogic
