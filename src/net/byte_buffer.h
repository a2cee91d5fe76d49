#pragma once
// The body of every game-server message, also handed to Lua. One buffer is in one mode for its whole
// life: write mode appends at the end, read mode consumes a fixed byte array from a position forward.
//
// Wire layout: the plain integers (Int, Short, Long) and the length prefixes of strings and byte
// arrays are little-endian; the IntToByte pair and both floating-point pairs are big-endian. The
// socket header words use the big-endian IntToByte form.
//
// Lua byte strings travel as std::string (Lua strings are byte strings): WriteBuffer takes one,
// ReadBuffer and DataByte return one.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace GameLogic {

// Every failure of a buffer operation. The message starts with "ByteBuffer.<Operation>: ".
class ByteBufferError : public std::runtime_error {
public:
    enum class Kind {
        EndOfData,     // a fixed-size read found too few bytes
        Argument,      // a negative count, a value that does not fit its length prefix
        InvalidState,  // wrong mode, or the buffer was closed
    };
    ByteBufferError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class ByteBuffer {
public:
    // Write mode, empty.
    ByteBuffer();
    // Read mode over `data` (taken over, not copied), position 0.
    explicit ByteBuffer(std::vector<uint8_t> data);
    // Read mode over a copy of the bytes.
    ByteBuffer(const uint8_t* data, size_t size);

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

    // --- write mode ---
    // Room for `bytes` more without reallocating (a writer that knows the message size).
    void Reserve(size_t bytes);
    void WriteByte(uint8_t v);
    void WriteInt(int32_t v);
    void WriteIntToByte(int32_t content);
    void WriteShort(uint16_t v);
    void WriteLong(int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    // UTF-8 bytes behind a 16-bit count: at most 65,535 bytes (longer raises an argument error, since
    // a wrapped count would desynchronise every later field).
    void WriteString(std::string_view v);
    // 32-bit count, then the bytes.
    void WriteBytes(std::span<const uint8_t> v);
    // The raw bytes, no count.
    void WriteBuffer(std::string_view strBuffer);
    void WriteBuffer(std::span<const uint8_t> bytes);

    // --- read mode ---
    uint8_t ReadByte();
    int32_t ReadInt();
    int32_t ReadIntToByte();
    uint16_t ReadShort();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    // The announced count, or fewer bytes when fewer remain; invalid UTF-8 becomes U+FFFD.
    std::string ReadString();
    std::vector<uint8_t> ReadBytes();
    std::string ReadBuffer();
    // Every byte from the position to the end; the position ends at the end.
    std::string DataByte();

    // --- either mode ---
    // The whole stream content from offset 0, whatever the position.
    std::vector<uint8_t> ToBytes();
    void Flush();
    // Releases the content; every later operation raises an invalid-state error.
    void Close();

    bool IsReadMode() const { return readMode_; }
    bool IsClosed() const { return closed_; }
    // Bytes in the stream, and (read mode) the read position and what is left after it.
    size_t Length() const { return data_.size(); }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    // The stream content without a copy (valid until the next write or Close).
    std::span<const uint8_t> View() const { return data_; }

private:
    // One fixed-width value in byte order E: every width pair (WriteInt/ReadInt, ...) is one of these.
    template <std::endian E, class T>
    void WriteFixed(const char* op, T v);
    template <std::endian E, class T>
    T ReadFixed(const char* op);
    void CheckWrite(const char* op) const;
    void CheckRead(const char* op) const;
    const uint8_t* Take(const char* op, size_t n);
    size_t TakeCounted(const char* op, int32_t count);
    void Append(const uint8_t* p, size_t n) { data_.insert(data_.end(), p, p + n); }

    std::vector<uint8_t> data_;
    size_t pos_ = 0;
    bool readMode_ = false;
    bool closed_ = false;
};

// Replaces every ill-formed UTF-8 sequence with U+FFFD (one per maximal ill-formed subpart), as a
// strict UTF-8 decoder does; well-formed text comes back unchanged.
std::string SanitizeUtf8(std::string_view bytes);

}  // namespace GameLogic
