/*
 * Finds the object that should receive an event and calls its handlers. GetEventHandler climbs
 * from an object to the nearest active one with an enabled component of type H, ExecuteEvent calls
 * the method on each such component there, and ExecuteHierarchy chains the two.
 */
#pragma once
// Template bodies of the event delivery in event_system.h.
#include <exception>
#include <memory>
#include <vector>

#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"

namespace engine {

namespace detail {
void ReportHandlerException(const char* what);
template <class H>
bool HasHandler(const GameObject& go) {
    for (auto& c : go.components())
        if (!c->isDestroyed() && c->enabled() && dynamic_cast<H*>(c.get())) return true;
    return false;
}
}  // namespace detail

template <class H, class E>
bool ExecuteEvent(GameObject* go, E& data, void (H::*method)(E&)) {
    if (!go || go->isDestroyed() || !go->activeInHierarchy()) return false;
    // Holds the object for the whole loop, so keep can still be asked whether a handler destroyed
    // it.
    auto keep = go->shared();
    auto snapshot = go->components();  // a handler may add or destroy components
    bool any = false;
    for (auto& c : snapshot) {
        if (c->isDestroyed() || !c->enabled() || keep->isDestroyed() || !keep->activeInHierarchy()) continue;
        H* h = dynamic_cast<H*>(c.get());
        if (!h) continue;
        // Set before the call, so a handler that throws still counts as having received the event.
        any = true;
        try {
            (h->*method)(data);
        } catch (const std::exception& ex) {
            detail::ReportHandlerException(ex.what());
        } catch (...) {
            detail::ReportHandlerException("unknown exception");
        }
    }
    return any;
}

template <class H>
GameObject* GetEventHandler(GameObject* go) {
    for (GameObject* g = go; g && !g->isDestroyed();) {
        // An inactive object is passed over, not a stop: the climb goes on to its parent.
        if (g->activeInHierarchy() && detail::HasHandler<H>(*g)) return g;
        Transform* p = g->transform().parent();
        g = p ? &p->gameObject() : nullptr;
    }
    return nullptr;
}

template <class H, class E>
GameObject* ExecuteHierarchy(GameObject* go, E& data, void (H::*method)(E&)) {
    GameObject* target = GetEventHandler<H>(go);
    if (!target) return nullptr;
    return ExecuteEvent<H>(target, data, method) ? target : nullptr;
}

}  // namespace engine
