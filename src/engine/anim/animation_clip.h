#pragma once
// Animation clips as data: curves of key frames on named properties of a scene object (or one of
// its children by relative path), and events at times. Stored as JSON (docs/formats/animation.md):
//   {"length": 1.0, "loop": true,
//    "curves": [{"path": "Eye", "property": "position.x",
//                "keys": [{"t": 0, "v": 0}, {"t": 0.5, "v": 12, "interp": "constant"}]}],
//    "events": [{"time": 0.5, "function": "OnBlink", "parameter": "left"}]}
// A key's interpolation tells how the value goes from this key to the next: "linear" (the
// default) or "constant" (holds until the next key).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/object.h"

namespace engine {

enum class KeyInterpolation : std::uint8_t { Linear, Constant };

struct Keyframe {
    float time = 0;
    float value = 0;
    KeyInterpolation interpolation = KeyInterpolation::Linear;
};

// The value of a curve at `time`: the first key's value before it, the last key's after it.
// An empty curve reads 0.
float SampleKeys(const std::vector<Keyframe>& keys, float time);

struct AnimationCurveBinding {
    std::string path;      // child path from the animated object ("" = the object itself)
    std::string property;  // e.g. "position.x", "color.a", "material._Speed"
    std::vector<Keyframe> keys;
};

struct AnimationEvent {
    float time = 0;             // seconds into the clip
    std::string functionName;   // delivered as the engine's message to the object's components
    std::string stringParameter;
};

class AnimationClip : public Object {
public:
    static constexpr const char* kTypeTag = "AnimationClip";
    // Bounds on stored clips: more is a broken or hostile file, not an animation.
    static constexpr size_t kMaxCurves = 1024;
    static constexpr size_t kMaxKeys = 65536;
    static constexpr size_t kMaxEvents = 1024;
    static constexpr float kMaxLength = 86400;

    float length = 1;  // seconds; 0 is allowed (a pose)
    bool loop = false;
    std::vector<AnimationCurveBinding> curves;
    std::vector<AnimationEvent> events;  // sorted by time

    nlohmann::json ToJson() const;
    // None with `error` set (naming the curve or key at fault) when the description is not a clip.
    static std::shared_ptr<AnimationClip> FromJson(std::string name, const nlohmann::json& j, std::string& error);
    static std::shared_ptr<AnimationClip> FromBytes(std::string name, const std::vector<std::uint8_t>& bytes, std::string& error);
};

}  // namespace engine
