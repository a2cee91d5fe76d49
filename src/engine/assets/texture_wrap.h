#pragma once
// How a texture is sampled outside 0..1: Clamp repeats the edge pixels, Repeat tiles the picture,
// Mirror tiles it flipping every other copy. Kept apart from texture.h so that the draw model
// (render/renderer.h) can name it without the object model.
#include <optional>
#include <string_view>

namespace engine {

enum class TextureWrapMode { Clamp = 0, Repeat = 1, Mirror = 2 };

inline const char* TextureWrapModeName(TextureWrapMode m) {
    switch (m) {
    case TextureWrapMode::Repeat: return "Repeat";
    case TextureWrapMode::Mirror: return "Mirror";
    case TextureWrapMode::Clamp: break;
    }
    return "Clamp";
}

// "Clamp", "Repeat" or "Mirror" (as written); anything else: none.
inline std::optional<TextureWrapMode> ParseTextureWrapMode(std::string_view s) {
    if (s == "Clamp") return TextureWrapMode::Clamp;
    if (s == "Repeat") return TextureWrapMode::Repeat;
    if (s == "Mirror") return TextureWrapMode::Mirror;
    return std::nullopt;
}

}  // namespace engine
