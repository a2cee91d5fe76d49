/*
 * Works out the system language from a pinned override or, without one, from the locale variables,
 * which are read afresh on each call.
 */
#include "config/system_language.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace GameLogic {

namespace {
std::optional<SystemLanguage> g_override;
}

void SetSystemLanguageOverride(std::optional<SystemLanguage> language) { g_override = language; }

bool IsChineseSystemLanguage(SystemLanguage language) {
    return language == SystemLanguage::Chinese || language == SystemLanguage::ChineseSimplified ||
           language == SystemLanguage::ChineseTraditional;
}

SystemLanguage CurrentSystemLanguage() {
    if (g_override) return *g_override;
    std::string locale;
    // An empty variable is skipped like an unset one: an empty LC_ALL with LANG=vi_VN gives
    // Vietnamese.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    for (auto& c : locale) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "zh_CN.UTF-8" is lowered to "zh_cn.utf-8", giving lang "zh" and, from offset 3, region "cn".
    // With no locale set, lang is empty and the answer is Unknown.
    auto lang = locale.substr(0, locale.find_first_of("_.@-"));
    if (lang == "zh") {
        auto region = locale.size() > 3 ? locale.substr(3, 2) : std::string();
        if (region == "cn" || region == "sg") return SystemLanguage::ChineseSimplified;
        if (region == "tw" || region == "hk" || region == "mo") return SystemLanguage::ChineseTraditional;
        return SystemLanguage::Chinese;
    }
    if (lang == "vi") return SystemLanguage::Vietnamese;
    if (lang == "en") return SystemLanguage::English;
    return SystemLanguage::Unknown;
}

}  // namespace GameLogic
