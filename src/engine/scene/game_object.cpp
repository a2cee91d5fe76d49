/*
 * Builds scene objects, keeps their active flags in step down the tree, finds them by name or
 * path, and copies whole trees by way of JSON. A copy runs from ToJson through BuildTree, which
 * creates the objects and fills in their fields, to ResolveTree, which lets components look up
 * their references, and then to CopyRuntimeStates for what JSON does not carry. Until SetParent or
 * AddRoot joins the copy to a scene, engine_ is null and Attach reports nothing to an engine. An
 * object's transform is its first component, and the index counting in ResolveTree relies on that.
 */
#include "engine/scene/game_object.h"

#include <algorithm>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"

namespace engine {

GameObject::GameObject(std::string name) : Object(std::move(name)) {}

GameObject::~GameObject() = default;

// The constructor is private, so make_shared cannot be used here. The transform must go in before
// anything else, because the rest of the class uses transform_ without a null check.
std::shared_ptr<GameObject> GameObject::CreateDetached(std::string name) {
    std::shared_ptr<GameObject> go(new GameObject(std::move(name)));
    go->transform_ = go->AddComponent<Transform>();
    return go;
}

std::shared_ptr<GameObject> GameObject::Create(std::string name) {
    auto go = CreateDetached(std::move(name));
    if (Engine* e = Engine::Current()) e->AddRoot(go);
    return go;
}

// Sets the back pointer first, because gameObject() dereferences it unchecked and the engine may
// use it from OnComponentAdded.
void GameObject::Attach(std::shared_ptr<Component> component) {
    component->gameObject_ = this;
    // Taken before the pointer is moved into components_, which leaves the parameter empty; the
    // component itself stays where it is.
    Component& c = *component;
    if (isDestroyed() || destroying_) {
        // Added to a dead (or dying) object: born dead, no hooks. The engine never sees it, so
        // nothing runs it once the object's memory goes.
        c.destroyHooksRun_ = true;
        c.MarkDestroyed();
        components_.push_back(std::move(component));
        return;
    }
    components_.push_back(std::move(component));
    if (engine_) engine_->OnComponentAdded(c);
}

Component* GameObject::AddComponentByName(const std::string& typeName) {
    auto c = ComponentRegistry::Instance().Create(typeName);
    if (!c) return nullptr;
    Component* raw = c.get();
    Attach(std::move(c));
    return raw;
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    activeSelf_ = value;
    UpdateActiveInHierarchy();
}

// An object is active when its own flag is set and its parent is active, so the parent's flag must
// be final before the children are visited. Under an inactive parent, a child whose own flag is
// true still ends up false.
void GameObject::UpdateActiveInHierarchy() {
    Transform* parent = transform_->parent();
    activeInHierarchy_ = activeSelf_ && (!parent || parent->gameObject().activeInHierarchy_);
    if (engine_) {
        // Copy: a hook may add components.
        auto snapshot = components_;
        for (auto& c : snapshot)
            if (!c->isDestroyed()) engine_->RefreshActive(*c);
    }
    // Copied for the same reason: a hook run further down may change children_ during this loop.
    auto children = children_;
    for (auto& child : children)
        if (!child->isDestroyed()) child->UpdateActiveInHierarchy();
}

GameObject* GameObject::root() {
    Transform* t = transform_;
    while (t->parent()) t = t->parent();
    return &t->gameObject();
}

// The flag lives on whichever object is the root at the time of the call. Once that root is moved
// under another object, reads go to the new root's flag.
void GameObject::setDontDestroyOnLoad(bool value) { root()->dontDestroyOnLoad_ = value; }

bool GameObject::dontDestroyOnLoad() const { return const_cast<GameObject*>(this)->root()->dontDestroyOnLoad_; }

namespace {
// Searches depth first, an object before its children, and returns the first match. An inactive
// object ends the search of its whole subtree.
GameObject* FindByName(GameObject& go, std::string_view name) {
    if (!go.activeInHierarchy() || go.isDestroyed()) return nullptr;
    if (go.name() == name) return &go;
    for (int i = 0; i < go.transform().childCount(); ++i)
        if (auto* found = FindByName(go.transform().GetChild(i)->gameObject(), name)) return found;
    return nullptr;
}
}  // namespace

GameObject* GameObject::Find(std::string_view nameOrPath) {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    auto roots = e->roots();
    auto slash = nameOrPath.find('/');
    // Any slash makes the text a path. For "Canvas/Panel/Title" the root must be named Canvas, and
    // its transform is then asked for "Panel/Title".
    if (slash != std::string_view::npos) {
        std::string_view rootName = nameOrPath.substr(0, slash);
        for (auto& r : roots) {
            if (r->isDestroyed() || !r->activeInHierarchy() || r->name() != rootName) continue;
            // Transform::Find skips destroyed objects but not inactive ones, so activity is
            // checked here. On a miss the loop goes on, since several roots may share a name.
            if (Transform* t = r->transform().Find(nameOrPath.substr(slash + 1)); t && t->gameObject().activeInHierarchy())
                return &t->gameObject();
        }
        return nullptr;
    }
    for (auto& r : roots)
        if (auto* found = FindByName(*r, nameOrPath)) return found;
    return nullptr;
}

// ---- prefab descriptions and clones ----

namespace {
std::string StringField(const nlohmann::json& j, const char* key, const std::string& fallback) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string RegisteredName(const Component& c) { return ComponentRegistry::Instance().NameOf(c); }

// Needs the finished tree, because a reference may point to an object built later than the one
// that holds it.
void ResolveTree(GameObject& go, const nlohmann::json& description) {
    auto comps = description.find("components");
    if (comps != description.end() && comps->is_array()) {
        // Components were created in description order, after the transform.
        size_t index = 1;
        for (auto& entry : *comps) {
            if (!entry.is_object()) continue;
            std::string type = StringField(entry, "type", "");
            if (type == "Transform" || type.empty()) continue;
            if (index < go.components().size()) go.components()[index++]->ResolveReferences(entry);
        }
    }
    auto children = description.find("children");
    if (children != description.end() && children->is_array()) {
        int i = 0;
        for (auto& child : *children) {
            if (!child.is_object()) continue;
            // Only object entries advance i, as in BuildTree, and SetParent appends, so entry and
            // child stay paired.
            if (Transform* t = go.transform().GetChild(i++)) ResolveTree(t->gameObject(), child);
        }
    }
}

std::shared_ptr<GameObject> BuildTree(const nlohmann::json& description, int depth) {
    // The root has depth 0, so a chain of 65 nested objects passes and the 66th throws. The limit
    // bounds the recursion.
    if (depth > 64) throw std::runtime_error("prefab nesting deeper than 64 levels");
    if (!description.is_object()) throw std::runtime_error("prefab object must be a JSON object");
    auto go = GameObject::CreateDetached(StringField(description, "name", "GameObject"));
    // There is no engine and no child yet, so this only sets flags. Children take on the inherited
    // state when SetParent adds them below.
    if (auto it = description.find("active"); it != description.end() && it->is_boolean()) go->SetActive(it->get<bool>());
    if (auto it = description.find("layer"); it != description.end() && it->is_number_integer()) {
        // Read at 64 bits so that the range check sees the real value; 4294967296 cut to a 32-bit
        // int would pass as layer 0.
        const auto layer = it->get<long long>();
        if (layer >= 0 && layer <= 31) go->setLayer(static_cast<int>(layer));
        else Debug::LogWarning("Object \"" + go->name() + "\": layer " + std::to_string(layer) + " is not 0 to 31; kept 0");
    }
    if (auto comps = description.find("components"); comps != description.end() && comps->is_array()) {
        for (auto& entry : *comps) {
            if (!entry.is_object()) continue;
            std::string type = StringField(entry, "type", "");
            // CreateDetached has already made the transform, so its entry fills that one in
            // instead of adding a second.
            if (type == "Transform") { go->transform().Deserialize(entry); continue; }
            Component* c = go->AddComponentByName(type);
            if (!c) {
                Debug::LogWarning("The referenced component type \"" + type + "\" on object \"" + go->name() + "\" is missing");
                continue;
            }
            c->Deserialize(entry);
        }
    }
    if (auto children = description.find("children"); children != description.end() && children->is_array()) {
        for (auto& child : *children) {
            if (!child.is_object()) continue;
            auto c = BuildTree(child, depth + 1);
            // The child's local fields come from the description and are already relative to this
            // parent, so they must not be recomputed.
            c->transform().SetParent(&go->transform(), false);
        }
    }
    return go;
}
}  // namespace

std::shared_ptr<GameObject> GameObject::FromJson(const nlohmann::json& description) {
    auto go = BuildTree(description, 0);
    ResolveTree(*go, description);
    return go;
}

// Writes the object's own active flag, not the inherited one, so a copy made under an inactive
// parent can be active elsewhere. Layer 0 is left out because it is what a new object starts with.
nlohmann::json GameObject::ToJson() const {
    nlohmann::json out;
    out["name"] = name();
    out["active"] = activeSelf_;
    if (layer_ != 0) out["layer"] = layer_;
    nlohmann::json comps = nlohmann::json::array();
    for (auto& c : components_) {
        if (c->isDestroyed()) continue;
        nlohmann::json entry;
        // BuildTree looks for exactly this name, so the transform does not go through the
        // registry.
        entry["type"] = c.get() == transform_ ? std::string("Transform") : RegisteredName(*c);
        c->Serialize(entry);
        comps.push_back(std::move(entry));
    }
    out["components"] = std::move(comps);
    nlohmann::json children = nlohmann::json::array();
    for (auto& child : children_)
        if (!child->isDestroyed()) children.push_back(child->ToJson());
    out["children"] = std::move(children);
    return out;
}

void GameObject::setLayer(int layer) {
    if (layer < 0 || layer > 31) return;
    layer_ = layer;
}

// ---- free functions ----

namespace {
// Clone and original have the same shape: walk both and hand each clone component its original.
void CopyRuntimeStates(const GameObject& original, GameObject& clone) {
    // ToJson left destroyed components out of the clone, so they are dropped here too before
    // pairing by index.
    std::vector<const Component*> from;
    for (auto& c : original.components())
        if (!c->isDestroyed()) from.push_back(c.get());
    const auto& to = clone.components();
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
        const Component& source = *from[i];
        Component& target = *to[i];
        // The exact types must agree, so that an override receives an original of its own type.
        if (typeid(source) == typeid(target)) target.CopyRuntimeState(source);
    }
    int n = std::min(original.transform().childCount(), clone.transform().childCount());
    // i counts all the original's children, j only the live ones. With A, a destroyed B, and C,
    // the clone holds A and C, and C pairs i = 2 with j = 1.
    for (int i = 0, j = 0; i < original.transform().childCount() && j < n; ++i) {
        const GameObject& child = original.transform().GetChild(i)->gameObject();
        if (child.isDestroyed()) continue;
        CopyRuntimeStates(child, clone.transform().GetChild(j++)->gameObject());
    }
}

std::shared_ptr<GameObject> Clone(const GameObject& original) {
    auto clone = GameObject::FromJson(original.ToJson());
    CopyRuntimeStates(original, *clone);
    // The suffix is added at each copy, so a clone of a clone ends in "(Clone)(Clone)".
    clone->setName(original.name() + "(Clone)");
    return clone;
}
}  // namespace

void Destroy(Object* object) { Destroy(object, 0); }

void Destroy(Object* object, float delaySeconds) {
    if (!object || object->isDestroyed()) return;
    // Without an engine there is no end of frame to wait for, so the delay is dropped and the
    // object goes at once.
    if (Engine* e = Engine::Current()) e->QueueDestroy(object, delaySeconds);
    else DestroyImmediate(object);
}

void DestroyImmediate(Object* object) {
    if (!object || object->isDestroyed()) return;
    if (Engine* e = Engine::Current()) e->DestroyNow(object);
    else object->MarkDestroyed();
}

void DontDestroyOnLoad(GameObject* object) {
    if (object) object->setDontDestroyOnLoad(true);
}

std::shared_ptr<GameObject> Instantiate(const GameObject& original, Transform* parent) {
    auto clone = Clone(original);
    // Passing false keeps the copied local position, now read relative to the new parent. With
    // neither parent nor engine the clone stays detached.
    if (parent) clone->transform().SetParent(parent, false);
    else if (Engine* e = Engine::Current()) e->AddRoot(clone);
    return clone;
}

std::shared_ptr<GameObject> Instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                                        Transform* parent) {
    auto clone = Clone(original);
    // The clone has no parent yet, so its local position is the world position, which SetParent
    // then converts. For x = 14 under a root at 10 with scale 2, the local x becomes 2.
    clone->transform().localPosition = position;
    clone->transform().localRotation = rotation;
    if (parent) clone->transform().SetParent(parent, true);
    else if (Engine* e = Engine::Current()) e->AddRoot(clone);
    return clone;
}

}  // namespace engine
