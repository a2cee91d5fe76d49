/*
 * Keeps a chain of Lua functions for each event of a scene object and calls them in the order they
 * were added. Events come in through Fire or FireContact, which check the kind of event and build
 * the arguments, and both end in Call, which runs a copy of the chain and holds back handler
 * errors. All listeners are also listed in one shared list, so that a closing Lua state can make
 * each of them let go of its functions. Nothing here locks, so events and changes belong on one
 * thread.
 */
#include "lua/events/event_trigger_listener.h"

#include <algorithm>

#include "base/log/base_logger.h"
#include "engine/scene/component_registry.h"
#include "lua/lua_manager.h"

namespace GameLogic {

namespace {
// Indexed by Event, so the order must match the enum exactly: entry 6 is onPointerEnter, as is
// enum value 6. A new event needs its name at the same position.
constexpr const char* kNames[EventTriggerListener::kEventCount] = {
    "onTriggerEnter", "onTriggerExit", "onTriggerStay", "onCollisionEnter", "onCollisionExit", "onCollisionStay",
    "onPointerEnter", "onPointerExit", "onPointerDown", "onPointerUp", "onPointerClick", "onInitializePotentialDrag",
    "onBeginDrag", "onDrag", "onEndDrag", "onDrop", "onScroll",
    "onUpdateSelected", "onSelect", "onDeselect", "onSubmit", "onCancel",
    "onMove",
};

// Plain pointers without ownership; the constructor adds and the destructor removes, so each entry
// is an existing listener.
std::vector<EventTriggerListener*>& Live() {
    static std::vector<EventTriggerListener*> live;
    return live;
}

// Identity of a Lua function as its address, used only for comparing. Null means it could not be
// pushed, for instance because it is empty.
const void* IdOf(const binder::LuaFunction& f) {
    lua_State* L = f.state();
    if (!L || !f.Push()) return nullptr;
    const void* id = lua_topointer(L, -1);
    lua_pop(L, 1);
    return id;
}
}  // namespace

const char* EventTriggerListener::NameOf(Event e) { return (e >= 0 && e < kEventCount) ? kNames[e] : ""; }

EventTriggerListener::Event EventTriggerListener::EventOf(std::string_view name) {
    for (int i = 0; i < kEventCount; ++i)
        if (name == kNames[i]) return static_cast<Event>(i);
    return kEventCount;
}

EventTriggerListener::EventTriggerListener() {
    Live().push_back(this);
    // The hook is static and walks the whole list, so it serves all listeners and not just this
    // one.
    LuaManager::AddStateClosingHook(&EventTriggerListener::ReleaseAllLua);
}

EventTriggerListener::~EventTriggerListener() { std::erase(Live(), this); }

EventTriggerListener* EventTriggerListener::Get(engine::GameObject* go) {
    if (!go) return nullptr;
    if (auto* l = go->GetComponent<EventTriggerListener>()) return l;
    return go->AddComponent<EventTriggerListener>();
}

void EventTriggerListener::Set(Event e, const binder::LuaFunction& f) {
    chains_[e].clear();
    if (f.ref() != LUA_NOREF) chains_[e].push_back(f);
}

void EventTriggerListener::Add(Event e, const binder::LuaFunction& f) {
    if (f.ref() != LUA_NOREF) chains_[e].push_back(f);
}

void EventTriggerListener::Remove(Event e, const binder::LuaFunction& f) {
    const void* id = IdOf(f);
    // Needed because a chain entry that cannot be pushed also has a null id and would otherwise
    // match.
    if (!id) return;
    auto& chain = chains_[e];
    // The last one added goes first, as removing one delegate from a chain does.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (IdOf(*it) == id) {
            // A reverse iterator's base lies one past its element, hence the step. With the chain
            // f, g, f, removing f erases index 2 and leaves f, g.
            chain.erase(std::next(it).base());
            return;
        }
}

binder::LuaFunction EventTriggerListener::First(Event e) const {
    return chains_[e].empty() ? binder::LuaFunction{} : chains_[e].front();
}

void EventTriggerListener::Call(Event e, const LuaArgs& args) {
    const auto chain = chains_[e];  // handlers changing the chain do not break this call
    for (const auto& f : chain) {
        if (!f.IsValid()) {
            GameCore::BaseLogger::LogWarning(std::string("[EventTriggerListener] ") + NameOf(e) + " not called: its Lua state is closed");
            continue;
        }
        try {
            f.CallWith(args);
        } catch (const std::exception& ex) {
            GameCore::BaseLogger::LogError(std::string("[EventTriggerListener] ") + NameOf(e) + ": " + ex.what());
        }
    }
}

// Contact events are turned away because their handlers expect the collider as the first argument,
// not this object.
void EventTriggerListener::Fire(Event e, const LuaArg& eventData) {
    if (e < 0 || e >= kEventCount || IsContact(e)) return;
    Call(e, {LuaObjectRef::Of(gameObject().shared()), eventData});
}

void EventTriggerListener::FireContact(Event e, const LuaArg& other) {
    // The test for negatives is needed since IsContact only checks the upper bound and would
    // accept -1, which is no valid chain index.
    if (e < 0 || !IsContact(e)) return;
    Call(e, {other});
}

// A script may keep the copy after the callback; what it writes there does not reach the engine's
// own event.
LuaArg EventTriggerListener::DataOf(const engine::PointerEventData& e) {
    return LuaObjectRef::Of(std::make_shared<engine::PointerEventData>(e));
}

LuaArg EventTriggerListener::DataOf(const engine::BaseEventData& e) {
    return LuaObjectRef::Of(std::make_shared<engine::BaseEventData>(e));
}

void EventTriggerListener::ReleaseLua() {
    for (auto& c : chains_) c.clear();
}

void EventTriggerListener::ReleaseAllLua() {
    const auto live = Live();
    // Letting functions go may destroy other listeners, so each pointer of the copy is looked up
    // in the current list before use.
    for (auto* l : live)
        if (std::find(Live().begin(), Live().end(), l) != Live().end()) l->ReleaseLua();
}

}  // namespace GameLogic
