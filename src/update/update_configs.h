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

    // Back to the start values (tests only).
    static void ResetForTesting() {
        StreamPath.clear();
        PersistentDataPath.clear();
    }
};

}  // namespace ResUpdate
