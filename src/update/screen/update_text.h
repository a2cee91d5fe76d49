#pragma once
// Texts the update screen needs before any language data can be loaded (package update and
// installation), in Chinese, English and Vietnamese, picked by the player's language at the moment
// each is read.
#include <string>

namespace GameLogic {

struct UpdateText {
    // The stored "language" when there is one; otherwise 0 on a Chinese system, 2 on a Vietnamese
    // one, else 1.
    static int Lang();
    static std::string Pick(const std::string& chinese, const std::string& english, const std::string& vietnamese);

    static std::string NewVersionFound(const std::string& version);
    static std::string DownloadLatestPackage();
    static std::string Downloading();
    static std::string ExitGame();
    static std::string InstallTip();
    static std::string NeedInstallPermission();
    static std::string Update();
};

}  // namespace GameLogic
