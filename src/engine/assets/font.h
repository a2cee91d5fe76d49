#pragma once
// A font file (TrueType or OpenType bytes) under a name, and which characters it can draw (its
// character map, read with FreeType). Rendering belongs to the text back end, which reads bytes().
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class Font : public Object {
public:
    static constexpr const char* kTypeTag = "Font";

    Font() = default;
    Font(std::string name, std::vector<uint8_t> bytes);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Whether the bytes start like a font file (TrueType, OpenType, or a collection).
    bool looksLikeFontFile() const;
    // The names the font answers to; the asset name first.
    std::vector<std::string> fontNames;
    int fontSize = 16;

    // Whether the font's character map has a glyph for the code point. A file FreeType cannot
    // open has none. The map is read once, on the first question. Main thread only.
    bool HasCharacter(char32_t codePoint) const;
    // Whether the font opened and has a character map at all.
    bool HasCharacterMap() const;

private:
    void ReadCharacterMap() const;
    std::vector<uint8_t> bytes_;
    mutable bool mapRead_ = false;
    mutable bool mapUsable_ = false;
    mutable std::unordered_set<char32_t> characters_;
};

}  // namespace engine
