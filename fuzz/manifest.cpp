// Fuzzes the manifest decoder: the manifest arrives from the resource server, so its JSON, every
// entry and every name in it are outside input. The bytes are read as the configuration envelope
// stored in the bundle, or as the bare object; the decoded list then goes through the name checks
// and the comparison's index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/config_asset.h"
#include "engine/log/logger.h"
#include "res/path/path_helper.h"
#include "update/resource_file.h"
#include "update/resource_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        engine::ConsoleLogSink::SetQuiet(true);
        return true;
    }();
    (void)quiet;
    std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    nlohmann::json object;
    if (auto asset = engine::ConfigAsset::DecodeEnvelope("game", bytes, error)) {
        object = asset->json();
    } else {
        object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (object.is_discarded()) return 0;
    }
    auto manifest = ResUpdate::ResourceFiles::FromJson(object, error);
    if (!manifest) return 0;
    if (manifest->files.size() > ResUpdate::ResourceFiles::kMaxEntries) std::abort();

    const bool named = ResUpdate::ResourceFiles::CheckNames(manifest->files, error);
    if (named) {
        for (const auto& f : manifest->files)
            if (!ResMgr::PathHelper::IsSafeKey(f.fileName)) std::abort();  // a name the checks let through
    }

    // Taking every name once must hand out each entry exactly once, first match first.
    ResUpdate::ResourceFileList list(manifest->files);
    size_t taken = 0;
    for (const auto& f : manifest->files) {
        auto got = ResUpdate::ResourceManifest::GetResourceFile(&list, f.fileName);
        if (!got || got->fileName != f.fileName) std::abort();
        ++taken;
    }
    if (list.size() != 0 || !list.Remaining().empty() || taken != manifest->files.size()) std::abort();
    for (const auto& f : manifest->files) {
        (void)f.ToString();
        if (!f.sha256.empty() && !ResUpdate::ResourceFiles::IsSha256Hex(f.sha256)) std::abort();
    }
    (void)manifest->ToJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // What the packer writes back reads the same: entries, hashes and the release record.
    auto again = ResUpdate::ResourceFiles::FromJson(manifest->ToJson(), error);
    if (!again || again->files != manifest->files || again->release != manifest->release) std::abort();
    return 0;
}
