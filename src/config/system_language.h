#pragma once
// The operating system's language, as the language choice and the update screen's font need it.
// On the desktop it comes from the locale variables (LC_ALL, then LC_MESSAGES, then LANG, the first
// one set): "zh_CN" is simplified Chinese, "zh_TW" / "zh_HK" / "zh_MO" traditional, another "zh" plain
// Chinese, "vi" Vietnamese, "en" English, anything else (and "C" / "POSIX") Unknown.
#include <optional>

namespace GameLogic {

enum class SystemLanguage { Unknown, English, Chinese, ChineseSimplified, ChineseTraditional, Vietnamese };

SystemLanguage CurrentSystemLanguage();
// Chinese, simplified Chinese or traditional Chinese.
bool IsChineseSystemLanguage(SystemLanguage language);
// Tests pin the answer; nullopt goes back to the environment.
void SetSystemLanguageOverride(std::optional<SystemLanguage> language);

}  // namespace GameLogic
