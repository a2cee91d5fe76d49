/*
 * Reverses the bytes of single values, either unconditionally or depending on the host's byte
 * order. The public overloads only choose a value type and an unsigned type of the same width;
 * Reversed does the work through Swap. Since reversing twice restores the value, the same call
 * converts to a byte order and back from it.
 */
#include "net/converter.h"

namespace GameLogic {

namespace {

constexpr bool kLittleHost = std::endian::native == std::endian::little;

// The overloads take unsigned types, so the U chosen by the caller selects the width.
uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

// Goes through U because the swap works on integers, while T may be signed or floating-point. The
// int32_t 0x01020304 becomes 0x04030201. A reversed float or double is just a bit pattern and no
// longer a meaningful number.
template <class T, class U>
T Reversed(T value) {
    static_assert(sizeof(T) == sizeof(U));
    return std::bit_cast<T>(Swap(std::bit_cast<U>(value)));
}

template <class T, class U>
T IfLittle(T value) { return kLittleHost ? Reversed<T, U>(value) : value; }

// The mirror of IfLittle: for a given host exactly one of the two reverses and the other returns
// its argument.
template <class T, class U>
T IfBig(T value) { return kLittleHost ? value : Reversed<T, U>(value); }

}  // namespace

int32_t Converter::GetBigEndian(int32_t value) { return IfLittle<int32_t, uint32_t>(value); }
uint16_t Converter::GetBigEndian(uint16_t value) { return IfLittle<uint16_t, uint16_t>(value); }
uint32_t Converter::GetBigEndian(uint32_t value) { return IfLittle<uint32_t, uint32_t>(value); }
int64_t Converter::GetBigEndian(int64_t value) { return IfLittle<int64_t, uint64_t>(value); }
double Converter::GetBigEndian(double value) { return IfLittle<double, uint64_t>(value); }
float Converter::GetBigEndian(float value) { return IfLittle<float, uint32_t>(value); }

int32_t Converter::GetLittleEndian(int32_t value) { return IfBig<int32_t, uint32_t>(value); }
uint32_t Converter::GetLittleEndian(uint32_t value) { return IfBig<uint32_t, uint32_t>(value); }
uint16_t Converter::GetLittleEndian(uint16_t value) { return IfBig<uint16_t, uint16_t>(value); }
double Converter::GetLittleEndian(double value) { return IfBig<double, uint64_t>(value); }

int32_t Converter::swapByteOrder(int32_t value) { return Reversed<int32_t, uint32_t>(value); }
int64_t Converter::swapByteOrder(int64_t value) { return Reversed<int64_t, uint64_t>(value); }
uint16_t Converter::swapByteOrder(uint16_t value) { return Reversed<uint16_t, uint16_t>(value); }
uint32_t Converter::swapByteOrder(uint32_t value) { return Reversed<uint32_t, uint32_t>(value); }
double Converter::swapByteOrder(double value) { return Reversed<double, uint64_t>(value); }

}  // namespace GameLogic
