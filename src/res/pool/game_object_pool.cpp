/*
 * Keeps inactive scene objects on a stack and hands out the last one returned. An object enters
 * through AddObjectToPool, which also records it in the registry shared with other pools, and
 * leaves through Pop, which removes that record. Stack and registry must change together, or an
 * object could be handed out twice or refused for good.
 */
#include "res/pool/game_object_pool.h"

#include "base/log/base_logger.h"
#include "res/pool/object_pool.h"

namespace GameLogic {

using GameCore::BaseLogger;

namespace {
GameCore::detail::IdleRegistry& Registry() { return GameCore::detail::IdleSceneObjects(); }
// Going through unsigned avoids sign extension: id -1 becomes 4294967295 where uintptr_t has 64
// bits.
uintptr_t Key(int id) { return static_cast<uintptr_t>(static_cast<unsigned>(id)); }
}  // namespace

GameObjectPool::GameObjectPool(std::string name, std::shared_ptr<engine::GameObject> prefab, int32_t initCount,
                               engine::Transform* pool, bool autoCreate)
    : poolSize(initCount),
      poolName(std::move(name)),
      isAutoCreate(autoCreate),
      poolRoot(engine::Ref<engine::Transform>::FromRaw(pool)),
      poolObjectPrefab(std::move(prefab)) {
    for (int32_t i = 0; i < initCount; ++i) {
        auto go = NewObjectInstance();
        // Without a live template each further attempt would fail too, so filling stops early.
        if (!go) break;
        AddObjectToPool(go.get());
    }
}

std::shared_ptr<engine::GameObject> GameObjectPool::NewObjectInstance() {
    if (!engine::IsAlive(poolObjectPrefab.get())) return nullptr;
    return engine::Instantiate(*poolObjectPrefab);
}

// Only the registry records go; the idle objects themselves are not destroyed here.
GameObjectPool::~GameObjectPool() {
    for (const auto& idle : availableObjStack) Registry().Unpark(Key(idle.id), this);
}

void GameObjectPool::AddObjectToPool(engine::GameObject* go) {
    if (!engine::IsAlive(go)) return;
    const int id = go->GetInstanceID();
    // An object idle in this very pool passes this test. It is deactivated and parented again, but
    // Park then returns false, so it gets no second stack entry.
    if (const void* holder = Registry().HolderOf(Key(id)); holder && holder != this) {
        GameCore::detail::LogReleasedTwice();
        return;
    }
    go->SetActive(false);
    if (Registry().Park(Key(id), this)) availableObjStack.push_back({engine::Ref<engine::GameObject>::FromRaw(go), id});
    go->transform().SetParent(poolRoot.get(), false);
}

// The stack must not be empty. The stored id clears the registry even when the object has been
// destroyed; the result is then null and NextAvailableObject tries the next entry.
engine::GameObject* GameObjectPool::Pop() {
    Idle entry = std::move(availableObjStack.back());
    availableObjStack.pop_back();
    Registry().Unpark(Key(entry.id), this);
    return entry.handle.get();
}

engine::GameObject* GameObjectPool::NextAvailableObject(bool isActive) {
    engine::GameObject* go = nullptr;
    while (!go && !availableObjStack.empty()) go = Pop();
    if (!go && isAutoCreate) {
        if (auto created = NewObjectInstance()) {
            // A new object passes through the stack as well, so it is deactivated and parented to
            // the root like a returned one.
            AddObjectToPool(created.get());
            if (!availableObjStack.empty()) go = Pop();
        }
    }
    if (!go) {
        // A pool that may grow but has no live template returns null without this line.
        if (!isAutoCreate) BaseLogger::LogError("No object available & cannot grow pool: " + poolName);
        return nullptr;
    }
    go->SetActive(isActive);
    return go;
}

void GameObjectPool::ReturnObjectToPool(const std::string& pool, engine::GameObject* po) {
    if (pool == poolName) AddObjectToPool(po);
    else BaseLogger::LogErrorFormat("Trying to add object to incorrect pool {0} ", {poolName});
}

void GameObjectPool::ClearGameObjectPool() {
    // The stack is emptied before the first Destroy, and each object is unparked before it is
    // destroyed.
    std::vector<Idle> idle = std::move(availableObjStack);
    availableObjStack.clear();
    for (auto& entry : idle) {
        Registry().Unpark(Key(entry.id), this);
        if (auto* go = entry.handle.get()) engine::Destroy(go);
    }
}

std::vector<engine::GameObject*> GameObjectPool::availableObjects() const {
    std::vector<engine::GameObject*> out;
    for (auto& entry : availableObjStack)
        if (auto* go = entry.handle.get()) out.push_back(go);
    return out;
}

}  // namespace GameLogic
