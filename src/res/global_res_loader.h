#pragma once
// The assets the game keeps for the whole run: initialises the resources facade, reads their names
// from the list asset "InitResConfig" (a StringArrayConfig configuration asset) and loads each
// asynchronously, counting completions (failures count too) for the update screen's progress.
// Each delivered asset keeps one reference for the rest of the process; a restart unloads all.
//
// When "InitResConfig" cannot be loaded the list counts as empty (one warning): the preload is
// finished at once and the game goes on without global assets, as it does for an empty list.
// The loader may be destroyed while loads are pending: their completions are then dropped.
// Thread rule: main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace GameLogic {

class GlobalResLoader {
public:
    static constexpr const char* kListAssetName = "InitResConfig";
    static constexpr const char* kListConfigType = "StringArrayConfig";

    GlobalResLoader() = default;
    GlobalResLoader(const GlobalResLoader&) = delete;
    GlobalResLoader& operator=(const GlobalResLoader&) = delete;

    void LoadGlobalRes(std::function<void()> action);
    bool IsLoadFinish() const { return finishCount == totalCount; }
    float Progress() const { return totalCount == 0 ? 1.0f : static_cast<float>(finishCount) / static_cast<float>(totalCount); }
    void UnLoadAll();
    void LoadOneFinish(const std::string& name, std::shared_ptr<engine::Object> asset);

    const std::vector<std::shared_ptr<engine::Object>>& List() const { return list; }
    int32_t FinishCount() const { return finishCount; }
    int32_t TotalCount() const { return totalCount; }

private:
    std::vector<std::shared_ptr<engine::Object>> list;
    std::function<void()> action;
    int32_t finishCount = 0;
    int32_t totalCount = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace GameLogic
