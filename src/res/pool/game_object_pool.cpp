#include "res/pool/game_object_pool.h"

#include <algorithm>

#include "base/log/base_logger.h"

namespace GameLogic {

using GameCore::BaseLogger;

GameObjectPool::GameObjectPool(std::string name, std::shared_ptr<engine::GameObject> prefab, int32_t initCount,
                               engine::Transform* pool, bool autoCreate)
    : poolSize(initCount),
      poolName(std::move(name)),
      isAutoCreate(autoCreate),
      poolRoot(engine::Ref<engine::Transform>::FromRaw(pool)),
      poolObjectPrefab(std::move(prefab)) {
    for (int32_t i = 0; i < initCount; ++i) {
        auto go = NewObjectInstance();
        if (!go) break;
        AddObjectToPool(go.get());
    }
}

std::shared_ptr<engine::GameObject> GameObjectPool::NewObjectInstance() {
    if (!engine::IsAlive(poolObjectPrefab.get())) return nullptr;
    return engine::Instantiate(*poolObjectPrefab);
}

void GameObjectPool::AddObjectToPool(engine::GameObject* go) {
    if (!engine::IsAlive(go)) return;
    go->SetActive(false);
    bool idle = std::any_of(availableObjStack.begin(), availableObjStack.end(),
                            [go](const engine::Ref<engine::GameObject>& h) { return h.get() == go; });
    if (!idle) availableObjStack.push_back(engine::Ref<engine::GameObject>::FromRaw(go));
    go->transform().SetParent(poolRoot.get(), false);
}

engine::GameObject* GameObjectPool::NextAvailableObject(bool isActive) {
    engine::GameObject* go = nullptr;
    while (!go && !availableObjStack.empty()) {
        go = availableObjStack.back().get();
        availableObjStack.pop_back();
    }
    if (!go && isAutoCreate) {
        if (auto created = NewObjectInstance()) {
            AddObjectToPool(created.get());
            go = availableObjStack.back().get();
            availableObjStack.pop_back();
        }
    }
    if (!go) {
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
    for (auto& h : availableObjStack)
        if (auto* go = h.get()) engine::Destroy(go);
    availableObjStack.clear();
}

std::vector<engine::GameObject*> GameObjectPool::availableObjects() const {
    std::vector<engine::GameObject*> out;
    for (auto& h : availableObjStack)
        if (auto* go = h.get()) out.push_back(go);
    return out;
}

}  // namespace GameLogic
