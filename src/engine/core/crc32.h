#pragma once
// CRC-32 (IEEE 802.3 / zlib, reflected polynomial 0xEDB88320). Bundle assets are checked on every
// load and update checks checksum whole directories, so the byte loop is the carry-less multiply
// folding form where the processor has it (chosen once at run time), with zlib's crc32 as the
// fallback; every loop gives exactly the table algorithm's values.
//
// Thread rule: callable from any thread.
#include <array>
#include <cstdint>
#include <span>

namespace engine {

// `seed` is a previous result, so a stream can be checksummed piece by piece.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t seed = 0);

// The byte-at-a-time table loop: the definition the fast paths are checked against.
uint32_t Crc32Reference(std::span<const uint8_t> bytes, uint32_t seed = 0);
const std::array<uint32_t, 256>& Crc32Table();

// The byte loops Crc32 can run; the best one the processor has is chosen once.
enum class Crc32Kernel { Zlib, Clmul128, Vpclmul512 };
bool KernelSupported(Crc32Kernel kernel);
Crc32Kernel ActiveKernel();
bool UsesHardwareFolding();
// Crc32 through one given loop (tests and benchmarks compare them); an unsupported one falls back
// to the next one down.
uint32_t Crc32With(Crc32Kernel kernel, std::span<const uint8_t> bytes, uint32_t seed = 0);

}  // namespace engine
