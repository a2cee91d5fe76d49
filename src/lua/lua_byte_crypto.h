#pragma once
// Recognises the script container (magic "KVBL", 20-byte header) and turns it back into LuaJIT
// bytecode.
#include <cstdint>
#include <span>
#include <vector>

namespace GameLogic {

class LuaByteCrypto {
public:
    // True with `plain` = the LuaJIT bytecode when `data` is a valid container; false with `plain`
    // empty otherwise.
    static bool TryDecrypt(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& plain);
};

}  // namespace GameLogic
