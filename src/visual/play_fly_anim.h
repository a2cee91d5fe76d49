#pragma once
// A window's opening animation: a configured list of tween steps played as one sequence when the
// window opens, and played backwards when it closes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "engine/scene/transform.h"
#include "engine/tween/sequence.h"

namespace GameLogic {

// The property a step animates.
enum class ChangeType : int { Move = 0, LocalMove = 1, EulerAngles = 2, LocalEulerAngles = 3, Scale = 4, Shake = 5, Fade = 6, Color = 7, FadeChild = 8 };
// How a step joins the sequence: after everything so far, or together with the step before it.
enum class SequeueType : int { Append = 0, Insert = 1 };

struct ChangeTween {
    engine::Vector3 initV3;
    float initFloat = 0;
    // true: the start value is applied while the sequence is built; false: when the step starts.
    bool isInit = true;
    engine::Vector3 changeV3;
    float changeFloat = 0;
    float duration = 0;
    float delay = 0;
    int curveType = static_cast<int>(engine::Ease::Linear);
    ChangeType changeType = ChangeType::Move;
    SequeueType sequeueType = SequeueType::Append;
    int loop = 0;      // 0: none; -1: forever
    int loopType = 0;  // restart 0, yoyo 1, incremental 2
    engine::Ref<engine::Transform> targetObj;  // none: the component's own transform
};

class PlayFlyAnim : public engine::Component {
public:
    std::string TypeName() const override { return "PlayFlyAnim"; }
    using Action = std::function<void()>;

    std::vector<ChangeTween> tweenSequeue;
    bool isPlayAudio = true;
    bool isHaveCloseBtn = false;
    bool isPlayOnOpen = true;
    Action hideCallback;
    Action playAnimOverCallBack;

    // Builds the sequence afresh and plays it; `action` runs when it completes.
    void PlayAnim(bool playVoice, Action action);
    // Plays the last sequence backwards; `func` runs when it is back at its start (at once when
    // there is nothing to play back).
    void PlayHideAnim(Action func);
    void AddOrRemoveMask(bool add) {}
    void Reset() {}
    void LastFrame() {}

    // The sequence of the last PlayAnim while it lives.
    engine::Sequence* sequence() const;

    void Start() override;
    void OnDestroy() override;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    // Adds the step's tweens to `s`; false when the step makes none.
    bool AddStep(engine::Sequence& s, const ChangeTween& step);
    std::shared_ptr<engine::Sequence> sequence_;
};

}  // namespace GameLogic
