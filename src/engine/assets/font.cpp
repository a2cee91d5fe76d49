/*
 * Answers which characters a font file can draw by reading its character map into a set on the
 * first question. Both query methods go through ReadCharacterMap, which opens the file with
 * FreeType, copies the code points and closes it again. The cached members are mutable and
 * unlocked, hence the single-thread rule.
 */
#include "engine/assets/font.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace engine {

// The base gets a copy of the name because the body still needs it for fontNames.
Font::Font(std::string name, std::vector<uint8_t> bytes) : Object(name), bytes_(std::move(bytes)) {
    fontNames.push_back(std::move(name));
}

bool Font::looksLikeFontFile() const {
    if (bytes_.size() < 4) return false;
    const uint8_t* p = bytes_.data();
    static const uint8_t kTrueType[4] = {0x00, 0x01, 0x00, 0x00};
    return std::memcmp(p, kTrueType, 4) == 0 || std::memcmp(p, "OTTO", 4) == 0 || std::memcmp(p, "true", 4) == 0 ||
           std::memcmp(p, "ttcf", 4) == 0;
}

void Font::ReadCharacterMap() const {
    if (mapRead_) return;
    // Set before the work, so a font that fails to open is not tried again on every query.
    mapRead_ = true;
    if (!looksLikeFontFile()) return;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    FT_Face face = nullptr;
    // FreeType reads bytes_ in place without copying, so the buffer must outlive the face. Index 0
    // means that only the first font of a collection is read.
    if (FT_New_Memory_Face(library, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face) == 0) {
        // The Unicode map is the one text is drawn with; a font without one draws nothing of it.
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
            mapUsable_ = true;
            FT_UInt glyph = 0;
            // Glyph 0 marks the end of the map, so the loop tests the glyph and not the character
            // code.
            for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
                characters_.insert(static_cast<char32_t>(c));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

bool Font::HasCharacter(char32_t codePoint) const {
    ReadCharacterMap();
    return characters_.count(codePoint) != 0;
}

bool Font::HasCharacterMap() const {
    ReadCharacterMap();
    return mapUsable_;
}

}  // namespace engine
