#pragma once
// A virtual joystick: a base rectangle (`viewPivot`, its width sets the radius) and a knob (`pot`)
// that the pointer drags. While dragged the knob stays within `radius` of the centre; `offset` is
// the knob's anchored position with a dead zone of one unit on x and y. Handlers get the offset's
// direction (unit length, zero in the dead zone): begin on drag start, move every frame of the
// drag, end on release, after which the knob returns to the centre.
//
// The knob and base are weak handles (a destroyed knob reads as absent). `Inst()` is the last
// joystick created while it lives. Thread rule: main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"

namespace GameLogic {

class JoyStick;

struct JoyStickArgs {
    engine::Vector3 dir;
};

// A handler is identified by its pointer: unregistering removes what the same pointer registered.
using JoyStickHandlerFn = std::function<void(JoyStick* sender, const JoyStickArgs& args)>;
using JoyStickHandler = std::shared_ptr<const JoyStickHandlerFn>;

// A multicast list of handlers called in the order added; one that throws is logged and the
// others still run. Handlers added or removed during a call count from the next call.
class JoyStickEvent {
public:
    void Add(const JoyStickHandler& h) {
        if (h) handlers_.push_back(h);
    }
    void Remove(const JoyStickHandler& h);
    void Clear() { handlers_.clear(); }
    size_t size() const { return handlers_.size(); }
    void Invoke(JoyStick* sender, const JoyStickArgs& args) const;

private:
    std::vector<JoyStickHandler> handlers_;
};

class JoyStick : public engine::Component,
                 public engine::IInitializePotentialDragHandler,
                 public engine::IBeginDragHandler,
                 public engine::IDragHandler,
                 public engine::IEndDragHandler {
public:
    std::string TypeName() const override { return "JoyStick"; }
    ~JoyStick() override;

    engine::Ref<engine::RectTransform> viewPivot;
    engine::Ref<engine::RectTransform> pot;
    std::string viewPivotPath, potPath;  // prefab paths below the joystick's object ("" = itself for the base)
    float radius = 0;
    engine::Vector3 offset;
    bool hasMoving = false;
    JoyStickEvent beginHandler, moveHandler, endHandler;

    static JoyStick* Inst();
    void RigisterJoyStickHandler(const JoyStickHandler& onBegin, const JoyStickHandler& onMove, const JoyStickHandler& onEnd);
    void UnRigisterJoyStickHandler(const JoyStickHandler& onBegin, const JoyStickHandler& onMove, const JoyStickHandler& onEnd);

    // The offset's unit direction (zero for a zero offset).
    engine::Vector3 NormalizedOffset() const;
    // Puts the knob at `anchored` (pulled back onto the circle when farther than radius) and
    // recomputes the offset. What a drag does each pointer move.
    void MoveKnob(engine::Vector2 anchored);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnInitializePotentialDrag(engine::PointerEventData& e) override { e.useDragThreshold = false; }
    void OnBeginDrag(engine::PointerEventData& e) override;
    void OnDrag(engine::PointerEventData& e) override;
    void OnEndDrag(engine::PointerEventData& e) override;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    engine::RectTransform* Base() const;
    // The knob's anchored position for a screen point.
    bool KnobPositionFor(engine::Vector2 screen, engine::Vector2& anchored) const;
};

}  // namespace GameLogic
