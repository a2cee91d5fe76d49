#pragma once
// Named pools for the scripts: pools of scene objects (GameObjectPool) parked under one root
// object "ObjectPool", and pools of plain objects. A single-instance component; main thread only.
#include <map>
#include <memory>
#include <string>

#include "base/singleton.h"
#include "engine/core/object.h"
#include "res/pool/game_object_pool.h"
#include "res/pool/logic_object_pool.h"

namespace GameLogic {

class ObjectPoolManager : public GameCore::ComponentSingleton<ObjectPoolManager> {
public:
    // The parent of every idle pooled object: "ObjectPool" under the manager's object, made on
    // first use (again if it was destroyed).
    engine::GameObject* PoolRootObject();

    // Replaces any pool of that name (the old pool's idle objects stay under the root).
    void CreatePool(const std::string& poolName, int32_t initSize, std::shared_ptr<engine::GameObject> prefab,
                    bool isAutoCreate);
    GameObjectPool* GetPool(const std::string& poolName) const;
    // None, with an error line, for an unknown name or an exhausted fixed-size pool.
    engine::GameObject* Get(const std::string& poolName, bool isActive);
    void Release(const std::string& poolName, engine::GameObject* go);
    void DestoryAllObjectPool();
    // Empties every scene-object pool; the pools stay registered.
    void DestoryAllGameObjectPool();
    void Reset() {}

    // Plain-object pools by name, for shell code (scripts reach only the scene-object pools).
    template <class T>
    ObjectPool<T>* CreateObjectPool(const std::string& poolName, typename ObjectPool<T>::Action actionOnGet = {},
                                    typename ObjectPool<T>::Action actionOnRelease = {}) {
        auto pool = std::make_shared<ObjectPool<T>>(std::move(actionOnGet), std::move(actionOnRelease));
        ObjectPool<T>* raw = pool.get();
        m_ObjectPools[poolName] = std::move(pool);
        return raw;
    }
    // None when no pool has that name or its element type is not T.
    template <class T>
    ObjectPool<T>* GetObjectPool(const std::string& poolName) const {
        auto it = m_ObjectPools.find(poolName);
        return it == m_ObjectPools.end() ? nullptr : dynamic_cast<ObjectPool<T>*>(it->second.get());
    }

private:
    engine::Ref<engine::GameObject> m_PoolRootObject;
    std::map<std::string, std::shared_ptr<ObjectPoolBase>> m_ObjectPools;
    std::map<std::string, std::shared_ptr<GameObjectPool>> m_GameObjectPools;
};

}  // namespace GameLogic
