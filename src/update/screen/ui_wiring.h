#pragma once
// The update screen's few contacts with the interface widgets: a button press and the progress bar.
#include <functional>
#include <string>

#include "engine/scene/component.h"

namespace engine { class GameObject; class Text; }

namespace GameLogic {

// Runs `onClick` whenever the button on `button` is pressed (nothing when it carries no button).
void WireButton(engine::GameObject& button, std::function<void()> onClick);

}  // namespace GameLogic

// The screen's progress bar: eases towards a target (UpdateValue) or jumps there (SetValue), with a
// percentage label.
class SliderCtrl : public engine::Component {
public:
    std::string TypeName() const override { return "SliderCtrl"; }
    float cur = 0;      // the target value, 0..1
    float shown = 0;    // the bar's value
    engine::Ref<engine::Text> progress;
    void UpdateValue(float value) { cur = value; }
    void UpdateValue(int current, int max) { cur = max == 0 ? 0.0f : static_cast<float>(current) / static_cast<float>(max); }
    void SetValue(float value);
    void Update() override;
};
