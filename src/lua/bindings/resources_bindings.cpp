// GameLogic.ResourcesManager (the facade; loads call Lua functions back) and ResMgr.PathHelper.
#include "engine/assets/sprite.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "res/path/path_helper.h"
#include "res/resources_manager.h"

namespace GameLogic::bindings {

namespace {

using R = ResourcesManager;
using engine::Object;

std::shared_ptr<Object> LoadSprite(R& r, const std::string& name) { return r.LoadSpriteAsset(name); }
void LoadAssetAsync(R& r, const std::string& name, const ResMgr::AssetAction& func) {
    r.LoadAssetAsyncForScript(name, func);
}
void PreLoadAssetAsync(R& r, const std::string& name, const R::PreLoadAction& func) { r.PreLoadAssetAsync(name, func); }
void UnLoadAsset(R& r, const std::string& name) { r.UnLoadAsset(name); }
void UnLoadAssetCount(R& r, const std::string& name, int32_t count) { r.UnLoadAsset(name, count); }
// The script receives the sprite, or false when the picture could not be read.
void LoadStreamingTexture(R& r, const std::string& name, const binder::LuaFunction& func) {
    r.LoadStreamingTexture(name, [func](std::shared_ptr<engine::Sprite> sprite) {
        if (sprite) func.Call(std::static_pointer_cast<Object>(sprite));
        else func.Call(false);
    });
}
// The script receives the text, or false when the file could not be read.
void LoadStreamingText(R& r, const std::string& name, const binder::LuaFunction& func) {
    ResMgr::ResourcesManager::TextScriptAction action = [func](const std::optional<std::string>& text) {
        if (text) func.Call(*text);
        else func.Call(false);
    };
    r.LoadStreamingText(name, action);
}
bool IsLoading(const R& r) { return r.isLoading; }
void SetLoading(R& r, bool v) { r.isLoading = v; }

// Names from scripts are outside names: the plain form resolves through the checked one (nil for
// a key that could leave its root).
std::optional<std::string> GetFullPath(std::string_view key) { return ResMgr::PathHelper::GetFullPathChecked(key); }

}  // namespace

void RegisterResources(lua_State* L) {
    binder::Class<ResourcesManager>(L, "GameLogic.ResourcesManager")
        .Method<&R::Initialize>("Initialize")
        .Method<static_cast<std::shared_ptr<Object> (R::*)(const std::string&)>(&R::LoadAsset)>("LoadAsset")
        .Method<&LoadSprite>("LoadSpriteAsset")
        .Method<&LoadAssetAsync>("LoadAssetAsync")
        .Method<&PreLoadAssetAsync>("PreLoadAssetAsync")
        .Method<&UnLoadAsset>("UnLoadAsset")
        .Method<&UnLoadAssetCount>("UnLoadAsset")
        .Method<&R::ClearFailedMap>("ClearFailedMap")
        .Method<&R::UnLoadGame>("UnLoadGame")
        .Method<&R::UnLoadAll>("UnLoadAll")
        .Method<&R::UnLoadUnUseAssetAndAssetBundle>("UnLoadUnUseAssetAndAssetBundle")
        .Method<&R::HaveAsset>("HaveAsset")
        .Method<&R::Reset>("Reset")
        .Method<&LoadStreamingTexture>("LoadStreamingTexture")
        .Method<&LoadStreamingText>("LoadStreamingText")
        .Property<&IsLoading, &SetLoading>("isLoading");

    using P = ResMgr::PathHelper;
    binder::Class<P>(L, "ResMgr.PathHelper")
        .Static<&GetFullPath>("GetFullPath")
        .Static<&P::GetFullPathChecked>("GetFullPathChecked")
        .Static<&P::JoinChecked>("JoinChecked")
        .Static<&P::IsSafeKey>("IsSafeKey")
        .Static<&P::IsPersistentCacheStale>("IsPersistentCacheStale");
}

}  // namespace GameLogic::bindings
