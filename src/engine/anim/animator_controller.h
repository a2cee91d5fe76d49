#pragma once
// The state machine an Animator runs, as data: parameters, layers of states (each playing a clip)
// and transitions between them. Stored as JSON (docs/formats/animation.md), clips named by asset
// name and resolved from the same bundle when loaded.
//
// Hashes: `AnimatorHash(text)` is the CRC-32 (zlib's) of the text's UTF-8 bytes read as a signed
// 32-bit integer. A state's short name hash is the hash of its name; its full-path hash is the
// hash of "<layer name>.<state name>" (e.g. "Base Layer.Idle"). Scripts get the same numbers from
// Engine.Animator.StringToHash.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/anim/animation_clip.h"
#include "engine/core/object.h"

namespace engine {

std::int32_t AnimatorHash(std::string_view text);

enum class AnimatorParameterType : std::uint8_t { Float, Int, Bool, Trigger };

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

enum class AnimatorConditionMode : std::uint8_t { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
    int parameter = -1;  // index into the controller's parameters
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
};

struct AnimatorTransition {
    int from = -1;  // state index; -1 = from any state
    int to = 0;
    bool hasExitTime = false;
    float exitTime = 1;   // normalized time of the source state
    float duration = 0;   // seconds of cross-fade
    std::vector<AnimatorCondition> conditions;
};

struct AnimatorControllerState {
    std::string name;
    std::string clipName;
    std::shared_ptr<AnimationClip> clip;  // none: a state of zero length
    float speed = 1;
    std::int32_t shortNameHash = 0;
    std::int32_t fullPathHash = 0;
};

struct AnimatorControllerLayer {
    std::string name;
    float defaultWeight = 1;
    int defaultState = 0;
    std::vector<AnimatorControllerState> states;
    std::vector<AnimatorTransition> transitions;  // checked in order; the first that holds is taken
    int FindState(std::string_view name) const;          // by name, -1 when absent
    int FindStateByHash(std::int32_t hash) const;        // by full-path or short name hash
};

class AnimatorController : public Object {
public:
    static constexpr const char* kTypeTag = "AnimatorController";
    static constexpr size_t kMaxLayers = 32;
    static constexpr size_t kMaxStates = 1024;
    static constexpr size_t kMaxParameters = 256;

    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorControllerLayer> layers;

    int FindParameter(std::string_view name) const;
    // Clip asset names the states use (for loaders that resolve them).
    std::vector<std::string> ClipNames() const;
    // Gives every state named `clipName` its clip.
    void BindClip(const std::string& clipName, const std::shared_ptr<AnimationClip>& clip);

    static std::shared_ptr<AnimatorController> FromJson(std::string name, const nlohmann::json& j, std::string& error);
    static std::shared_ptr<AnimatorController> FromBytes(std::string name, const std::vector<std::uint8_t>& bytes, std::string& error);
};

}  // namespace engine
