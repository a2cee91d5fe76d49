#pragma once
// Byte-order conversions of single values. For floating-point values the bytes of the IEEE-754
// representation are reversed.
#include <bit>
#include <cstdint>
#include <cstring>

namespace GameLogic {

class Converter {
public:
    // Reversed on a little-endian host, unchanged on a big-endian one.
    static int32_t GetBigEndian(int32_t value);
    static uint16_t GetBigEndian(uint16_t value);
    static uint32_t GetBigEndian(uint32_t value);
    static int64_t GetBigEndian(int64_t value);
    static double GetBigEndian(double value);
    static float GetBigEndian(float value);

    // Unchanged on a little-endian host, reversed on a big-endian one.
    static int32_t GetLittleEndian(int32_t value);
    static uint32_t GetLittleEndian(uint32_t value);
    static uint16_t GetLittleEndian(uint16_t value);
    static double GetLittleEndian(double value);

    // Always reversed.
    static int32_t swapByteOrder(int32_t value);
    static int64_t swapByteOrder(int64_t value);
    static uint16_t swapByteOrder(uint16_t value);
    static uint32_t swapByteOrder(uint32_t value);
    static double swapByteOrder(double value);
};

}  // namespace GameLogic
