/*
 * Gives a text asset's bytes as a string, without a leading UTF-8 byte-order mark.
 */
#include "engine/assets/text_asset.h"

namespace engine {

std::string TextAsset::text() const {
    size_t skip = 0;
    if (bytes_.size() >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF) skip = 3;
    return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(skip), bytes_.end());
}

}  // namespace engine
