#pragma once
// Single-instance holders through which every manager is reached.
//  - Singleton<T>: a plain object, created on first request from any thread (double-checked lock).
//  - ComponentSingleton<T>: a component on its own scene object that survives scene loads; found or
//    created on first request, main thread only. A destroyed instance counts as absent, so the next
//    request makes a fresh object. The instance belongs to the current engine: where one thread
//    steps several engines in turn (the headless swarm), each engine has its own, and the one
//    remembered serves only while its engine is current.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "engine/core/type_name.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"

namespace GameCore {

template <class T>
class Singleton {
public:
    static T& Instance() {
        T* p = _instance.load(std::memory_order_acquire);
        if (p) return *p;
        std::lock_guard lock(_lock);
        p = _instance.load(std::memory_order_relaxed);
        if (!p) {
            // A throwing constructor leaves _instance absent; the failure reaches the caller.
            auto created = std::make_unique<T>();
            p = created.release();
            _instance.store(p, std::memory_order_release);
        }
        return *p;
    }
    static bool HasInstance() { return _instance.load(std::memory_order_acquire) != nullptr; }
    // Tests start from a fresh process state; never called by the shell.
    static void ResetForTesting() {
        std::lock_guard lock(_lock);
        delete _instance.exchange(nullptr);
    }

protected:
    Singleton() = default;

private:
    static inline std::atomic<T*> _instance{nullptr};
    static inline std::mutex _lock;
};

using engine::ScriptTypeName;

template <class T>
class ComponentSingleton : public engine::Component {
public:
    static T* Instance() {
        engine::Engine* e = engine::Engine::Current();
        if (_owner == e)
            if (T* existing = _instance.get()) return existing;
        if (!e) return nullptr;
        T* found = e->FindObjectOfType<T>();
        if (!found) {
            auto go = engine::GameObject::Create(ScriptTypeName(typeid(T)));
            found = go->AddComponent<T>();
        }
        _instance = engine::Ref<T>::FromRaw(found);
        _owner = e;
        // Always playing outside editing: the manager survives scene loads.
        engine::DontDestroyOnLoad(&found->gameObject());
        return found;
    }
    // The live instance, or none; never creates one.
    static T* Existing() {
        engine::Engine* e = engine::Engine::Current();
        if (_owner == e)
            if (T* existing = _instance.get()) return existing;
        return e ? e->FindObjectOfType<T>() : nullptr;
    }
    static bool HasInstance() { return Existing() != nullptr; }
    std::string TypeName() const override { return ScriptTypeName(typeid(T)); }

private:
    static inline engine::Ref<T> _instance;
    static inline engine::Engine* _owner = nullptr;  // the engine _instance was found in
};

// A component base with empty creation / start / enable / disable / destruction hooks.
class BaseBehaviour : public engine::Component {
public:
    void Awake() override { OnAwake(); }
    void Start() override { OnStart(); }
    void OnEnable() override { OnEnabled(); }
    void OnDisable() override { OnDisabled(); }
    void OnDestroy() override { OnDestroyed(); }

protected:
    virtual void OnAwake() {}
    virtual void OnStart() {}
    virtual void OnEnabled() {}
    virtual void OnDisabled() {}
    virtual void OnDestroyed() {}
};

}  // namespace GameCore
