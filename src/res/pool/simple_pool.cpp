/*
 * Moves scene objects between a list of those in use and a queue of idle ones. Each idle object is
 * also parked in a registry shared with other pools, under its instance id and with this pool as
 * holder, which is how a second release is noticed. The queue and the registry must change
 * together: every path that takes an entry out of the queue also unparks it.
 */
#include "res/pool/simple_pool.h"

#include <algorithm>

#include "base/log/base_logger.h"
#include "res/pool/object_pool.h"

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

detail::IdleRegistry& Registry() { return detail::IdleSceneObjects(); }
// Going through unsigned keeps a negative id from being sign-extended: with 32-bit int, -2 becomes
// 4294967294 on a 64-bit platform too.
uintptr_t Key(int id) { return static_cast<uintptr_t>(static_cast<unsigned>(id)); }
}  // namespace

SimplePool::SimplePool(std::shared_ptr<engine::GameObject> prefab) : prefab_(std::move(prefab)) {
    if (!engine::IsAlive(prefab_.get())) BaseLogger::LogError(kPrefabNull);
}

// Leaves the objects themselves alone, but unparks them so that the registry does not go on naming
// a pool that no longer exists.
SimplePool::~SimplePool() { ForgetIdle(); }

void SimplePool::Prune(std::vector<Handle>& list) {
    std::erase_if(list, [](const Handle& h) { return !h; });
}

void SimplePool::PruneIdle() {
    std::erase_if(unUseList_, [this](const Idle& idle) {
        if (idle.handle) return false;
        // The handle is already dead, so the id saved at parking time is the only key left for
        // removing the registry entry.
        Registry().Unpark(Key(idle.id), this);
        return true;
    });
}

void SimplePool::ForgetIdle() {
    for (const auto& idle : unUseList_) Registry().Unpark(Key(idle.id), this);
    unUseList_.clear();
}

engine::GameObject* SimplePool::GetOne(bool active) {
    PruneIdle();
    std::shared_ptr<engine::GameObject> go;
    // Oldest first: if A and then B came back, this call hands out A and leaves B at the front.
    // The template is checked only when the queue is empty, so idle objects are still handed out
    // after it is destroyed.
    if (!unUseList_.empty()) {
        go = unUseList_.front().handle.lock();
        Registry().Unpark(Key(unUseList_.front().id), this);
        unUseList_.erase(unUseList_.begin());
    } else {
        if (!engine::IsAlive(prefab_.get())) {
            BaseLogger::LogError(kPrefabNull);
            return nullptr;
        }
        go = engine::Instantiate(*prefab_);
    }
    // Listed before activation and the hook, so a hook that returns the object at once finds it in
    // useList_ and can move it to the idle queue.
    useList_.emplace_back(go);
    go->SetActive(active);
    if (OnGetOne) OnGetOne(go.get());
    // A hook may have destroyed it; the engine keeps the memory until the end of the frame.
    return go.get();
}

void SimplePool::CollectOne(engine::GameObject* gameObj, bool) {
    if (!engine::IsAlive(gameObj)) return;
    const int id = gameObj->GetInstanceID();
    if (const void* holder = Registry().HolderOf(Key(id))) {
        if (holder != this) detail::LogReleasedTwice();
        return;
    }
    auto same = [gameObj](const Handle& h) { return h.get() == gameObj; };
    if (auto it = std::find_if(useList_.begin(), useList_.end(), same); it != useList_.end()) useList_.erase(it);
    // Parked before SetActive and the hook run, so a nested CollectOne for the same object stops
    // at the holder check above.
    Registry().Park(Key(id), this);
    unUseList_.push_back({Handle::FromRaw(gameObj), id});
    gameObj->SetActive(false);
    if (OnCollectOne) OnCollectOne(gameObj);
}

void SimplePool::CollectAll(bool isActive) {
    while (!useList_.empty()) {
        engine::GameObject* go = useList_.front().get();
        // CollectOne ignores a dead object and leaves useList_ untouched, so the entry has to be
        // erased here for the loop to move on.
        if (!go) {
            useList_.erase(useList_.begin());
            continue;
        }
        CollectOne(go, isActive);
    }
}

void SimplePool::HideAllUnUse() {
    for (auto* go : UnUseList()) go->SetActive(false);
}

void SimplePool::Dispose() {
    prefab_.reset();
    // Copied first because ForgetIdle empties the queue. The objects are destroyed directly,
    // without passing through CollectOne, so OnCollectOne does not run for them.
    std::vector<engine::GameObject*> idle = UnUseList();
    ForgetIdle();
    for (auto* go : Live(useList_)) engine::Destroy(go);
    for (auto* go : idle) engine::Destroy(go);
    useList_.clear();
}

std::vector<engine::GameObject*> SimplePool::UseList() const { return Live(useList_); }
std::vector<engine::GameObject*> SimplePool::UnUseList() const {
    std::vector<engine::GameObject*> out;
    out.reserve(unUseList_.size());
    for (const auto& idle : unUseList_)
        if (auto* go = idle.handle.get()) out.push_back(go);
    return out;
}

}  // namespace GameCore
