#pragma once
// Drifts a camera through three offsets from where it stands and back, forever (starting 1 s after
// the component starts).
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/tween/sequence.h"

namespace GameLogic {

class CameraTween : public engine::Component {
public:
    std::string TypeName() const override { return "CameraTween"; }

    engine::Vector3 randomTargetPos1, randomTargetPos2, randomTargetPos3;
    float duration = 4;

    // The running drift (none before it began or after the component went).
    engine::Sequence* sequence() const;
    engine::Vector3 homePosition() const { return home_; }

    void Start() override;
    void OnDestroy() override;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    engine::Routine Drift();
    std::shared_ptr<engine::Sequence> sequence_;
    engine::Vector3 home_;
};

}  // namespace GameLogic
