#pragma once
// Bytes under a name: scripts, language tables, any file the packer does not know.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class TextAsset : public Object {
public:
    static constexpr const char* kTypeTag = "TextAsset";

    TextAsset() = default;
    TextAsset(std::string name, std::vector<uint8_t> bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
    TextAsset(std::string name, std::string_view text)
        : Object(std::move(name)), bytes_(text.begin(), text.end()) {}

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The bytes as text; a UTF-8 byte-order mark is dropped, as the engine's text reading does.
    std::string text() const;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace engine
