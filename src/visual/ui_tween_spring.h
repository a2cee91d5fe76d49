#pragma once
// A decaying momentum vector for spring-back scrolling: LerpMomentum starts it, it fades out
// quadratically over MomentumAmount / Strength seconds of unscaled time.
#include <functional>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace GameLogic {

class UITweenSpring : public engine::Component {
public:
    std::string TypeName() const override { return "UITweenSpring"; }

    float MomentumAmount = 0.35f;
    float Strength = 9;
    bool IsUseCallBack = false;
    engine::Vector3 Momentum;
    std::function<void(engine::Vector3)> OnUpdate;
    std::function<void()> OnMoveEnd;

    void LerpMomentum(engine::Vector3 offset);
    // `type` picks axes as bits (1 x, 2 y, 4 z; 1..7): those parts of the start momentum turn
    // round and scale by `strength`. Other values do nothing.
    void Rebound(int type, float strength);

    engine::Vector3 startMomentum() const { return start_; }
    double duration() const { return duration_; }

    void Update() override;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    engine::Vector3 start_;
    double duration_ = 0;
    double elapsed_ = 0;
};

}  // namespace GameLogic
