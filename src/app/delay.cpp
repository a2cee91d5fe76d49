/*
 * Start switches the owning object off and has the current engine call DelayFunc after delayTime
 * seconds, so delayTime must be loaded before Start reads it.
 */
#include "engine/core/float_narrow.h"
#include "app/delay.h"

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene/game_object.h"

void Delay::Start() {
    gameObject().SetActive(false);
    // Like a scheduled invoke, the call survives the object's deactivation but not its destruction.
    engine::Ref<Delay> self = engine::Ref<Delay>::FromRaw(this);
    // Without a current engine nothing is scheduled and the object stays inactive.
    if (engine::Engine* e = engine::Engine::Current())
        e->CallAfter(delayTime, [self] {
            if (self) self->DelayFunc();
        });
}

void Delay::DelayFunc() { gameObject().SetActive(true); }

void Delay::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["delayTime"] = delayTime;
}

void Delay::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    // A missing, non-numeric or FitsFloat-rejected value leaves delayTime as it was.
    if (auto it = in.find("delayTime"); it != in.end() && it->is_number() && engine::FitsFloat(it->get<double>()))
        delayTime = static_cast<float>(it->get<double>());
}
