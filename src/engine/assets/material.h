#pragma once
// A material as data: a shader name, a render queue and named properties of three kinds (floats,
// colours, textures with a scale and offset each). The renderer model reads what it understands;
// an animation may change any property every frame.
//
// Property names map to process-wide ids (Material::PropertyToID); every accessor takes either.
// The main colour is the property "_Color" and the main texture "_MainTex".
//
// Stored as JSON (X.mat.json in a bundle; docs/formats/material.md):
//   {"shader": "UI/Default", "renderQueue": 3000, "color": [r, g, b, a],
//    "floats": {"_Speed": 1.5}, "colors": {"_TintColor": [r, g, b, a]},
//    "textures": {"_MainTex": {"texture": "asset", "scale": [1, 1], "offset": [0, 0]},
//                 "_MaskTex": {"global": "_RoleTex0"}}}
// Every member is optional; the older "properties" object (numbers are floats, four-number arrays
// colours) is still read.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Material : public Object {
public:
    static constexpr const char* kTypeTag = "Material";
    // Render queues: below kTransparentQueue draws front to back as opaque geometry, from it up
    // back to front (the interface's queue).
    static constexpr int kGeometryQueue = 2000;
    static constexpr int kTransparentQueue = 3000;
    static constexpr int kMinQueue = 0;
    static constexpr int kMaxQueue = 5000;
    // Properties a material may hold at most (a description with more is refused).
    static constexpr size_t kMaxProperties = 256;

    enum class PropertyType { None, Float, Color, Texture };

    Material() = default;
    explicit Material(std::string shaderName) : shaderName_(std::move(shaderName)) {}
    // A copy of another material's shader, queue and properties (textures are shared).
    static std::shared_ptr<Material> CopyOf(const Material& other);

    // The id of a property name, the same for the whole process; names are case-sensitive.
    static int PropertyToID(std::string_view name);
    // The name of an id PropertyToID gave; empty for any other number.
    static std::string PropertyName(int id);

    const std::string& shaderName() const { return shaderName_; }
    void setShaderName(std::string name);
    int renderQueue() const { return renderQueue_; }
    // Clamped to kMinQueue .. kMaxQueue.
    void setRenderQueue(int queue);

    // The main colour ("_Color"; white when unset).
    Color color() const { return GetColor(ColorId()); }
    void setColor(const Color& c) { SetColor(ColorId(), c); }
    // The main texture ("_MainTex"; none when unset).
    std::shared_ptr<Texture> mainTexture() const { return GetTexture(MainTexId()); }
    void setMainTexture(std::shared_ptr<Texture> t) { SetTexture(MainTexId(), std::move(t)); }

    bool HasProperty(int id) const { return props_.count(id) != 0; }
    bool HasProperty(std::string_view name) const { return HasProperty(PropertyToID(name)); }
    PropertyType GetPropertyType(int id) const;

    // Setting a property of another kind under the same name replaces it. Non-finite floats and
    // colour channels are refused (logged once per call, the property keeps its value).
    void SetFloat(int id, float value);
    void SetFloat(std::string_view name, float value) { SetFloat(PropertyToID(name), value); }
    float GetFloat(int id, float fallback = 0) const;
    float GetFloat(std::string_view name, float fallback = 0) const { return GetFloat(PropertyToID(name), fallback); }

    void SetColor(int id, const Color& value);
    void SetColor(std::string_view name, const Color& value) { SetColor(PropertyToID(name), value); }
    // White when unset, as a shader's colour default.
    Color GetColor(int id) const;
    Color GetColor(std::string_view name) const { return GetColor(PropertyToID(name)); }

    // None clears the texture but keeps the property (and its scale and offset).
    void SetTexture(int id, std::shared_ptr<Texture> texture);
    void SetTexture(std::string_view name, std::shared_ptr<Texture> texture) { SetTexture(PropertyToID(name), std::move(texture)); }
    std::shared_ptr<Texture> GetTexture(int id) const;
    std::shared_ptr<Texture> GetTexture(std::string_view name) const { return GetTexture(PropertyToID(name)); }
    // Scale (1, 1) and offset (0, 0) unless set; setting either makes the property a texture one.
    void SetTextureScale(int id, Vector2 scale);
    void SetTextureScale(std::string_view name, Vector2 scale) { SetTextureScale(PropertyToID(name), scale); }
    Vector2 GetTextureScale(int id) const;
    Vector2 GetTextureScale(std::string_view name) const { return GetTextureScale(PropertyToID(name)); }
    void SetTextureOffset(int id, Vector2 offset);
    void SetTextureOffset(std::string_view name, Vector2 offset) { SetTextureOffset(PropertyToID(name), offset); }
    Vector2 GetTextureOffset(int id) const;
    Vector2 GetTextureOffset(std::string_view name) const { return GetTextureOffset(PropertyToID(name)); }
    // The asset name a description gave a texture property (resolved by whoever loads it).
    std::string GetTextureName(int id) const;
    // The global texture (property id) a texture property reads while it has no texture of its
    // own; 0 (the default) reads the global of its own name.
    void SetTextureGlobal(int id, int globalId);
    int GetTextureGlobal(int id) const;

    // Property ids of each kind, in id order.
    std::vector<int> GetPropertyIds(PropertyType type) const;
    // Grows by one on every change: renderers compare it to know when to re-read.
    std::uint64_t version() const { return version_; }

    nlohmann::json ToJson() const;
    // None with `error` set when the bytes are not a material description.
    static std::shared_ptr<Material> FromJson(std::string name, const std::vector<uint8_t>& bytes, std::string& error);
    // Reads a parsed description into this material (fields of the wrong kind are skipped). False
    // with `error` set when it is not an object or holds too many properties.
    bool ReadJson(const nlohmann::json& j, std::string& error);

private:
    struct Property {
        PropertyType type = PropertyType::None;
        float value = 0;
        Color color;
        std::shared_ptr<Texture> texture;
        std::string textureName;
        int globalId = 0;
        Vector2 scale{1, 1};
        Vector2 offset{0, 0};
    };
    static int ColorId();
    static int MainTexId();
    Property& TextureProperty(int id);

    std::string shaderName_;
    int renderQueue_ = kTransparentQueue;
    std::map<int, Property> props_;
    std::uint64_t version_ = 0;
};

}  // namespace engine
