#pragma once
// Hides its object when it starts and shows it again after `delayTime` seconds.
#include "engine/scene/component.h"

class Delay : public engine::Component {
public:
    std::string TypeName() const override { return "Delay"; }
    float delayTime = 1;

    void Start() override;
    void DelayFunc();
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};
