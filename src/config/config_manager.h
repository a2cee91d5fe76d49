#pragma once
// The package configuration file "config.txt": named settings with a value, an active flag and a
// lowest package version code. The writable copy (downloaded by the resource update) wins over the
// package copy, except for the package-identity settings, which only the package decides.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/singleton.h"
#include "engine/routine/routine.h"

namespace GameLogic {

// One parsed configuration document.
class MConfig {
public:
    // Empty or absent text, malformed JSON or a top level that is not an object give an empty table
    // (with a warning). Bytes that are not UTF-8 are read as U+FFFD, with one warning.
    explicit MConfig(const std::optional<std::string>& json);

    // The string at a dotted path ("Setting.A.value"); absent when a part is missing, a step is not
    // an object, or the leaf is not a string.
    std::optional<std::string> GetInfo(const std::string& key) const;
    // Replaces the value at a dotted path when the whole path exists; never creates members.
    void SetInfo(const std::string& key, const std::string& value);
    // Removes the last member of a dotted path when the whole path exists.
    void RemoveInfo(const std::string& key);
    std::string ToJson() const;
    // Whether the text decoded to an object (false for the empty table of bad or missing text).
    bool decoded() const { return decoded_; }

    nlohmann::json info = nlohmann::json::object();

private:
    bool decoded_ = false;
    // The member named by the last part, inside the object named by the others; null if none.
    nlohmann::json* Find(const std::string& key, std::string* last);
};

class ConfigManager : public GameCore::Singleton<ConfigManager> {
public:
    virtual ~ConfigManager() = default;

    static inline const std::vector<std::string> PackageIdentityKeys = {"ServerVersion", "NOTICE_CHANNEL"};
    static inline const std::string configFile = "config";
    // Writable copy and package copy.
    static std::string configFilePath();
    static std::string configStreamFilePath();

    // The start-up load (resumable; runs to its end, one frame after the last step).
    virtual engine::Routine Init();
    // Reads the package copy once.
    engine::Routine LoadPackageConfig();
    // Makes `info` the effective configuration and stores it as the writable copy.
    void SetNetInfo(const std::string& info);

    // The effective string at a dotted path; identity settings the package has come from the package.
    std::optional<std::string> GetConfigInfo(const std::string& key) const;
    // The string in the effective copy alone, without protection.
    std::optional<std::string> GetConfigNetInfo(const std::string& key) const;
    bool IsSettingActive(const std::string& settingType) const;
    std::optional<std::string> GetSettingValue(const std::string& settingType) const;

    static bool IsPackageIdentityKey(const std::string& key);
    void LogPackageIdentityDiff() const;
    // Writes NetInfo to the writable copy (UTF-8 with a byte-order mark); false on failure (logged).
    bool SaveToFiles() const;

    std::unique_ptr<MConfig> NetInfo;
    std::unique_ptr<MConfig> packageConfig;
    std::string packageConfigRaw;
};

}  // namespace GameLogic

namespace GameCore {

// A data asset holding a list of strings.
struct StringArrayConfig {
    std::vector<std::string> Configs;
    // The "Configs" list of a configuration asset's JSON; non-string entries are skipped.
    static StringArrayConfig FromJson(const nlohmann::json& json);
};

}  // namespace GameCore
