/*
 * Turns a configured list of steps into one engine sequence, plays it forwards and later rewinds
 * it. Data comes in through Deserialize, then ResolveReferences fills in the targets, and PlayAnim
 * hands each step to AddStep, which picks a getter and setter for the property and joins the
 * resulting tween to the sequence. The sequence is held in sequence_ after it completes, because
 * PlayHideAnim runs that same object backwards. The two callbacks are members that the sequence's
 * handlers read when they fire, and OnDestroy kills the sequence since those handlers capture the
 * component.
 */
#include "engine/core/float_narrow.h"
#include "visual/play_fly_anim.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/rotation.h"
#include "engine/scene/game_object.h"
#include "engine/tween/shortcuts.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "visual/ui_refs.h"

namespace GameLogic {

using engine::Vector3;

namespace {

nlohmann::json ToJson(const Vector3& v) { return {v.x, v.y, v.z}; }

// All or nothing: the array must hold exactly three numbers that fit a float, otherwise out keeps
// its previous value. [1, 2] or [1, 2, "x"] changes nothing.
void ReadVec3(const nlohmann::json& in, const char* key, Vector3& out) {
    auto it = in.find(key);
    if (it == in.end() || !it->is_array() || it->size() != 3) return;
    for (auto& e : *it)
        if (!e.is_number() || !engine::FitsFloat(e.get<double>())) return;
    out = {static_cast<float>((*it)[0].get<double>()), static_cast<float>((*it)[1].get<double>()),
           static_cast<float>((*it)[2].get<double>())};
}

template <class T>
void ReadNumber(const nlohmann::json& in, const char* key, T& out) {
    // A missing, non-numeric or non-finite entry leaves out untouched, so the caller's default
    // stands. Integers are read as double and cut towards zero (2.9 gives 2); the limit of 1e9
    // either way keeps that cast inside the range of a 32-bit int, where an out-of-range cast
    // would be undefined.
    auto it = in.find(key);
    if (it == in.end() || !it->is_number()) return;
    double v = it->get<double>();
    if (!std::isfinite(v)) return;
    if constexpr (std::is_integral_v<T>) {
        if (v < -1e9 || v > 1e9) return;
    }
    out = static_cast<T>(v);
}

void ReadBool(const nlohmann::json& in, const char* key, bool& out) {
    if (auto it = in.find(key); it != in.end() && it->is_boolean()) out = it->get<bool>();
}

struct Accessor {
    std::function<Vector3()> get;
    std::function<void(Vector3)> set;
    // The object the tween is registered against through SetTarget: the RectTransform for moves of
    // a UI object, otherwise the Transform.
    engine::Object* target = nullptr;
};

// How a step of a vector kind reads and writes its target.
bool VectorAccessor(ChangeType type, engine::Transform* t, Accessor& out) {
    // With a RectTransform, Move and LocalMove do the same thing: both work on the anchored
    // position. Only x and y are written, so the z of the step's vectors has no effect there.
    auto* rect = t->gameObject().GetComponent<engine::RectTransform>();
    switch (type) {
        case ChangeType::Move:
        case ChangeType::LocalMove:
            if (rect) {
                out = {[rect] { return rect->anchoredPosition3D(); },
                       [rect](Vector3 v) { rect->setAnchoredPosition({v.x, v.y}); }, rect};
            } else if (type == ChangeType::Move) {
                out = {[t] { return t->position(); }, [t](Vector3 v) { t->setPosition(v); }, t};
            } else {
                out = {[t] { return t->localPosition; }, [t](Vector3 v) { t->localPosition = v; }, t};
            }
            return true;
        case ChangeType::EulerAngles:
            out = {[t] { return engine::ToEuler(engine::WorldRotation(*t)); },
                   [t](Vector3 v) { engine::SetWorldRotation(*t, engine::FromEuler(v)); }, t};
            return true;
        case ChangeType::LocalEulerAngles:
            out = {[t] { return engine::ToEuler(t->localRotation); }, [t](Vector3 v) { t->localRotation = engine::FromEuler(v); }, t};
            return true;
        case ChangeType::Scale:
            out = {[t] { return t->localScale; }, [t](Vector3 v) { t->localScale = v; }, t};
            return true;
        // Shake, Fade, Color and FadeChild are not plain vector tweens; false sends AddStep on to
        // its own branches for them.
        default:
            return false;
    }
}

// Applied to each tween by itself, so the children of a FadeChild step get the same ease, delay
// and loops as their placeholder. A zero or negative delay and a loop of 0 leave the tween's
// defaults.
void Settle(engine::Tween& tween, const ChangeTween& step) {
    tween.SetEase(step.curveType);
    if (step.delay > 0) tween.SetDelay(step.delay);
    if (step.loop != 0) tween.SetLoops(step.loop, step.loopType);
}

}  // namespace

// Holding the pointer does not mean the sequence is still usable: one that was killed is reported
// as null, which PlayHideAnim relies on.
engine::Sequence* PlayFlyAnim::sequence() const {
    return sequence_ && sequence_->IsActive() ? sequence_.get() : nullptr;
}

bool PlayFlyAnim::AddStep(engine::Sequence& s, const ChangeTween& step) {
    engine::Transform* t = step.targetObj ? step.targetObj.get() : &transform();
    engine::Tween* tween = nullptr;
    std::vector<engine::Tween*> children;
    Accessor acc;
    if (VectorAccessor(step.changeType, t, acc)) {
        std::function<Vector3()> getter = acc.get;
        // With isInit the target jumps to its start value now, before earlier steps have played.
        // If two such steps drive the same property, the later one's start value is what shows
        // once building is done.
        if (step.isInit) {
            acc.set(step.initV3);
        } else {
            // The start value is written only when the tween asks for it, then read back instead
            // of returned directly: a RectTransform setter ignores z, so the tween starts from the
            // z the object really has.
            getter = [get = acc.get, set = acc.set, init = step.initV3] {
                set(init);
                return get();
            };
        }
        tween = &engine::Tween::To(std::move(getter), acc.set, step.changeV3, step.duration).SetTarget(acc.target);
    } else if (step.changeType == ChangeType::Shake) {
        auto* rect = t->gameObject().GetComponent<engine::RectTransform>();
        if (!rect) return false;
        // changeV3 is a set of parameters here, not an end value: (20, 10, 90) shakes with
        // strength 20 on x and y and none on z, and passes 10, cut to a whole number, and 90 on to
        // Shake. The init values are not used.
        float strength = step.changeV3.x;
        tween = &engine::Tween::Shake([rect] { return rect->anchoredPosition3D(); },
                                      [rect](Vector3 v) { rect->setAnchoredPosition({v.x, v.y}); }, step.duration,
                                      Vector3{strength, strength, 0}, static_cast<int>(step.changeV3.y), step.changeV3.z, true)
                     .SetTarget(rect);
    } else if (step.changeType == ChangeType::Fade) {
        auto* graphic = t->gameObject().GetComponent<engine::Graphic>();
        if (!graphic) return false;
        if (step.isInit) {
            graphic->color.a = step.initFloat;
            tween = &engine::DOFade(graphic, step.changeFloat, step.duration);
        } else {
            tween = &engine::Tween::To(
                          [graphic, init = step.initFloat] {
                              graphic->color.a = init;
                              return init;
                          },
                          [graphic](float a) { graphic->color.a = a; }, step.changeFloat, step.duration)
                         .SetTarget(graphic);
        }
    } else if (step.changeType == ChangeType::FadeChild) {
        std::vector<engine::Graphic*> graphics;
        t->gameObject().GetComponentsInChildren(graphics);
        for (engine::Graphic* g : graphics) {
            // The search also returns the graphic on the object itself, which must keep its alpha.
            if (&g->gameObject() == &t->gameObject()) continue;
            engine::Tween& fade = engine::DOFade(g, step.changeFloat, step.duration);
            Settle(fade, step);
            children.push_back(&fade);
        }
        // Holds the step's place in the timeline; the fades above do the work.
        auto placeholder = std::make_shared<float>(0.0f);
        tween = &engine::Tween::To([placeholder] { return std::floor(*placeholder); },
                                   [placeholder](float v) { *placeholder = v; }, 1.0f, step.duration);
    } else {
        return false;  // Color: nothing to animate
    }
    Settle(*tween, step);
    // A step for which AddStep returned false has added nothing, so an Insert step after it joins
    // the last step that did add a tween.
    if (step.sequeueType == SequeueType::Insert) s.Join(*tween);
    else s.Append(*tween);
    // Must follow the placeholder's own Append or Join: a child joined earlier would start with
    // the previous step instead of this one.
    for (engine::Tween* child : children) s.Join(*child);
    return true;
}

void PlayFlyAnim::PlayAnim(bool playVoice, Action action) {
    (void)playVoice;  // the opening sound belongs to the sound manager, which scripts drive
    // The old sequence has to stop first, or it would go on writing to the same targets as the new
    // one.
    if (sequence_) sequence_->Kill();
    sequence_.reset();
    if (tweenSequeue.empty()) return;
    engine::Sequence& s = engine::Sequence::Create();
    // Without auto-kill off, finishing the opening would end the sequence and leave PlayHideAnim
    // nothing to rewind.
    s.SetTarget(this).SetAutoKill(false);
    for (const ChangeTween& step : tweenSequeue) AddStep(s, step);
    playAnimOverCallBack = std::move(action);
    s.OnComplete([this] {
        if (playAnimOverCallBack) {
            // Runs a copy, because the callback may call PlayAnim again, which replaces the member
            // while it would still be executing.
            Action done = playAnimOverCallBack;
            done();
        }
    });
    s.OnStepComplete([this] {
        // The direction check keeps a forward pass from reporting that the window has been hidden.
        if (sequence_ && sequence_->IsBackwards() && hideCallback) {
            Action done = hideCallback;
            done();
        }
    });
    sequence_ = s.shared();
}

void PlayFlyAnim::PlayHideAnim(Action func) {
    if (tweenSequeue.empty()) return;
    // Stored before the rewind starts, since the step-complete handler looks the member up when it
    // fires.
    hideCallback = std::move(func);
    engine::Sequence* s = sequence();
    if (!s || (s->Elapsed() <= 0 && !s->IsPlaying())) {
        // Nothing to play back (never opened, or its tweens died with their targets): the window
        // still has to learn that it may close.
        if (hideCallback) {
            Action done = hideCallback;
            done();
        }
        return;
    }
    s->PlayBackwards();
}

void PlayFlyAnim::Start() {
    // A window opened outside the running game (no application object) animates by itself.
    if (!engine::GameObject::Find("App")) PlayAnim(false, nullptr);
}

void PlayFlyAnim::OnDestroy() {
    // The handlers and the sequence's target refer to this component, so the sequence must not
    // outlive it.
    if (sequence_) sequence_->Kill();
    sequence_.reset();
}

void PlayFlyAnim::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["isPlayAudio"] = isPlayAudio;
    out["isHaveCloseBtn"] = isHaveCloseBtn;
    out["isPlayOnOpen"] = isPlayOnOpen;
    auto& steps = out["tweenSequeue"] = nlohmann::json::array();
    for (const ChangeTween& s : tweenSequeue) {
        steps.push_back({{"initV3", ToJson(s.initV3)},
                         {"initFloat", s.initFloat},
                         {"isInit", s.isInit},
                         {"changeV3", ToJson(s.changeV3)},
                         {"changeFloat", s.changeFloat},
                         {"duration", s.duration},
                         {"delay", s.delay},
                         {"curveType", s.curveType},
                         {"changeType", static_cast<int>(s.changeType)},
                         {"sequeueType", static_cast<int>(s.sequeueType)},
                         {"loop", s.loop},
                         {"loopType", s.loopType},
                         {"targetObj", uiref::PathOf(transform(), s.targetObj.get())}});
    }
}

void PlayFlyAnim::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    ReadBool(in, "isPlayAudio", isPlayAudio);
    ReadBool(in, "isHaveCloseBtn", isHaveCloseBtn);
    ReadBool(in, "isPlayOnOpen", isPlayOnOpen);
    auto it = in.find("tweenSequeue");
    // Without a list the current steps stay; an empty list clears them.
    if (it == in.end() || !it->is_array()) return;
    tweenSequeue.clear();
    for (auto& e : *it) {
        ChangeTween s;
        if (e.is_object()) {
            ReadVec3(e, "initV3", s.initV3);
            ReadNumber(e, "initFloat", s.initFloat);
            ReadBool(e, "isInit", s.isInit);
            ReadVec3(e, "changeV3", s.changeV3);
            ReadNumber(e, "changeFloat", s.changeFloat);
            ReadNumber(e, "duration", s.duration);
            if (s.duration < 0) s.duration = 0;
            ReadNumber(e, "delay", s.delay);
            ReadNumber(e, "curveType", s.curveType);
            int type = static_cast<int>(s.changeType), seq = static_cast<int>(s.sequeueType);
            ReadNumber(e, "changeType", type);
            ReadNumber(e, "sequeueType", seq);
            // An unknown kind animates nothing (as a colour step does).
            s.changeType = type >= 0 && type <= 8 ? static_cast<ChangeType>(type) : ChangeType::Color;
            // Any value other than 1 becomes Append, so a stored 2 plays after the steps before
            // it.
            s.sequeueType = seq == 1 ? SequeueType::Insert : SequeueType::Append;
            ReadNumber(e, "loop", s.loop);
            ReadNumber(e, "loopType", s.loopType);
        }
        tweenSequeue.push_back(s);  // keeps indexes in step with the description for the targets
    }
}

void PlayFlyAnim::ResolveReferences(const nlohmann::json& in) {
    auto it = in.find("tweenSequeue");
    if (it == in.end() || !it->is_array()) return;
    // Pairs targets with steps by index, so it needs Deserialize to have run on the same data; the
    // second bound guards against a shorter step list. An unresolved target becomes an empty
    // reference, which AddStep takes as the component's own transform.
    for (size_t i = 0; i < it->size() && i < tweenSequeue.size(); ++i) {
        const auto& e = (*it)[i];
        if (!e.is_object()) continue;
        engine::Transform* t = uiref::Resolve(transform(), e, "targetObj");
        tweenSequeue[i].targetObj = t ? engine::Ref<engine::Transform>::FromRaw(t) : engine::Ref<engine::Transform>();
    }
}

}  // namespace GameLogic
