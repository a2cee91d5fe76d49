#include "lua/lua_byte_crypto.h"

// Replaced by the container decoder.
namespace GameLogic {
bool LuaByteCrypto::TryDecrypt(std::span<const std::uint8_t>, std::vector<std::uint8_t>& plain) {
    plain.clear();
    return false;
}
}  // namespace GameLogic
