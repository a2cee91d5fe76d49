/*
 * Connects scene objects to Lua in two directions: life-cycle and click calls go out through
 * Util::CallMethod under the object's name, while button, toggle and input-field events come in
 * through listeners that call a held function by way of CallHeld. Each Add method stores the
 * function, a Ref to the control and the listener handle together, which is what ReleaseLua needs
 * to undo the wiring. Instances enter the Live() list on construction and leave it on destruction,
 * and the state-closing hook walks that list. ReleaseLua therefore runs from the hook, from
 * OnDestroy and from the destructor, and a repeated run finds empty containers.
 */
#include "lua/events/lua_behaviour.h"

#include <algorithm>
#include <stdexcept>

#include "base/log/base_logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/transform.h"
#include "lua/events/event_trigger_listener.h"
#include "lua/lua_manager.h"
#include "lua/lua_util.h"
#include "res/resources_manager.h"

namespace GameLogic {

namespace {
std::vector<LuaBehaviour*>& Live() {
    static std::vector<LuaBehaviour*> live;
    return live;
}

// Calls a held function; after its state closed, a warning instead of the call.
template <class... A>
void CallHeld(const binder::LuaFunction& f, const char* what, const A&... args) {
    if (!f.IsValid()) {
        GameCore::BaseLogger::LogWarning(std::string("[LuaBehaviour] ") + what + " not called: its Lua state is closed");
        return;
    }
    try {
        f.Call(args...);
    } catch (const std::exception& e) {
        // A control's listener has no caller to take the error: it is logged.
        GameCore::BaseLogger::LogError(std::string("[LuaBehaviour] ") + what + ": " + e.what());
    }
}

// The object must already be owned by a shared_ptr, since shared_from_this throws
// std::bad_weak_ptr otherwise.
LuaObjectRef RefOf(engine::GameObject& go) {
    return LuaObjectRef::Of(std::static_pointer_cast<engine::GameObject>(go.shared_from_this()));
}
}  // namespace

LuaBehaviour::LuaBehaviour() {
    Live().push_back(this);
    LuaManager::AddStateClosingHook(&LuaBehaviour::ReleaseAllLua);
}

LuaBehaviour::~LuaBehaviour() {
    // Leaving the list comes first, so a ReleaseAllLua pass that is under way no longer finds this
    // instance.
    std::erase(Live(), this);
    ReleaseLua();
}

void LuaBehaviour::Awake() { Util::CallMethod(gameObject().name(), "Awake", {RefOf(gameObject())}); }

void LuaBehaviour::Start() { Util::CallMethod(gameObject().name(), "Start", {}); }

void LuaBehaviour::OnClick() { Util::CallMethod(gameObject().name(), "OnClick", {}); }

void LuaBehaviour::OnClickEvent(engine::GameObject* go) {
    if (!go) {
        // A null object still passes one argument, an empty value, unlike OnClick(), which passes
        // none.
        Util::CallMethod(gameObject().name(), "OnClick", {std::monostate{}});
        return;
    }
    Util::CallMethod(gameObject().name(), "OnClick", {RefOf(*go)});
}

void LuaBehaviour::AddClick(engine::GameObject* go, const binder::LuaFunction& luafunc) {
    if (!go || luafunc.ref() == LUA_NOREF) return;
    const std::string name = go->name();
    // The key is the object's name, so a second button with the same name is refused too, even on
    // another object. Both throws come before AddListener, which leaves nothing half registered.
    if (buttons.count(name)) throw std::invalid_argument("AddClick: a click is already registered under \"" + name + "\"");
    auto* button = go->GetComponent<engine::Button>();
    if (!button) throw std::invalid_argument("AddClick: \"" + name + "\" has no Button");
    Registered r;
    r.func = luafunc;
    r.button = engine::Ref<engine::Button>::FromRaw(button);
    engine::Ref<engine::GameObject> target = engine::Ref<engine::GameObject>::FromRaw(go);
    // The listener holds its own copy of the function and a Ref instead of the raw pointer, so a
    // click whose target no longer resolves calls nothing.
    r.listener = button->onClick.AddListener([f = luafunc, target] {
        if (auto* g = target.get()) CallHeld(f, "click", g);
    });
    buttons.emplace(name, std::move(r));
}

void LuaBehaviour::AddClickToChild(engine::GameObject* root, const std::string& btnName, const binder::LuaFunction& luafunc) {
    if (!root || btnName.empty() || luafunc.ref() == LUA_NOREF) return;
    // A child that is not found is skipped without an error, but a child without a Button makes
    // AddClick throw.
    if (engine::Transform* t = root->transform().Find(btnName)) AddClick(&t->gameObject(), luafunc);
}

// Unlike AddClick there is no duplicate check: adding two functions to one toggle makes two hooks,
// and both are called with the new state.
void LuaBehaviour::AddToggle(engine::GameObject* go, const binder::LuaFunction& func) {
    if (!go || func.ref() == LUA_NOREF) return;
    auto* toggle = go->GetComponent<engine::Toggle>();
    if (!toggle) throw std::invalid_argument("AddToggle: \"" + go->name() + "\" has no Toggle");
    ToggleHook h;
    h.func = func;
    h.toggle = engine::Ref<engine::Toggle>::FromRaw(toggle);
    h.listener = toggle->onValueChanged.AddListener([f = func](bool isOn) { CallHeld(f, "toggle", isOn); });
    toggles_.push_back(std::move(h));
}

void LuaBehaviour::AddInputField_OnValueChanged(engine::GameObject* go, const binder::LuaFunction& func) {
    if (!go || func.ref() == LUA_NOREF) return;
    auto* field = go->GetComponent<engine::InputField>();
    if (!field) throw std::invalid_argument("AddInputField_OnValueChanged: \"" + go->name() + "\" has no InputField");
    InputHook h;
    h.func = func;
    h.field = engine::Ref<engine::InputField>::FromRaw(field);
    // Records which of the field's two events gave the handle, because ReleaseLua must remove it
    // from that same event.
    h.endEdit = false;
    h.listener = field->onValueChanged.AddListener([f = func](std::string text) { CallHeld(f, "input field", text); });
    inputs_.push_back(std::move(h));
}

void LuaBehaviour::AddInputField_OnEndEdit(engine::GameObject* go, const binder::LuaFunction& func) {
    if (!go || func.ref() == LUA_NOREF) return;
    auto* field = go->GetComponent<engine::InputField>();
    if (!field) throw std::invalid_argument("AddInputField_OnEndEdit: \"" + go->name() + "\" has no InputField");
    InputHook h;
    h.func = func;
    h.field = engine::Ref<engine::InputField>::FromRaw(field);
    h.endEdit = true;
    h.listener = field->onEndEdit.AddListener([f = func](std::string text) { CallHeld(f, "input field", text); });
    inputs_.push_back(std::move(h));
}

void LuaBehaviour::Detach(Registered& r) {
    // The control may be gone before this component, so the Ref is resolved first. Zero stands for
    // no listener, and resetting to it keeps a second Detach from removing anything.
    if (auto* b = r.button.get(); b && r.listener) b->onClick.RemoveListener(r.listener);
    r.listener = 0;
    r.func.Release();
}

void LuaBehaviour::RemoveClick(engine::GameObject* go) {
    if (!go) return;
    // The lookup uses the object's current name, so it has to be the one it had in AddClick; an
    // unknown name is ignored.
    auto it = buttons.find(go->name());
    if (it == buttons.end()) return;
    Detach(it->second);
    buttons.erase(it);
}

void LuaBehaviour::ClearClick() {
    for (auto& [name, r] : buttons) Detach(r);
    buttons.clear();
}

void LuaBehaviour::ReleaseLua() {
    ClearClick();
    for (auto& h : toggles_) {
        if (auto* t = h.toggle.get(); t && h.listener) t->onValueChanged.RemoveListener(h.listener);
        h.func.Release();
    }
    toggles_.clear();
    for (auto& h : inputs_) {
        if (auto* f = h.field.get(); f && h.listener) (h.endEdit ? f->onEndEdit : f->onValueChanged).RemoveListener(h.listener);
        h.func.Release();
    }
    inputs_.clear();
}

void LuaBehaviour::ReleaseAllLua() {
    // Works on a copy because releasing one behaviour may change Live(). With A and B listed, if
    // A's release destroys B, B's destructor takes it off the list, the search below fails and the
    // dangling pointer is not used.
    const std::vector<LuaBehaviour*> live = Live();
    for (LuaBehaviour* b : live)
        if (std::find(Live().begin(), Live().end(), b) != Live().end()) b->ReleaseLua();
}

void LuaBehaviour::OnDestroy() {
    ReleaseLua();  // ClearClick, and the toggle functions
    // The name is copied because it serves twice: as the key of the asset to unload and in the log
    // line.
    const std::string name = gameObject().name();
    ResourcesManager::Instance().UnLoadAsset(name);
    GameCore::BaseLogger::Log("~" + name + " was destroy!");
}

// A live component matches by its registered name or its TypeName(), so one already present is
// returned even if its type is not registered. The registry is consulted for existence just before
// creating, and an unknown name throws.
engine::Component* GameExtension::AddMissingComponent(engine::GameObject& gameObj, const std::string& typeName) {
    auto& registry = engine::ComponentRegistry::Instance();
    for (const auto& c : gameObj.components())
        if (c && !c->isDestroyed() && (registry.NameOf(*c) == typeName || c->TypeName() == typeName)) return c.get();
    if (!registry.Has(typeName)) throw std::invalid_argument("AddMissingComponent: no component type named \"" + typeName + "\"");
    return gameObj.AddComponentByName(typeName);
}

// Has to run before AddMissingComponent can create these two types by name.
void RegisterLuaComponents() {
    auto& r = engine::ComponentRegistry::Instance();
    r.Register<LuaBehaviour>("GameLogic.LuaBehaviour");
    r.Register<EventTriggerListener>("GameLogic.EventTriggerListener");
}

}  // namespace GameLogic
