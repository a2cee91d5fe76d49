/*
 * Builds and parses binary messages over one byte vector, with the mode fixed by the constructor
 * used. Writers check the mode, lay the value out in a small local array and append it; fixed-size
 * readers go through Take, which checks mode and length before moving the position. Counted
 * readers first Take the length prefix, then let TakeCounted clamp it to the bytes that are left.
 * Fields carry no type tags, so a reader has to call the methods in the order the writer used.
 * Failures leave as ByteBufferError, thrown by Fail.
 */
#include "net/byte_buffer.h"

#include <bit>
#include <cstring>
#include <limits>

namespace GameLogic {

namespace {

[[noreturn]] void Fail(ByteBufferError::Kind kind, const char* op, const std::string& what) {
    throw ByteBufferError(kind, std::string("ByteBuffer.") + op + ": " + what);
}

// Shifting the value, not copying its memory, makes the result independent of the host's byte
// order: 0x0102 with n = 2 gives 02 01 here and 01 02 in PutBE.
void PutLE(uint8_t* out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBE(uint8_t* out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
// Starts at the last byte because that is the most significant one; each step shifts the earlier
// bytes up by eight bits. With n below 8 the upper bits stay zero, so callers narrow the result
// before reading it as signed.
uint64_t GetLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t GetBE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::string SanitizeUtf8(std::string_view in) {
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    // Fast path: text that is already well formed (the usual case) is returned as it is.
    std::string out;
    // The scan position. It moves past whole characters or whole ill-formed subparts, so it never
    // stops inside a valid sequence.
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
        // The bounds for the second byte, narrowed below for four lead bytes. ED A0 80, an encoded
        // surrogate, fails at A0 because hi is 9F; A0 and 80 are then stray bytes themselves, so
        // three replacements come out.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b == 0xE0) len = 3, lo = 0xA0;
        else if (b >= 0xE1 && b <= 0xEC) len = 3;
        else if (b == 0xED) len = 3, hi = 0x9F;
        else if (b >= 0xEE && b <= 0xEF) len = 3;
        else if (b == 0xF0) len = 4, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) len = 4;
        else if (b == 0xF4) len = 4, hi = 0x8F;
        // Starts at 1 so that a byte which can't lead a sequence (len 0) is still consumed, which
        // keeps the outer loop advancing.
        size_t good = 1;  // bytes of the sequence that fit so far
        if (len != 0) {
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
        // Skips only what fitted; the byte that broke the sequence is examined again as a possible
        // lead. E2 82 41 gives one replacement for E2 82, then a plain "A".
        i += good;
        copiedUpTo = i;
    }
    // Each replacement sets copiedUpTo to at least 1, so zero means none was made and out is still
    // empty.
    if (copiedUpTo == 0) return std::string(in);
    flushValid();
    return out;
}

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(std::vector<uint8_t> data) : data_(std::move(data)), readMode_(true) {}

ByteBuffer::ByteBuffer(const uint8_t* data, size_t size)
    : data_(data, data + size), readMode_(true) {}

void ByteBuffer::CheckWrite(const char* op) const {
    if (closed_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is closed");
    if (readMode_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is in read mode");
}

void ByteBuffer::CheckRead(const char* op) const {
    if (closed_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is closed");
    if (!readMode_) Fail(ByteBufferError::Kind::InvalidState, op, "the buffer is in write mode");
}

// Hands out a pointer to the next n bytes and steps past them. The check comes before the step, so
// a failed read leaves the position where it was. The pointer aims into data_ and is used at once
// by the callers.
const uint8_t* ByteBuffer::Take(const char* op, size_t n) {
    CheckRead(op);
    if (Remaining() < n) {
        Fail(ByteBufferError::Kind::EndOfData, op,
             "end of data (needs " + std::to_string(n) + " bytes, " + std::to_string(Remaining()) + " left)");
    }
    const uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
}

// Clamps an announced count without moving the position; the caller copies from pos_ and advances
// by the result. A count of 10 with 4 bytes left gives 4, so a short body yields a short value and
// not an EndOfData error.
size_t ByteBuffer::TakeCounted(const char* op, int32_t count) {
    if (count < 0) Fail(ByteBufferError::Kind::Argument, op, "negative count " + std::to_string(count));
    return std::min(static_cast<size_t>(count), Remaining());
}

void ByteBuffer::Reserve(size_t bytes) {
    CheckWrite("Reserve");
    // vector::reserve takes a total capacity, hence the current size is added.
    data_.reserve(data_.size() + bytes);
}

void ByteBuffer::WriteByte(uint8_t v) {
    CheckWrite("WriteByte");
    data_.push_back(v);
}

void ByteBuffer::WriteInt(int32_t v) {
    CheckWrite("WriteInt");
    uint8_t b[4];
    PutLE(b, static_cast<uint32_t>(v), 4);
    Append(b, 4);
}

void ByteBuffer::WriteIntToByte(int32_t content) {
    CheckWrite("WriteIntToByte");
    uint8_t b[4];
    PutBE(b, static_cast<uint32_t>(content), 4);
    Append(b, 4);
}

void ByteBuffer::WriteShort(uint16_t v) {
    CheckWrite("WriteShort");
    uint8_t b[2];
    PutLE(b, v, 2);
    Append(b, 2);
}

void ByteBuffer::WriteLong(int64_t v) {
    CheckWrite("WriteLong");
    uint8_t b[8];
    PutLE(b, static_cast<uint64_t>(v), 8);
    Append(b, 8);
}

void ByteBuffer::WriteFloat(float v) {
    CheckWrite("WriteFloat");
    uint8_t b[4];
    // The float's bits are written as an integer, high byte first: 1.0f is 0x3F800000 and goes out
    // as 3F 80 00 00.
    PutBE(b, std::bit_cast<uint32_t>(v), 4);
    Append(b, 4);
}

void ByteBuffer::WriteDouble(double v) {
    CheckWrite("WriteDouble");
    uint8_t b[8];
    PutBE(b, std::bit_cast<uint64_t>(v), 8);
    Append(b, 8);
}

void ByteBuffer::WriteString(std::string_view v) {
    CheckWrite("WriteString");
    // Tested before the prefix is appended, so a rejected string leaves the buffer unchanged.
    if (v.size() > std::numeric_limits<uint16_t>::max()) {
        Fail(ByteBufferError::Kind::Argument, "WriteString",
             "string of " + std::to_string(v.size()) + " bytes does not fit the 16-bit length (at most 65535)");
    }
    uint8_t b[2];
    PutLE(b, v.size(), 2);
    Append(b, 2);
    Append(reinterpret_cast<const uint8_t*>(v.data()), v.size());
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> v) {
    CheckWrite("WriteBytes");
    if (v.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        Fail(ByteBufferError::Kind::Argument, "WriteBytes",
             "array of " + std::to_string(v.size()) + " bytes does not fit the 32-bit length");
    }
    uint8_t b[4];
    PutLE(b, v.size(), 4);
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

int32_t ByteBuffer::ReadInt() { return static_cast<int32_t>(GetLE(Take("ReadInt", 4), 4)); }

int32_t ByteBuffer::ReadIntToByte() { return static_cast<int32_t>(GetBE(Take("ReadIntToByte", 4), 4)); }

uint16_t ByteBuffer::ReadShort() { return static_cast<uint16_t>(GetLE(Take("ReadShort", 2), 2)); }

int64_t ByteBuffer::ReadLong() { return static_cast<int64_t>(GetLE(Take("ReadLong", 8), 8)); }

float ByteBuffer::ReadFloat() {
    // The narrowing to 32 bits is required: bit_cast accepts only types of equal size, and GetBE
    // returns 64 bits.
    return std::bit_cast<float>(static_cast<uint32_t>(GetBE(Take("ReadFloat", 4), 4)));
}

double ByteBuffer::ReadDouble() { return std::bit_cast<double>(GetBE(Take("ReadDouble", 8), 8)); }

std::string ByteBuffer::ReadString() {
    // The prefix is unsigned 16-bit, so the count lies between 0 and 65535 and the negative-count
    // error can't arise here. A missing or halved prefix still raises EndOfData.
    const size_t n = TakeCounted("ReadString", static_cast<uint16_t>(GetLE(Take("ReadString", 2), 2)));
    const auto* p = reinterpret_cast<const char*>(data_.data() + pos_);
    pos_ += n;
    return SanitizeUtf8(std::string_view(p, n));
}

std::vector<uint8_t> ByteBuffer::ReadBytes() {
    // The prefix is read as signed: FF FF FF FF becomes -1 and raises an argument error, with the
    // position already past the four prefix bytes.
    const size_t n = TakeCounted("ReadBytes", static_cast<int32_t>(GetLE(Take("ReadBytes", 4), 4)));
    const uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return std::vector<uint8_t>(p, p + n);
}

// Expects the 32-bit count that WriteBytes puts in front. WriteBuffer writes no count, so the two
// are not a matching pair. Unlike ReadString, the bytes come back unaltered, which binary content
// needs.
std::string ByteBuffer::ReadBuffer() {
    const size_t n = TakeCounted("ReadBuffer", static_cast<int32_t>(GetLE(Take("ReadBuffer", 4), 4)));
    const auto* p = reinterpret_cast<const char*>(data_.data() + pos_);
    pos_ += n;
    return std::string(p, n);
}

std::string ByteBuffer::DataByte() {
    CheckRead("DataByte");
    const auto* p = reinterpret_cast<const char*>(data_.data() + pos_);
    const size_t n = Remaining();
    pos_ = data_.size();
    return std::string(p, n);
}

// Works in both modes, so only the closed state is checked; the result is a copy and the position
// stays put.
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
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // Resetting pos_ with it keeps Remaining() at 0 and not wrapped below zero.
    std::vector<uint8_t>().swap(data_);
    pos_ = 0;
}

}  // namespace GameLogic
