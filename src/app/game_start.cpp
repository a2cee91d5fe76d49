#include "app/game_start.h"

#include <filesystem>
#include <mutex>

#include "app/app.h"
#include "base/app_const.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/log/logger.h"
#include "engine/prefs/player_prefs.h"
#include "engine/scene/game_object.h"
#include "engine/tween/shortcuts.h"
#include "engine/ui/graphic.h"
#include "res/mencypt_util.h"
#include "sdk/device/android_device_info.h"
#include "base/log/base_logger.h"

using GameLogic::AppConst;
namespace fs = std::filesystem;

void GameStart::Start() {
    ClearCach();
    // Editor-only branches (package content check, start without splash) never run in the player.
    if (AppConst::bundleMode) PlaySplash();
}

void GameStart::ClearCach() {
    int stored = engine::PlayerPrefs::GetInt("SDKVersionCode", -1);
    if (!AppConst::isSDK) return;
    int installed;
    try {
        installed = AndroidDeviceInfo::Instance().GetVersionCode();
    } catch (const std::exception& e) {
        // Without the installed version code nothing can be compared: keep the cache as it is.
        engine::Debug::LogError(std::string("[GameStart] installed version code unavailable: ") + e.what());
        return;
    }
    if (installed == stored) return;
    std::string folder = AppConst::PersistentDataPath.substr(0, AppConst::PersistentDataPath.empty() ? 0 : AppConst::PersistentDataPath.size() - 1);
    // The folder is the program's own "Android" folder inside the writable data directory; anything
    // else (an unset path) is never deleted.
    if (fs::path(folder).filename() != "Android") {
        engine::Debug::LogError("[GameStart] refusing to clear an unexpected folder: " + folder);
        return;
    }
    std::error_code ec;
    if (fs::exists(folder, ec)) fs::remove_all(folder, ec);
    if (!ec) fs::create_directories(folder, ec);
    if (ec) {
        // Files of the previous package may be left; without the new code stored, the next start
        // tries again instead of running on them for good.
        engine::Debug::LogError("[GameStart] could not clear " + folder + ": " + ec.message());
        return;
    }
    engine::PlayerPrefs::SetInt("SDKVersionCode", installed);
    engine::PlayerPrefs::Save();
}

std::string GameStart::SplashBundlePath() {
    std::string downloaded = AppConst::PersistentDataPath + "lz4/splashpanel.resbk";
    std::error_code ec;
    if (fs::exists(downloaded, ec)) return downloaded;
    return AppConst::StreamPath + "lz4/splashpanel.resbk";
}

namespace {

// Opens the splash bundle; on failure `reason` says why. The engine reports an open failure as one
// line ("AssetBundle.LoadFromFile failed for '<path>': <reason>"), which is where the reason is
// taken from, so a damaged file is told apart from a missing one.
std::shared_ptr<engine::AssetBundle> OpenSplash(const std::string& path, std::string& reason) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        reason.clear();
        return nullptr;
    }
    const std::string marker = "AssetBundle.LoadFromFile failed for '" + path + "': ";
    std::mutex mutex;
    std::string heard;
    auto bundle = [&] {
        engine::LogConnection listen = engine::Debug::logger().AddListener(
            [&](const std::string& text, const std::string&, engine::LogType type) {
                if (type != engine::LogType::Error || text.rfind(marker, 0) != 0) return;
                std::lock_guard lock(mutex);
                if (heard.empty()) heard = text.substr(marker.size());
            },
            /*wantsStackTrace=*/false);
        return GameLogic::MEncyptUtil::LoadAssetBundle(path, AppConst::EncyptKey, AppConst::EncyptBytesLength);
    }();
    if (!bundle) reason = heard.empty() ? "the file is not a readable bundle" : heard;
    return bundle;
}

}  // namespace

void GameStart::PlaySplash() {
    std::string path = SplashBundlePath();
    std::string reason;
    bundle = OpenSplash(path, reason);
    if (!bundle) {
        // Without a logo the game still starts; the line says whether the file is missing or damaged.
        if (reason.empty()) engine::Debug::LogError("[GameStart] splash bundle not found: " + path);
        else engine::Debug::LogError("[GameStart] splash bundle " + path + " could not be opened: " + reason);
        StartCoroutine(StartGame());
        return;
    }
    auto prefab = bundle->LoadAsset<engine::GameObject>("SplashPanel");
    if (!prefab) {
        engine::Debug::LogError("[GameStart] splash template \"SplashPanel\" missing in " + path);
        FinishSplash();
        return;
    }
    splash_ = engine::Instantiate(*prefab, engine::Vector3::zero(), engine::Quaternion::identity());
    engine::Transform* imageTransform = splash_->transform().Find("Canvas/image");
    engine::Image* image = imageTransform ? imageTransform->gameObject().GetComponent<engine::Image>() : nullptr;
    if (!image) {
        engine::Debug::LogError("[GameStart] splash image \"Canvas/image\" missing in " + path);
        FinishSplash();
        return;
    }
    GameCore::BaseLogger::Log("[GameStart] splash " + path);
    imageTransform->localScale = {0.9f, 0.9f, 0.9f};
    image->color.a = 0;
    engine::Ref<GameStart> self = engine::Ref<GameStart>::FromRaw(this);
    engine::Ref<engine::Image> img = engine::Ref<engine::Image>::FromRaw(image);
    engine::DOFade(image, 1.0f, 1.0f).OnComplete([self, img] {
        if (!self || !img) return;
        engine::DOFade(img.get(), 0.0f, 1.0f).SetDelay(2.0f).OnComplete([self] {
            if (self) self->FinishSplash();
        });
    });
}

void GameStart::FinishSplash() {
    if (splash_) {
        engine::DestroyImmediate(splash_.get());
        splash_.reset();
    }
    if (bundle) {
        bundle->Unload(true);
        bundle.reset();
    }
    StartCoroutine(StartGame());
}

engine::Routine GameStart::StartGame() {
    GameCore::BaseLogger::Log("[GameStart] start routine");
    App* app = App::Instance();
    co_await app->Initialize();
    GameLogic::UpdateManager::Instance().StartUp();
}
