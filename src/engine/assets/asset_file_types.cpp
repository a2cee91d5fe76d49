/*
 * Maps a file name to an asset name, type tag and configuration type, looking at the name alone
 * and not at the contents. The last extension picks the branch; a json name is split once more at
 * the dot before it to find a more specific kind. Names that match no rule become text assets, so
 * there is no failure result.
 */
#include "engine/assets/asset_file_types.h"

#include <algorithm>
#include <cctype>

#include "engine/anim/animator_controller.h"
#include "engine/assets/asset_type.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/audio/audio_mixer.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture2d.h"

namespace engine {

namespace {
std::string Lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter is needed: std::tolower is undefined for negative char values,
    // which bytes of UTF-8 names can be.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool IsIdentifier(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}
}  // namespace

AssetFileType ClassifyAssetFile(std::string_view fileName) {
    const auto lastDot = fileName.rfind('.');
    // A dot at index 0 starts no extension, so ".json" is a TextAsset named ".json".
    if (lastDot == std::string_view::npos || lastDot == 0) return {std::string(fileName), TextAsset::kTypeTag, {}};
    const std::string ext = Lower(fileName.substr(lastDot + 1));
    const std::string_view stem = fileName.substr(0, lastDot);

    if (ext == "json") {
        const auto innerDot = stem.rfind('.');
        // Requiring innerDot > 0 keeps the asset name from being empty: ".mat.json" becomes a
        // ConfigAsset named ".mat".
        if (innerDot != std::string_view::npos && innerDot > 0) {
            const std::string_view inner = stem.substr(innerDot + 1);
            const std::string_view base = stem.substr(0, innerDot);
            const std::string innerLower = Lower(inner);
            if (innerLower == "prefab") return {std::string(base), std::string(AssetTypeTag<GameObject>()), {}};
            if (innerLower == "mat") return {std::string(base), Material::kTypeTag, {}};
            if (innerLower == "anim") return {std::string(base), AnimationClip::kTypeTag, {}};
            if (innerLower == "controller") return {std::string(base), AnimatorController::kTypeTag, {}};
            if (innerLower == "mesh") return {std::string(base), Mesh::kTypeTag, {}};
            if (innerLower == "mixer") return {std::string(base), AudioMixer::kTypeTag, {}};
            // Tested after the built-in kinds, so those words cannot be configuration types. The
            // type keeps its original case. "A.Foo-Bar.json" fails the test and becomes
            // "A.Foo-Bar" without a type.
            if (IsIdentifier(inner)) return {std::string(base), ConfigAsset::kTypeTag, std::string(inner)};
        }
        return {std::string(stem), ConfigAsset::kTypeTag, {}};
    }
    if (ext == "png" || ext == "jpg" || ext == "jpeg") return {std::string(stem), Texture2D::kTypeTag, {}};
    if (ext == "wav" || ext == "ogg") return {std::string(stem), AudioClip::kTypeTag, {}};
    if (ext == "ttf" || ext == "otf") return {std::string(stem), Font::kTypeTag, {}};
    return {std::string(stem), TextAsset::kTypeTag, {}};
}

}  // namespace engine
