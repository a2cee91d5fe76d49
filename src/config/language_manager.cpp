/*
 * Picks the display language, stores it in the player preferences and serves texts from a JSON
 * table keyed by number. InitData settles the language first and then loads the table; a lookup
 * made while no table is in place runs both steps itself. A load replaces the table only when it
 * yields a JSON object, so a bad file leaves the previous texts working. The language is read from
 * the preferences at each lookup, so a changed preference shows without reloading the table.
 */
#include "config/language_manager.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "base/log/log.h"
#include "config/config_manager.h"
#include "config/config_text.h"
#include "config/system_language.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/prefs/player_prefs.h"

namespace fs = std::filesystem;
using GameCore::BaseLogger;

namespace GameLogic {

std::string SLanguageMoreLanguageMgr::LanguageFilePath() { return AppConst::PersistentDataPath + "Language.json"; }

void SLanguageMoreLanguageMgr::InitData() {
    InitLanguageConfig();
    InitLanguagedictionary();
}

void SLanguageMoreLanguageMgr::InitLanguageConfig() {
    using engine::PlayerPrefs;
    // An absent setting counts as inactive. On the first active run Vietnamese gives 2, and a
    // system language reported as Unknown gives 1. On later runs the player's choice wins: with
    // language_flag 2 and language 0, language becomes 2.
    if (ConfigManager::Instance().GetConfigInfo("Setting.LanguagePackager.isActive") == std::optional<std::string>("1")) {
        if (!PlayerPrefs::HasKey("language")) {
            SystemLanguage system = CurrentSystemLanguage();
            int chosen = IsChineseSystemLanguage(system) ? 0 : system == SystemLanguage::Vietnamese ? 2 : 1;
            PlayerPrefs::SetInt("language", chosen);
        } else if (PlayerPrefs::HasKey("language_flag") &&
                   PlayerPrefs::GetInt("language_flag") != PlayerPrefs::GetInt("language")) {
            PlayerPrefs::SetInt("language", PlayerPrefs::GetInt("language_flag"));
        }
        if (!PlayerPrefs::HasKey("language_flag")) PlayerPrefs::SetInt("language_flag", PlayerPrefs::GetInt("language"));
    } else {
        // Only "language" is forced to Chinese. "language_flag" stays as it was, so an earlier
        // choice returns once the setting is active again.
        PlayerPrefs::SetInt("language", 0);
    }
    const int language = GetLanguageType();
    const char* name = language == 0 ? "中文" : language == 1 ? "英文" : language == 2 ? "越南语" : "";
    BaseLogger::Log(std::string("当前语言是：") + name);
}

void SLanguageMoreLanguageMgr::InitLanguagedictionary() {
    try {
        const std::string path = LanguageFilePath();
        std::error_code ec;
        // A file in the data directory rules out the built-in asset even when it cannot be read or
        // holds ten characters or fewer; in both cases the table stays as it was.
        if (fs::exists(path, ec)) {
            std::string error;
            auto text = configtext::ReadTextFile(path, error);
            if (!text) {
                BaseLogger::Log("[SLanguageMoreLanguageMgr] " + error);
                return;
            }
            if (configtext::CharCount(*text) > 10) ReadJson(*text);
            return;
        }
        if (auto asset = engine::Resources::Load<engine::TextAsset>(languageFilePath)) ReadJson(asset->text());
        else BaseLogger::Log("language.txt is no exist get the default");
    } catch (const std::exception& e) {
        BaseLogger::Log(std::string("[SLanguageMoreLanguageMgr] ") + e.what());
    }
}

void SLanguageMoreLanguageMgr::ReadJson(const std::string& strjson) {
    XDebug::Log::l(strjson);
    auto parsed = configtext::ParseJson(strjson, "[SLanguageMoreLanguageMgr]");
    if (!parsed || !parsed->is_object()) {
        BaseLogger::Log("[SLanguageMoreLanguageMgr] 语言表不是 JSON 对象, 保留原表");
        return;
    }
    data = std::move(*parsed);
}

int SLanguageMoreLanguageMgr::GetLanguageType() const { return engine::PlayerPrefs::GetInt("language", 0); }

std::string SLanguageMoreLanguageMgr::GetLanguageChValBykey(int32_t language) {
    if (!data) {
        InitLanguageConfig();
        InitLanguagedictionary();
    }
    const std::string key = std::to_string(language);
    if (!data) {
        BaseLogger::Log("[SLanguageMoreLanguageMgr] 语言表未加载, key=" + key);
        // A failed lookup hands back the text of the last successful one, empty at first, so the
        // result does not prove that the key exists.
        return languageThrans;
    }
    auto it = data->find(key);
    if (it == data->end() || !it->is_object()) {
        BaseLogger::Log("[SLanguageMoreLanguageMgr] 语言表没有 key=" + key);
        return languageThrans;
    }
    auto chinese = configtext::StringMember(*it, "chinese");
    auto english = configtext::StringMember(*it, "english");
    auto vietnamese = configtext::StringMember(*it, "vietnamese");
    // All three texts are required although one is used: an entry without Vietnamese fails for
    // English players too.
    if (!chinese || !english || !vietnamese) {
        BaseLogger::Log("[SLanguageMoreLanguageMgr] 语言表 key=" + key + " 缺 chinese/english/vietnamese 文本");
        return languageThrans;
    }
    const int type = GetLanguageType();
    languageThrans = type == 0 ? *chinese : type == 2 ? *vietnamese : *english;
    return languageThrans;
}

}  // namespace GameLogic

void LanguageText::Serialize(nlohmann::json& out) const {
    engine::Text::Serialize(out);
    out["LanguageIndex"] = LanguageIndex;
}

void LanguageText::Deserialize(const nlohmann::json& in) {
    engine::Text::Deserialize(in);
    // A missing or non-integer member leaves LanguageIndex at its current value.
    if (auto it = in.find("LanguageIndex"); it != in.end() && it->is_number_integer()) LanguageIndex = it->get<int32_t>();
}
