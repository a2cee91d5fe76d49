/*
 * Sits between the resources facade and the loader that counts references. Asset requests go
 * straight to the loader made by Init, and before Init they are answered with null. The package's
 * text and image files bypass loader and bundles: each read is a routine that checks the name,
 * waits for a web request and then calls back. Nothing from these reads is cached or counted, so
 * they need neither Init nor a later unload.
 */
#include "res/res_resources_manager.h"

#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "engine/net/web_request.h"
#include "res/asset_bundle_manager.h"
#include "res/path/path_helper.h"

namespace ResMgr {

using GameCore::BaseLogger;

void ResourcesManager::Init(bool releaseVer) {
    isReleaseVer = releaseVer;
    if (isReleaseVer)
        if (auto* bundles = AssetBundleManager::Instance()) bundles->Init();
    // A repeated Init builds the new loader before the old one is destroyed. With releaseVer false
    // the loader holds no ResLoader inside, so every load through it yields null.
    resLoader = std::make_unique<ResourcesLoader>(isReleaseVer);
}

void ResourcesManager::LoadAssetAsync(const std::string& name, std::string_view typeTag, AssetTypeCheck isType,
                                      AssetAction action) {
    if (resLoader) {
        resLoader->LoadAssetAsync(name, typeTag, isType, std::move(action));
        return;
    }
    // The callback runs before this call returns, so callers must be ready for it at once.
    if (action) action(name, nullptr);
}

void ResourcesManager::UnLoadAll() {
    ++unloadAllCount_;
    // Records go first: each takes its name off its bundle loader's list while that loader still
    // exists. Only then are the bundles unloaded.
    if (resLoader) resLoader->UnLoadAll();
    if (auto* bundles = AssetBundleManager::Existing()) bundles->UnLoadAll();
}

namespace {
// "<package data>/Res/" + name + suffix, or absent when the name could leave that folder.
std::optional<std::string> PackageResPath(const std::string& name, const char* suffix) {
    return PathHelper::JoinChecked(engine::Application::streamingAssetsPath() + "/Res/", name + suffix);
}
}  // namespace

void ResourcesManager::LoadStreamingText(const std::string& name, TextScriptAction luaFunction, TextAction action) {
    StartCoroutine(LoadTextFromStream(name, std::move(luaFunction), std::move(action)));
}

// The name is taken by value because the routine outlives the caller's string while it waits.
engine::Routine ResourcesManager::LoadTextFromStream(std::string name, TextScriptAction luaFunction, TextAction action) {
    const auto path = PackageResPath(name, ".txt");
    std::shared_ptr<engine::WebRequest> request;
    if (path) {
        BaseLogger::Log("LoadTextFromStream path: " + *path);
        request = engine::WebRequest::GetLocalFile(*path);
        co_await engine::WaitForOperation(request->SendWebRequest());
    } else {
        BaseLogger::LogError("LoadTextFromStream refused name: " + name);
    }
    // A refused name leaves request null and lands here without waiting, so both kinds of failure
    // still reach the callbacks.
    if (!request || request->result() != engine::WebRequestResult::Success) {
        BaseLogger::Log(request ? request->error() : std::string("unsafe name"));
        if (luaFunction) luaFunction(std::nullopt);
        if (action) action(false, std::string());
        co_return;
    }
    const std::string text = request->text();
    // An empty file counts as success: the script gets an empty string, not nullopt.
    if (luaFunction) luaFunction(text);
    if (action) action(true, text);
}

void ResourcesManager::LoadStreamingTexture(const std::string& name, SpriteAction luaFunction) {
    StartCoroutine(LoadTextureFromStream(name, std::move(luaFunction)));
}

engine::Routine ResourcesManager::LoadTextureFromStream(std::string name, SpriteAction luaFunction) {
    const auto path = PackageResPath(name, ".png");
    std::shared_ptr<engine::WebRequest> request;
    if (path) {
        BaseLogger::Log("LoadTextureFromStream path: " + *path);
        request = engine::WebRequest::GetLocalFile(*path, engine::DownloadKind::Texture);
        co_await engine::WaitForOperation(request->SendWebRequest());
    } else {
        BaseLogger::LogError("LoadTextureFromStream refused name: " + name);
    }
    std::shared_ptr<engine::Texture2D> texture;
    if (request && request->result() == engine::WebRequestResult::Success) texture = request->texture();
    // Also catches a request that succeeded but gave no texture.
    if (!texture) {
        BaseLogger::Log(request ? request->error() : std::string("unsafe name"));
        if (luaFunction) luaFunction(nullptr);
        co_return;
    }
    // The rectangle spans the whole picture: a 256 by 128 texture gives {0, 0, 256, 128}.
    auto sprite = engine::Sprite::Create(
        texture, engine::Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
        engine::Vector2{0, 0});
    if (luaFunction) luaFunction(std::move(sprite));
}

}  // namespace ResMgr
