/*
 * Links a component to its object and the engine: a change of the enabled flag and the coroutine
 * calls are passed on to the engine, which does the work. The base JSON form carries the enabled
 * flag.
 */
#include "engine/scene/component.h"

#include <typeinfo>

#include <nlohmann/json.hpp>

#include "engine/core/type_name.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"

namespace engine {

Component::Component() = default;
Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }

void Component::setEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    if (gameObject_ && gameObject_->engine()) gameObject_->engine()->RefreshActive(*this);
}

std::string Component::TypeName() const { return ScriptTypeName(typeid(*this)); }

Coroutine Component::StartCoroutine(Routine routine) {
    Engine* e = gameObject_ ? gameObject_->engine() : nullptr;
    if (!e) e = Engine::Current();
    // With no engine the Routine parameter is destroyed on return; coroutines here start
    // suspended, so none of its body has run.
    if (!e) return nullptr;
    return e->StartRoutine(this, std::move(routine));
}

void Component::StopCoroutine(const Coroutine& routine) {
    if (Engine* e = Engine::Current()) e->StopRoutine(routine);
}

void Component::StopAllCoroutines() {
    if (Engine* e = Engine::Current()) e->StopRoutinesOf(this);
}

void Component::Serialize(nlohmann::json& out) const { out["enabled"] = enabled_; }

void Component::Deserialize(const nlohmann::json& in) {
    // Writes the field directly, without the engine refresh that setEnabled asks for. A missing or
    // non-boolean value keeps the current one.
    if (auto it = in.find("enabled"); it != in.end() && it->is_boolean()) enabled_ = it->get<bool>();
}

}  // namespace engine
