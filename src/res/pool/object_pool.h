#pragma once
// Recycling of plain objects. Elements are shared: Get hands one out, Release takes it back; the
// pool keeps the idle ones alive. Main thread only, no locks.
//
//  - GameCore::ObjectPool<T>: creates a fresh T when no idle one is left.
//  - GameLogic::ObjectPool<T> (res/pool/logic_object_pool.h): never creates; an empty pool is an error.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace GameCore {

namespace detail {
// "Internal error. Trying to destroy object that is already released to pool."
void LogReleasedTwice();
}  // namespace detail

// The stack, the two hooks and the release rule shared by both pool flavours.
template <class T>
class PoolStack {
public:
    using Element = std::shared_ptr<T>;
    using Action = std::function<void(const Element&)>;

    PoolStack(Action actionOnGet, Action actionOnRelease)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

    // Taking back the element that is already on top of the stack is a double release: it is logged
    // and otherwise ignored. Pushing it again would let two later Get() calls hand out the same
    // object, and running the release hook again would undo its work twice (an asset reference
    // released twice). A null element is ignored.
    void Release(Element element) {
        if (!element) return;
        if (!m_Stack.empty() && m_Stack.back() == element) {
            detail::LogReleasedTwice();
            return;
        }
        if (m_ActionOnRelease) m_ActionOnRelease(element);
        m_Stack.push_back(std::move(element));
    }

    int32_t countAll() const { return countAll_; }
    int32_t countInactive() const { return static_cast<int32_t>(m_Stack.size()); }
    int32_t countActive() const { return countAll_ > countInactive() ? countAll_ - countInactive() : 0; }

protected:
    Element Pop() {
        Element e = std::move(m_Stack.back());
        m_Stack.pop_back();
        return e;
    }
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
