#pragma once
// Interchangeable message ciphers, and the one error type every cipher raises.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace GameLogic {

// A cipher failure: bad argument (negative length, wrong block size, key of the wrong size), a
// missing key setting, corrupt ciphertext (bad padding, a length word beyond the data), a corrupt
// compressed stream. The message starts with the class and operation, e.g. "TEA.Decode: ".
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ICrypto {
public:
    virtual ~ICrypto() = default;
    virtual std::vector<uint8_t> Encode(std::span<const uint8_t> message) = 0;
    virtual std::vector<uint8_t> Decode(std::span<const uint8_t> data) = 0;
};

}  // namespace GameLogic
