/*
 * Turns the first bytes of a bundle into a BundleToc, checking sizes, counts and offsets before
 * relying on them. PrefixSize needs just the fixed header and tells the caller how many bytes to
 * load. Parse takes that prefix, repeats the header checks through ReadFixedHeader, verifies the
 * table's CRC and reads the entries in order through a Reader. A failed step fills `error` and
 * returns nothing, so a partly built table never reaches the caller. Find answers from the index
 * that Parse builds.
 */
#include "engine/bundle/bundle_format.h"

#include <cstring>

#include <zlib.h>

namespace engine {

using namespace bundle_format;

const char* BundleCodecName(BundleCodec codec) {
    switch (codec) {
        case BundleCodec::Stored: return "stored";
        case BundleCodec::LZ4: return "lz4";
        case BundleCodec::LZMA: return "lzma";
    }
    return "unknown";
}

namespace {

// Bounds-checked little-endian reader over the table bytes.
class Reader {
public:
    // Keeps a pointer, not a copy: the bytes must outlive the reader.
    Reader(const uint8_t* p, size_t size) : p_(p), size_(size) {}
    bool U8(uint8_t& v) { return Take(1, [&](const uint8_t* q) { v = q[0]; }); }
    bool U16(uint16_t& v) { return Take(2, [&](const uint8_t* q) { v = static_cast<uint16_t>(q[0] | (q[1] << 8)); }); }
    bool U32(uint32_t& v) {
        return Take(4, [&](const uint8_t* q) {
            v = static_cast<uint32_t>(q[0]) | (static_cast<uint32_t>(q[1]) << 8) | (static_cast<uint32_t>(q[2]) << 16) |
                (static_cast<uint32_t>(q[3]) << 24);
        });
    }
    bool U64(uint64_t& v) {
        uint32_t lo = 0, hi = 0;
        // The low half comes first. If only the high half is missing, four bytes are already
        // consumed, but `v` is unchanged.
        if (!U32(lo) || !U32(hi)) return false;
        v = static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
        return true;
    }
    bool Str(size_t n, std::string& out) {
        return Take(n, [&](const uint8_t* q) { out.assign(reinterpret_cast<const char*>(q), n); });
    }
    size_t left() const { return size_ - pos_; }

private:
    // The callback runs only when `n` bytes remain; a failed call moves nothing. pos_ never passes
    // size_, so the subtraction cannot wrap, whereas pos_ + n could for a huge `n`.
    template <class Fn>
    bool Take(size_t n, Fn&& fn) {
        if (n > size_ - pos_) return false;
        fn(p_ + pos_);
        pos_ += n;
        return true;
    }
    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
};

struct FixedHeader {
    uint16_t version = 0;
    uint16_t flags = 0;
    uint32_t entryCount = 0;
    uint32_t tocSize = 0;
    uint32_t tocCrc = 0;
    uint64_t blobAreaSize = 0;
};

// The order of checks matters: each subtraction from dataSize relies on an earlier test that
// proved it cannot wrap.
bool ReadFixedHeader(std::span<const uint8_t> bytes, uint64_t dataSize, FixedHeader& h, std::string& error) {
    if (bytes.size() < kFixedHeaderSize || dataSize < kFixedHeaderSize) {
        error = "truncated: " + std::to_string(dataSize < bytes.size() ? dataSize : bytes.size()) +
                " bytes is shorter than the bundle header";
        return false;
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        error = "not a bundle (bad magic; wrong start offset?)";
        return false;
    }
    Reader r(bytes.data() + sizeof kMagic, kFixedHeaderSize - sizeof kMagic);
    // The results can be ignored: the fields take 2+2+4+4+4+8 = 24 bytes, just what is left of the
    // 32 after the magic.
    r.U16(h.version);
    r.U16(h.flags);
    r.U32(h.entryCount);
    r.U32(h.tocSize);
    r.U32(h.tocCrc);
    r.U64(h.blobAreaSize);
    if (h.version != kVersion) {
        error = "unsupported bundle version " + std::to_string(h.version);
        return false;
    }
    if (h.flags != 0) {
        error = "unsupported bundle flags " + std::to_string(h.flags);
        return false;
    }
    if (h.entryCount > kMaxEntries) {
        error = "entry count " + std::to_string(h.entryCount) + " exceeds the limit of " + std::to_string(kMaxEntries);
        return false;
    }
    // The minimum of 2 is the bundle-name length field; it also keeps `tocSize - 2` below from
    // wrapping.
    if (h.tocSize > kMaxTocSize || h.tocSize < 2 || h.tocSize > dataSize - kFixedHeaderSize) {
        error = "table of contents size " + std::to_string(h.tocSize) + " does not fit the " +
                std::to_string(dataSize) + "-byte bundle";
        return false;
    }
    // An entry takes at least 34 bytes. A 70-byte table has 68 after the name length, so 2 entries
    // pass and 3 (102 bytes) are refused before Parse reserves memory for them.
    if (static_cast<uint64_t>(h.entryCount) * kMinEntrySize > h.tocSize - 2u) {
        error = "entry count " + std::to_string(h.entryCount) + " cannot fit a table of " + std::to_string(h.tocSize) +
                " bytes";
        return false;
    }
    const uint64_t blobStart = kFixedHeaderSize + static_cast<uint64_t>(h.tocSize);
    if (h.blobAreaSize > dataSize - blobStart) {
        error = "truncated: blob area of " + std::to_string(h.blobAreaSize) + " bytes, only " +
                std::to_string(dataSize - blobStart) + " present";
        return false;
    }
    return true;
}

}  // namespace

std::string Printable(std::string_view text) {
    constexpr size_t kMax = 80;
    std::string out;
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and turn
    // into '?'. They pass unchanged, though the cut at 80 bytes may split a UTF-8 character.
    for (unsigned char c : text.substr(0, kMax)) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    if (text.size() > kMax) out += "...";
    return out;
}

const BundleTocEntry* BundleToc::Find(std::string_view name) const {
    // The index holds positions, not pointers, so a copied or moved BundleToc finds its own
    // entries.
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries[it->second];
}

std::optional<uint64_t> BundleToc::PrefixSize(std::span<const uint8_t> fixedHeader, uint64_t dataSize,
                                              std::string& error) {
    FixedHeader h;
    if (!ReadFixedHeader(fixedHeader, dataSize, h, error)) return std::nullopt;
    return kFixedHeaderSize + static_cast<uint64_t>(h.tocSize);
}

std::optional<BundleToc> BundleToc::Parse(std::span<const uint8_t> bytes, uint64_t dataSize, std::string& error) {
    if (dataSize == 0) dataSize = bytes.size();
    FixedHeader h;
    if (!ReadFixedHeader(bytes, dataSize, h, error)) return std::nullopt;
    // The header check compared the table with dataSize, but `bytes` may hold less than the full
    // bundle.
    if (bytes.size() - kFixedHeaderSize < h.tocSize) {
        error = "truncated: table of contents needs " + std::to_string(h.tocSize) + " bytes, only " +
                std::to_string(bytes.size() - kFixedHeaderSize) + " present";
        return std::nullopt;
    }
    const uint8_t* toc = bytes.data() + kFixedHeaderSize;
    // Covers the table alone, not the fixed header, and runs before any entry is read.
    const uint32_t actualCrc = Crc32({toc, h.tocSize});
    if (actualCrc != h.tocCrc) {
        error = "table of contents is corrupt (CRC mismatch)";
        return std::nullopt;
    }

    BundleToc out;
    out.version = h.version;
    out.blobAreaStart = kFixedHeaderSize + static_cast<uint64_t>(h.tocSize);
    out.blobAreaSize = h.blobAreaSize;
    Reader r(toc, h.tocSize);
    uint16_t bundleNameLength = 0;
    // Cannot fail, as the header check demands a table of at least 2 bytes.
    r.U16(bundleNameLength);
    if (bundleNameLength > kMaxBundleNameLength || !r.Str(bundleNameLength, out.bundleName)) {
        error = "bad bundle name length " + std::to_string(bundleNameLength);
        return std::nullopt;
    }
    // The count was checked against the table size, so this reservation is bounded by the input.
    out.entries.reserve(h.entryCount);
    out.index_.reserve(h.entryCount);
    for (uint32_t i = 0; i < h.entryCount; ++i) {
        BundleTocEntry e;
        // Names the entry by number, plus its name once that has been read, and yields the empty
        // result to return.
        auto fail = [&](const std::string& what) {
            error = "entry " + std::to_string(i) + (e.name.empty() ? "" : " \"" + Printable(e.name) + "\"") + ": " + what;
            return std::nullopt;
        };
        uint16_t nameLength = 0;
        uint8_t tagLength = 0, codec = 0;
        if (!r.U16(nameLength) || nameLength == 0 || nameLength > kMaxNameLength || !r.Str(nameLength, e.name)) {
            e.name.clear();
            return fail("bad name (length " + std::to_string(nameLength) + ")");
        }
        if (!r.U8(tagLength) || tagLength == 0 || tagLength > kMaxTypeTagLength || !r.Str(tagLength, e.typeTag))
            return fail("bad type tag (length " + std::to_string(tagLength) + ")");
        if (!r.U8(codec) || !r.U64(e.offset) || !r.U64(e.storedSize) || !r.U64(e.rawSize) || !r.U32(e.crc))
            return fail("truncated record");
        // Tested before the cast so that the enum holds a declared value. LZMA is the highest one;
        // a codec added after it must raise this bound.
        if (codec > static_cast<uint8_t>(BundleCodec::LZMA)) return fail("unknown codec " + std::to_string(codec));
        e.codec = static_cast<BundleCodec>(codec);
        // Written as a subtraction so that huge values cannot wrap. In a 100-byte area, offset 90
        // with 20 stored bytes fails because only 10 remain.
        if (e.offset > h.blobAreaSize || e.storedSize > h.blobAreaSize - e.offset)
            return fail("blob lies outside the blob area");
        if (e.rawSize > kMaxRawSize) return fail("raw size " + std::to_string(e.rawSize) + " exceeds the limit");
        // ReadAsset takes stored blobs from a file without calling DecompressBlob, so it relies on
        // this check for their raw size.
        if (e.codec == BundleCodec::Stored && e.rawSize != e.storedSize)
            return fail("stored blob whose raw size differs from its stored size");
        // Must run before the push: entries.size() is then the position this entry will get, and
        // e.name has not been moved away yet.
        if (!out.index_.emplace(e.name, out.entries.size()).second) return fail("duplicate asset name");
        out.entries.push_back(std::move(e));
    }
    // Leftover bytes mean that the entry count and the table size disagree.
    if (r.left() != 0) {
        error = "table of contents has " + std::to_string(r.left()) + " stray bytes";
        return std::nullopt;
    }
    return out;
}

}  // namespace engine
