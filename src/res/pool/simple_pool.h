#pragma once
// Recycles scene objects made from one template. Idle objects stay inactive in the pool, in the
// order they came back; the one idle the longest is handed out first. Main thread only.
//
// Ownership: the pool keeps the template alive; the objects it made belong to the scene (or to the
// parent a hook moves them under), the pool only holds handles to them. An object destroyed behind
// the pool's back drops out of its lists instead of being handed out again.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene/game_object.h"

namespace GameCore {

class SimplePool {
public:
    using Hook = std::function<void(engine::GameObject*)>;

    // A missing template logs "Prefab is null!"; the pool then hands out nothing.
    explicit SimplePool(std::shared_ptr<engine::GameObject> prefab);
    SimplePool(const SimplePool&) = delete;
    SimplePool& operator=(const SimplePool&) = delete;
    ~SimplePool();

    // Called after an object is handed out / taken back.
    Hook OnGetOne;
    Hook OnCollectOne;

    // The oldest idle object, or a new copy of the template; none once the template is gone.
    engine::GameObject* GetOne(bool active);
    template <class T>
    T* GetOne(bool active) {
        engine::GameObject* go = GetOne(active);
        return go ? go->GetComponent<T>() : nullptr;
    }

    // Takes an object back and deactivates it (`isActive` has no effect). An object already idle
    // in this pool is left as it is (no second queue entry, no second hook call); one idle in
    // another pool (SimplePool or named pool) is refused with the line "Internal error. Trying to
    // destroy object that is already released to pool.": either would be handed out twice.
    void CollectOne(engine::GameObject* gameObj, bool isActive = false);
    void CollectAll(bool isActive = false);
    void HideAllUnUse();
    // Forgets the template and destroys every object of the pool, handed out or idle.
    void Dispose();

    // Live objects handed out, in hand-out order / idle, in return order.
    std::vector<engine::GameObject*> UseList() const;
    std::vector<engine::GameObject*> UnUseList() const;
    const std::shared_ptr<engine::GameObject>& prefab() const { return prefab_; }

private:
    using Handle = engine::Ref<engine::GameObject>;
    struct Idle {
        Handle handle;
        int id = 0;  // kept: a destroyed object's handle no longer tells which object it was
    };
    static void Prune(std::vector<Handle>& list);
    void PruneIdle();
    void ForgetIdle();

    std::shared_ptr<engine::GameObject> prefab_;
    std::vector<Handle> useList_;
    std::vector<Idle> unUseList_;
};

}  // namespace GameCore
