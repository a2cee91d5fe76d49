#pragma once
// A font file (TrueType or OpenType bytes) under a name. Glyph coverage and rendering belong to the
// text back end, which reads bytes(); this type only carries the file and its names.
#include <cstdint>
#include <string>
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

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace engine
