#pragma once
// The system download service, emulated for the desktop: "android.app.DownloadManager" (the
// context's system service "download") with its Request and Query classes and the cursor a query
// answers ("android.database.Cursor"). Downloads are real: libcurl on one worker thread per
// download, written straight to the request's destination, progress visible to queries at once.
//
//   Request(uri)      http(s) only (anything else: IllegalArgumentException, as on Android)
//   setDestinationInExternalFilesDir(context, type, subPath)
//                     the file is context.getExternalFilesDir(type) + "/" + subPath; a subPath that
//                     is absolute, empty, or has an empty, "." or ".." part is refused
//                     (IllegalArgumentException), so a name can never leave that directory
//   enqueue(request)  -> id (0, 1, 2, ...); the transfer starts on its thread
//   query(Query)      one row per id asked for: "_id", "status", "reason", "bytes_so_far",
//                     "total_size" (-1 until known), "local_uri", "uri", "title", "description",
//                     "media_type"
//   getUriForDownloadedFile(id)  "content://downloads/all_downloads/<id>" once the download
//                     succeeded and its file is there, else null
//   remove(long[])    cancels, deletes the file, forgets the ids; answers how many it knew
//
// Outcomes: complete -> STATUS_SUCCESSFUL; an HTTP status of 400 or more -> STATUS_FAILED with the
// status as reason (the partial file deleted); a connection that cannot be made or is lost, or a
// stalled transfer -> STATUS_PAUSED with reason 1 (waiting to retry; the desktop does not retry,
// the part received is kept); a file that cannot be written or a body beyond the size limit ->
// STATUS_FAILED (1001 / 1006). An existing file at the destination is replaced; a symbolic link
// there is not followed (the download fails).
//
// Nothing here opens or runs a downloaded file.
//
// Thread rule: every function may be called from any thread. Workers never log and never call
// into the engine; replacing the service (RegisterDesktopClasses again) cancels and joins the
// downloads of the old one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

inline constexpr const char* kDownloadServiceName = "download";
inline constexpr const char* kDownloadManagerClass = "android.app.DownloadManager";

namespace download {
inline constexpr int STATUS_PENDING = 1;
inline constexpr int STATUS_RUNNING = 2;
inline constexpr int STATUS_PAUSED = 4;
inline constexpr int STATUS_SUCCESSFUL = 8;
inline constexpr int STATUS_FAILED = 16;
inline constexpr int PAUSED_WAITING_TO_RETRY = 1;
inline constexpr int ERROR_UNKNOWN = 1000;
inline constexpr int ERROR_FILE_ERROR = 1001;
inline constexpr int ERROR_TOO_MANY_REDIRECTS = 1005;
inline constexpr int ERROR_INSUFFICIENT_SPACE = 1006;
}  // namespace download

// One download as the service sees it.
struct DownloadRecord {
    int64_t id = -1;
    std::string url;
    std::string localPath;
    std::string title, description, mimeType;
    int status = download::STATUS_PENDING;
    int reason = 0;
    int64_t bytesSoFar = 0;
    int64_t totalSize = -1;
};

// The downloads the current service knows, in id order.
std::vector<DownloadRecord> Downloads();
std::optional<DownloadRecord> FindDownload(int64_t id);

// Test and diagnosis switches of the current service (reset when the service is replaced).
// query() throws (android.database.sqlite.SQLiteException), as on systems whose download
// provider refuses queries.
void SetDownloadQueryFails(bool fails);
// Largest body a download accepts (default 4 GiB).
void SetDownloadMaxBytes(uint64_t bytes);
// Seconds without a byte before a transfer counts as stalled (default 60).
void SetDownloadStallSeconds(long seconds);

namespace detail {
// Registers the classes and a fresh service (called by RegisterDesktopClasses).
void RegisterDownloadClasses();
}

}  // namespace platform::desktop
