/*
 * Turns typed values into bytes and back over one growing vector, and repairs text that is not
 * valid UTF-8. Fixed-width writes check the mode, lay the value out in the chosen byte order and
 * append it. Fixed-width reads go through Take, which checks mode and length before moving the
 * position. Counted reads first read their length prefix that way, then clamp the count to what is
 * left and advance the position themselves. Fields carry no type tags, so a reader must ask for
 * them in the order and widths in which they were written.
 */
#include "net/byte_buffer.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace GameLogic {

namespace {

// Never returns, so callers need no code after it. A short ReadInt, for instance, reports
// "ByteBuffer.ReadInt: end of data (needs 4 bytes, 2 left)".
[[noreturn]] void Fail(ByteBufferError::Kind kind, const char* op, const std::string& what) {
    throw ByteBufferError(kind, std::string("ByteBuffer.") + op + ": " + what);
}

// The bytes of a fixed-width value, least significant first (little-endian) or last (big-endian).
// `T` is any integer or floating-point type of 1, 2, 4 or 8 bytes; its bits travel unchanged.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
                                std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

template <std::endian E, class T>
void Put(uint8_t* out, T value) {
    const auto v = std::bit_cast<Bits<T>>(value);
    constexpr size_t n = sizeof(T);
    for (size_t i = 0; i < n; ++i) {
        // For a 4-byte value the little-endian shifts run 0, 8, 16, 24 and the big-endian ones 24,
        // 16, 8, 0. The value 1 thus becomes 01 00 00 00 or 00 00 00 01, whatever the host's own
        // byte order.
        const size_t shift = 8 * (E == std::endian::little ? i : n - 1 - i);
        out[i] = static_cast<uint8_t>(v >> shift);
    }
}

template <std::endian E, class T>
T Get(const uint8_t* p) {
    Bits<T> v = 0;
    constexpr size_t n = sizeof(T);
    for (size_t i = 0; i < n; ++i) {
        const size_t shift = 8 * (E == std::endian::little ? i : n - 1 - i);
        // The byte is widened before the shift because a plain uint8_t would be promoted to int,
        // which is too narrow for shifts of 32 and more. The outer cast brings the promoted result
        // back to the width of 1- and 2-byte types.
        v = static_cast<Bits<T>>(v | (static_cast<Bits<T>>(p[i]) << shift));
    }
    return std::bit_cast<T>(v);
}

// U+FFFD encoded as UTF-8. It takes three bytes, so sanitized text can be longer than its input.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::string SanitizeUtf8(std::string_view in) {
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    // Fast path: text that is already well formed (the usual case) is returned as it is.
    std::string out;
    size_t i = 0;
    size_t copiedUpTo = 0;  // bytes [copiedUpTo, i) are well formed and not yet copied
    auto flushValid = [&] {
        out.append(in.data() + copiedUpTo, i - copiedUpTo);
    };
    while (i < n) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte (which excludes overlongs, surrogates and
        // values above U+10FFFF); later bytes are plain continuation bytes.
        size_t len = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        // Bytes that match no branch (80 to C1 and F5 to FF) cannot start a sequence; they leave
        // len at 0 and are replaced one at a time.
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b == 0xE0) len = 3, lo = 0xA0;
        else if (b >= 0xE1 && b <= 0xEC) len = 3;
        else if (b == 0xED) len = 3, hi = 0x9F;
        else if (b >= 0xEE && b <= 0xEF) len = 3;
        else if (b == 0xF0) len = 4, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) len = 4;
        else if (b == 0xF4) len = 4, hi = 0x8F;
        // Starts at 1 for the lead byte, so the loop always moves forward, even on a byte that
        // cannot start a sequence.
        size_t good = 1;  // bytes of the sequence that fit so far
        if (len != 0) {
            // The bound on n also ends a sequence cut off by the end of the input, which is then
            // replaced like any other ill-formed one.
            while (good < len && i + good < n) {
                const uint8_t c = s[i + good];
                const bool ok = good == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
                if (!ok) break;
                ++good;
            }
        }
        if (len != 0 && good == len) {
            i += len;
            continue;
        }
        // An ill-formed subpart: the lead byte and the continuation bytes that fitted.
        flushValid();
        out += kReplacement;
        // The byte that broke the sequence is not skipped but examined afresh as a possible lead.
        // E2 82 41 gives one U+FFFD and then "A"; ED A0 80 gives three U+FFFD, since A0 is already
        // out of range after ED.
        i += good;
        copiedUpTo = i;
    }
    // Each replacement moves copiedUpTo to at least 1, so 0 means that nothing was replaced and
    // out is still empty.
    if (copiedUpTo == 0) return std::string(in);
    flushValid();
    return out;
}

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(std::vector<uint8_t> data) : data_(std::move(data)), readMode_(true) {}

ByteBuffer::ByteBuffer(const uint8_t* data, size_t size)
    : data_(data, data + size), readMode_(true) {}

// Closed is tested before the mode, so a closed buffer reports that state whichever mode it was
// in.
void ByteBuffer::CheckWrite(const char* op) const {
    if (closed_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is closed");
    if (readMode_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is in read mode");
}

void ByteBuffer::CheckRead(const char* op) const {
    if (closed_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is closed");
    if (!readMode_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is in write mode");
}

// Returns a pointer into data_ and moves the position past n bytes. The position changes only
// after both checks, so a failed call leaves it where it was.
const uint8_t* ByteBuffer::Take(const char* op, size_t n) {
    CheckRead(op);
    // Comparing with what is left avoids a sum that could overflow; pos_ never exceeds the size,
    // so the subtraction in Remaining() cannot wrap.
    if (Remaining() < n) {
        Fail(ByteBufferError::Kind::EndOfData, op,
             "end of data (needs " + std::to_string(n) + " bytes, " + std::to_string(Remaining()) + " left)");
    }
    const uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
}

// Only computes the usable count: the caller must advance pos_ itself. A count of 10 with 4 bytes
// left yields 4. A negative count raises an error after the prefix has already been consumed.
size_t ByteBuffer::TakeCounted(const char* op, int32_t count) {
    if (count < 0) Fail(ByteBufferError::Kind::Argument, op, "negative count " + std::to_string(count));
    return std::min(static_cast<size_t>(count), Remaining());
}

void ByteBuffer::Reserve(size_t bytes) {
    CheckWrite("Reserve");
    // The vector's reserve takes a total capacity, hence the current size is added.
    data_.reserve(data_.size() + bytes);
}

void ByteBuffer::WriteByte(uint8_t v) {
    CheckWrite("WriteByte");
    data_.push_back(v);
}

// T is deduced from the argument, so the parameter type of the public method fixes how many bytes
// go out.
template <std::endian E, class T>
void ByteBuffer::WriteFixed(const char* op, T v) {
    CheckWrite(op);
    uint8_t b[sizeof(T)];
    Put<E>(b, v);
    Append(b, sizeof(T));
}

template <std::endian E, class T>
T ByteBuffer::ReadFixed(const char* op) {
    return Get<E, T>(Take(op, sizeof(T)));
}

// The width pairs: each encoding is one width and one byte order (see the header for the layout).
void ByteBuffer::WriteInt(int32_t v) { WriteFixed<std::endian::little>("WriteInt", v); }
void ByteBuffer::WriteIntToByte(int32_t content) { WriteFixed<std::endian::big>("WriteIntToByte", content); }
void ByteBuffer::WriteShort(uint16_t v) { WriteFixed<std::endian::little>("WriteShort", v); }
void ByteBuffer::WriteLong(int64_t v) { WriteFixed<std::endian::little>("WriteLong", v); }
void ByteBuffer::WriteFloat(float v) { WriteFixed<std::endian::big>("WriteFloat", v); }
void ByteBuffer::WriteDouble(double v) { WriteFixed<std::endian::big>("WriteDouble", v); }

int32_t ByteBuffer::ReadInt() { return ReadFixed<std::endian::little, int32_t>("ReadInt"); }
int32_t ByteBuffer::ReadIntToByte() { return ReadFixed<std::endian::big, int32_t>("ReadIntToByte"); }
uint16_t ByteBuffer::ReadShort() { return ReadFixed<std::endian::little, uint16_t>("ReadShort"); }
int64_t ByteBuffer::ReadLong() { return ReadFixed<std::endian::little, int64_t>("ReadLong"); }
float ByteBuffer::ReadFloat() { return ReadFixed<std::endian::big, float>("ReadFloat"); }
double ByteBuffer::ReadDouble() { return ReadFixed<std::endian::big, double>("ReadDouble"); }

void ByteBuffer::WriteString(std::string_view v) {
    CheckWrite("WriteString");
    // Tested before anything is appended, so a rejected string leaves the buffer unchanged. An
    // accepted "ab" is stored as 02 00 61 62.
    if (v.size() > std::numeric_limits<uint16_t>::max()) {
        Fail(ByteBufferError::Kind::Argument, "WriteString",
             "string of " + std::to_string(v.size()) + " bytes does not fit the 16-bit length (at most 65535)");
    }
    uint8_t b[2];
    Put<std::endian::little>(b, static_cast<uint16_t>(v.size()));
    Append(b, 2);
    Append(reinterpret_cast<const uint8_t*>(v.data()), v.size());
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> v) {
    CheckWrite("WriteBytes");
    // The limit is that of a signed 32-bit value because the reading side takes the prefix as
    // int32_t and rejects negative counts.
    if (v.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        Fail(ByteBufferError::Kind::Argument, "WriteBytes",
             "array of " + std::to_string(v.size()) + " bytes does not fit the 32-bit length");
    }
    uint8_t b[4];
    Put<std::endian::little>(b, static_cast<int32_t>(v.size()));
    Append(b, 4);
    Append(v.data(), v.size());
}

void ByteBuffer::WriteBuffer(std::string_view strBuffer) {
    CheckWrite("WriteBuffer");
    Append(reinterpret_cast<const uint8_t*>(strBuffer.data()), strBuffer.size());
}

void ByteBuffer::WriteBuffer(std::span<const uint8_t> bytes) {
    CheckWrite("WriteBuffer");
    Append(bytes.data(), bytes.size());
}

uint8_t ByteBuffer::ReadByte() { return *Take("ReadByte", 1); }

// The count is in bytes, so clamping may cut a character in half; the sanitizer then turns the
// remainder into U+FFFD.
std::string ByteBuffer::ReadString() {
    const size_t n = TakeCounted("ReadString", ReadFixed<std::endian::little, uint16_t>("ReadString"));
    const auto* p = reinterpret_cast<const char*>(data_.data() + pos_);
    pos_ += n;
    return SanitizeUtf8(std::string_view(p, n));
}

std::vector<uint8_t> ByteBuffer::ReadBytes() {
    const size_t n = TakeCounted("ReadBytes", ReadFixed<std::endian::little, int32_t>("ReadBytes"));
    const uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return std::vector<uint8_t>(p, p + n);
}

// Expects the 32-bit count that WriteBytes puts in front, which WriteBuffer does not write. The
// bytes are returned as they are, without UTF-8 repair.
std::string ByteBuffer::ReadBuffer() {
    const size_t n = TakeCounted("ReadBuffer", ReadFixed<std::endian::little, int32_t>("ReadBuffer"));
    const auto* p = reinterpret_cast<const char*>(data_.data() + pos_);
    pos_ += n;
    return std::string(p, n);
}

// Reads no count and repairs no text. At the end of the data it returns an empty string rather
// than raising an error.
std::string ByteBuffer::DataByte() {
    CheckRead("DataByte");
    const auto* p = reinterpret_cast<const char*>(data_.data() + pos_);
    const size_t n = Remaining();
    pos_ = data_.size();
    return std::string(p, n);
}

std::vector<uint8_t> ByteBuffer::ToBytes() {
    if (closed_) Fail(ByteBufferError::Kind::InvalidState, "ToBytes", "the buffer is closed");
    return data_;
}

void ByteBuffer::Flush() {
    // Writes go straight into the stream, so there is nothing to push; the mode rules still hold.
    CheckWrite("Flush");
}

void ByteBuffer::Close() {
    if (closed_) Fail(ByteBufferError::Kind::InvalidState, "Close", "the buffer is closed");
    closed_ = true;
    // Swapping with an empty temporary releases the memory, whereas clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(data_);
    // Keeps the position within the now empty vector, so Remaining() gives 0 instead of wrapping
    // around.
    pos_ = 0;
}

}  // namespace GameLogic
