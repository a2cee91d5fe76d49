#pragma once
// Script messages timed to animation states: AnimatorEventHandler watches the Animator on its
// object and, when a state's normalized time crosses an event's point, calls the Lua function the
// event names with the event's text parameter. The events are data (AnimatorEventDatas), grouped
// by the states' full-path hashes (engine/anim/animator_controller.h).
//
// Each frame (LateUpdate, after the animators have advanced) every layer is checked in order. The
// event list is copied before it is walked, so a callback may add or remove events; when a callback
// destroys the handler's object the remaining events of the frame are not fired. One driver per
// handler: while the end-of-frame routine (StartEventRoutine) runs, the per-frame check stands
// down; a second handler on the same animator stays idle with a warning.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/scene/component.h"

namespace GameLogic {

enum class AnimatorEventType { Effect = 0, CameraShake = 1, Msg = 2 };

struct MsgEvent {
    AnimatorEventType type = AnimatorEventType::Msg;
    std::string name;
    int layer = -1;  // -1: any layer
    float normalizedTime = 0;
    std::string msgFunction;
    std::string msgParams;
    // Same layer, type, name, function and parameter, and times no further apart than the
    // smallest positive float.
    bool SameAs(const MsgEvent& o) const;
};

struct EventDataDic {
    int stateHash = 0;
    std::vector<MsgEvent> eventList;
};

class AnimatorEventDatas {
public:
    // None until an entry is made.
    std::optional<std::vector<EventDataDic>> m_animatorEventData;

    void MakeSureEventList(int stateHash);
    // The list of the first entry with that hash, or none.
    std::vector<MsgEvent>* GetEventList(int stateHash);
    // A new list of the state's events on `layerIndex` or on every layer (-1); none when there is
    // no data or no entry for the state.
    std::optional<std::vector<MsgEvent>> GetEventList(int stateHash, int layerIndex) const;
    bool AddEvent(int stateHash, const MsgEvent& event);
    bool RemoveEvent(int stateHash, const MsgEvent& event);
    void Remove(int stateHash);
    bool HasEventStateHash(int stateHash) const;
    // Drops later duplicates (SameAs) in every list; whether anything went.
    bool RemoveSameEvents();

    nlohmann::json ToJson() const;
    // Entries and events that are not objects, or fields of the wrong kind, are skipped.
    static AnimatorEventDatas FromJson(const nlohmann::json& j);
};

struct LayerRuntime {
    int stateNameHash = 0;
    float stateNormalizedTime = -0.000001f;
    float stateLength = 1;
    bool stateLoop = false;
};

class AnimatorEventHandler : public engine::Component {
public:
    std::string TypeName() const override { return "AnimatorEventHandler"; }
    // Where fired events go; by default the Lua function `msgFunction` through the Lua manager,
    // called with `msgParams`.
    using Dispatcher = std::function<void(const MsgEvent& event)>;
    static void SetDispatcher(Dispatcher dispatcher);

    engine::Ref<engine::Animator> m_animator;
    std::shared_ptr<AnimatorEventDatas> animatorEventData;
    std::map<int, LayerRuntime> m_layerRuntimeDictionary;
    bool isUpdateEventInStateEndFrame = false;
    LayerRuntime* layerRuntime = nullptr;

    bool IsUpdateEventInStateEndFrame() const { return isUpdateEventInStateEndFrame; }
    void SetIsUpdateEventInStateEndFrame(bool v) { isUpdateEventInStateEndFrame = v; }

    void Init();
    engine::AnimatorStateInfo GetCurrentStateInfo(int layerIndex) const;
    void UpdateLayer(int layerIndex);
    void UpdateLayerChild(float time, LayerRuntime& runtime, int layerIndex);
    // Every layer in order, as each frame does (stops early when a callback destroyed the object).
    void UpdateAllLayers();

    // The end-of-frame driver; starting it twice keeps one.
    void StartEventRoutine();
    void StopEventRoutine();
    bool routineRunning() const { return routineRunning_; }

    void Start() override;
    void LateUpdate() override;
    void OnDisable() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    engine::Animator* FindAnimator();
    bool Gone() const;
    bool Idle();
    engine::Routine EventRoutine();
    bool routineRunning_ = false;
    engine::Coroutine routine_;
    bool duplicateWarned_ = false;
};

}  // namespace GameLogic
