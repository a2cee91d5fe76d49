#pragma once
// EventTriggerListener: turns an object's pointer, drag, selection and contact events into calls of
// handlers the scripts set, one field per event. A field holds a chain: setting it replaces the
// chain by one handler (nil empties it), AddHandler / RemoveHandler chain more. Pointer, drag,
// scroll, selection, submit, cancel and move handlers get (this object, the event data); trigger
// and collision handlers get the other collider. The event source calls Fire / FireContact on the
// main thread. Every chain is let go before a Lua state closes.
#include <array>
#include <string_view>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "lua/bind/binder.h"
#include "lua/lua_value.h"

namespace GameLogic {

class EventTriggerListener : public engine::Component {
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

private:
    void Call(Event e, const LuaArgs& args);
    std::array<std::vector<binder::LuaFunction>, kEventCount> chains_;
};

}  // namespace GameLogic
