#pragma once
// A progress bar that eases towards its target value, with a percentage label ("45%").
#include <string>

#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace GameLogic {

class SliderCtrl : public engine::Component {
public:
    std::string TypeName() const override { return "SliderCtrl"; }

    engine::Ref<engine::Slider> slider;
    engine::Ref<engine::Text> progress;
    // Target value, kept in [0, 1].
    float cur = 0;

    // Moves towards cur / max (a max of 0 or below leaves the target alone).
    void UpdateValue(int cur, int max);
    void UpdateValue(float value);
    // Target and bar at once, label rewritten.
    void SetValue(float value);

    // The label text for a value: its whole percent, rounded down.
    static std::string PercentText(float value);

    void Update() override;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    void WriteLabel(float value);
};

}  // namespace GameLogic
