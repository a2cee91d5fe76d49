#include "engine/assets/font.h"

#include <cstring>

namespace engine {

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

}  // namespace engine
