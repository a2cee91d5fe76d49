/*
 * Brings up the update screen from its bundle and passes resource updates on to the updater.
 * StartUp sets the shared path roots before it creates the screen, and the bundle and the screen
 * object are then held until UnLoadUpdateAsset lets go of both. Apart from that, it computes
 * CRC-32 checksums of strings and builds a signed JSON text.
 */
#include "update/update_manager.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "base/build_settings.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "config/version_manager.h"
#include "engine/app/application.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/scene/game_object.h"
#include "res/mencypt_util.h"
#include "update/file_to_crc32.h"
#include "update/update_configs.h"
#include "util/date_utils.h"

namespace GameLogic {

using GameCore::BaseLogger;
using ResUpdate::ResourcesUpdateState;

void UpdateManager::StartUp() {
    ++startUpCount_;
    BaseLogger::Log("[UpdateManager] StartUp");
    ResUpdate::UpdateConfigs::StreamPath = AppConst::StreamPath;
    ResUpdate::UpdateConfigs::PersistentDataPath = AppConst::PersistentDataPath;
    CreateUpdatePanel();
}

std::string UpdateManager::UpdatePanelBundlePath() {
    std::string downloaded = AppConst::PersistentDataPath + "lz4/updatepanel.resbk";
    std::error_code ec;
    // With the error code overload a failed check doesn't throw; it counts as absent, and the copy
    // under StreamPath is used.
    if (std::filesystem::exists(downloaded, ec)) return downloaded;
    return AppConst::StreamPath + "lz4/updatepanel.resbk";
}

void UpdateManager::CreateUpdatePanel() {
    if (!AppConst::bundleMode) return;
    // A restart opens a fresh screen; a bundle still held from an earlier one cannot be opened twice.
    if (bundle) UnLoadUpdateAsset();
    const std::string path = UpdatePanelBundlePath();
    bundle = MEncyptUtil::LoadAssetBundle(path, AppConst::EncyptKey, AppConst::EncyptBytesLength);
    std::shared_ptr<engine::GameObject> prefab = bundle ? bundle->LoadAsset<engine::GameObject>("UpdatePanel") : nullptr;
    // Covers both a bundle that didn't open and one without the "UpdatePanel" asset; only the
    // latter has something to unload.
    if (!prefab) {
        BaseLogger::LogError(util::CsFormat("{0} 不存在，请检查", path));
        if (bundle) UnLoadUpdateAsset();
        // Without the screen the start cannot go on; a blank window would wait forever.
        engine::Application::Quit(kNoUpdateScreenExitCode);
        return;
    }
    panel_ = engine::Instantiate(*prefab, engine::Vector3::zero(), engine::Quaternion::identity());
}

engine::GameObject* UpdateManager::panelObject() const {
    // Gives null once the object is destroyed, even while panel_ still refers to it.
    return panel_ && !panel_->isDestroyed() ? panel_.get() : nullptr;
}

void UpdateManager::UpdateResources(ResUpdate::ResourcesUpdateAction action) {
    auto* updater = ResUpdate::ResourcesUpdateManager::Instance();
    // Without an updater the action is never called, so a caller gets no final state to wait for.
    if (!updater) return;
    updater->BeginUpdate(VersionManager::Instance().GetLocalVersion(),
                         [this, action = std::move(action)](bool isFinish, ResourcesUpdateState state,
                                                            const ResUpdate::ResourcesUpdateParam& param) {
                             // Only a finishing state is recorded, and before the action runs, so
                             // the action can already read the new outcome. The callback holds
                             // this, so the manager must outlive the update.
                             if (isFinish) lastOutcome_ = ResUpdate::ToString(state);
                             if (action) action(isFinish, state, param);
                         });
}

void UpdateManager::UnLoadUpdateAsset() {
    if (bundle) bundle->Unload(true);
    bundle.reset();
    panel_.reset();
}

void UpdateManager::GetCRC32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Reflected CRC-32, low bit first. For i = 128, seven shifts bring c to 1 and the eighth
        // yields 0xEDB88320, which becomes entry 128.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        Crc32Table[i] = c;
    }
}

uint64_t UpdateManager::GetCRC32Str(const std::string& sInputString) {
    GetCRC32Table();
    if (sInputString.empty()) return 0;
    uint64_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < sInputString.size(); ++i) {
        auto b = static_cast<unsigned char>(sInputString[i]);
        if (b >= 0x80) {
            // One character outside ASCII counts once, as "?": skip the rest of its UTF-8 sequence.
            size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
            size_t k = 1;
            while (k < len && i + k < sInputString.size() && (static_cast<unsigned char>(sInputString[i + k]) >> 6) == 0x2) ++k;
            // The loop's own ++i steps over one byte, so only k - 1 are added. For "é" (C3 A9) k
            // ends at 2 and i moves by 1, giving the same checksum as "?". A sequence cut short
            // stops at the first byte that doesn't continue it.
            i += k - 1;
            b = '?';
        }
        crc = ((crc >> 8) & 0x00FFFFFFu) ^ Crc32Table[(crc ^ b) & 0xFF];
    }
    return (crc ^ 0xFFFFFFFFu) & 0xFFFFFFFFu;
}

std::string UpdateManager::PostServerInfo() {
    std::map<std::string, nlohmann::json> members;  // sorted by name
    members["time"] = DateUtils::GetTimeIntInfo(std::nullopt, std::nullopt, std::string("TotalSeconds"), true);
    std::string text;
    // Strings go in without JSON quotes, and the last "&" stays: time 100 and salt "abc" make the
    // signed text "time=100&abc".
    for (const auto& [name, value] : members) text += name + "=" + (value.is_string() ? value.get<std::string>() : value.dump()) + "&";
    const std::string& salt = BuildSettings::Current().ServerInfoSalt;
    // Without the build's salt anyone could forge the sign: say so rather than sign quietly.
    if (salt.empty()) BaseLogger::LogError("[UpdateManager] build settings have no \"ServerInfoSalt\": the server info is signed without a salt");
    text += salt;
    const std::string sign = ResUpdate::FileToCRC32::GetStrCRC32(text);
    nlohmann::json body = nlohmann::json::object();
    for (const auto& [name, value] : members) body[name] = value;
    // Added after signing, so the sign doesn't cover itself; the salt never enters the JSON.
    body["sign"] = sign;
    BaseLogger::Log("sign===" + sign);
    const std::string json = body.dump();
    BaseLogger::Log("url===" + json);
    return json;
}

}  // namespace GameLogic
