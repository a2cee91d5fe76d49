/*
 * Keeps one process-wide table from property id to texture and answers lookups against it. The
 * setters and getters share a single function-local map, and Resolve asks a material first before
 * it turns to that table.
 */
#include "engine/render/shader.h"

#include <map>

namespace engine {

namespace {
std::map<int, std::shared_ptr<Texture>>& Globals() {
    static std::map<int, std::shared_ptr<Texture>> globals;
    return globals;
}
}  // namespace

void Shader::SetGlobalTexture(int id, std::shared_ptr<Texture> texture) {
    if (id <= 0) return;
    if (texture) Globals()[id] = std::move(texture);
    else Globals().erase(id);
}

std::shared_ptr<Texture> Shader::GetGlobalTexture(int id) {
    auto it = Globals().find(id);
    // Destroying a texture does not take it out of the map, so the read itself treats such an
    // entry as unset.
    if (it == Globals().end() || !it->second || it->second->isDestroyed()) return nullptr;
    return it->second;
}

std::vector<int> Shader::GlobalTextureIds() {
    std::vector<int> out;
    for (auto& [id, t] : Globals())
        if (t && !t->isDestroyed()) out.push_back(id);
    return out;
}

void Shader::ClearGlobals() { Globals().clear(); }

std::shared_ptr<Texture> Shader::Resolve(const Material* material, int id) {
    if (material) {
        if (auto own = material->GetTexture(id)) return own;
        // A material can point the property at a global with another id. That choice is final:
        // when that global is unset the result is null, not the global of `id`.
        if (int global = material->GetTextureGlobal(id); global > 0) return GetGlobalTexture(global);
    }
    return GetGlobalTexture(id);
}

}  // namespace engine
