// Engine.InputField, Engine.Scrollbar, Engine.Dropdown and Engine.LongPressButton as scripts reach
// them (go:GetComponent("InputField") and so on), and the GameLogic.Util members that wire them to
// Lua functions or set their values without notifying. As everywhere in Util, a missing object or
// control means nothing happens; listeners reach their object through a weak handle.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scene/game_object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scrollbar.h"
#include "lua/bind/arrays.h"
#include "lua/bind/binder.h"
#include "lua/bind/lua_function.h"
#include "lua/bindings/bindings.h"
#include "lua/lua_util.h"

namespace GameLogic::bindings {
// A Lua array of strings (a dropdown's option texts).
using StringList = binder::ArrayOf<std::string, 10000>;

namespace {

using binder::LuaFunction;
using engine::Component;
using engine::GameObject;

engine::Ref<GameObject> Weak(GameObject* go) { return engine::Ref<GameObject>::FromRaw(go); }

template <class T>
T* ControlOf(Component* c) {
    if (!c) return nullptr;
    if (auto* t = dynamic_cast<T*>(c)) return t;
    return c->gameObject().GetComponent<T>();
}

// ---- Util wiring

void AddLongPressClick(GameObject* go, LuaFunction fn, float interval) {
    if (!go || !fn) return;
    auto* lp = go->GetComponent<engine::LongPressButton>();
    if (!lp) lp = go->AddComponent<engine::LongPressButton>();
    lp->interval = interval;
    lp->onLongPress.RemoveAllListeners();
    lp->onLongPress.AddListener([w = Weak(go), fn] {
        if (GameObject* g = w.get()) fn.Call(g);
    });
}
void AddScrollBar(GameObject* go, LuaFunction fn) {
    auto* s = go ? go->GetComponent<engine::Scrollbar>() : nullptr;
    if (!s || !fn) return;
    s->onValueChanged.AddListener([w = Weak(go), fn](float v) {
        if (GameObject* g = w.get()) fn.Call(g, static_cast<double>(v));
    });
}
void AddDropDownOptionEvent(GameObject* go, LuaFunction fn) {
    auto* d = go ? go->GetComponent<engine::Dropdown>() : nullptr;
    if (!d || !fn) return;
    d->onValueChanged.AddListener([fn](int index) { fn.Call(index); });
}
void AddDropDownOption(GameObject* go, const std::string& optionName) {
    if (auto* d = go ? go->GetComponent<engine::Dropdown>() : nullptr) d->AddOption(optionName);
}
void AddInputFieldOnValueChanged(GameObject* go, LuaFunction fn) {
    auto* f = go ? go->GetComponent<engine::InputField>() : nullptr;
    if (!f || !fn) return;
    f->onValueChanged.AddListener([fn](std::string text) { fn.Call(text); });
}
void AddInputFieldOnEndEdit(GameObject* go, LuaFunction fn) {
    auto* f = go ? go->GetComponent<engine::InputField>() : nullptr;
    if (!f || !fn) return;
    f->onEndEdit.AddListener([fn](std::string text) { fn.Call(text); });
}
void InputFieldSet(Component* c, const std::string& text) {
    if (auto* f = ControlOf<engine::InputField>(c)) f->SetTextWithoutNotify(text);
}
void ScrollbarSet(Component* c, float v) {
    if (auto* s = ControlOf<engine::Scrollbar>(c)) s->SetValueWithoutNotify(v);
}
void DropdownSet(Component* c, int v) {
    if (auto* d = ControlOf<engine::Dropdown>(c)) d->SetValueWithoutNotify(v);
}

// ---- the controls' own members

std::string FieldText(const engine::InputField& f) { return f.text(); }
void SetFieldText(engine::InputField& f, const std::string& s) { f.setText(s); }
int CharacterLimit(const engine::InputField& f) { return f.characterLimit(); }
void SetCharacterLimit(engine::InputField& f, int n) { f.setCharacterLimit(n); }
int ContentType(const engine::InputField& f) { return static_cast<int>(f.contentType()); }
void SetContentType(engine::InputField& f, int t) {
    if (t < 0 || t > static_cast<int>(engine::InputContentType::Password)) throw std::invalid_argument("contentType must be 0..4");
    f.setContentType(static_cast<engine::InputContentType>(t));
}
int CaretPosition(const engine::InputField& f) { return f.caretPosition(); }
void SetCaretPosition(engine::InputField& f, int p) { f.setCaretPosition(p); }
bool IsFocused(const engine::InputField& f) { return f.isFocused(); }
void Activate(engine::InputField& f) { f.ActivateInputField(); }
void Deactivate(engine::InputField& f) { f.DeactivateInputField(); }
void FieldSilent(engine::InputField& f, const std::string& s) { f.SetTextWithoutNotify(s); }

float BarValue(const engine::Scrollbar& s) { return s.value(); }
void SetBarValue(engine::Scrollbar& s, float v) { s.setValue(v); }
float BarSize(const engine::Scrollbar& s) { return s.size(); }
void SetBarSize(engine::Scrollbar& s, float v) { s.setSize(v); }
int BarSteps(const engine::Scrollbar& s) { return s.numberOfSteps(); }
void SetBarSteps(engine::Scrollbar& s, int n) { s.setNumberOfSteps(n); }

int DropValue(const engine::Dropdown& d) { return d.value(); }
void SetDropValue(engine::Dropdown& d, int v) { d.setValue(v); }
void DropAddOptions(engine::Dropdown& d, const StringList& texts) { d.AddOptions(texts.values); }
void DropClear(engine::Dropdown& d) { d.ClearOptions(); }
void DropRefresh(engine::Dropdown& d) { d.RefreshShownValue(); }
int DropCount(const engine::Dropdown& d) { return static_cast<int>(d.options.size()); }
// Option texts by 0-based index, as `value` counts them; nothing outside the list.
std::optional<std::string> DropOptionText(const engine::Dropdown& d, int i) {
    if (i < 0 || i >= static_cast<int>(d.options.size())) return std::nullopt;
    return d.options[static_cast<size_t>(i)].text;
}
void DropShow(engine::Dropdown& d) { d.Show(); }
void DropHide(engine::Dropdown& d) { d.Hide(); }

float Interval(const engine::LongPressButton& l) { return l.interval; }
void SetInterval(engine::LongPressButton& l, float v) { l.interval = v; }

}  // namespace

void RegisterUiControls(lua_State* L) {
    binder::Class<engine::InputField>(L, "Engine.InputField")
        .Base<engine::Component>()
        .Property<&FieldText, &SetFieldText>("text")
        .Property<&CharacterLimit, &SetCharacterLimit>("characterLimit")
        .Property<&ContentType, &SetContentType>("contentType")
        .Property<&CaretPosition, &SetCaretPosition>("caretPosition")
        .Getter<&IsFocused>("isFocused")
        .Method<&Activate>("ActivateInputField")
        .Method<&Deactivate>("DeactivateInputField")
        .Method<&FieldSilent>("SetTextWithoutNotify");
    binder::Class<engine::Scrollbar>(L, "Engine.Scrollbar")
        .Base<engine::Component>()
        .Property<&BarValue, &SetBarValue>("value")
        .Property<&BarSize, &SetBarSize>("size")
        .Property<&BarSteps, &SetBarSteps>("numberOfSteps");
    binder::Class<engine::Dropdown>(L, "Engine.Dropdown")
        .Base<engine::Component>()
        .Property<&DropValue, &SetDropValue>("value")
        .Getter<&DropCount>("optionCount")
        .Method<&DropOptionText>("GetOptionText")
        .Method<&DropAddOptions>("AddOptions")
        .Method<&DropClear>("ClearOptions")
        .Method<&DropRefresh>("RefreshShownValue")
        .Method<&DropShow>("Show")
        .Method<&DropHide>("Hide");
    binder::Class<engine::LongPressButton>(L, "Engine.LongPressButton")
        .Base<engine::Component>()
        .Property<&Interval, &SetInterval>("interval");
    binder::Class<Util>(L, "GameLogic.Util")
        .Static<&AddLongPressClick>("AddLongPressClick")
        .Static<&AddScrollBar>("AddScrollBar")
        .Static<&AddDropDownOptionEvent>("AddDropDownOptionEvent")
        .Static<&AddDropDownOption>("AddDropDownOption")
        .Static<&AddInputFieldOnValueChanged>("AddInputField_OnValueChanged")
        .Static<&AddInputFieldOnEndEdit>("AddInputField_OnEndEdit")
        .Static<&InputFieldSet>("InputFieldSet")
        .Static<&ScrollbarSet>("ScrollbarSet")
        .Static<&DropdownSet>("DropdownSet");
}

}  // namespace GameLogic::bindings
