#pragma once
// Process-wide pools of lists and sets, one per element type. A collection comes back empty: the
// release hook clears it (its storage is kept for the next user). Main thread only.
#include <memory>
#include <unordered_set>
#include <vector>

#include "res/pool/object_pool.h"

namespace GameCore {

template <class T>
class ListPool {
public:
    using List = std::vector<T>;
    static std::shared_ptr<List> Get() { return s_ListPool().Get(); }
    static void Release(std::shared_ptr<List> list) { s_ListPool().Release(std::move(list)); }

    static ObjectPool<List>& s_ListPool() {
        static ObjectPool<List> pool({}, [](const std::shared_ptr<List>& l) { l->clear(); });
        return pool;
    }
};

template <class T>
class HashSetPool {
public:
    using Set = std::unordered_set<T>;
    static std::shared_ptr<Set> Get() { return s_ListPool().Get(); }
    static void Release(std::shared_ptr<Set> set) { s_ListPool().Release(std::move(set)); }

    static ObjectPool<Set>& s_ListPool() {
        static ObjectPool<Set> pool({}, [](const std::shared_ptr<Set>& s) { s->clear(); });
        return pool;
    }
};

}  // namespace GameCore
