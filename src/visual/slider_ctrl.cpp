/*
 * Eases a slider towards a stored target and keeps a percentage label in step. UpdateValue only
 * stores the target; Update then closes part of the gap each frame, while SetValue writes target,
 * bar and label at once. During the movement the label shows the bar's value, not the target's.
 */
#include "engine/core/float_narrow.h"
#include "visual/slider_ctrl.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/time/time.h"
#include "visual/ui_refs.h"

namespace GameLogic {

namespace {
constexpr float kCloseEnough = 0.005f;
constexpr float kSpeed = 5;

// NaN is caught first because std::clamp would let it through, and it would then spread into the
// bar.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
}  // namespace

void SliderCtrl::UpdateValue(int value, int max) {
    if (max <= 0) return;
    cur = Clamp01(static_cast<float>(static_cast<double>(value) / max));
}

void SliderCtrl::UpdateValue(float value) { cur = Clamp01(value); }

void SliderCtrl::SetValue(float value) {
    cur = Clamp01(value);
    if (auto* s = slider.get()) s->setValue(cur);
    WriteLabel(cur);
}

std::string SliderCtrl::PercentText(float value) {
    // The small allowance keeps 0.29 (28.999998 in single precision) at "29%".
    double percent = std::floor(static_cast<double>(value) * 100.0 + 1e-4);
    return std::to_string(static_cast<long long>(std::clamp(percent, 0.0, 100.0))) + "%";
}

void SliderCtrl::WriteLabel(float value) {
    if (auto* label = progress.get()) label->text = PercentText(value);
}

void SliderCtrl::Update() {
    auto* s = slider.get();
    if (!s) return;
    float now = s->value();
    if (std::abs(now - cur) < kCloseEnough) return;
    // At speed 5 a frame of 0.02 s closes a tenth of the gap, so a bar at 0 with target 1 moves to
    // 0.1. The cap of 1 keeps frames longer than 0.2 s from overshooting.
    float t = std::clamp(static_cast<float>(engine::Time::deltaTime()) * kSpeed, 0.0f, 1.0f);
    s->setValue(now + (cur - now) * t);
    WriteLabel(s->value());
}

void SliderCtrl::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["cur"] = cur;
    out["slider"] = uiref::PathOf(transform(), slider ? &slider->transform() : nullptr);
    out["progress"] = uiref::PathOf(transform(), progress ? &progress->transform() : nullptr);
}

void SliderCtrl::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    if (auto it = in.find("cur"); it != in.end() && it->is_number()) cur = Clamp01(engine::ClampToFloat(it->get<double>()));
}

void SliderCtrl::ResolveReferences(const nlohmann::json& in) {
    slider = uiref::ResolveComponent<engine::Slider>(transform(), in, "slider");
    progress = uiref::ResolveComponent<engine::Text>(transform(), in, "progress");
}

}  // namespace GameLogic
