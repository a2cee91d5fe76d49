/*
 * Fades a vector to zero by recomputing it each frame from its start value and the elapsed time,
 * so rounding does not build up from frame to frame. LerpMomentum sets start vector, clock and
 * duration; Rebound alters only the start vector; Update derives Momentum from both and, with
 * IsUseCallBack set, reports progress and finally turns the component off.
 */
#include "engine/core/float_narrow.h"
#include "visual/ui_tween_spring.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/time/time.h"

namespace GameLogic {

void UITweenSpring::LerpMomentum(engine::Vector3 offset) {
    start_ = offset * MomentumAmount;
    Momentum = start_;
    elapsed_ = 0;
    // The defaults give 0.35 / 9, about 0.039 s. A duration of 0 makes the next Update finish at
    // once.
    duration_ = Strength != 0 ? static_cast<double>(MomentumAmount) / Strength : 0;
    if (!std::isfinite(duration_) || duration_ < 0) duration_ = 0;
}

void UITweenSpring::Rebound(int type, float strength) {
    if (type < 1 || type > 7) return;
    // Type 5 has bits 1 and 4, so x and z turn round and y stays. Momentum follows at the next
    // Update.
    if (type & 1) start_.x *= -strength;
    if (type & 2) start_.y *= -strength;
    if (type & 4) start_.z *= -strength;
}

void UITweenSpring::Update() {
    if (!engine::Application::isPlaying()) return;
    elapsed_ += engine::Time::unscaledDeltaTime();
    // Past the end the fraction stays at 1: (1 - a)^2 would otherwise grow again and bring the
    // momentum back.
    double a = duration_ > 0 ? std::clamp(elapsed_ / duration_, 0.0, 1.0) : 1.0;
    // Half way, a = 0.5 leaves a quarter of the start vector.
    float k = static_cast<float>((1 - a) * (1 - a));
    Momentum = start_ * k;
    if (!IsUseCallBack) return;
    if (elapsed_ < duration_) {
        if (OnUpdate) OnUpdate(Momentum);
        return;
    }
    // Turned off before OnMoveEnd runs, so a handler that enables the component again is not
    // overruled.
    setEnabled(false);
    Momentum = engine::Vector3::zero();
    if (OnMoveEnd) OnMoveEnd();
}

void UITweenSpring::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["MomentumAmount"] = MomentumAmount;
    out["Strength"] = Strength;
    out["IsUseCallBack"] = IsUseCallBack;
}

void UITweenSpring::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    auto num = [&](const char* key, float& out) {
        // A missing, non-numeric or out-of-range value keeps the field as it was.
        if (auto it = in.find(key); it != in.end() && it->is_number() && engine::FitsFloat(it->get<double>()))
            out = static_cast<float>(it->get<double>());
    };
    num("MomentumAmount", MomentumAmount);
    num("Strength", Strength);
    if (auto it = in.find("IsUseCallBack"); it != in.end() && it->is_boolean()) IsUseCallBack = it->get<bool>();
}

}  // namespace GameLogic
