#pragma once
// Recycling of plain objects. Elements are shared: Get hands one out, Release takes it back; the
// pool keeps the idle ones alive. Main thread only, no locks.
//
//  - GameCore::ObjectPool<T>: creates a fresh T when no idle one is left.
//  - GameLogic::ObjectPool<T> (res/pool/logic_object_pool.h): never creates; an empty pool is an error.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace GameCore {

namespace detail {
// "Internal error. Trying to destroy object that is already released to pool."
void LogReleasedTwice();

// Which pool holds an object idle, process-wide, so that one object is never idle twice (in one
// pool or in two: either way two later hand-outs would give the same object to two users). A pool
// parks an object when it takes it back and unparks it when it hands it out, forgets it or goes
// away. Keys are whatever identifies an object for as long as it can be idle: the address for
// plain elements (the pool keeps them alive while idle), the instance id for scene objects (the
// pool holds only handles; an id is never reused). Main thread only.
class IdleRegistry {
public:
    // Records the object as idle in `pool`; false, changing nothing, when it is idle anywhere already.
    bool Park(uintptr_t key, const void* pool) { return idle_.try_emplace(key, pool).second; }
    // Forgets the object if `pool` is the one holding it.
    void Unpark(uintptr_t key, const void* pool) {
        if (auto it = idle_.find(key); it != idle_.end() && it->second == pool) idle_.erase(it);
    }
    const void* HolderOf(uintptr_t key) const {
        auto it = idle_.find(key);
        return it == idle_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<uintptr_t, const void*> idle_;
};

// Plain elements, keyed by address. Never destroyed: pools that are statics themselves unpark
// their elements at exit.
IdleRegistry& IdleElements();
// Scene objects, keyed by instance id; shared by SimplePool and GameObjectPool.
IdleRegistry& IdleSceneObjects();
}  // namespace detail

// The stack, the two hooks and the release rule shared by both pool flavours.
template <class T>
class PoolStack {
public:
    using Element = std::shared_ptr<T>;
    using Action = std::function<void(const Element&)>;

    PoolStack(Action actionOnGet, Action actionOnRelease)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

    PoolStack(const PoolStack&) = delete;
    PoolStack& operator=(const PoolStack&) = delete;
    ~PoolStack() {
        for (const auto& e : m_Stack) detail::IdleElements().Unpark(Key(e), this);
    }

    // Taking back an element that is already idle, here or in any other pool, is a double release:
    // it is logged and otherwise ignored. Queuing it again would let two later Get() calls hand out
    // the same object, and running the release hook again would undo its work twice (an asset
    // reference released twice). A null element is ignored.
    void Release(Element element) {
        if (!element) return;
        if (detail::IdleElements().HolderOf(Key(element))) {
            detail::LogReleasedTwice();
            return;
        }
        if (m_ActionOnRelease) m_ActionOnRelease(element);  // parked only once the hook is through
        m_Stack.push_back(element);
        detail::IdleElements().Park(Key(element), this);
    }

    int32_t countAll() const { return countAll_; }
    int32_t countInactive() const { return static_cast<int32_t>(m_Stack.size()); }
    int32_t countActive() const { return countAll_ > countInactive() ? countAll_ - countInactive() : 0; }

protected:
    Element Pop() {
        Element e = std::move(m_Stack.back());
        m_Stack.pop_back();
        detail::IdleElements().Unpark(Key(e), this);
        return e;
    }
    static uintptr_t Key(const Element& e) { return reinterpret_cast<uintptr_t>(e.get()); }
    Element HandOut(Element e) {
        if (m_ActionOnGet) m_ActionOnGet(e);
        return e;
    }

    std::vector<Element> m_Stack;  // idle elements; the back is the top
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int32_t countAll_ = 0;  // elements ever created by this pool
};

template <class T>
class ObjectPool : public PoolStack<T> {
public:
    using typename PoolStack<T>::Element;
    using typename PoolStack<T>::Action;

    explicit ObjectPool(Action actionOnGet = {}, Action actionOnRelease = {})
        : PoolStack<T>(std::move(actionOnGet), std::move(actionOnRelease)) {}

    // The most recently released idle element, or a new T when none is idle.
    Element Get() {
        Element e;
        if (this->m_Stack.empty()) {
            e = std::make_shared<T>();
            ++this->countAll_;
        } else {
            e = this->Pop();
        }
        return this->HandOut(std::move(e));
    }
};

}  // namespace GameCore
