#pragma once
// A component attached to a scene object. Hooks run in this order over a component's life:
// Awake (on creation, once the object is active) -> OnEnable -> Start (before its first update) ->
// FixedUpdate / Update / LateUpdate / OnGUI each frame -> OnDisable -> OnDestroy.
// Application events (focus, pause, quit) reach every active and enabled component.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/object.h"
#include "engine/routine/routine.h"

namespace engine {

// Per-frame hooks a component type overrides; passes over components that do not are skipped.
enum HookBits : unsigned char { kHookFixedUpdate = 1, kHookUpdate = 2, kHookLateUpdate = 4, kHookOnGUI = 8, kHookAll = 15 };

class GameObject;
class Transform;
class Engine;

class Component : public Object {
public:
    Component();
    ~Component() override;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    bool isActiveAndEnabled() const { return activeAndEnabled_; }

    // The full type name, namespace included, as scripts and singletons name objects.
    virtual std::string TypeName() const;

    // Routines hosted here stop when this component is destroyed or its object is deactivated.
    Coroutine StartCoroutine(Routine routine);
    void StopCoroutine(const Coroutine& routine);
    void StopAllCoroutines();

    // Fields for prefabs and clones; a component with state worth copying overrides both.
    virtual void Serialize(nlohmann::json& out) const;
    virtual void Deserialize(const nlohmann::json& in);
    // Called on every component of a clone once the whole object tree exists (references between
    // objects are relative paths and resolve here).
    virtual void ResolveReferences(const nlohmann::json& in) {}
    // Called on each component of a clone with its original, for state a description cannot carry
    // (shared assets such as a sprite or a material).
    virtual void CopyRuntimeState(const Component& original) {}

    // Hooks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool hasFocus) {}
    virtual void OnApplicationPause(bool pauseStatus) {}
    virtual void OnApplicationQuit() {}
    // The engine's message delivery to a named object ("SendMessage").
    virtual bool ReceiveMessage(const std::string& method, const std::string& arg) { return false; }

    // Transforms are not behaviours: they get no per-frame hooks.
    virtual bool isBehaviour() const { return true; }

    // Which per-frame hooks T overrides, decided at compile time.
    template <class T>
    static constexpr unsigned char HookMaskOf() {
        unsigned char m = 0;
        if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) m |= kHookFixedUpdate;
        if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) m |= kHookUpdate;
        if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) m |= kHookLateUpdate;
        if constexpr (!std::is_same_v<decltype(&T::OnGUI), void (Component::*)()>) m |= kHookOnGUI;
        return m;
    }
    // Set by whoever creates the component (AddComponent, the registry); unknown types run every pass.
    unsigned char hookMask = kHookAll;

private:
    friend class GameObject;
    friend class Engine;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool activeAndEnabled_ = false;
    bool destroyHooksRun_ = false;
    int behaviourSlot_ = -1;
};

}  // namespace engine
