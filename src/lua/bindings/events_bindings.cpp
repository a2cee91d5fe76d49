// GameLogic.GameEvent, GameLogic.GlobalEvent and GameLogic.LuaHelper.
#include <memory>
#include <stdexcept>

#include "base/log/base_logger.h"
#include "lua/bind/binder.h"
#include "lua/bind/global_names.h"
#include "lua/bindings/bindings.h"
#include "lua/events/game_event.h"
#include "lua/events/event_trigger_listener.h"
#include "lua/events/lua_behaviour.h"
#include <utility>
#include "lua/events/lua_helper.h"
#include "lua/events/text_effects.h"

namespace GameLogic::bindings {

namespace {

using luaevents::LuaValueRef;
using HubPtr = std::shared_ptr<GameEvent>;

GameEventHandler HandlerOf(const binder::LuaFunction& f) { return GameEventHandler(f); }

HubPtr NewHub() { return std::make_shared<GameEvent>(); }

void Add(GameEvent& e, const std::string& type, const binder::LuaFunction& f, std::optional<bool> once) {
    e.AddEvent(type, HandlerOf(f), once.value_or(false));
}
void Remove2(GameEvent& e, const std::string& type, const binder::LuaFunction& f) { e.RemoveEvent(type, HandlerOf(f)); }
void Remove1(GameEvent& e, const std::string& type) { e.RemoveEvent(type); }
void Remove0(GameEvent& e) { e.RemoveEvent(); }
void Dispatch(GameEvent& e, const std::string& type, const LuaValueRef& args) { e.DispatchEvent(type, args); }
void DispatchAsync(GameEvent& e, const std::string& type, const LuaValueRef& args) { e.DispatchAsyncEvent(type, args); }
bool Has(GameEvent& e, const std::string& type) { return e.HasEvent(type); }
void Update(GameEvent& e) { e.UpdateEvent(); }
void Dispose(GameEvent& e) { e.Dispose(); }

// GlobalEvent's static forms, each the operation on inst.
GameEvent& G() { return GlobalEvent::inst(); }
void GAdd(const std::string& type, const binder::LuaFunction& f, std::optional<bool> once) { Add(G(), type, f, once); }
void GRemove2(const std::string& type, const binder::LuaFunction& f) { Remove2(G(), type, f); }
void GRemove1(const std::string& type) { Remove1(G(), type); }
void GRemove0() { Remove0(G()); }
void GDispatch(const std::string& type, const LuaValueRef& args) { Dispatch(G(), type, args); }
void GDispatchAsync(const std::string& type, const LuaValueRef& args) { DispatchAsync(G(), type, args); }
bool GHas(const std::string& type) { return Has(G(), type); }
void GUpdate() { Update(G()); }
std::shared_ptr<GameEvent> GInst() { return GlobalEvent::instShared(); }
void AddLuaEvent(const std::string& eName, const binder::LuaFunction& f) {
    if (f.ref() == LUA_NOREF) throw std::invalid_argument("AddLuaEvent Failed! Invalid Handler");
    G().AddEvent(eName, HandlerOf(f), false);
}
void RemoveLuaEvent(const std::string& eName, const binder::LuaFunction& f) { Remove2(G(), eName, f); }

// LuaHelper.GetType(classname): the bound class table of that full name, or nil.
int GetType(lua_State* L) {
    size_t n = 0;
    const char* name = luaL_checklstring(L, 1, &n);
    std::string_view path(name, n);
    // Looked up twice, the second time the same way, as the scripts expect of this call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (binder::PushGlobalPath(L, path)) {
            if (lua_istable(L, -1)) return 1;
            lua_pop(L, 1);
        }
    }
    lua_pushnil(L);
    return 1;
}

using engine::GameObject;
void AddClick(LuaBehaviour& b, GameObject* go, const binder::LuaFunction& f) { b.AddClick(go, f); }
void AddClickToChild(LuaBehaviour& b, GameObject* root, const std::optional<std::string>& name, const binder::LuaFunction& f) {
    b.AddClickToChild(root, name.value_or(""), f);
}
void AddToggle(LuaBehaviour& b, GameObject* go, const binder::LuaFunction& f) { b.AddToggle(go, f); }
void AddInputChanged(LuaBehaviour& b, GameObject* go, const binder::LuaFunction& f) { b.AddInputField_OnValueChanged(go, f); }
void AddInputEnd(LuaBehaviour& b, GameObject* go, const binder::LuaFunction& f) { b.AddInputField_OnEndEdit(go, f); }
void RemoveClick(LuaBehaviour& b, GameObject* go) { b.RemoveClick(go); }
void ClearClick(LuaBehaviour& b) { b.ClearClick(); }
void OnClick(LuaBehaviour& b) { b.OnClick(); }
void OnClickEvent(LuaBehaviour& b, GameObject* go) { b.OnClickEvent(go); }
const std::string& GetData(const LuaBehaviour& b) { return b.data; }
void SetData(LuaBehaviour& b, const std::string& d) { b.data = d; }
engine::Component* AddMissing(GameObject& go, const std::string& typeName) {
    return GameExtension::AddMissingComponent(go, typeName);
}

using ETL = EventTriggerListener;
template <int E>
binder::LuaFunction TriggerGet(const ETL& l) {
    return l.First(static_cast<ETL::Event>(E));
}
template <int E>
void TriggerSet(ETL& l, const binder::LuaFunction& f) {
    l.Set(static_cast<ETL::Event>(E), f);
}
ETL::Event TriggerEvent(const std::string& name) {
    ETL::Event e = ETL::EventOf(name);
    if (e == ETL::kEventCount) throw std::invalid_argument("EventTriggerListener: no event field \"" + name + "\"");
    return e;
}
void TriggerAdd(ETL& l, const std::string& name, const binder::LuaFunction& f) { l.Add(TriggerEvent(name), f); }
void TriggerRemove(ETL& l, const std::string& name, const binder::LuaFunction& f) { l.Remove(TriggerEvent(name), f); }
ETL* TriggerGetOn(GameObject* go) { return ETL::Get(go); }
template <int... E>
void TriggerFields(binder::Class<ETL>& c, std::integer_sequence<int, E...>) {
    (c.template Property<&TriggerGet<E>, &TriggerSet<E>>(ETL::NameOf(static_cast<ETL::Event>(E))), ...);
}

using engine::BaseEventData;
using engine::PointerEventData;
bool EventUsed(const BaseEventData& e) { return e.used; }
GameObject* EventSelected(const BaseEventData& e) { return e.selectedObject.get(); }
double PointerX(const PointerEventData& e) { return e.position.x; }
double PointerY(const PointerEventData& e) { return e.position.y; }
double PointerDeltaX(const PointerEventData& e) { return e.delta.x; }
double PointerDeltaY(const PointerEventData& e) { return e.delta.y; }
double ScrollX(const PointerEventData& e) { return e.scrollDelta.x; }
double ScrollY(const PointerEventData& e) { return e.scrollDelta.y; }
int PointerButton(const PointerEventData& e) { return static_cast<int>(e.button); }
int ClickCount(const PointerEventData& e) { return e.clickCount; }
bool Dragging(const PointerEventData& e) { return e.dragging; }
GameObject* PointerPress(const PointerEventData& e) { return e.pointerPress.get(); }
GameObject* PointerEnter(const PointerEventData& e) { return e.pointerEnter.get(); }

}  // namespace

void RegisterEvents(lua_State* L) {
    binder::Class<GameEvent>(L, "GameLogic.GameEvent")
        .Static<&NewHub>("New")
        .Method<&Add>("AddEvent")
        .Method<&Remove2>("RemoveEvent")
        .Method<&Remove1>("RemoveEvent")
        .Method<&Remove0>("RemoveEvent")
        .Method<&Dispatch>("DispatchEvent")
        .Method<&DispatchAsync>("DispatchAsyncEvent")
        .Method<&Has>("HasEvent")
        .Method<&Update>("UpdateEvent")
        .Method<&Dispose>("Dispose");
    binder::Class<GlobalEvent>(L, "GameLogic.GlobalEvent")
        .Base<GameEvent>()
        .StaticGetter<&GInst>("inst")
        .Static<&GAdd>("add")
        .Static<&GRemove2>("remove")
        .Static<&GRemove1>("remove")
        .Static<&GRemove0>("remove")
        .Static<&GDispatch>("dispatch")
        .Static<&GDispatchAsync>("dispatchAsync")
        .Static<&GHas>("hasEvent")
        .Static<&GUpdate>("updateEvent")
        .Static<&AddLuaEvent>("AddLuaEvent")
        .Static<&RemoveLuaEvent>("RemoveLuaEvent")
        .Static<&GDispatch>("DispatchLuaEvent");
    binder::Class<LuaBehaviour>(L, "GameLogic.LuaBehaviour")
        .Base<engine::Component>()
        .Property<&GetData, &SetData>("data")
        .Method<&AddClick>("AddClick")
        .Method<&AddClickToChild>("AddClickToChild")
        .Method<&AddToggle>("AddToggle")
        .Method<&AddInputChanged>("AddInputField_OnValueChanged")
        .Method<&AddInputEnd>("AddInputField_OnEndEdit")
        .Method<&RemoveClick>("RemoveClick")
        .Method<&ClearClick>("ClearClick")
        .Method<&OnClick>("OnClick")
        .Method<&OnClickEvent>("OnClickEvent");
    binder::Class<BaseEventData>(L, "Engine.BaseEventData")
        .Getter<&EventUsed>("used")
        .Getter<&EventSelected>("selectedObject");
    binder::Class<PointerEventData>(L, "Engine.PointerEventData")
        .Base<BaseEventData>()
        .Getter<&PointerX>("x")
        .Getter<&PointerY>("y")
        .Getter<&PointerDeltaX>("deltaX")
        .Getter<&PointerDeltaY>("deltaY")
        .Getter<&ScrollX>("scrollX")
        .Getter<&ScrollY>("scrollY")
        .Getter<&PointerButton>("button")
        .Getter<&ClickCount>("clickCount")
        .Getter<&Dragging>("dragging")
        .Getter<&PointerPress>("pointerPress")
        .Getter<&PointerEnter>("pointerEnter");
    {
        binder::Class<ETL> c(L, "GameLogic.EventTriggerListener");
        c.Base<engine::Component>()
            .Static<&TriggerGetOn>("Get")
            .Method<&TriggerAdd>("AddHandler")
            .Method<&TriggerRemove>("RemoveHandler");
        TriggerFields(c, std::make_integer_sequence<int, ETL::kEventCount>{});
    }
    binder::Class<GameExtension>(L, "GameLogic.GameExtension").Static<&AddMissing>("AddMissingComponent");
    binder::Class<LuaHelper>(L, "GameLogic.LuaHelper")
        .Static<&LuaHelper::OnCallLuaFunc>("OnCallLuaFunc")
        .Static<&LuaHelper::OnJsonCallFunc>("OnJsonCallFunc");
    // GetType returns a table, which the typed thunks do not give: a raw function on the class table.
    binder::PushGlobalPath(L, "GameLogic.LuaHelper");
    lua_pushcfunction(L, &GetType);
    lua_setfield(L, -2, "GetType");
    lua_pop(L, 1);
}

}  // namespace GameLogic::bindings
