/*
 * Holds a few short texts in three languages and picks one on every call: each text function hands
 * its wordings to Pick, which asks Lang again. Nothing is cached, so a language stored between two
 * calls shows in the next text, while a string already handed out keeps its old one.
 */
#include "update/screen/update_text.h"

#include "base/cs_format.h"
#include "config/system_language.h"
#include "engine/prefs/player_prefs.h"

namespace GameLogic {

int UpdateText::Lang() {
    // A stored number is returned unchecked. Pick treats whatever is neither 0 nor 2 as English,
    // so a stored 7 still gives a readable text.
    if (engine::PlayerPrefs::HasKey("language")) return engine::PlayerPrefs::GetInt("language", 0);
    SystemLanguage system = CurrentSystemLanguage();
    if (IsChineseSystemLanguage(system)) return 0;
    if (system == SystemLanguage::Vietnamese) return 2;
    return 1;
}

std::string UpdateText::Pick(const std::string& chinese, const std::string& english, const std::string& vietnamese) {
    switch (Lang()) {
        case 0: return chinese;
        case 2: return vietnamese;
        default: return english;
    }
}

std::string UpdateText::NewVersionFound(const std::string& version) {
    // The version is filled in after the wording is picked, so each translation needs its own {0}.
    return util::CsFormat(Pick("检测到新版本 {0}，需要更新后才能继续游戏", "New version {0} found. Please update to continue.",
                               "Đã có phiên bản mới {0}, vui lòng cập nhật để tiếp tục."),
                          version);
}
std::string UpdateText::DownloadLatestPackage() {
    return Pick("请下载最新安装包", "Please download the latest package.", "Vui lòng tải gói cài đặt mới nhất.");
}
std::string UpdateText::Downloading() { return Pick("正在下载安装包", "Downloading package", "Đang tải gói cài đặt"); }
std::string UpdateText::ExitGame() { return Pick("退出游戏", "Exit", "Thoát game"); }
std::string UpdateText::InstallTip() {
    return Pick("请在安装完成后重新启动游戏", "Please restart the game after installation.",
                "Vui lòng khởi động lại game sau khi cài đặt.");
}
std::string UpdateText::NeedInstallPermission() {
    return Pick("请设置安装权限后重试", "Please allow app installation in settings, then retry.",
                "Vui lòng cấp quyền cài đặt ứng dụng rồi thử lại.");
}
std::string UpdateText::Update() { return Pick("更新", "Update", "Cập nhật"); }

}  // namespace GameLogic
