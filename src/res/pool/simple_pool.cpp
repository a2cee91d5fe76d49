#include "res/pool/simple_pool.h"

#include <algorithm>

#include "base/log/base_logger.h"

namespace GameCore {

namespace {
constexpr const char* kPrefabNull = "Prefab is null!";

std::vector<engine::GameObject*> Live(const std::vector<engine::Ref<engine::GameObject>>& list) {
    std::vector<engine::GameObject*> out;
    out.reserve(list.size());
    for (auto& h : list)
        if (auto* go = h.get()) out.push_back(go);
    return out;
}
}  // namespace

SimplePool::SimplePool(std::shared_ptr<engine::GameObject> prefab) : prefab_(std::move(prefab)) {
    if (!engine::IsAlive(prefab_.get())) BaseLogger::LogError(kPrefabNull);
}

void SimplePool::Prune(std::vector<Handle>& list) {
    std::erase_if(list, [](const Handle& h) { return !h; });
}

engine::GameObject* SimplePool::GetOne(bool active) {
    Prune(unUseList_);
    std::shared_ptr<engine::GameObject> go;
    if (!unUseList_.empty()) {
        go = unUseList_.front().lock();
        unUseList_.erase(unUseList_.begin());
    } else {
        if (!engine::IsAlive(prefab_.get())) {
            BaseLogger::LogError(kPrefabNull);
            return nullptr;
        }
        go = engine::Instantiate(*prefab_);
    }
    useList_.emplace_back(go);
    go->SetActive(active);
    if (OnGetOne) OnGetOne(go.get());
    // A hook may have destroyed it; the engine keeps the memory until the end of the frame.
    return go.get();
}

void SimplePool::CollectOne(engine::GameObject* gameObj, bool) {
    if (!engine::IsAlive(gameObj)) return;
    auto same = [gameObj](const Handle& h) { return h.get() == gameObj; };
    if (auto it = std::find_if(useList_.begin(), useList_.end(), same); it != useList_.end()) useList_.erase(it);
    if (std::none_of(unUseList_.begin(), unUseList_.end(), same)) unUseList_.push_back(Handle::FromRaw(gameObj));
    gameObj->SetActive(false);
    if (OnCollectOne) OnCollectOne(gameObj);
}

void SimplePool::CollectAll(bool isActive) {
    while (!useList_.empty()) {
        engine::GameObject* go = useList_.front().get();
        if (!go) {
            useList_.erase(useList_.begin());
            continue;
        }
        CollectOne(go, isActive);
    }
}

void SimplePool::HideAllUnUse() {
    for (auto* go : Live(unUseList_)) go->SetActive(false);
}

void SimplePool::Dispose() {
    prefab_.reset();
    for (auto* go : Live(useList_)) engine::Destroy(go);
    for (auto* go : Live(unUseList_)) engine::Destroy(go);
    useList_.clear();
    unUseList_.clear();
}

std::vector<engine::GameObject*> SimplePool::UseList() const { return Live(useList_); }
std::vector<engine::GameObject*> SimplePool::UnUseList() const { return Live(unUseList_); }

}  // namespace GameCore
