/*
 * Rescales particle systems and the object's transform by the ratio between a new multiplier and
 * the one applied before. Everything passes through SetParticleScaler, which refuses bad values,
 * changes the live settings and then records the multiplier. No original values are kept, so the
 * recorded multiplier must always match what was applied.
 */
#include "visual/effects/particle_scaler.h"

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/log/logger.h"
#include "engine/particles/particle_system.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/json_read.h"

namespace GameLogic {

void ParticleScaler::SetScaleMultiplier(float value) {
    // NaN fails this comparison and is ignored without a warning, while an infinity gets through
    // and is refused by SetParticleScaler.
    if (std::fabs(value - _scaleMultiplier) > std::numeric_limits<float>::denorm_min()) SetParticleScaler(value);
}

bool ParticleScaler::SetParticleScaler(float scale) {
    if (!std::isfinite(scale) || !(scale > 0)) {
        engine::Debug::LogWarning("ParticleScaler on \"" + gameObject().name() + "\": refused multiplier " + std::to_string(scale) +
                                  " (it must be a positive number)");
        return false;
    }
    // Going from multiplier 2 to 3 gives a factor of 1.5, so a start size of 1 that had become 2
    // becomes 3. The division relies on the old multiplier being above zero, which the check above
    // and Deserialize ensure.
    const float factor = scale / _scaleMultiplier;
    std::vector<engine::ParticleSystem*> systems;
    gameObject().GetComponentsInChildren(systems, true);
    for (engine::ParticleSystem* ps : systems) {
        if (ps->scalingMode == engine::ParticleSystemScalingMode::Hierarchy) continue;
        ps->Stop();
        if (isPsStartSizeScale) ps->setStartSize(ps->startSize() * factor);
        if (isPsGravityScale) ps->setGravityModifier(ps->gravityModifier() * factor);
        if (isPsStartSpeedScale) ps->setStartSpeed(ps->startSpeed() * factor);
        ps->Play();
    }
    // Only this object's own scale changes here, not that of its children. Multiplying keeps the
    // proportions of an uneven scale.
    if (isTransformScale) transform().localScale = transform().localScale * factor;
    // Recorded whichever flags were on. A flag switched between calls leaves its value out of step
    // with the multiplier, so the flags should be settled before the first call.
    _scaleMultiplier = scale;
    return true;
}

bool ParticleScaler::ScaleToScreen(float referenceWidth) {
    const int width = engine::Screen::width();
    if (width <= 0) {
        engine::Debug::LogWarning("ParticleScaler on \"" + gameObject().name() + "\": the screen has no width yet; not scaled");
        return false;
    }
    if (!std::isfinite(referenceWidth) || !(referenceWidth > 0)) {
        engine::Debug::LogWarning("ParticleScaler on \"" + gameObject().name() + "\": the reference width must be a positive number");
        return false;
    }
    // A width of 1080 against a reference of 720 gives 1.5. Calling again with the same width
    // changes nothing but still returns true.
    SetScaleMultiplier(static_cast<float>(width) / referenceWidth);
    return true;
}

void ParticleScaler::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["isTransformScale"] = isTransformScale;
    out["isPsStartSizeScale"] = isPsStartSizeScale;
    out["isPsGravityScale"] = isPsGravityScale;
    out["isPsStartSpeedScale"] = isPsStartSpeedScale;
    out["scaleMultiplier"] = _scaleMultiplier;
}

void ParticleScaler::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    engine::uijson::Read(in, "isTransformScale", isTransformScale);
    engine::uijson::Read(in, "isPsStartSizeScale", isPsStartSizeScale);
    engine::uijson::Read(in, "isPsGravityScale", isPsGravityScale);
    engine::uijson::Read(in, "isPsStartSpeedScale", isPsStartSpeedScale);
    // The stored multiplier is what the children were scaled by already (no rescale on load).
    float m = _scaleMultiplier;
    // Zero or a negative number is not taken over, because the next rescale divides by this value.
    if (engine::uijson::Read(in, "scaleMultiplier", m) && m > 0) _scaleMultiplier = m;
}

}  // namespace GameLogic
