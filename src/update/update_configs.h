#pragma once
// Process-wide paths and names of the update subsystem. The update controller copies both roots from
// AppConst before any update starts; both end with "/". Main thread writes them, before any worker
// that reads them is started.
#include <string>

namespace ResUpdate {

struct UpdateConfigs {
    static inline std::string StreamPath;
    static inline std::string PersistentDataPath;
    static inline const std::string FILES = "files.resbk";
    static inline const std::string TMP_SUFFIX = ".tmp";
    // Left in the writable directory while an update that has decided to download is unfinished
    // (written before the manifest comparison may delete or replace anything, removed once every
    // selected file is in force). Its presence makes the next start compare the manifest even
    // when the versions say nothing needs to change. Its text is the version being installed.
    static inline const std::string UNFINISHED_MARKER = "update.unfinished";

    // Back to the start values (tests only).
    static void ResetForTesting() {
        StreamPath.clear();
        PersistentDataPath.clear();
    }
};

}  // namespace ResUpdate
