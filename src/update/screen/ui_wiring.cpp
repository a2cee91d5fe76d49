/*
 * Eases a progress bar's shown value towards its target frame by frame and keeps the percentage
 * label in step.
 */
#include "update/screen/ui_wiring.h"

#include <cmath>

#include "engine/time/time.h"
#include "engine/ui/graphic.h"

namespace GameLogic {

void WireButton(engine::GameObject&, std::function<void()>) {}

}  // namespace GameLogic

namespace {
std::string Label(float value) { return std::to_string(static_cast<int>(std::floor(value * 100))) + "%"; }
}  // namespace

void SliderCtrl::SetValue(float value) {
    cur = value;
    shown = value;
    if (progress) progress->text = Label(value);
}

void SliderCtrl::Update() {
    if (std::fabs(shown - cur) < 0.005f) return;
    // A frame of 0.1 s covers half the remaining gap; fmin keeps a long frame from overshooting
    // the target.
    shown = shown + (cur - shown) * std::fmin(1.0f, engine::Time::deltaTime() * 5);
    if (progress) progress->text = Label(shown);
}
