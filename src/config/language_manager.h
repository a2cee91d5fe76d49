#pragma once
// Language selection and the language table. The language is decided at each InitData (start-up,
// and again whenever the resource update has stored a downloaded configuration) and kept in the
// stored preferences "language" (0 Chinese, 1 English, 2 Vietnamese) and "language_flag" (the
// player's choice). Texts come from "Language.json" in the writable data directory or, without
// it, from the built-in text asset "Language". Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/singleton.h"
#include "engine/ui/graphic.h"

namespace GameLogic {

// Keys of the shell's own texts.
enum class more_language : int32_t {
    CANEL = 0,
    CONFIRM = 1,
    CONFIRM_CLOSE = 2,
    GET_GAME_SETTINGS = 3,
    RETRY = 4,
    GET_GAME_SETTINGS_FAILED = 5,
    GET_GAME_SETTINGS_ERROR = 6,
    GET_VERSION_INFO = 7,
    GET_GAME_SETTINGS_FAILED_CONFIRM_WIFI = 8,
    DOWNlOAD_FILE_FAILED_CONFIRM_WIFI = 9,
    GET_RESOURCES_SETTINGS = 10,
    GET_RESOURCES_VERSION_FAILED_CONFIRM_WIFI = 11,
    CHECK_RESOURCES_FILE = 12,
    GET_RESOURCES_SETTINGS_FAILED_CONFIRM_WIFI = 13,
    NOT_WIFI_CONFIRM = 14,
    WIFI_CONFIRM = 15,
    DOWNlOAD_RESOURCES_FILE_FAILED_CONFIRM_WIFI = 16,
    DOWNLOAD_NEWEST_APP = 17,
    DOWNLOAD_PROGRESS_RATE = 18,
    DOWNLOAD_PROGRESS = 19,
    UPDATE_COMPLETE = 20,
    RELOAD_RESOURCES = 21,
    TIPS = 22,
};

class SLanguageMoreLanguageMgr : public GameCore::Singleton<SLanguageMoreLanguageMgr> {
public:
    virtual ~SLanguageMoreLanguageMgr() = default;

    static inline const std::string languageFilePath = "Language";
    static std::string LanguageFilePath();

    virtual void InitData();
    void InitLanguageConfig();
    void InitLanguagedictionary();
    void ReadJson(const std::string& strjson);
    int GetLanguageType() const;
    std::string GetLanguageChValBykey(int32_t language);
    std::string GetLanguageChValBykey(more_language key) { return GetLanguageChValBykey(static_cast<int32_t>(key)); }

    std::optional<nlohmann::json> data;
    std::string languageThrans;
};

}  // namespace GameLogic

// A text component whose text scripts pick by key; the shell gives it no behaviour of its own.
class LanguageText : public engine::Text {
public:
    std::string TypeName() const override { return "LanguageText"; }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

    int32_t LanguageIndex = 0;
};
