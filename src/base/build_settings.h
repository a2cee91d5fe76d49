#pragma once
// Values a build bakes in (application key, signing key, voice service key, package identity).
// They live in a settings file of the build ("build_settings.json"), never as literals in code.
#include <string>

namespace GameLogic {

struct BuildSettings {
    std::string AppKey;
    std::string PrivateKey;
    std::string SpeakAppId;
    std::string packageName = "com.plumora.kvb";
    std::string appName = "GameShell";
    std::string versionName = "1.0.0";
    int versionCode = 1;

    // The settings in force (loaded by the runner; the defaults above until then).
    static BuildSettings& Current();
    // Reads a settings file; false (and one error line) when it is missing or malformed.
    static bool Load(const std::string& path, BuildSettings& out);
    // The build's own file: next to the executable, else the source tree's settings/ folder.
    static std::string DefaultPath();
};

}  // namespace GameLogic
