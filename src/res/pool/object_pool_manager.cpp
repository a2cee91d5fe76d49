/*
 * Keeps scene-object pools in a map by name and passes each get or release to the pool it finds.
 * CreatePool has to run for a name before Get or Release can reach a pool; until then they log and
 * do nothing more. The pools share one root object, which is made when first needed and watched
 * through a handle.
 */
#include "res/pool/object_pool_manager.h"

#include "base/log/base_logger.h"

namespace GameLogic {

using GameCore::BaseLogger;

engine::GameObject* ObjectPoolManager::PoolRootObject() {
    // The handle gives null once the root is destroyed, so this one test covers both first use and
    // rebuilding.
    if (auto* root = m_PoolRootObject.get()) return root;
    auto go = engine::GameObject::Create("ObjectPool");
    go->transform().SetParent(&transform(), false);
    go->transform().localScale = engine::Vector3::one();
    go->transform().localPosition = engine::Vector3{};
    m_PoolRootObject = go;
    return go.get();
}

void ObjectPoolManager::CreatePool(const std::string& poolName, int32_t initSize,
                                   std::shared_ptr<engine::GameObject> prefab, bool isAutoCreate) {
    engine::Transform* root = &PoolRootObject()->transform();
    // The map's reference to an older pool of this name is dropped here, so a raw pointer from an
    // earlier GetPool must not be kept across this call.
    m_GameObjectPools[poolName] = std::make_shared<GameObjectPool>(poolName, std::move(prefab), initSize, root, isAutoCreate);
}

GameObjectPool* ObjectPoolManager::GetPool(const std::string& poolName) const {
    auto it = m_GameObjectPools.find(poolName);
    return it == m_GameObjectPools.end() ? nullptr : it->second.get();
}

engine::GameObject* ObjectPoolManager::Get(const std::string& poolName, bool isActive) {
    GameObjectPool* pool = GetPool(poolName);
    if (!pool) {
        BaseLogger::LogError("Invalid pool name specified: " + poolName);
        return nullptr;
    }
    engine::GameObject* go = pool->NextAvailableObject(isActive);
    if (!go) BaseLogger::LogError("No object available in pool. Consider setting fixedSize to false.: " + poolName);
    return go;
}

void ObjectPoolManager::Release(const std::string& poolName, engine::GameObject* go) {
    GameObjectPool* pool = GetPool(poolName);
    if (!pool) {
        BaseLogger::LogWarning("No pool available with name: " + poolName);
        return;
    }
    pool->ReturnObjectToPool(poolName, go);
}

// Pointers returned by CreateObjectPool are borrowed from this map and must not be used after the
// clear.
void ObjectPoolManager::DestoryAllObjectPool() { m_ObjectPools.clear(); }

void ObjectPoolManager::DestoryAllGameObjectPool() {
    for (auto& [name, pool] : m_GameObjectPools) pool->ClearGameObjectPool();
}

}  // namespace GameLogic
