#pragma once
// The roots of resource resolution. Both roots end with "/" and a key is appended to a root by plain
// concatenation. They stay empty until the resources facade initialises and copies them from
// AppConst. Main thread only.
#include <string>

namespace ResMgr {

class ResConfig {
public:
    static inline std::string ABExtName = ".resbk";
    // The writable data directory + "/Android/".
    static inline std::string PersistentDataPath;
    // The package data directory + "/Android/".
    static inline std::string StreamPath;

    // Back to the start values (tests only).
    static void ResetForTesting() {
        ABExtName = ".resbk";
        PersistentDataPath.clear();
        StreamPath.clear();
    }
};

}  // namespace ResMgr
