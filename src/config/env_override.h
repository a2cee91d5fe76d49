#pragma once
// "env_override.txt" in the writable data directory: testers point an installed game at other
// servers. Loaded once per start after the version file in force is settled; its addresses replace
// that record's resUrl and serverUrl. Written and cleared by the game-master tools; a change takes
// effect at the next start. Main thread only.
#include <optional>
#include <string>

namespace GameLogic {

class Version;

class EnvOverride {
public:
    static inline const std::string FileName = "env_override.txt";
    static std::string FilePath();

    static inline bool Loaded = false;
    static inline bool Active = false;
    static inline std::optional<std::string> ResUrl;
    static inline std::optional<std::string> ServerUrl;
    static inline std::optional<std::string> Note;
    static inline std::optional<std::string> LastError;
    static inline std::optional<std::string> AppliedResUrl;
    static inline std::optional<std::string> AppliedServerUrl;

    static void Load();
    static void Apply(Version* info);
    static bool Save(const std::optional<std::string>& resUrl, const std::optional<std::string>& serverUrl,
                     const std::optional<std::string>& note, std::optional<std::string>& error);
    static bool Clear(std::optional<std::string>& error);
    static std::string Describe();

    // Trimmed, with a final "/"; absent for absent, empty or blank text.
    static std::optional<std::string> Clean(const std::optional<std::string>& s);
    static bool IsHttp(const std::optional<std::string>& s);

    // The file's text for these values ("updated" as given).
    static std::string Layout(const std::optional<std::string>& resUrl, const std::optional<std::string>& serverUrl,
                              const std::optional<std::string>& note, const std::string& updated);

    static void ResetForTesting();
};

}  // namespace GameLogic
