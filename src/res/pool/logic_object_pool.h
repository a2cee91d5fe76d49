#pragma once
// A pool that only recycles: elements enter through Release, and Get on an empty pool is the
// caller's error (std::out_of_range). Otherwise as GameCore::ObjectPool<T>. Main thread only.
#include <memory>
#include <stdexcept>

#include "res/pool/object_pool.h"

namespace GameLogic {

// Lets ObjectPoolManager keep pools of different element types under one map.
class ObjectPoolBase {
public:
    virtual ~ObjectPoolBase() = default;
};

template <class T>
class ObjectPool : public ObjectPoolBase, public GameCore::PoolStack<T> {
public:
    using typename GameCore::PoolStack<T>::Element;
    using typename GameCore::PoolStack<T>::Action;

    explicit ObjectPool(Action actionOnGet = {}, Action actionOnRelease = {})
        : GameCore::PoolStack<T>(std::move(actionOnGet), std::move(actionOnRelease)) {}

    // The most recently released element. This pool creates nothing, so countAll stays 0.
    Element Get() {
        if (this->m_Stack.empty()) throw std::out_of_range("GameLogic.ObjectPool: no element to get");
        return this->HandOut(this->Pop());
    }
};

}  // namespace GameLogic
