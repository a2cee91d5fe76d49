#pragma once
// Scene objects. Every object is created detached (a template: no hooks run); attaching it to the
// running engine's scene runs Awake/OnEnable for its active components. The engine owns root
// objects, each transform owns its children, each object owns its components.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "engine/scene/transform.h"

namespace engine {

class Engine;

class GameObject : public Object {
public:
    // In the running engine's scene (detached when no engine runs).
    static std::shared_ptr<GameObject> Create(std::string name = "New Game Object");
    // A template outside every scene: components are created but no hook runs.
    static std::shared_ptr<GameObject> CreateDetached(std::string name = "New Game Object");
    // A template built from a prefab description (objects, components and their fields).
    static std::shared_ptr<GameObject> FromJson(const nlohmann::json& description);
    nlohmann::json ToJson() const;

    ~GameObject() override;

    Transform& transform() const { return *transform_; }
    std::shared_ptr<GameObject> shared() { return std::static_pointer_cast<GameObject>(shared_from_this()); }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        c->hookMask = Component::HookMaskOf<T>();
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    // By registered type name; none when the name is unknown.
    Component* AddComponentByName(const std::string& typeName);

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (int i = 0; i < transform_->childCount(); ++i)
            if (auto* t = transform_->GetChild(i)->gameObject().template GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) out.push_back(t);
        for (int i = 0; i < transform_->childCount(); ++i)
            transform_->GetChild(i)->gameObject().GetComponentsInChildren(out, includeInactive);
    }
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    void SetActive(bool value);
    bool activeSelf() const { return activeSelf_; }
    // The object's layer, 0 .. 31: cameras draw the objects whose layer their culling mask holds.
    // Out-of-range values are refused (the layer stays).
    int layer() const { return layer_; }
    void setLayer(int layer);
    bool activeInHierarchy() const { return activeInHierarchy_; }
    bool inScene() const { return engine_ != nullptr; }
    Engine* engine() const { return engine_; }

    // Only meaningful on root objects; on a child it marks the child's root.
    void setDontDestroyOnLoad(bool value);
    bool dontDestroyOnLoad() const;

    GameObject* root();

    // By object name, or a "/"-separated path from a root; active objects only, as the engine does.
    static GameObject* Find(std::string_view nameOrPath);

private:
    friend class Engine;
    friend class Transform;
    explicit GameObject(std::string name);
    void Attach(std::shared_ptr<Component> component);
    void UpdateActiveInHierarchy();

    Transform* transform_ = nullptr;
    std::vector<std::shared_ptr<Component>> components_;
    Engine* engine_ = nullptr;
    bool activeSelf_ = true;
    int layer_ = 0;
    bool activeInHierarchy_ = true;
    bool dontDestroyOnLoad_ = false;
    bool destroying_ = false;  // its destroy hooks are running or have run: nothing may join it
    std::vector<std::shared_ptr<GameObject>> children_;  // owned children, in transform order
};

// Takes effect at the end of the frame (a component or a scene object with its children).
void Destroy(Object* object);
void Destroy(Object* object, float delaySeconds);
// Takes effect at once; the memory is kept until the end of the frame.
void DestroyImmediate(Object* object);
void DontDestroyOnLoad(GameObject* object);

// A copy of `original` (a template or a live object), placed in the running scene.
std::shared_ptr<GameObject> Instantiate(const GameObject& original, Transform* parent = nullptr);
std::shared_ptr<GameObject> Instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                                        Transform* parent = nullptr);

}  // namespace engine
