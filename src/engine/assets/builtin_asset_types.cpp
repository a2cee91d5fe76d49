// The engine's own asset kinds. Each is one registration; see asset_registry.h.
#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_registry.h"
#include "engine/anim/animator.h"
#include "engine/particles/particle_system.h"
#include "engine/io/json_limit.h"
#include "engine/assets/asset_type.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture2d.h"
#include "engine/audio/audio_mixer.h"
#include "engine/log/logger.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"

namespace engine {

namespace {

// The bytes are moved into the asset, so the caller's buffer must not be relied on afterwards. The
// audio clip and font decoders take it the same way.
std::shared_ptr<Object> DecodeText(AssetDecodeInput& in, std::string&) {
    return std::make_shared<TextAsset>(in.name, std::move(in.bytes));
}

std::shared_ptr<Object> DecodeTexture(AssetDecodeInput& in, std::string& error) {
    auto texture = std::make_shared<Texture2D>();
    if (!texture->LoadImage(in.bytes)) {
        error = "not a PNG or JPEG image (or larger than the texture limits)";
        return nullptr;
    }
    // Named after the image has loaded, because the texture starts out default-constructed instead
    // of receiving the name in its constructor.
    texture->setName(in.name);
    return texture;
}

std::shared_ptr<Object> DecodeSprite(AssetDecodeInput& in, std::string& error) {
    // The static cast holds because DecodeTexture returns either a Texture2D or null. On null it
    // has already filled in the error, so the failure passes through unchanged.
    auto texture = std::static_pointer_cast<Texture2D>(DecodeTexture(in, error));
    if (!texture) return nullptr;
    return Sprite::Create(std::move(texture));
}

std::shared_ptr<Object> DecodeConfig(AssetDecodeInput& in, std::string& error) {
    return ConfigAsset::DecodeEnvelope(in.name, in.bytes, error);
}

// Decoded here, on the loader's worker, so the clip plays at once when it reaches the main thread.
std::shared_ptr<Object> DecodeAudioClip(AssetDecodeInput& in, std::string& error) {
    auto clip = std::make_shared<AudioClip>(in.name, std::move(in.bytes));
    std::string why;
    // Decoding eagerly turns a broken clip into a failed load with a reason, where the constructor
    // alone would accept any bytes and leave a clip without samples.
    if (!clip->LoadAudioData(&why)) {
        error = "not a playable WAV or Ogg Vorbis clip: " + why;
        return nullptr;
    }
    return clip;
}

std::shared_ptr<Object> DecodeFont(AssetDecodeInput& in, std::string&) {
    return std::make_shared<Font>(in.name, std::move(in.bytes));
}

std::shared_ptr<Object> DecodeMaterial(AssetDecodeInput& in, std::string& error) {
    return Material::FromJson(in.name, in.bytes, error);
}

std::shared_ptr<Object> DecodeMesh(AssetDecodeInput& in, std::string& error) {
    return Mesh::FromJson(in.name, in.bytes, error);
}

std::shared_ptr<Object> DecodeAudioMixer(AssetDecodeInput& in, std::string& error) {
    return AudioMixer::FromJson(in.name, in.bytes, error);
}

std::shared_ptr<Object> DecodePrefab(AssetDecodeInput& in, std::string& error) {
    // Checked before parsing, so an oversized description costs no parse time or memory. Prefabs
    // share the limit that ConfigAsset declares.
    if (in.bytes.size() > ConfigAsset::kMaxJsonBytes) {
        error = "prefab description too large";
        return nullptr;
    }
    nlohmann::json description = engine::io::ParseJson(std::string_view(reinterpret_cast<const char*>(in.bytes.data()), in.bytes.size()));
    // A discarded value is how nlohmann::json marks text that did not parse when it does not
    // throw. It has to be caught here, before the scene objects are built from it.
    if (description.is_discarded()) {
        error = "prefab description is not JSON";
        return nullptr;
    }
    // Valid JSON can still have the wrong shape. Exceptions thrown while the objects are built
    // become an error text here, so the loader sees an ordinary failed decode.
    try {
        auto go = GameObject::FromJson(description);
        // A prefab's root is named after its asset, whatever the description says.
        go->setName(in.name);
        return go;
    } catch (const std::exception& e) {
        error = std::string("bad prefab description: ") + e.what();
        return nullptr;
    }
}

std::shared_ptr<Object> DecodeClip(AssetDecodeInput& in, std::string& error) { return AnimationClip::FromBytes(in.name, in.bytes, error); }

std::shared_ptr<Object> DecodeController(AssetDecodeInput& in, std::string& error) {
    return AnimatorController::FromBytes(in.name, in.bytes, error);
}

// A controller's states name their clips; they come from the same bundle (or built-in store). A
// missing clip leaves its state without one (length 0) and logs one line.
void FinishController(Object& object, const AssetSiblingLoader& siblings) {
    auto* c = dynamic_cast<AnimatorController*>(&object);
    // An empty std::function throws when called, so without a sibling loader the names are left
    // unresolved. FinishMaterial and FinishPrefab begin with the same guard.
    if (!c || !siblings) return;
    // Names already handled. If three states play "Run", the clip is looked up once, a miss is
    // logged once, and the single BindClip call serves all three.
    std::vector<std::string> done;
    for (const auto& name : c->ClipNames()) {
        if (std::find(done.begin(), done.end(), name) != done.end()) continue;
        done.push_back(name);
        // The dynamic cast makes a sibling of another class count as missing, so it gets the same
        // warning as an absent one.
        auto clip = std::dynamic_pointer_cast<AnimationClip>(siblings(name, AnimationClip::kTypeTag));
        if (!clip) Debug::LogWarning("AnimatorController \"" + c->name() + "\": clip \"" + name + "\" not found; its states have length 0");
        // Also called with an empty pointer, which is what leaves the states of a missing clip
        // without one.
        c->BindClip(name, clip);
    }
}

// A material's texture properties name textures of the same bundle (or built-in store).
void FinishMaterial(Object& object, const AssetSiblingLoader& siblings) {
    auto* m = dynamic_cast<Material*>(&object);
    if (!m || !siblings) return;
    for (int id : m->GetPropertyIds(Material::PropertyType::Texture)) {
        const std::string textureName = m->GetTextureName(id);
        // Properties that name nothing or already hold a texture are skipped, so a texture set
        // earlier is neither replaced nor looked up again.
        if (textureName.empty() || m->GetTexture(id)) continue;
        auto texture = std::dynamic_pointer_cast<Texture2D>(siblings(textureName, Texture2D::kTypeTag));
        if (texture) m->SetTexture(id, texture);
        else
            Debug::LogWarning("Material \"" + m->name() + "\": texture \"" + textureName + "\" for \"" +
                              Material::PropertyName(id) + "\" not found; drawn without it");
    }
}

// Graphics name their material; it comes from the same bundle.
void FinishGraphicMaterials(GameObject& go, const AssetSiblingLoader& siblings) {
    // Collected through the base class, so one pass covers the derived graphics. Images, raw
    // images and texts get their own references later, in FinishPrefab.
    std::vector<Graphic*> graphics;
    go.GetComponentsInChildren(graphics, true);
    for (Graphic* g : graphics) {
        // An empty name means that no material was asked for, so it is not reported as missing.
        if (g->material || g->materialName.empty()) continue;
        g->material = std::dynamic_pointer_cast<Material>(siblings(g->materialName, Material::kTypeTag));
        if (!g->material)
            Debug::LogWarning(g->TypeName() + " on \"" + g->gameObject().name() + "\": material \"" + g->materialName +
                              "\" not found; drawn with the default material");
    }
}

// Scene renderers name their material and mesh filters their mesh; both come from the same bundle.
void FinishSceneRenderers(GameObject& go, const AssetSiblingLoader& siblings) {
    // Gathers the renderers under the root through their shared base class; the warning uses
    // TypeName to say which kind was affected.
    std::vector<SceneRenderer*> renderers;
    go.GetComponentsInChildren(renderers, true);
    for (SceneRenderer* r : renderers) {
        if (r->sharedMaterial || r->materialName.empty()) continue;
        r->sharedMaterial = std::dynamic_pointer_cast<Material>(siblings(r->materialName, Material::kTypeTag));
        if (!r->sharedMaterial)
            Debug::LogWarning(r->TypeName() + " on \"" + r->gameObject().name() + "\": material \"" + r->materialName +
                              "\" not found; drawn with the default material");
    }
    std::vector<MeshFilter*> filters;
    go.GetComponentsInChildren(filters, true);
    for (MeshFilter* f : filters) {
        // The same rule as for materials: a mesh already set wins over the name, and an empty name
        // stays silent.
        if (f->sharedMesh || f->meshName.empty()) continue;
        f->sharedMesh = std::dynamic_pointer_cast<Mesh>(siblings(f->meshName, Mesh::kTypeTag));
        if (!f->sharedMesh)
            Debug::LogWarning("MeshFilter on \"" + f->gameObject().name() + "\": mesh \"" + f->meshName + "\" not found; nothing drawn");
    }
}

// Images in a prefab name their sprite; it comes from the same bundle (or built-in store).
void FinishPrefab(Object& object, const AssetSiblingLoader& siblings) {
    // Resolves the names a decoded prefab carries, one pass per component type over the whole
    // tree. Each pass skips references that are already set or unnamed, asks the sibling loader
    // for the rest and logs a warning for each component left without its asset. A miss does not
    // fail the prefab.
    auto* go = dynamic_cast<GameObject*>(&object);
    if (!go || !siblings) return;
    FinishGraphicMaterials(*go, siblings);
    FinishSceneRenderers(*go, siblings);
    std::vector<Image*> images;
    go->GetComponentsInChildren(images, true);
    for (Image* image : images) {
        if (image->sprite || image->spriteName.empty()) continue;
        image->sprite = std::dynamic_pointer_cast<Sprite>(siblings(image->spriteName, Sprite::kTypeTag));
        // Set from the lookup result, so the flag tells a sprite that was named but not found from
        // an image that names none; the latter is skipped above and its flag is left alone.
        image->missingSprite = !image->sprite;
        if (!image->sprite)
            Debug::LogWarning("Image on \"" + image->gameObject().name() + "\": sprite \"" + image->spriteName +
                              "\" not found; drawn as a placeholder");
    }
    std::vector<RawImage*> raws;
    go->GetComponentsInChildren(raws, true);
    for (RawImage* raw : raws) {
        if (raw->texture || raw->textureName.empty()) continue;
        raw->texture = std::dynamic_pointer_cast<Texture2D>(siblings(raw->textureName, Texture2D::kTypeTag));
        // Keeps the same distinction for raw images, between a texture that was not found and one
        // that was never named.
        raw->missingTexture = !raw->texture;
        if (!raw->texture)
            Debug::LogWarning("RawImage on \"" + raw->gameObject().name() + "\": texture \"" + raw->textureName +
                              "\" not found; drawn as a placeholder");
    }
    std::vector<Animator*> animators;
    go->GetComponentsInChildren(animators, true);
    for (Animator* a : animators) {
        if (a->controller || a->controllerName.empty()) continue;
        // The controller's own clip names are not handled here; they belong to FinishController,
        // the finishing step registered for the controller kind.
        a->controller = std::dynamic_pointer_cast<AnimatorController>(siblings(a->controllerName, AnimatorController::kTypeTag));
        if (!a->controller)
            Debug::LogWarning("Animator on \"" + a->gameObject().name() + "\": controller \"" + a->controllerName + "\" not found");
    }
    std::vector<ParticleSystemRenderer*> particles;
    go->GetComponentsInChildren(particles, true);
    for (ParticleSystemRenderer* p : particles) {
        if (p->texture || p->textureName.empty()) continue;
        // There is no missing flag for particles, unlike the two image passes: the empty texture
        // pointer and the warning are all that records a miss.
        p->texture = std::dynamic_pointer_cast<Texture2D>(siblings(p->textureName, Texture2D::kTypeTag));
        if (!p->texture)
            Debug::LogWarning("ParticleSystemRenderer on \"" + p->gameObject().name() + "\": texture \"" + p->textureName +
                              "\" not found; particles drawn white");
    }
    std::vector<Text*> texts;
    go->GetComponentsInChildren(texts, true);
    for (Text* text : texts) {
        if (text->font || text->fontName.empty()) continue;
        // Looked up under the Font tag in the prefab's own store. Two texts naming the same font
        // each ask for it, and each logs its own warning on a miss.
        text->font = std::dynamic_pointer_cast<Font>(siblings(text->fontName, Font::kTypeTag));
        if (!text->font)
            Debug::LogWarning("Text on \"" + text->gameObject().name() + "\": font \"" + text->fontName +
                              "\" not found; drawn with the default font");
    }
}

}  // namespace

// Each entry gives the tag, the decoder, whether that decoder may run on a worker thread, and an
// optional finishing step. A decoder marked true must not touch engine state, so one that starts
// to do so needs its flag changed as well.
void RegisterBuiltinAssetTypes(AssetRegistry& r) {
    r.Register({TextAsset::kTypeTag, DecodeText, true, nullptr});
    r.Register({Texture2D::kTypeTag, DecodeTexture, true, nullptr});
    // Covers entries stored under the sprite tag itself, whose bytes are an image. A sprite asked
    // of an entry stored as a texture goes through the derivation below.
    r.Register({Sprite::kTypeTag, DecodeSprite, true, nullptr});
    r.Register({ConfigAsset::kTypeTag, DecodeConfig, true, nullptr});
    r.Register({AudioClip::kTypeTag, DecodeAudioClip, true, nullptr});
    r.Register({Font::kTypeTag, DecodeFont, true, nullptr});
    // The decoder needs the asset's own bytes alone and can run on a worker; looking up the
    // textures it names waits for the finishing step on the main thread.
    r.Register({Material::kTypeTag, DecodeMaterial, true, FinishMaterial});
    r.Register({AnimationClip::kTypeTag, DecodeClip, true, nullptr});
    r.Register({AnimatorController::kTypeTag, DecodeController, true, FinishController});
    r.Register({Mesh::kTypeTag, DecodeMesh, true, nullptr});
    r.Register({AudioMixer::kTypeTag, DecodeAudioMixer, true, nullptr});
    // Scene objects are built on the main thread only (the component registry is main-thread state).
    r.Register({std::string(AssetTypeTag<GameObject>()), DecodePrefab, false, FinishPrefab});

    // Lets one stored image answer both texture and sprite loads. The sprite is made from the
    // texture that is already loaded, so the image is not decoded again.
    r.RegisterDerived(Sprite::kTypeTag, Texture2D::kTypeTag, [](const std::shared_ptr<Object>& source) -> std::shared_ptr<Object> {
        auto texture = std::dynamic_pointer_cast<Texture2D>(source);
        // A source of another class gives null instead of a sprite around an empty texture.
        return texture ? Sprite::Create(texture) : nullptr;
    });
    r.RegisterDerived(TextAsset::kTypeTag, ConfigAsset::kTypeTag, [](const std::shared_ptr<Object>& source) -> std::shared_ptr<Object> {
        auto config = std::dynamic_pointer_cast<ConfigAsset>(source);
        // The text is the parsed JSON written out again, so its whitespace can differ from the
        // stored file. The string from dump() lives until the end of this expression, so the
        // TextAsset must copy it while being constructed.
        return config ? std::make_shared<TextAsset>(config->name(), std::string_view(config->json().dump())) : nullptr;
    });
}

}  // namespace engine
