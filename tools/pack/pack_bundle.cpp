// kvbpack bundle: every file under SRC_DIR becomes one asset of a bundle file.
//
// Asset names and kinds come from file names (engine/assets/asset_file_types.h); files whose name
// starts with '.' are skipped. The codec follows the key's family ("lz4/..." LZ4, "lzma/..." LZMA,
// anything else stored) and the key is stored as the bundle's name. The file starts with
// --header-length zero bytes (default 128, the shell's bundle header length; 0 for files the shell
// opens at offset 0, such as the manifest "files.resbk"), then the bundle data.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/anim/animator_controller.h"
#include "engine/assets/asset_file_types.h"
#include "engine/io/json_limit.h"
#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_decoder.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/io/file_io.h"
#include "pack_commands.h"
#include "pack_io.h"

namespace kvbpack {

namespace fs = std::filesystem;

namespace {

// Filled by CLI11 while it parses the command line and read by RunBundle afterwards.
struct BundleOptions {
    std::string key;
    std::string out;
    int64_t headerLength = 128;
    std::string source;
};

// The stored bytes for one source file, checked so that a broken source fails the build rather
// than the game.
bool PrepareAsset(const fs::path& file, const engine::AssetFileType& type, std::vector<uint8_t>& bytes,
                  std::string& error) {
    if (type.typeTag == engine::ConfigAsset::kTypeTag || type.typeTag == "GameObject" || type.typeTag == "Material") {
        auto json = engine::io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (json.is_discarded()) {
            error = "not valid JSON";
            return false;
        }
        if (type.typeTag == engine::ConfigAsset::kTypeTag) bytes = engine::ConfigAsset::EncodeEnvelope(type.configType, json);
        else if (!json.is_object()) {
            error = "must be a JSON object";
            return false;
        }
        // Materials and meshes are read as the game reads them, so their limits fail the build too.
        if (type.typeTag == "Material" && !engine::Material::FromJson("check", bytes, error)) return false;
    } else if (type.typeTag == engine::Mesh::kTypeTag) {
        if (!engine::Mesh::FromJson("check", bytes, error)) {
            error = "not a mesh description: " + error;
            return false;
        }
    } else if (type.typeTag == engine::AnimationClip::kTypeTag || type.typeTag == engine::AnimatorController::kTypeTag) {
        // Read as the game reads them, so a broken clip or state machine fails the build.
        std::string why;
        const bool ok = type.typeTag == engine::AnimationClip::kTypeTag ? engine::AnimationClip::FromBytes(type.assetName, bytes, why) != nullptr
                                                                         : engine::AnimatorController::FromBytes(type.assetName, bytes, why) != nullptr;
        if (!ok) {
            error = why;
            return false;
        }
    } else if (type.typeTag == engine::AudioClip::kTypeTag) {
        // Stored as the file is (WAV or Ogg Vorbis); the game decodes it when it loads the clip.
        engine::DecodedAudio probe;
        if (std::string why; !engine::DecodeAudio(bytes.data(), bytes.size(), probe, why)) {
            error = "not a playable WAV or Ogg Vorbis clip: " + why;
            return false;
        }
    } else if (type.typeTag == engine::Texture2D::kTypeTag) {
        engine::Texture2D probe;
        if (!probe.LoadImage(bytes)) {
            error = "not a PNG or JPEG image within the texture limits";
            return false;
        }
    }
    return true;
}

// Returns 0 on success and 1 at the first failure. The output is written as the last step that can
// fail, so a refused source leaves an existing bundle file as it was.
int RunBundle(const BundleOptions& o) {
    const fs::path root(o.source);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::cerr << "kvbpack bundle: " << o.source << " is not a directory\n";
        return 1;
    }
    std::vector<fs::path> files;
    // Each increment sets ec afresh, so an error from a query on a single entry is overwritten,
    // and only a failure of the walk itself ends the loop and is reported below.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Only the last path component is tested for the dot, so without this the walk would
            // enter a folder such as .cache and pack .cache/icon.png.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) {
        std::cerr << "kvbpack bundle: cannot read " << o.source << ": " << ec.message() << "\n";
        return 1;
    }
    // Directory order is unspecified; sorting gives the writer the same asset order on every run
    // over the same tree.
    std::sort(files.begin(), files.end());

    engine::BundleWriter writer(o.key, engine::BundleWriter::CodecForKey(o.key));
    // Maps each asset name to the file that claimed it first. Names come from the file name
    // without its folder, so a/icon.png and b/icon.png clash, and the error lists a/icon.png
    // first.
    std::map<std::string, fs::path> seen;
    for (const auto& file : files) {
        const engine::AssetFileType type = engine::ClassifyAssetFile(file.filename().string());
        const std::string rel = fs::relative(file, root, ec).generic_string();
        if (auto it = seen.find(type.assetName); it != seen.end()) {
            std::cerr << "kvbpack bundle: asset name \"" << type.assetName << "\" comes from both "
                      << fs::relative(it->second, root, ec).generic_string() << " and " << rel << "\n";
            return 1;
        }
        seen.emplace(type.assetName, file);
        std::vector<uint8_t> bytes;
        std::string error;
        if (!engine::io::ReadFileBytes(file.string(), bytes, error, engine::bundle_format::kMaxRawSize)) {
            std::cerr << "kvbpack bundle: cannot read " << error << "\n";
            return 1;
        }
        // Must run before Add, because a config's bytes are replaced here and the writer has to
        // receive the encoded form.
        if (!PrepareAsset(file, type, bytes, error)) {
            std::cerr << "kvbpack bundle: " << rel << ": " << error << "\n";
            return 1;
        }
        if (!writer.Add(type.assetName, type.typeTag, std::move(bytes))) {
            std::cerr << "kvbpack bundle: " << rel << ": asset name or size out of bounds\n";
            return 1;
        }
    }
    std::string error;
    auto data = writer.Build(error);
    if (!data) {
        std::cerr << "kvbpack bundle: " << error << "\n";
        return 1;
    }
    // Taken over the bundle data alone, so the printed value is the same whatever the header
    // length.
    const uint32_t crc = engine::Crc32(*data);
    // Header and data are joined in memory so that one atomic write covers both. With the default
    // header, 1000 bytes of data make a 1128-byte file whose data starts at offset 128.
    std::string bytes(static_cast<size_t>(o.headerLength), '\0');
    bytes.append(reinterpret_cast<const char*>(data->data()), data->size());
    if (!WriteOutput(o.out, bytes, error)) {
        std::cerr << "kvbpack bundle: cannot write " << error << "\n";
        return 1;
    }
    std::cout << "kvbpack bundle: " << writer.size() << " assets -> " << o.out << " ("
              << engine::BundleCodecName(engine::BundleWriter::CodecForKey(o.key)) << ", header " << o.headerLength
              << " bytes, data crc " << crc << ")\n";
    return 0;
}

}  // namespace

// The callback runs during parsing, after this function has returned. It therefore shares
// ownership of the options, while exitCode is held by reference and must outlive the parse.
void AddBundleCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<BundleOptions>();
    CLI::App* cmd = app.add_subcommand("bundle", "pack every file under SRC_DIR into one bundle file");
    cmd->add_option("--key", options->key, "bundle key, e.g. lz4/splashpanel.resbk; its family picks the codec")
        ->required();
    cmd->add_option("--out", options->out, "output bundle file")->required();
    // The range check refuses negative values at parse time, which RunBundle relies on when it
    // casts the length to size_t.
    cmd->add_option("--header-length", options->headerLength, "zero bytes written before the bundle data")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, kMaxHeaderLength));
    cmd->add_option("SRC_DIR", options->source, "source directory")->required();
    cmd->callback([options, &exitCode] { exitCode = RunBundle(*options); });
}

}  // namespace kvbpack
