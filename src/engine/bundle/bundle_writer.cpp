/*
 * Collects named, typed byte blocks and serialises them into one bundle: a fixed header, a table
 * of contents, then the blobs back to back in insertion order. The text, config and prefab adders
 * only encode their input and go through Add, which enforces the limits and unique names. Build
 * lays out a fresh buffer on each call, compressing as it goes; WriteFile puts zero padding in
 * front of that result and hands it to the atomic file writer.
 */
#include "engine/bundle/bundle_writer.h"

#include "engine/io/file_io.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_type.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/bundle_codec.h"
#include "engine/io/file_io.h"

namespace engine {

using namespace bundle_format;

namespace {
void Put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
// Least significant byte first, whatever the host's byte order: 0x01020304 is appended as 04 03 02
// 01.
void Put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& o, uint64_t v) {
    for (int i = 0; i < 8; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutStr(std::vector<uint8_t>& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
}  // namespace

BundleCodec BundleWriter::CodecForKey(std::string_view key) {
    if (key.starts_with("lz4/")) return BundleCodec::LZ4;
    if (key.starts_with("lzma/")) return BundleCodec::LZMA;
    return BundleCodec::Stored;
}

bool BundleWriter::Add(std::string name, std::string typeTag, std::vector<uint8_t> bytes,
                       std::optional<BundleCodec> codec) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    if (typeTag.empty() || typeTag.size() > kMaxTypeTagLength) return false;
    if (bytes.size() > kMaxRawSize || assets_.size() >= kMaxEntries) return false;
    // Last of the checks, so a rejected asset never reserves its name. The set takes a copy,
    // because the name itself is moved into the entry below.
    if (!names_.insert(name).second) return false;
    assets_.push_back({std::move(name), std::move(typeTag), codec.value_or(codec_), std::move(bytes)});
    return true;
}

bool BundleWriter::AddText(std::string name, std::string_view text) {
    return Add(std::move(name), TextAsset::kTypeTag, std::vector<uint8_t>(text.begin(), text.end()));
}

bool BundleWriter::AddConfig(std::string name, const std::string& configType, const nlohmann::json& data) {
    return Add(std::move(name), ConfigAsset::kTypeTag, ConfigAsset::EncodeEnvelope(configType, data));
}

bool BundleWriter::AddPrefab(std::string name, const nlohmann::json& description) {
    std::string text = description.dump();
    return Add(std::move(name), std::string(AssetTypeTag<GameObject>()), std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<uint8_t>> BundleWriter::Build(std::string& error) const {
    if (bundleName_.size() > kMaxBundleNameLength) {
        error = "bundle name longer than " + std::to_string(kMaxBundleNameLength) + " bytes";
        return std::nullopt;
    }
    std::vector<uint8_t> toc;
    std::vector<uint8_t> blobs;
    Put16(toc, static_cast<uint16_t>(bundleName_.size()));
    PutStr(toc, bundleName_);
    for (const auto& a : assets_) {
        std::string codecError;
        auto stored = CompressBlob(a.codec, a.bytes, codecError);
        if (!stored) {
            error = "asset \"" + a.name + "\": " + codecError;
            return std::nullopt;
        }
        Put16(toc, static_cast<uint16_t>(a.name.size()));
        PutStr(toc, a.name);
        toc.push_back(static_cast<uint8_t>(a.typeTag.size()));
        PutStr(toc, a.typeTag);
        toc.push_back(static_cast<uint8_t>(a.codec));
        // Offsets count from the start of the blob area and are taken before this blob is
        // appended: after a first blob of 100 stored bytes, the second asset gets offset 100.
        // Being relative, they stay right whatever size the table ends up with.
        Put64(toc, blobs.size());
        Put64(toc, stored->size());
        // Raw size and CRC describe the uncompressed bytes, so a reader can size its buffer and
        // check the result after decompression.
        Put64(toc, a.bytes.size());
        Put32(toc, Crc32(a.bytes));
        blobs.insert(blobs.end(), stored->begin(), stored->end());
    }
    if (toc.size() > kMaxTocSize) {
        error = "table of contents larger than " + std::to_string(kMaxTocSize) + " bytes";
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(kFixedHeaderSize + toc.size() + blobs.size());
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    Put16(out, kVersion);
    Put16(out, 0);
    Put32(out, static_cast<uint32_t>(assets_.size()));
    Put32(out, static_cast<uint32_t>(toc.size()));
    // Covers the table only; the blobs are covered by the per-asset CRCs inside it.
    Put32(out, Crc32(toc));
    Put64(out, blobs.size());
    out.insert(out.end(), toc.begin(), toc.end());
    out.insert(out.end(), blobs.begin(), blobs.end());
    return out;
}

bool BundleWriter::WriteFile(const std::string& path, uint64_t headerLength, std::string& error,
                             uint32_t* crcOut) const {
    // A header is a few hundred bytes; anything near this bound is a caller's wrapped or bad value,
    // and writing it would fill the disk.
    if (headerLength > kMaxHeaderLength) {
        error = "header length " + std::to_string(headerLength) + " is above the limit of " +
                std::to_string(kMaxHeaderLength) + " bytes";
        return false;
    }
    // Built before touching the disk, so a failed build leaves any existing file at the path as it
    // was.
    auto data = Build(error);
    if (!data) return false;
    std::string bytes(static_cast<size_t>(headerLength), '\0');
    bytes.append(reinterpret_cast<const char*>(data->data()), data->size());
    if (!io::WriteFileAtomic(path, bytes, error)) return false;
    // Leaves out the padding, so the value does not depend on headerLength, and is set only after
    // a successful write.
    if (crcOut) *crcOut = Crc32(*data);
    return true;
}

}  // namespace engine
