#pragma once
// A named pool of scene objects for the scripts, reached through ObjectPoolManager. Idle objects
// are inactive children of the pool's root. Main thread only.
//
// Ownership: the pool keeps its template alive; idle objects are owned by the root transform, the
// pool holds handles. An idle object destroyed behind the pool's back is skipped, never handed out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene/game_object.h"

namespace GameLogic {

class GameObjectPool {
public:
    GameObjectPool(std::string poolName, std::shared_ptr<engine::GameObject> poolObjectPrefab, int32_t initCount,
                   engine::Transform* pool, bool isAutoCreate);
    GameObjectPool(const GameObjectPool&) = delete;
    GameObjectPool& operator=(const GameObjectPool&) = delete;
    ~GameObjectPool();

    // An idle object (the last one returned), a new one when the pool may grow, or none with
    // "No object available & cannot grow pool: " + poolName.
    engine::GameObject* NextAvailableObject(bool isActive);
    // Only into the pool of that name; otherwise "Trying to add object to incorrect pool {0} ".
    void ReturnObjectToPool(const std::string& pool, engine::GameObject* po);
    // Deactivates the object and parks it under the root. An object already idle here is left as
    // it is; one idle in another pool (named or SimplePool) is refused with the internal-error line
    // "Internal error. Trying to destroy object that is already released to pool.": either would be
    // handed out twice.
    void AddObjectToPool(engine::GameObject* go);
    std::shared_ptr<engine::GameObject> NewObjectInstance();
    // Destroys every idle object; objects handed out are not affected.
    void ClearGameObjectPool();

    int32_t maxSize = 0;  // kept for the scripts; the pool does not use it
    int32_t poolSize = 0;
    std::string poolName;
    bool isAutoCreate = false;
    engine::Ref<engine::Transform> poolRoot;
    std::shared_ptr<engine::GameObject> poolObjectPrefab;

    // Live idle objects, bottom of the stack first.
    std::vector<engine::GameObject*> availableObjects() const;

private:
    struct Idle {
        engine::Ref<engine::GameObject> handle;
        int id = 0;  // kept: a destroyed object's handle no longer tells which object it was
    };
    engine::GameObject* Pop();

    std::vector<Idle> availableObjStack;  // the back is the top
};

}  // namespace GameLogic
