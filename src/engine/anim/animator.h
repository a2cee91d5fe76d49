#pragma once
// The animation state machine on a scene object: runs an AnimatorController (layers of states
// playing clips, transitions on parameters and exit times) on the engine's frame time and writes
// the clips' curves to the object and its children.
//
// Each frame (Update) every layer advances its state by deltaTime × animator speed × state speed,
// then the first transition of the layer that holds is taken (a zero-duration one at once; a
// cross-fade plays both states and blends from the old to the new over its duration), then the
// layers are sampled in order: layer 0 sets the values, a later layer blends over them by its
// weight. Clip events crossed in the frame are delivered after sampling, as messages
// (Component::ReceiveMessage) to the object's components; delivery stops when the animator is
// destroyed by one of them.
//
// Normalized time is the time in the state divided by the clip's length: 0 at entry, 1 at the end
// of one cycle, growing past 1 (2.5 = the middle of the third cycle for a looping state). A state
// without a clip or with a zero-length clip has length 0 and reads normalized time 1 once it has
// run one frame (0 on entry).
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animator_controller.h"
#include "engine/scene/component.h"

namespace engine {

struct AnimatorStateInfo {
    std::int32_t fullPathHash = 0;
    std::int32_t shortNameHash = 0;
    float normalizedTime = 0;
    float length = 0;
    float speed = 1;
    bool loop = false;
    bool IsName(std::string_view name) const {
        const auto h = AnimatorHash(name);
        return h == fullPathHash || h == shortNameHash;
    }
};

// A component that takes animated values clips name and the animator does not know (the property
// sink): a curve's property is offered to the components of its target object in order.
class IAnimatedPropertyTarget {
public:
    virtual ~IAnimatedPropertyTarget() = default;
    virtual bool GetAnimatedFloat(std::string_view property, float& value) const = 0;
    virtual bool SetAnimatedFloat(std::string_view property, float value) = 0;
};

class Animator : public Component {
public:
    std::string TypeName() const override { return "Animator"; }
    static constexpr float kUnsetTime = -std::numeric_limits<float>::infinity();
    // Cycles of one looping clip whose events fire in one frame at most (a tiny clip on a long
    // frame would otherwise fire without bound).
    static constexpr int kMaxEventCyclesPerFrame = 64;

    std::shared_ptr<AnimatorController> controller;
    std::string controllerName;  // asset name in prefab descriptions
    float speed = 1;

    static std::int32_t StringToHash(std::string_view name) { return AnimatorHash(name); }

    int layerCount() const;
    std::string GetLayerName(int layer) const;
    int GetLayerIndex(std::string_view name) const;
    float GetLayerWeight(int layer) const;
    void SetLayerWeight(int layer, float weight);

    // Plays a state from `normalizedTime` (unset: from its start), ending any cross-fade. The name is
    // "State" or "Layer.State"; layer -1 takes the first layer with that state. False with a warning
    // when there is no such state.
    bool Play(std::string_view stateName, int layer = -1, float normalizedTime = kUnsetTime);
    bool Play(std::int32_t stateHash, int layer = -1, float normalizedTime = kUnsetTime);
    // Cross-fades to a state over `normalizedDuration` × the current state's length (seconds; a
    // current state of length 0 gives an immediate switch).
    bool CrossFade(std::string_view stateName, float normalizedDuration, int layer = -1, float normalizedTime = kUnsetTime);
    bool CrossFadeInFixedTime(std::string_view stateName, float seconds, int layer = -1, float normalizedTime = kUnsetTime);

    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
    bool IsInTransition(int layer) const;
    bool HasState(int layer, std::int32_t stateHash) const;

    // Parameters by name; an unknown name or one of another type logs a warning and changes nothing.
    void SetBool(std::string_view name, bool value);
    void SetInteger(std::string_view name, int value);
    void SetFloat(std::string_view name, float value);
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool GetBool(std::string_view name) const;
    int GetInteger(std::string_view name) const;
    float GetFloat(std::string_view name) const;

    // One evaluation step of `dt` seconds (Update calls it with the frame's delta time).
    void Advance(double dt);
    // Back to every layer's default state at time 0 and the parameters' defaults.
    void Rebind();

    void Update() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;

private:
    struct Play_ {
        int state = -1;
        double time = 0;         // seconds into the state (clip time before wrapping)
        double eventCursor = 0;  // events up to here have fired
        double prevNormalized = 0;
        bool advanced = false;
    };
    struct LayerRun {
        Play_ current, next;
        bool inTransition = false;
        double fadeElapsed = 0, fadeDuration = 0;
        float weight = 1;
    };
    struct ParamValue {
        float f = 0;
        int i = 0;
        bool b = false;
    };
    enum class Prop : std::uint8_t { None, Position, Rotation, Scale, Anchored, SizeDelta, Color, MaterialFloat, MaterialColor, MaterialTexture, Sink };
    struct Binding {
        Prop prop = Prop::None;
        int axis = 0;
        int id = 0;        // material property id
        std::string name;  // sink property
        Ref<Component> target;
    };
    struct ClipBindings {
        const AnimationClip* clip = nullptr;
        std::vector<Binding> bindings;
    };
    struct PendingEvent {
        std::string function, parameter;
    };

    bool EnsureInit();
    void EnterState(LayerRun& run, int layer, int state, float normalizedTime);
    bool StartCrossFade(int layer, int state, double seconds, float normalizedTime);
    bool Resolve(std::string_view stateName, int layer, int& outLayer, int& outState) const;
    double StateLength(int layer, int state) const;
    double Normalized(int layer, const Play_& p) const;
    AnimatorStateInfo Info(int layer, const Play_& p) const;
    void AdvancePlay(int layer, Play_& p, double dt);
    bool TransitionHolds(int layer, const LayerRun& run, const AnimatorTransition& t) const;
    void Sample(int layer, const Play_& p, float blend);
    ClipBindings& BindingsFor(const AnimationClip& clip);
    Binding ResolveBinding(const AnimationCurveBinding& curve);
    int Param(std::string_view name, AnimatorParameterType type, const char* what) const;

    const AnimatorController* initialised_ = nullptr;
    std::vector<LayerRun> layers_;
    std::vector<ParamValue> params_;
    std::vector<ClipBindings> bindings_;
    std::vector<PendingEvent> pending_;
};

void RegisterAnimComponents();

}  // namespace engine
