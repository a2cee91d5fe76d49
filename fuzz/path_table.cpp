// Fuzzes the resource path table reader: the table arrives inside a bundle the hot update can
// replace, so every list, index and key in it is outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/log/logger.h"
#include "res/path/resource_path_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        engine::ConsoleLogSink::SetQuiet(true);
        return true;
    }();
    (void)quiet;
    auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    std::string error;
    auto table = ResMgr::ResourcePathConfig::FromJson(json, error);
    if (!table) return 0;
    // Every lookup must stay inside the lists whatever the table said.
    for (const auto& info : table->resInfoList) {
        (void)table->GetABName(info.resName);
        (void)table->GetPath(info.resName);
    }
    for (const auto& bundle : table->assetBundleList) (void)table->GetAllDependencies(bundle.assetBundleName);
    (void)table->GetABName("missing");
    return 0;
}
