#pragma once
// Scales the particle effects in an object and its children: start size, gravity and start speed
// of every system whose scaling mode is not Hierarchy (those follow the transforms already), and
// the object's own scale. A multiplier that is not a positive finite number is refused with a
// warning; ScaleToScreen skips a screen of no width.
#include <string>

#include "engine/scene/component.h"

namespace GameLogic {

class ParticleScaler : public engine::Component {
public:
    std::string TypeName() const override { return "ParticleScaler"; }
    bool isTransformScale = true;
    bool isPsStartSizeScale = true;
    bool isPsGravityScale = true;
    bool isPsStartSpeedScale = true;

    float ScaleMultiplier() const { return _scaleMultiplier; }
    // Applies only when the value differs from the current one by more than the smallest positive float.
    void SetScaleMultiplier(float value);
    // False (nothing changed) for a multiplier <= 0 or not finite.
    bool SetParticleScaler(float scale);
    // Multiplier = screen width / reference width; false (skipped) when the screen has no width or
    // the reference is not a positive number.
    bool ScaleToScreen(float referenceWidth);

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    float _scaleMultiplier = 1;
};

}  // namespace GameLogic
