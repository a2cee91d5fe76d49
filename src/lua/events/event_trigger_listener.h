#pragma once
// EventTriggerListener: turns an object's pointer, drag, selection and contact events into calls of
// handlers the scripts set, one field per event. A field holds a chain: setting it replaces the
// chain by one handler (nil empties it), AddHandler / RemoveHandler chain more. Pointer, drag,
// scroll, selection, submit, cancel and move handlers get (this object, the event data); trigger
// and collision handlers get the other collider. The event source calls Fire / FireContact on the
// main thread: the engine's event system reaches the pointer, drag, scroll, select, deselect,
// submit and cancel handlers through its handler interfaces (the event data goes to Lua as a copy);
// update-selected, move and the contacts have no engine source yet and are fired by their owners.
// Every chain is let go before a Lua state closes.
#include <array>
#include <string_view>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "lua/bind/binder.h"
#include "lua/lua_value.h"

namespace GameLogic {

class EventTriggerListener : public engine::Component,
                             public engine::IPointerEnterHandler,
                             public engine::IPointerExitHandler,
                             public engine::IPointerDownHandler,
                             public engine::IPointerUpHandler,
                             public engine::IPointerClickHandler,
                             public engine::IInitializePotentialDragHandler,
                             public engine::IBeginDragHandler,
                             public engine::IDragHandler,
                             public engine::IEndDragHandler,
                             public engine::IDropHandler,
                             public engine::IScrollHandler,
                             public engine::ISelectHandler,
                             public engine::IDeselectHandler,
                             public engine::ISubmitHandler,
                             public engine::ICancelHandler {
public:
    // In field order: six contact events, eleven pointer events, five selection events, move.
    enum Event : int {
        onTriggerEnter, onTriggerExit, onTriggerStay, onCollisionEnter, onCollisionExit, onCollisionStay,
        onPointerEnter, onPointerExit, onPointerDown, onPointerUp, onPointerClick, onInitializePotentialDrag,
        onBeginDrag, onDrag, onEndDrag, onDrop, onScroll,
        onUpdateSelected, onSelect, onDeselect, onSubmit, onCancel,
        onMove,
        kEventCount
    };
    static const char* NameOf(Event e);
    // The event of a field name, or kEventCount.
    static Event EventOf(std::string_view name);
    static bool IsContact(Event e) { return e <= onCollisionStay; }

    EventTriggerListener();
    ~EventTriggerListener() override;
    std::string TypeName() const override { return "GameLogic.EventTriggerListener"; }

    // The listener on `go`, added when absent.
    static EventTriggerListener* Get(engine::GameObject* go);

    void Set(Event e, const binder::LuaFunction& f);
    void Add(Event e, const binder::LuaFunction& f);
    void Remove(Event e, const binder::LuaFunction& f);
    // The first handler of the chain (empty when none).
    binder::LuaFunction First(Event e) const;
    size_t HandlerCount(Event e) const { return chains_[e].size(); }

    // A pointer / drag / selection / move event: each handler of the chain gets (this object,
    // eventData). A handler's error is logged and the rest of the chain still runs.
    void Fire(Event e, const LuaArg& eventData);
    // A trigger or collision contact: each handler gets the other collider.
    void FireContact(Event e, const LuaArg& other);

    void ReleaseLua();
    static void ReleaseAllLua();

    void OnPointerEnter(engine::PointerEventData& e) override { Fire(onPointerEnter, DataOf(e)); }
    void OnPointerExit(engine::PointerEventData& e) override { Fire(onPointerExit, DataOf(e)); }
    void OnPointerDown(engine::PointerEventData& e) override { Fire(onPointerDown, DataOf(e)); }
    void OnPointerUp(engine::PointerEventData& e) override { Fire(onPointerUp, DataOf(e)); }
    void OnPointerClick(engine::PointerEventData& e) override { Fire(onPointerClick, DataOf(e)); }
    void OnInitializePotentialDrag(engine::PointerEventData& e) override { Fire(onInitializePotentialDrag, DataOf(e)); }
    void OnBeginDrag(engine::PointerEventData& e) override { Fire(onBeginDrag, DataOf(e)); }
    void OnDrag(engine::PointerEventData& e) override { Fire(onDrag, DataOf(e)); }
    void OnEndDrag(engine::PointerEventData& e) override { Fire(onEndDrag, DataOf(e)); }
    void OnDrop(engine::PointerEventData& e) override { Fire(onDrop, DataOf(e)); }
    void OnScroll(engine::PointerEventData& e) override { Fire(onScroll, DataOf(e)); }
    void OnSelect(engine::BaseEventData& e) override { Fire(onSelect, DataOf(e)); }
    void OnDeselect(engine::BaseEventData& e) override { Fire(onDeselect, DataOf(e)); }
    void OnSubmit(engine::BaseEventData& e) override { Fire(onSubmit, DataOf(e)); }
    void OnCancel(engine::BaseEventData& e) override { Fire(onCancel, DataOf(e)); }

    // The event data as scripts get it: a copy (bound as Engine.PointerEventData / BaseEventData).
    static LuaArg DataOf(const engine::PointerEventData& e);
    static LuaArg DataOf(const engine::BaseEventData& e);

private:
    void Call(Event e, const LuaArgs& args);
    std::array<std::vector<binder::LuaFunction>, kEventCount> chains_;
};

}  // namespace GameLogic
