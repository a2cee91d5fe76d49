/*
 * Pins the byte layout, the read-back and the errors of ByteBuffer, then the byte-order helpers of
 * Converter. A default-constructed buffer is in write mode and one built from bytes is in read
 * mode, so a round trip passes the ToBytes result of the first to a second buffer and reads in the
 * order of writing. Table cases are lambdas run through Written or Raised, which turn them into
 * output bytes or the error thrown. Expected bytes are spelled out, because a round trip alone
 * would still pass if writer and reader changed their byte order together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "net/byte_buffer.h"
#include "net/converter.h"

namespace {

using GameLogic::ByteBuffer;
using GameLogic::ByteBufferError;
using Bytes = std::vector<uint8_t>;
using Kind = ByteBufferError::Kind;

// Gives each case a fresh write-mode buffer, so the result holds only what that one lambda wrote.
Bytes Written(const std::function<void(ByteBuffer&)>& write) {
    ByteBuffer b;
    write(b);
    return b.ToBytes();
}

// Runs `op` and returns the error it raised (failing the test when it raised none).
ByteBufferError Raised(const std::function<void()>& op) {
    // Only ByteBufferError is caught. Another exception type passes through to the test framework
    // and fails the test there.
    try {
        op();
    } catch (const ByteBufferError& e) {
        return e;
    }
    ADD_FAILURE() << "no ByteBufferError raised";
    // ADD_FAILURE records the failure without stopping the test, so the function still has to
    // return something for the caller's checks.
    return ByteBufferError(Kind::Argument, "");
}

// The byte order depends on the method. WriteInt, WriteShort and WriteLong put the low byte first,
// while WriteIntToByte, WriteFloat and WriteDouble put the high byte first: 1.0f has the bits
// 0x3F800000 and comes out as 3F 80 00 00. Counts are low byte first, two bytes wide for
// WriteString and four for WriteBytes. WriteBuffer with a string writes no count.
TEST(ByteBufferTest, EveryEncodingHasItsWireLayout) {
    struct Case {
        const char* name;
        std::function<void(ByteBuffer&)> write;
        Bytes expected;
    };
    // The string count is in bytes, not characters: C3 A9 is one letter with the prefix 2. The
    // WriteBuffer case gives std::string the length 3, because its literal starts with a zero byte
    // and would otherwise make an empty string.
    const Case cases[] = {
        {"nothing", [](ByteBuffer&) {}, {}},
        {"WriteByte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"WriteIntToByte(1)", [](ByteBuffer& b) { b.WriteIntToByte(1); }, {0, 0, 0, 1}},
        {"WriteIntToByte(-2)", [](ByteBuffer& b) { b.WriteIntToByte(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"WriteInt(1)", [](ByteBuffer& b) { b.WriteInt(1); }, {1, 0, 0, 0}},
        {"WriteInt(-2)", [](ByteBuffer& b) { b.WriteInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"WriteShort(1)", [](ByteBuffer& b) { b.WriteShort(1); }, {1, 0}},
        {"WriteShort(0xFFFE)", [](ByteBuffer& b) { b.WriteShort(0xFFFE); }, {0xFE, 0xFF}},
        {"WriteLong", [](ByteBuffer& b) { b.WriteLong(0x0102030405060708LL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"WriteLong(-1)", [](ByteBuffer& b) { b.WriteLong(-1); }, Bytes(8, 0xFF)},
        {"WriteFloat(1.0)", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0, 0}},
        {"WriteFloat(-2.5)", [](ByteBuffer& b) { b.WriteFloat(-2.5f); }, {0xC0, 0x20, 0, 0}},
        {"WriteDouble(1.0)", [](ByteBuffer& b) { b.WriteDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"WriteString(\"\")", [](ByteBuffer& b) { b.WriteString(""); }, {0, 0}},
        {"WriteString(e-acute)", [](ByteBuffer& b) { b.WriteString("\xC3\xA9"); }, {2, 0, 0xC3, 0xA9}},
        {"WriteBytes({})", [](ByteBuffer& b) { b.WriteBytes(Bytes{}); }, {0, 0, 0, 0}},
        {"WriteBytes({7,8})", [](ByteBuffer& b) { b.WriteBytes(Bytes{7, 8}); }, {2, 0, 0, 0, 7, 8}},
        {"WriteBuffer(string)", [](ByteBuffer& b) { b.WriteBuffer(std::string("\0x\xFF", 3)); }, {0, 'x', 0xFF}},
        {"mixed orders in sequence",
         [](ByteBuffer& b) {
             // Adjacent fields keep their own order and get no padding between them: 0x01020304
             // appears as 1 2 3 4 and then as 4 3 2 1, and 0x0102 as 2 1.
             b.WriteIntToByte(0x01020304);
             b.WriteInt(0x01020304);
             b.WriteShort(0x0102);
         },
         {1, 2, 3, 4, 4, 3, 2, 1, 2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.expected) << c.name;
}

TEST(ByteBufferTest, ReadsGiveBackWhatWasWritten) {
    ByteBuffer w;
    // 200 does not fit a signed byte, as 65535 below does not fit a signed short, so a sign
    // extension on reading would show.
    w.WriteByte(200);
    w.WriteInt(std::numeric_limits<int32_t>::min());
    w.WriteIntToByte(-2);
    w.WriteShort(65535);
    // The pattern is 0x8000000000000005, with bits set at both ends, so losing or swapping either
    // half changes the value.
    w.WriteLong(std::numeric_limits<int64_t>::min() + 5);
    w.WriteFloat(3.25f);
    w.WriteDouble(-1e300);
    w.WriteString("h\xC3\xA9llo \xE4\xB8\xAD");
    w.WriteBytes(Bytes{0, 1, 255});
    w.WriteBytes(Bytes{9});
    // Has no count in front and can therefore only come last: the reader takes it as whatever is
    // left.
    w.WriteBuffer(std::string("tail"));

    ByteBuffer r(w.ToBytes());
    EXPECT_EQ(r.ReadByte(), 200);
    EXPECT_EQ(r.ReadInt(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.ReadIntToByte(), -2);
    EXPECT_EQ(r.ReadShort(), 65535);
    EXPECT_EQ(r.ReadLong(), std::numeric_limits<int64_t>::min() + 5);
    // Exact comparison is right for both floating-point reads, because the bits are carried over
    // and nothing is rounded.
    EXPECT_EQ(r.ReadFloat(), 3.25f);
    EXPECT_EQ(r.ReadDouble(), -1e300);
    EXPECT_EQ(r.ReadString(), "h\xC3\xA9llo \xE4\xB8\xAD");
    EXPECT_EQ(r.ReadBytes(), (Bytes{0, 1, 255}));
    // The second WriteBytes block is read with ReadBuffer, which expects the same four-byte count
    // but returns a string.
    EXPECT_EQ(r.ReadBuffer(), std::string("\x09"));
    // Takes the rest of the buffer and moves the position to the end, so nothing remains
    // afterwards.
    EXPECT_EQ(r.DataByte(), "tail");
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteBufferTest, FloatingPointBitPatternsSurvive) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ByteBuffer w;
    w.WriteDouble(-0.0);
    w.WriteDouble(nan);
    w.WriteFloat(std::numeric_limits<float>::infinity());
    w.WriteFloat(std::numeric_limits<float>::denorm_min());
    ByteBuffer r(w.ToBytes());
    // -0.0 compares equal to 0.0, and NaN is not equal even to itself, so signbit and isnan are
    // needed where EXPECT_EQ would miss a lost sign or reject a correct NaN.
    EXPECT_TRUE(std::signbit(r.ReadDouble()));
    EXPECT_TRUE(std::isnan(r.ReadDouble()));
    EXPECT_EQ(r.ReadFloat(), std::numeric_limits<float>::infinity());
    // The smallest denormal has only its lowest bit set, so a flush to zero or a lost last byte
    // would turn it into 0.
    EXPECT_EQ(r.ReadFloat(), std::numeric_limits<float>::denorm_min());
}

// A count larger than the data is tolerated and yields the rest. Fixed-width reads and the count
// itself are stricter: they raise EndOfData when bytes are missing, as the failure table below
// shows.
TEST(ByteBufferTest, CountedReadsReturnWhatRemainsWhenShort) {
    // Prefix announces 5 bytes, 3 remain.
    ByteBuffer s(Bytes{5, 0, 'a', 'b', 'c'});
    EXPECT_EQ(s.ReadString(), "abc");
    ByteBuffer b(Bytes{5, 0, 0, 0, 1, 2, 3});
    EXPECT_EQ(b.ReadBytes(), (Bytes{1, 2, 3}));
    // The count is 2147483647, the largest that is not negative when read as a signed int. One
    // more would be an Argument error instead.
    ByteBuffer l(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 'z'});  // a huge count must not allocate it
    EXPECT_EQ(l.ReadBuffer(), "z");
}

TEST(ByteBufferTest, InvalidUtf8DecodesToReplacementCharacters) {
    struct Case {
        std::string in, out;
    };
    // The UTF-8 form of U+FFFD, the replacement character.
    const std::string R = "\xEF\xBF\xBD";
    // A correct but cut-off start counts as one error, so E4 B8 gives one replacement. Bytes that
    // cannot form a sequence count singly, so F4 90 80 80 gives four. The literal is split after
    // \xFF because a hex escape swallows all hex digits that follow, and b is one.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC3", R},                          // truncated two-byte sequence
        {"\xE4\xB8", R},                      // truncated three-byte sequence: one replacement
        {"\xC0\xAF", R + R},                  // overlong: each byte on its own
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
        {"x\xE4\xB8y", "x" + R + "y"},
    };
    for (const Case& c : cases) {
        ByteBuffer w;
        w.WriteString(c.in);
        ByteBuffer r(w.ToBytes());
        // PrintToString escapes unprintable bytes, which keeps the failure message readable.
        EXPECT_EQ(r.ReadString(), c.out) << testing::PrintToString(c.in);
    }
}

TEST(ByteBufferTest, DataByteAndToBytesInReadMode) {
    ByteBuffer r(Bytes{1, 2, 3, 4});
    EXPECT_EQ(r.DataByte(), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(r.Position(), 4u);
    // A further call finds nothing left and returns an empty string; it does not raise EndOfData.
    EXPECT_EQ(r.DataByte(), "");

    ByteBuffer partly(Bytes{1, 2, 3, 4, 5});
    partly.ReadShort();
    EXPECT_EQ(partly.DataByte(), std::string("\x03\x04\x05"));
    // ToBytes ignores the read position: two bytes were read singly and three by DataByte, yet all
    // five come back.
    EXPECT_EQ(partly.ToBytes(), (Bytes{1, 2, 3, 4, 5}));

    const uint8_t raw[] = {9, 8};
    // sizeof gives the element count here only because the elements are one byte wide.
    ByteBuffer copied(raw, sizeof raw);
    EXPECT_EQ(copied.ReadByte(), 9);
    EXPECT_EQ(copied.ToBytes(), (Bytes{9, 8}));
}

TEST(ByteBufferTest, FailuresRaiseTheirKindNamingTheOperation) {
    struct Case {
        const char* name;
        std::function<void()> op;
        Kind kind;
        const char* prefix;
    };
    // The mode follows from the constructor and not from the content: a buffer made from empty
    // Bytes is still in read mode and refuses writes. Braces list the bytes, while Bytes(7) means
    // seven zeros. The count 00 00 00 80 is low byte first and so reads as -2147483648.
    const Case cases[] = {
        {"ReadByte on empty", [] { ByteBuffer r(Bytes{}); r.ReadByte(); }, Kind::EndOfData, "ByteBuffer.ReadByte: "},
        {"ReadInt on 3 bytes", [] { ByteBuffer r(Bytes{1, 2, 3}); r.ReadInt(); }, Kind::EndOfData, "ByteBuffer.ReadInt: "},
        {"ReadIntToByte on 3", [] { ByteBuffer r(Bytes{1, 2, 3}); r.ReadIntToByte(); }, Kind::EndOfData,
         "ByteBuffer.ReadIntToByte: "},
        {"ReadShort on 1", [] { ByteBuffer r(Bytes{1}); r.ReadShort(); }, Kind::EndOfData, "ByteBuffer.ReadShort: "},
        {"ReadLong on 7", [] { ByteBuffer r(Bytes(7)); r.ReadLong(); }, Kind::EndOfData, "ByteBuffer.ReadLong: "},
        {"ReadFloat on 3", [] { ByteBuffer r(Bytes(3)); r.ReadFloat(); }, Kind::EndOfData, "ByteBuffer.ReadFloat: "},
        {"ReadDouble on 7", [] { ByteBuffer r(Bytes(7)); r.ReadDouble(); }, Kind::EndOfData, "ByteBuffer.ReadDouble: "},
        {"ReadString prefix", [] { ByteBuffer r(Bytes{1}); r.ReadString(); }, Kind::EndOfData, "ByteBuffer.ReadString: "},
        {"ReadBytes prefix", [] { ByteBuffer r(Bytes{1, 0}); r.ReadBytes(); }, Kind::EndOfData, "ByteBuffer.ReadBytes: "},
        {"ReadBuffer prefix", [] { ByteBuffer r(Bytes{1, 0, 0}); r.ReadBuffer(); }, Kind::EndOfData,
         "ByteBuffer.ReadBuffer: "},
        {"ReadBytes negative", [] { ByteBuffer r(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1}); r.ReadBytes(); }, Kind::Argument,
         "ByteBuffer.ReadBytes: negative count -1"},
        {"ReadBuffer negative", [] { ByteBuffer r(Bytes{0, 0, 0, 0x80}); r.ReadBuffer(); }, Kind::Argument,
         "ByteBuffer.ReadBuffer: negative count -2147483648"},
        {"write on read mode", [] { ByteBuffer r(Bytes{}); r.WriteInt(1); }, Kind::InvalidState, "ByteBuffer.WriteInt: "},
        {"WriteBuffer on read mode", [] { ByteBuffer r(Bytes{}); r.WriteBuffer(std::string("x")); }, Kind::InvalidState,
         "ByteBuffer.WriteBuffer: "},
        {"read on write mode", [] { ByteBuffer w; w.WriteInt(1); w.ReadInt(); }, Kind::InvalidState,
         "ByteBuffer.ReadInt: "},
        {"DataByte on write mode", [] { ByteBuffer w; w.DataByte(); }, Kind::InvalidState, "ByteBuffer.DataByte: "},
        {"Reserve on read mode", [] { ByteBuffer r(Bytes{}); r.Reserve(8); }, Kind::InvalidState, "ByteBuffer.Reserve: "},
        {"Flush on read mode", [] { ByteBuffer r(Bytes{}); r.Flush(); }, Kind::InvalidState, "ByteBuffer.Flush: "},
        {"write after Close", [] { ByteBuffer w; w.Close(); w.WriteByte(1); }, Kind::InvalidState,
         "ByteBuffer.WriteByte: the buffer is closed"},
        {"read after Close", [] { ByteBuffer r(Bytes{1}); r.Close(); r.ReadByte(); }, Kind::InvalidState,
         "ByteBuffer.ReadByte: the buffer is closed"},
        {"ToBytes after Close", [] { ByteBuffer w; w.Close(); w.ToBytes(); }, Kind::InvalidState, "ByteBuffer.ToBytes: "},
        {"Flush after Close", [] { ByteBuffer w; w.Close(); w.Flush(); }, Kind::InvalidState, "ByteBuffer.Flush: "},
        {"Close twice", [] { ByteBuffer w; w.Close(); w.Close(); }, Kind::InvalidState, "ByteBuffer.Close: "},
        {"string over 65535 bytes", [] { ByteBuffer w; w.WriteString(std::string(65536, 'a')); }, Kind::Argument,
         "ByteBuffer.WriteString: "},
    };
    for (const Case& c : cases) {
        ByteBufferError e = Raised(c.op);
        EXPECT_EQ(e.kind(), c.kind) << c.name;
        // With the start position 0, rfind can match only at the beginning, so the result is 0
        // when the message starts with the prefix and npos otherwise. The text after the prefix is
        // left open.
        EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << c.name << ": " << e.what();
    }
}

TEST(ByteBufferTest, LongestStringFitsAndFailedWriteLeavesBufferIntact) {
    ByteBuffer w;
    // 65535 is the largest length a two-byte prefix can hold, and with the prefix itself that
    // makes 65537 bytes.
    w.Reserve(65537);
    w.WriteString(std::string(65535, 'q'));
    // The length must be refused before anything is appended. A stray prefix or part of the text
    // would push the total checked below past 65537.
    EXPECT_THROW(w.WriteString(std::string(65536, 'q')), ByteBufferError);
    w.Flush();
    ByteBuffer r(w.ToBytes());
    EXPECT_EQ(r.Length(), 65537u);
    EXPECT_EQ(r.ReadString().size(), 65535u);
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteBufferTest, ReadsPastEndKeepEarlierValues) {
    ByteBuffer r(Bytes{0, 0, 0, 7, 1});
    // High byte first, 0 0 0 7 is 7; low byte first it would be 117440512.
    EXPECT_EQ(r.ReadIntToByte(), 7);
    // One byte is left and ReadInt needs four, so it throws rather than filling up with zeros.
    EXPECT_THROW(r.ReadInt(), ByteBufferError);
}

// Builds a value from its bytes in memory order. The list must hold at least sizeof(T) bytes,
// because memcpy reads that many whatever the length of the list.
template <class T>
T FromBytes(std::initializer_list<uint8_t> bytes) {
    T v;
    std::memcpy(&v, bytes.begin(), sizeof v);
    return v;
}

// The inverse of FromBytes: shows how a value lies in memory, so the tests can compare byte order
// directly.
template <class T>
Bytes BytesOf(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

TEST(ConverterTest, ByteOrderFunctions) {
    using GameLogic::Converter;
    // On a big-endian host GetBigEndian would have nothing to swap, and the reversed bytes
    // expected below would be wrong.
    static_assert(std::endian::native == std::endian::little, "these cases are for a little-endian host");
    const int32_t i = FromBytes<int32_t>({1, 2, 3, 4});
    EXPECT_EQ(BytesOf(Converter::GetBigEndian(i)), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(Converter::GetLittleEndian(i), i);
    EXPECT_EQ(BytesOf(Converter::swapByteOrder(FromBytes<uint16_t>({1, 2}))), (Bytes{2, 1}));
    EXPECT_EQ(BytesOf(Converter::GetBigEndian(FromBytes<uint16_t>({1, 2}))), (Bytes{2, 1}));
    EXPECT_EQ(BytesOf(Converter::GetBigEndian(FromBytes<uint32_t>({1, 2, 3, 4}))), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(BytesOf(Converter::swapByteOrder(FromBytes<int64_t>({1, 2, 3, 4, 5, 6, 7, 8}))),
              (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(BytesOf(Converter::GetBigEndian(FromBytes<int64_t>({1, 2, 3, 4, 5, 6, 7, 8}))),
              (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    // Floating point: the IEEE-754 bytes reversed, not the value converted.
    EXPECT_EQ(BytesOf(Converter::GetBigEndian(1.0)), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BytesOf(Converter::GetBigEndian(1.0f)), (Bytes{0x3F, 0x80, 0, 0}));
    EXPECT_EQ(BytesOf(Converter::swapByteOrder(1.0)), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    // Little-endian is the host's own order here, so the value has to come back unchanged.
    EXPECT_EQ(Converter::GetLittleEndian(2.5), 2.5);
    EXPECT_EQ(Converter::GetLittleEndian(uint16_t{0x0102}), 0x0102);
    EXPECT_EQ(Converter::GetLittleEndian(0xA1B2C3D4u), 0xA1B2C3D4u);
    EXPECT_EQ(Converter::swapByteOrder(0xA1B2C3D4u), 0xD4C3B2A1u);
    // Two swaps cancel out. The negative input would expose a shift that drags the sign bit into
    // other bytes.
    EXPECT_EQ(Converter::swapByteOrder(Converter::swapByteOrder(int32_t{-123456})), -123456);
}

}  // namespace
