// Engine.*: the engine objects scripts hold. Scripts hold them by weak handle: once an object
// is destroyed its properties read nil, functions that return it return nil, and its methods raise.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "engine/assets/text_asset.h"
#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"

namespace GameLogic::bindings {

namespace {

using engine::Component;
using engine::GameObject;
using engine::Object;
using engine::Transform;

std::string GetName(const Object& o) { return o.name(); }
void SetName(Object& o, const std::string& n) { o.setName(n); }
// Takes a pointer, so null is a valid argument here and gives true. GetName and SetName take
// references and need an object to work on.
bool IsNull(Object* o) { return o == nullptr; }
// A null argument does nothing and raises nothing, and DestroyImmediate treats it the same way.
void Destroy(Object* o) {
    if (o) engine::Destroy(o);
}
// A delay that is not a finite number would leave the object queued for ever; a negative one is
// the end of this frame.
void DestroyAfter(Object* o, float delay) {
    // The check comes before the null test, so a bad delay raises even when there is no object to
    // destroy. It also has to come before the clamp: std::max(NaN, 0.0f) compares false and would
    // pass the NaN on. The 2 is the script's argument position, counting the object as 1.
    if (!std::isfinite(delay)) throw binder::ArgError{2, "a finite delay in seconds", "number " + std::to_string(delay)};
    // The clamp turns -2 into 0 and leaves 1.5 as it is.
    if (o) engine::Destroy(o, std::max(delay, 0.0f));
}
void DestroyImmediate(Object* o) {
    if (o) engine::DestroyImmediate(o);
}

std::shared_ptr<GameObject> NewGameObject() { return GameObject::Create(); }
std::shared_ptr<GameObject> NewNamedGameObject(const std::string& name) { return GameObject::Create(name); }
GameObject* Find(const std::string& nameOrPath) { return GameObject::Find(nameOrPath); }
std::shared_ptr<GameObject> Instantiate(const GameObject& original) { return engine::Instantiate(original); }
// The original is a reference and must exist, while the parent is a pointer that is handed to the
// engine as it comes, null included.
std::shared_ptr<GameObject> InstantiateUnder(const GameObject& original, Transform* parent) {
    return engine::Instantiate(original, parent);
}
bool ActiveSelf(const GameObject& go) { return go.activeSelf(); }
bool ActiveInHierarchy(const GameObject& go) { return go.activeInHierarchy(); }
Transform& TransformOf(const GameObject& go) { return go.transform(); }
void SetActive(GameObject& go, bool value) { go.SetActive(value); }
// Components by the type name scripts know them by ("Transform", "GameLogic.GameManager").
Component* GetComponent(const GameObject& go, const std::string& typeName) {
    // Walks the components in their stored order, so when two share a type name the earlier one is
    // returned. Empty slots and components already destroyed are passed over, which keeps a script
    // from getting a handle to a dead component. The name must match TypeName() exactly, including
    // case; there is no search through base classes.
    for (const auto& c : go.components())
        if (c && !c->isDestroyed() && c->TypeName() == typeName) return c.get();
    // No match is an ordinary result, not an error, so callers have to expect null.
    return nullptr;
}
Component* AddComponent(GameObject& go, const std::string& typeName) { return go.AddComponentByName(typeName); }

GameObject& GameObjectOf(const Component& c) { return c.gameObject(); }
Transform& ComponentTransform(const Component& c) { return c.transform(); }
bool Enabled(const Component& c) { return c.enabled(); }
void SetEnabled(Component& c, bool v) { c.setEnabled(v); }
bool ActiveAndEnabled(const Component& c) { return c.isActiveAndEnabled(); }

Transform* Parent(const Transform& t) { return t.parent(); }
// Assigning the parent property makes the same call as SetParent(p), with true for
// worldPositionStays. Keep the two alike, or the property and the method would place the child
// differently.
void SetParentProp(Transform& t, Transform* p) { t.SetParent(p, true); }
void SetParent(Transform& t, Transform* p) { t.SetParent(p, true); }
// The form for scripts that choose the flag themselves; passing true here equals the shorter
// SetParent. A null parent is passed through in each of the three.
void SetParentKeep(Transform& t, Transform* p, bool worldPositionStays) { t.SetParent(p, worldPositionStays); }
int ChildCount(const Transform& t) { return t.childCount(); }
Transform* GetChild(const Transform& t, int index) { return t.GetChild(index); }
Transform* FindChild(const Transform& t, const std::string& path) { return t.Find(path); }
// Vectors cross to Lua as three separate floats in the order x, y, z, so no vector type has to be
// bound.
std::tuple<float, float, float> GetLocalPosition(const Transform& t) {
    return {t.localPosition.x, t.localPosition.y, t.localPosition.z};
}
// Replaces all three components at once. To move along one axis a script reads the others first:
// from (1, 2, 3), raising y to 5 means passing 1, 5, 3.
void SetLocalPosition(Transform& t, float x, float y, float z) { t.localPosition = {x, y, z}; }
std::tuple<float, float, float> GetLocalScale(const Transform& t) {
    return {t.localScale.x, t.localScale.y, t.localScale.z};
}
void SetLocalScale(Transform& t, float x, float y, float z) { t.localScale = {x, y, z}; }

std::string Text(const engine::TextAsset& a) { return a.text(); }
// Returns a reference to the asset's own bytes, so this step makes no copy; the asset must stay
// alive while the result is being converted.
const std::vector<uint8_t>& Bytes(const engine::TextAsset& a) { return a.bytes(); }

}  // namespace

void RegisterEngine(lua_State* L) {
    binder::Class<Object>(L, "Engine.Object")
        .Property<&GetName, &SetName>("name")
        .Method<&Object::GetInstanceID>("GetInstanceID")
        .Static<&IsNull>("IsNull")
        .Static<&Destroy>("Destroy")
        .Static<&DestroyAfter>("Destroy")
        .Static<&DestroyImmediate>("DestroyImmediate");

    binder::Class<GameObject>(L, "Engine.GameObject")
        .Base<Object>()
        .Static<&NewGameObject>("New")
        .Static<&NewNamedGameObject>("New")
        .Static<&Find>("Find")
        .Static<&Instantiate>("Instantiate")
        .Static<&InstantiateUnder>("Instantiate")
        .Getter<&ActiveSelf>("activeSelf")
        .Getter<&ActiveInHierarchy>("activeInHierarchy")
        .Getter<&TransformOf>("transform")
        .Method<&SetActive>("SetActive")
        .Method<&GetComponent>("GetComponent")
        .Method<&AddComponent>("AddComponent");

    binder::Class<Component>(L, "Engine.Component")
        .Base<Object>()
        .Getter<&GameObjectOf>("gameObject")
        .Getter<&ComponentTransform>("transform")
        .Property<&Enabled, &SetEnabled>("enabled")
        .Getter<&ActiveAndEnabled>("isActiveAndEnabled");

    binder::Class<Transform>(L, "Engine.Transform")
        .Base<Component>()
        .Property<&Parent, &SetParentProp>("parent")
        .Getter<&ChildCount>("childCount")
        .Method<&GetChild>("GetChild")
        .Method<&FindChild>("Find")
        .Method<&SetParent>("SetParent")
        .Method<&SetParentKeep>("SetParent")
        .Method<&GetLocalPosition>("GetLocalPosition")
        .Method<&SetLocalPosition>("SetLocalPosition")
        .Method<&GetLocalScale>("GetLocalScale")
        .Method<&SetLocalScale>("SetLocalScale");

    binder::Class<engine::TextAsset>(L, "Engine.TextAsset")
        .Base<Object>()
        .Ctor<std::string, std::vector<uint8_t>>()
        .Getter<&Text>("text")
        .Getter<&Bytes>("bytes");
}

}  // namespace GameLogic::bindings
