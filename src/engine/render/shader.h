#pragma once
// Shader-wide values: global textures by property id. A material's texture property with no
// texture of its own reads the global of the same name, so a command list can publish a render
// target (a role card) that any interface material shows. Main thread only.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"

namespace engine {

class Shader {
public:
    static int PropertyToID(std::string_view name) { return Material::PropertyToID(name); }
    // None clears the global.
    static void SetGlobalTexture(int id, std::shared_ptr<Texture> texture);
    static void SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> texture) {
        SetGlobalTexture(PropertyToID(name), std::move(texture));
    }
    static std::shared_ptr<Texture> GetGlobalTexture(int id);
    static std::shared_ptr<Texture> GetGlobalTexture(std::string_view name) { return GetGlobalTexture(PropertyToID(name)); }
    // Ids with a global texture, in id order.
    static std::vector<int> GlobalTextureIds();
    static void ClearGlobals();

    // The texture a material draws with for a property: its own, else the global.
    static std::shared_ptr<Texture> Resolve(const Material* material, int id);
};

}  // namespace engine
