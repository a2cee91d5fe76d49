/*
 * Loads sprites and fonts, routes audio sources into a mixer, and finds or replaces components by
 * type name. A font that cannot be loaded falls back to a shared built-in one, while a failed
 * sprite load reaches the caller as null. Asynchronous sprite loads share a table of the newest
 * request per image, written when a load starts and checked when it arrives. The component
 * functions reject an unknown type name with an exception before they look at the object.
 */
#include "util/util_assets.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "base/log/base_logger.h"
#include "engine/assets/font.h"
#include "engine/assets/resources.h"
#include "engine/assets/sprite.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "platform/window/frame_output.h"
#include "res/resources_manager.h"

namespace GameLogic::UtilLib {

std::shared_ptr<engine::Sprite> LoadSprite(const std::string& name) {
    if (name.empty()) return nullptr;
    return ResourcesManager::Instance().LoadAsset<engine::Sprite>(name);
}

// The built-in store's "Arial" when the shell ships one, else the font the window draws texts with
// by default; one object for the whole process while anyone holds it.
std::shared_ptr<engine::Font> BuiltinFont() {
    // A weak pointer, so the cache itself keeps nothing alive: once the last holder lets go, the
    // next call builds the font again. Both sources get the name kBuiltinFontName.
    static std::weak_ptr<engine::Font> cached;
    if (auto f = cached.lock()) return f;
    std::shared_ptr<engine::Font> font;
    if (auto shipped = engine::Resources::Load<engine::Font>("Arial")) {
        font = std::make_shared<engine::Font>(kBuiltinFontName, shipped->bytes());
    } else {
        std::vector<uint8_t> bytes;
        if (std::ifstream in(platform::window::kDefaultFontPath, std::ios::binary); in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // When the file cannot be opened the bytes stay empty, and callers still receive a font
        // object, not null.
        font = std::make_shared<engine::Font>(kBuiltinFontName, std::move(bytes));
    }
    cached = font;
    return font;
}

std::shared_ptr<engine::Font> LoadFont(const std::string& name) {
    if (!name.empty())
        if (auto f = ResourcesManager::Instance().LoadAsset<engine::Font>(name)) return f;
    return BuiltinFont();
}

namespace {
// The latest sprite request of each image (by instance id): a load it overtook sets nothing.
std::unordered_map<int, uint64_t>& LatestRequests() {
    static std::unordered_map<int, uint64_t> latest;
    return latest;
}
}  // namespace

void LoadSpriteAsync(const std::string& name, engine::Image* image, SpriteArrived done) {
    if (!image || image->isDestroyed()) return;
    static uint64_t nextRequest = 0;
    const uint64_t request = ++nextRequest;
    const int imageId = image->GetInstanceID();
    // Replaces the number of a load still under way. With requests 7 and 8 for one image, 7 finds
    // either 8 or no entry and sets nothing; 8 matches, whichever arrives first.
    LatestRequests()[imageId] = request;
    auto target = engine::Ref<engine::Image>::FromRaw(image);
    ResourcesManager::Instance().LoadAssetAsync<engine::Sprite>(
        name, [target, imageId, request, done = std::move(done)](const std::string& asset, std::shared_ptr<engine::Object> object) {
            auto& latest = LatestRequests();
            auto it = latest.find(imageId);
            const bool current = it != latest.end() && it->second == request;
            // Only the newest request removes the entry; an overtaken one must leave it for its
            // successor. This comes before the image check, so an image destroyed meanwhile leaves
            // no entry behind once its load arrives.
            if (current) latest.erase(it);
            auto sprite = std::dynamic_pointer_cast<engine::Sprite>(object);
            if (!sprite) GameCore::BaseLogger::LogError("Util.LoadSpriteAsync: sprite \"" + asset + "\" could not be loaded");
            engine::Image* img = target.get();
            if (!img || !current) return;  // the image went, or a later request for it was made
            if (sprite) {
                img->sprite = sprite;
                img->missingSprite = false;
            }
            // A failed load leaves the old sprite in place but still reports, with a null sprite;
            // an overtaken load or a vanished image never gets here.
            if (done) done(img, sprite);
        });
}

void SetAudioMixer(const std::string& groupName, engine::AudioSource* source) {
    if (!source || source->isDestroyed()) return;
    engine::GameObject& go = source->gameObject();
    auto* route = go.GetComponent<MixerRoute>();
    if (!route) route = go.AddComponent<MixerRoute>();
    // Asked before Hold, which would make it true: a missing group then gives back only a
    // reference this call took, not one an earlier routing relies on.
    const bool held = route->Holds(kGameAudioMixer);
    auto mixer = route->Hold<engine::AudioMixer>(kGameAudioMixer);
    if (!mixer) {
        GameCore::BaseLogger::LogWarning(std::string("Util.SetAudioMixer: mixer \"") + kGameAudioMixer + "\" not found");
        return;
    }
    auto group = mixer->FindGroup(groupName);
    if (!group) {
        if (!held) route->Release(kGameAudioMixer);  // nothing routed through it yet
        GameCore::BaseLogger::LogWarning(std::string("Util.SetAudioMixer: \"") + kGameAudioMixer + "\" has no group \"" + groupName + "\"");
        return;
    }
    source->setOutputGroup(std::move(group));
}

bool IsKnownComponentType(const std::string& typeName) {
    return typeName == "Transform" || engine::ComponentRegistry::Instance().Has(typeName);
}

namespace {
bool IsOfType(const engine::Component& c, const std::string& typeName) {
    if (c.isDestroyed()) return false;
    // The cast also accepts classes derived from Transform, which a comparison of names could
    // miss.
    if (typeName == "Transform") return dynamic_cast<const engine::Transform*>(&c) != nullptr;
    return c.TypeName() == typeName || engine::ComponentRegistry::Instance().NameOf(c) == typeName;
}
void RequireKnown(const std::string& typeName, const char* who) {
    if (!IsKnownComponentType(typeName)) throw std::runtime_error(std::string(who) + ": unknown component type \"" + typeName + "\"");
}
}  // namespace

engine::Component* GetComponentAt(engine::GameObject* root, const std::string& path, const std::string& typeName,
                                  const char* who) {
    // Checked first, so a misspelt type throws even when the root or path is missing; a known type
    // that is not found gives null.
    RequireKnown(typeName, who);
    if (!root || root->isDestroyed()) return nullptr;
    engine::Transform* t = path.empty() ? &root->transform() : root->transform().Find(path);
    if (!t) return nullptr;
    for (const auto& c : t->gameObject().components())
        if (IsOfType(*c, typeName)) return c.get();
    return nullptr;
}

engine::Component* ReplaceComponent(engine::GameObject* go, const std::string& typeName, const char* who) {
    RequireKnown(typeName, who);
    if (typeName == "Transform" || typeName == "RectTransform")
        throw std::runtime_error(std::string(who) + ": the transform of an object cannot be replaced");
    if (!go || go->isDestroyed()) return nullptr;
    // Gathered first, since destroying a component while walking components() could change the
    // list under the loop. All matches go, so two old ones end up as one new.
    std::vector<engine::Component*> old;
    for (const auto& c : go->components())
        if (IsOfType(*c, typeName)) old.push_back(c.get());
    for (auto* c : old) engine::DestroyImmediate(c);
    return go->AddComponentByName(typeName);
}

}  // namespace GameLogic::UtilLib
