/*
 * Plays a controller's states on an object: it moves state time on, takes transitions, writes
 * sampled curve values into components and delivers clip events. Update calls Advance, which makes
 * its passes in a fixed order: time and transitions, then sampling, then events, last because
 * receivers may change or destroy things. Play, the cross-fades and the parameter setters change
 * run state that the next Advance reads. EnsureInit builds that state on first use, even from
 * const queries, and again when another controller is assigned. Curve targets are looked up once
 * per clip and kept in bindings_.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/assets/material.h"
#include "engine/engine.h"
#include "engine/core/rotation.h"
#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/time/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"
#include "engine/ui/rect_transform.h"

namespace engine {

namespace {
// Seconds by which the event cursor starts behind the entry time. Events fire in the range
// (cursor, now], so with the cursor exactly at the entry time an event at that time would be
// missed.
constexpr double kEntryEpsilon = 1e-6;

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// These return references so that one component can be written in place. An index beyond the last
// component falls to the last one, so ResolveBinding limits the axis first.
float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float& Axis2(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float& Channel(Color& c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : axis == 2 ? c.b : c.a; }

// "x" / "y" / "z" (or "r" "g" "b" "a") after a dot; -1 when absent or unknown.
int AxisOf(std::string_view suffix, bool colour) {
    if (colour) {
        if (suffix == "r") return 0;
        if (suffix == "g") return 1;
        if (suffix == "b") return 2;
        if (suffix == "a") return 3;
        return -1;
    }
    if (suffix == "x") return 0;
    if (suffix == "y") return 1;
    if (suffix == "z") return 2;
    return -1;
}
}  // namespace

// ---- controller queries

bool Animator::EnsureInit() {
    if (!controller) return false;
    // The controller is compared by address, and the layer count catches one whose layers were
    // added or removed since. In either case playback starts again from the default states.
    if (initialised_ == controller.get() && layers_.size() == controller->layers.size()) return true;
    initialised_ = controller.get();
    // Bindings are keyed by clip address and belong to the old controller's clips. Rebind does not
    // clear them itself.
    bindings_.clear();
    Rebind();
    return true;
}

// Resets playback: parameters return to their defaults, queued events are dropped and each layer
// enters its default state at time 0. params_ is filled in the order of controller->parameters,
// because indices found there are used directly on params_.
void Animator::Rebind() {
    layers_.clear();
    params_.clear();
    pending_.clear();
    if (!controller) return;
    initialised_ = controller.get();
    for (const auto& p : controller->parameters) params_.push_back({p.defaultFloat, p.defaultInt, p.defaultBool});
    layers_.resize(controller->layers.size());
    for (size_t l = 0; l < layers_.size(); ++l) {
        // The base layer ignores its stored default weight. Advance likewise samples layer 0 at
        // full weight, whatever SetLayerWeight stored for it.
        layers_[l].weight = l == 0 ? 1 : controller->layers[l].defaultWeight;
        EnterState(layers_[l], static_cast<int>(l), controller->layers[l].defaultState, 0);
    }
}

int Animator::layerCount() const { return controller ? static_cast<int>(controller->layers.size()) : 0; }

std::string Animator::GetLayerName(int layer) const {
    if (layer < 0 || layer >= layerCount()) return {};
    return controller->layers[static_cast<size_t>(layer)].name;
}

int Animator::GetLayerIndex(std::string_view name) const {
    for (int l = 0; l < layerCount(); ++l)
        if (controller->layers[static_cast<size_t>(l)].name == name) return l;
    return -1;
}

float Animator::GetLayerWeight(int layer) const {
    // The const_cast allows lazy set-up from a query, so a call before the first Update already
    // sees the default state and weights.
    if (!const_cast<Animator*>(this)->EnsureInit() || layer < 0 || layer >= layerCount()) return 0;
    return layers_[static_cast<size_t>(layer)].weight;
}

void Animator::SetLayerWeight(int layer, float weight) {
    if (!EnsureInit() || layer < 0 || layer >= layerCount()) return;
    if (!std::isfinite(weight)) {
        Debug::LogWarning("Animator on \"" + gameObject().name() + "\": a layer weight must be a finite number");
        return;
    }
    layers_[static_cast<size_t>(layer)].weight = std::clamp(weight, 0.0f, 1.0f);
}

// Seconds of the state's clip, not scaled by the state's speed; 0 for no state or no clip. The
// layer must be valid and the controller set.
double Animator::StateLength(int layer, int state) const {
    if (state < 0) return 0;
    const auto& s = controller->layers[static_cast<size_t>(layer)].states[static_cast<size_t>(state)];
    return s.clip ? s.clip->length : 0.0;
}

// Counts passes without wrapping: 1.5 s into a 0.6 s clip gives 2.5, halfway through the third
// pass. A state without length reads 0 until it has been advanced once and 1 from then on, so an
// exit time of up to 1 can be met after one frame.
double Animator::Normalized(int layer, const Play_& p) const {
    const double len = StateLength(layer, p.state);
    if (len <= 0) return p.advanced ? 1.0 : 0.0;
    return p.time / len;
}

AnimatorStateInfo Animator::Info(int layer, const Play_& p) const {
    AnimatorStateInfo info;
    if (p.state < 0) return info;
    const auto& s = controller->layers[static_cast<size_t>(layer)].states[static_cast<size_t>(p.state)];
    info.fullPathHash = s.fullPathHash;
    info.shortNameHash = s.shortNameHash;
    info.length = static_cast<float>(StateLength(layer, p.state));
    info.normalizedTime = static_cast<float>(Normalized(layer, p));
    info.loop = s.clip && s.clip->loop;
    info.speed = s.speed;
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (!const_cast<Animator*>(this)->EnsureInit() || layer < 0 || layer >= layerCount()) return {};
    return Info(layer, layers_[static_cast<size_t>(layer)].current);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
    if (!const_cast<Animator*>(this)->EnsureInit() || layer < 0 || layer >= layerCount()) return {};
    const auto& run = layers_[static_cast<size_t>(layer)];
    // Outside a fade there is no next state, and the default info is returned.
    return run.inTransition ? Info(layer, run.next) : AnimatorStateInfo{};
}

bool Animator::IsInTransition(int layer) const {
    if (!const_cast<Animator*>(this)->EnsureInit() || layer < 0 || layer >= layerCount()) return false;
    return layers_[static_cast<size_t>(layer)].inTransition;
}

bool Animator::HasState(int layer, std::int32_t stateHash) const {
    // Reads only the controller, so no set-up is needed; without a controller layerCount is 0 and
    // the range test fails.
    if (layer < 0 || layer >= layerCount()) return false;
    return controller->layers[static_cast<size_t>(layer)].FindStateByHash(stateHash) >= 0;
}

// ---- playing

void Animator::EnterState(LayerRun& run, int layer, int state, float normalizedTime) {
    // Entering a state cuts off a fade in progress. normalizedTime is a fraction of the clip: 0.5
    // on a 2 s clip starts at 1 s. A value that is not finite starts at 0.
    run.inTransition = false;
    run.fadeElapsed = run.fadeDuration = 0;
    run.next = {};
    Play_& p = run.current;
    p = {};
    p.state = state;
    const double nt = std::isfinite(normalizedTime) ? normalizedTime : 0.0;
    p.time = nt * StateLength(layer, state);
    p.prevNormalized = nt;
    p.eventCursor = p.time - kEntryEpsilon;  // an event at the start fires on the first frame
}

// A negative layer searches the layers in order and takes the first match. The outputs are written
// only on success.
bool Animator::Resolve(std::string_view stateName, int layer, int& outLayer, int& outState) const {
    if (!controller) return false;
    const auto hash = AnimatorHash(stateName);
    for (int l = 0; l < layerCount(); ++l) {
        if (layer >= 0 && l != layer) continue;
        int s = controller->layers[static_cast<size_t>(l)].FindStateByHash(hash);
        if (s >= 0) {
            outLayer = l;
            outState = s;
            return true;
        }
    }
    return false;
}

bool Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    // The hash overload fails silently, so the warning is given here, where the name is still
    // known. It also appears when there is no controller.
    if (Play(AnimatorHash(stateName), layer, normalizedTime)) return true;
    Debug::LogWarning("Animator on \"" + gameObject().name() + "\": no state \"" + std::string(stateName) + "\"" +
                      (layer >= 0 ? " on layer " + std::to_string(layer) : std::string()));
    return false;
}

bool Animator::Play(std::int32_t stateHash, int layer, float normalizedTime) {
    if (!EnsureInit()) return false;
    for (int l = 0; l < layerCount(); ++l) {
        if (layer >= 0 && l != layer) continue;
        int s = controller->layers[static_cast<size_t>(l)].FindStateByHash(stateHash);
        if (s < 0) continue;
        EnterState(layers_[static_cast<size_t>(l)], l, s, normalizedTime);
        return true;
    }
    return false;
}

// The layer and state must be valid indices; the callers get them from Resolve or from the
// controller's transitions.
bool Animator::StartCrossFade(int layer, int state, double seconds, float normalizedTime) {
    LayerRun& run = layers_[static_cast<size_t>(layer)];
    // Written as a negation so that NaN also takes the immediate path.
    if (!(seconds > 0)) {
        EnterState(run, layer, state, normalizedTime);
        return true;
    }
    // A layer holds just two plays, so the old `current` is given up here. The half-blended pose
    // is not kept: the new fade starts from the full pose of the state that was being faded in.
    if (run.inTransition) run.current = run.next;  // a fade in progress ends where it was heading
    run.inTransition = true;
    run.fadeElapsed = 0;
    run.fadeDuration = seconds;
    Play_& p = run.next;
    p = {};
    p.state = state;
    const double nt = std::isfinite(normalizedTime) ? normalizedTime : 0.0;
    p.time = nt * StateLength(layer, state);
    p.prevNormalized = nt;
    p.eventCursor = p.time - kEntryEpsilon;
    return true;
}

bool Animator::CrossFade(std::string_view stateName, float normalizedDuration, int layer, float normalizedTime) {
    int l = 0, s = 0;
    if (!EnsureInit() || !Resolve(stateName, layer, l, s)) {
        Debug::LogWarning("Animator on \"" + gameObject().name() + "\": no state \"" + std::string(stateName) + "\" to cross-fade to");
        return false;
    }
    // The duration is a fraction of the current state's length: 0.25 on a 2 s clip fades for 0.5
    // s. During a fade `current` is still the state being left. If it has no clip the length is 0
    // and the switch is immediate.
    const double len = StateLength(l, layers_[static_cast<size_t>(l)].current.state);
    const double d = std::isfinite(normalizedDuration) ? std::max(0.0, static_cast<double>(normalizedDuration)) * len : 0.0;
    return StartCrossFade(l, s, d, normalizedTime);
}

bool Animator::CrossFadeInFixedTime(std::string_view stateName, float seconds, int layer, float normalizedTime) {
    int l = 0, s = 0;
    if (!EnsureInit() || !Resolve(stateName, layer, l, s)) {
        Debug::LogWarning("Animator on \"" + gameObject().name() + "\": no state \"" + std::string(stateName) + "\" to cross-fade to");
        return false;
    }
    // Negative and non-finite durations become 0, which switches at once.
    return StartCrossFade(l, s, std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0, normalizedTime);
}

// ---- parameters

int Animator::Param(std::string_view name, AnimatorParameterType type, const char* what) const {
    // Gives the index shared by controller->parameters and params_, or -1. An unknown name and a
    // wrong type both warn; a missing controller returns -1 without one. Setters then do nothing
    // and getters return false or 0.
    if (!const_cast<Animator*>(this)->EnsureInit()) return -1;
    int i = controller->FindParameter(name);
    if (i < 0 || controller->parameters[static_cast<size_t>(i)].type != type) {
        Debug::LogWarning("Animator on \"" + gameObject().name() + "\": no " + what + " parameter \"" + std::string(name) + "\"");
        return -1;
    }
    return i;
}

void Animator::SetBool(std::string_view name, bool value) {
    if (int i = Param(name, AnimatorParameterType::Bool, "bool"); i >= 0) params_[static_cast<size_t>(i)].b = value;
}
void Animator::SetInteger(std::string_view name, int value) {
    if (int i = Param(name, AnimatorParameterType::Int, "int"); i >= 0) params_[static_cast<size_t>(i)].i = value;
}
void Animator::SetFloat(std::string_view name, float value) {
    // A NaN would make Greater, Less and Equals fail whatever the threshold.
    if (!std::isfinite(value)) {
        Debug::LogWarning("Animator on \"" + gameObject().name() + "\": float parameter \"" + std::string(name) + "\" must be finite");
        return;
    }
    if (int i = Param(name, AnimatorParameterType::Float, "float"); i >= 0) params_[static_cast<size_t>(i)].f = value;
}
// Triggers share the bool slot but keep their own type, so SetBool on a trigger's name is refused.
// The flag stays set until a transition that tests it is taken, ResetTrigger is called or Rebind
// restores the defaults.
void Animator::SetTrigger(std::string_view name) {
    if (int i = Param(name, AnimatorParameterType::Trigger, "trigger"); i >= 0) params_[static_cast<size_t>(i)].b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (int i = Param(name, AnimatorParameterType::Trigger, "trigger"); i >= 0) params_[static_cast<size_t>(i)].b = false;
}
bool Animator::GetBool(std::string_view name) const {
    int i = Param(name, AnimatorParameterType::Bool, "bool");
    return i >= 0 && params_[static_cast<size_t>(i)].b;
}
int Animator::GetInteger(std::string_view name) const {
    int i = Param(name, AnimatorParameterType::Int, "int");
    return i >= 0 ? params_[static_cast<size_t>(i)].i : 0;
}
float Animator::GetFloat(std::string_view name) const {
    int i = Param(name, AnimatorParameterType::Float, "float");
    return i >= 0 ? params_[static_cast<size_t>(i)].f : 0;
}

// ---- evaluation

void Animator::AdvancePlay(int layer, Play_& p, double dt) {
    if (p.state < 0) return;
    const auto& s = controller->layers[static_cast<size_t>(layer)].states[static_cast<size_t>(p.state)];
    // Taken before time moves: TransitionHolds needs where the frame started to tell whether an
    // exit point was crossed in it.
    p.prevNormalized = Normalized(layer, p);
    p.time += dt * s.speed;
    p.advanced = true;
    const AnimationClip* clip = s.clip.get();
    // When time stood still or ran backwards nothing fires. The cursor does not move back, so
    // events already passed are not repeated until play gets beyond the furthest point reached.
    if (!clip || clip->events.empty() || p.time <= p.eventCursor) {
        p.eventCursor = std::max(p.eventCursor, p.time);
        return;
    }
    const double from = p.eventCursor, to = p.time;
    const double len = clip->length;
    if (clip->loop && len > 0) {
        // Finds the passes touched by (from, to]. With length 1, from 0.9 to 2.1 covers passes 0
        // to 2, and an event at 0.5 fires once, at 1.5. The max keeps the entry cursor just below
        // 0 from counting as pass -1. The cap bounds the work of one long frame; events of passes
        // beyond it are dropped, as the cursor still moves to `to`.
        const double first = std::floor(std::max(from, 0.0) / len);
        const double last = std::min(std::floor(to / len), first + kMaxEventCyclesPerFrame - 1);
        for (double k = first; k <= last; ++k)
            for (const auto& e : clip->events) {
                const double at = e.time + k * len;
                if (at > from && at <= to) pending_.push_back({e.functionName, e.stringParameter});
            }
    } else {
        // Time keeps running after a non-looping clip ends, so the last test stops events placed
        // beyond its length. A looping clip of length 0 also comes here, having no passes to
        // count.
        for (const auto& e : clip->events)
            if (e.time > from && e.time <= to && e.time <= len) pending_.push_back({e.functionName, e.stringParameter});
    }
    p.eventCursor = to;
}

bool Animator::TransitionHolds(int layer, const LayerRun& run, const AnimatorTransition& t) const {
    if (t.hasExitTime) {
        // Without a loop the exit time is a threshold that stays met. With one, the latest exit
        // point must lie inside this frame: for exitTime 0.75, going from 0.7 to 1.8 gives k = 1
        // and the point 1.75, which is after 0.7, so it holds. From 1.76 to 1.8 the same point is
        // already behind, and the transition waits for the next pass.
        const double prev = run.current.prevNormalized, now = Normalized(layer, run.current);
        const auto& s = controller->layers[static_cast<size_t>(layer)].states[static_cast<size_t>(run.current.state)];
        const bool loop = s.clip && s.clip->loop && s.clip->length > 0;
        if (!loop) {
            if (now < t.exitTime) return false;
        } else {
            // The exit point recurs every cycle: exitTime, exitTime + 1, ...
            const double k = std::floor(now - t.exitTime);
            if (k < 0 || t.exitTime + k <= prev) return false;
        }
    }
    // The conditions are joined by "and". With none, the exit time alone decides, and a transition
    // with neither holds at once. c.parameter must be a valid index into both lists.
    for (const auto& c : t.conditions) {
        const auto& def = controller->parameters[static_cast<size_t>(c.parameter)];
        const ParamValue& v = params_[static_cast<size_t>(c.parameter)];
        const double x = def.type == AnimatorParameterType::Int ? v.i : v.f;
        bool ok = false;
        switch (c.mode) {
            case AnimatorConditionMode::If: ok = v.b; break;
            case AnimatorConditionMode::IfNot: ok = !v.b; break;
            case AnimatorConditionMode::Greater: ok = x > c.threshold; break;
            case AnimatorConditionMode::Less: ok = x < c.threshold; break;
            // For an int the threshold is cut to a whole number, so 2.9 equals 2 here, while
            // Greater and Less compare with the full 2.9.
            case AnimatorConditionMode::Equals: ok = def.type == AnimatorParameterType::Int ? v.i == static_cast<int>(c.threshold) : x == c.threshold; break;
            case AnimatorConditionMode::NotEqual: ok = def.type == AnimatorParameterType::Int ? v.i != static_cast<int>(c.threshold) : x != c.threshold; break;
        }
        if (!ok) return false;
    }
    return true;
}

void Animator::Advance(double dt) {
    if (!EnsureInit()) return;
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // A speed that is not finite freezes time, but sampling below still runs and writes the
    // current pose.
    dt *= std::isfinite(speed) ? speed : 0.0f;
    for (size_t li = 0; li < layers_.size(); ++li) {
        const int layer = static_cast<int>(li);
        LayerRun& run = layers_[li];
        AdvancePlay(layer, run.current, dt);
        if (run.inTransition) {
            // Both states run during a fade, so both can queue events. Fade time uses dt scaled by
            // the animator's speed, not the state's: at speed 2 a 1 s fade ends after 0.5 s.
            AdvancePlay(layer, run.next, dt);
            run.fadeElapsed += dt;
            if (run.fadeElapsed >= run.fadeDuration) {
                // The incoming state carries on with its own time and event cursor, so nothing
                // restarts or fires twice.
                run.current = run.next;
                run.next = {};
                run.inTransition = false;
            }
            // Transitions are not tested while fading, nor on the frame that ends a fade.
            continue;
        }
        for (const auto& t : controller->layers[li].transitions) {
            // A negative `from` means any state, but such a transition does not lead back into the
            // state already playing; otherwise it would keep restarting it.
            if (t.from >= 0 && t.from != run.current.state) continue;
            if (t.from < 0 && t.to == run.current.state) continue;
            if (!TransitionHolds(layer, run, t)) continue;
            // Only the triggers tested by the transition taken are used up. Parameters are shared
            // by the layers, so a trigger spent on one layer is already off when later layers are
            // tested in the same frame.
            for (const auto& c : t.conditions)
                if (controller->parameters[static_cast<size_t>(c.parameter)].type == AnimatorParameterType::Trigger)
                    params_[static_cast<size_t>(c.parameter)].b = false;
            // The duration is in seconds and the target starts at time 0. The first transition
            // that holds wins, so the order in the controller is its priority, and a layer takes
            // at most one per frame.
            StartCrossFade(layer, t.to, t.duration, 0);
            break;
        }
    }
    // Layers are written in order, each blended over what the previous ones left in the property.
    // Sampling after the transition pass shows a state entered without a fade in the same frame.
    for (size_t li = 0; li < layers_.size(); ++li) {
        const LayerRun& run = layers_[li];
        const float w = li == 0 ? 1.0f : run.weight;
        if (w <= 0) continue;
        Sample(static_cast<int>(li), run.current, w);
        // The outgoing state is written first and the incoming one over it: a quarter into a fade
        // at weight 1, values 10 and 20 give 12.5.
        if (run.inTransition && run.fadeDuration > 0)
            Sample(static_cast<int>(li), run.next, w * static_cast<float>(std::min(1.0, run.fadeElapsed / run.fadeDuration)));
    }
    if (pending_.empty()) return;
    // The queue is moved out so that receivers calling Rebind or Advance on this animator do not
    // disturb the loop. The clear is needed because a moved-from vector has no promised content.
    auto events = std::move(pending_);
    pending_.clear();
    auto self = Ref<Animator>::FromRaw(this);
    auto holder = gameObject().shared_from_this();  // the object stays while its components are called
    for (const auto& e : events) {
        // A list of references is taken first, since a receiver may add or remove components and
        // upset an iteration over the live list. It is taken anew for each event, so components
        // added by one event receive the next.
        std::vector<Ref<Component>> receivers;
        for (const auto& c : gameObject().components()) receivers.push_back(Ref<Component>(c));
        for (const auto& r : receivers) {
            // Tested before each call because a receiver may destroy this animator; the remaining
            // events are then dropped.
            if (!self || Engine::Current()->IsDestroyDue(self.get())) return;
            if (Component* c = r.get()) {
                // One failing receiver is logged and the others still get the event. Exceptions
                // not derived from std::exception pass through.
                try {
                    c->ReceiveMessage(e.function, e.parameter);
                } catch (const std::exception& ex) {
                    Debug::LogException("Animation event " + e.function + " on \"" + gameObject().name() + "\" threw: " + ex.what());
                }
            }
        }
    }
}

void Animator::Update() { Advance(Time::deltaTime()); }

// ---- sampling

Animator::Binding Animator::ResolveBinding(const AnimationCurveBinding& curve) {
    // Starts as Prop::None, which is also the answer when the child path, the component or the
    // property is not found. Built-in properties are tried first, then components that offer
    // animated floats of their own.
    Binding b;
    Transform* t = curve.path.empty() ? &transform() : transform().Find(curve.path);
    if (!t) return b;
    GameObject& go = t->gameObject();
    std::string_view p = curve.property;
    const auto dot = p.find('.');
    const std::string_view head = p.substr(0, dot);
    const std::string_view tail = dot == std::string_view::npos ? std::string_view() : p.substr(dot + 1);
    // Leaves the binding empty when the component is missing or the suffix does not fit:
    // "sizeDelta.z" is axis 2 with a maximum of 1, and a bare "position" has axis -1.
    auto axisProp = [&](Prop prop, Component* target, bool colour, int maxAxis) {
        int axis = AxisOf(tail, colour);
        if (!target || axis < 0 || axis > maxAxis) return;
        b.prop = prop;
        b.axis = axis;
        b.target = Ref<Component>::FromRaw(target);
    };
    if (head == "position") axisProp(Prop::Position, t, false, 2);
    else if (head == "rotation") axisProp(Prop::Rotation, t, false, 2);
    else if (head == "scale") axisProp(Prop::Scale, t, false, 2);
    else if (head == "anchoredPosition") axisProp(Prop::Anchored, go.GetComponent<RectTransform>(), false, 1);
    else if (head == "sizeDelta") axisProp(Prop::SizeDelta, go.GetComponent<RectTransform>(), false, 1);
    else if (head == "color") axisProp(Prop::Color, go.GetComponent<Graphic>(), true, 3);
    else if (p == "alpha") {
        // Another name for "color.a": the same slot with axis 3.
        if (auto* g = go.GetComponent<Graphic>()) {
            b.prop = Prop::Color;
            b.axis = 3;
            b.target = Ref<Component>::FromRaw(g);
        }
    } else if (head == "material" && !tail.empty()) {
        auto* g = go.GetComponent<Graphic>();
        if (g && g->material) {
            // Animated values go to this object's own copy; the shared asset stays as it was.
            g->material = Material::CopyOf(*g->material);
            b.target = Ref<Component>::FromRaw(g);
            // Splits at the last dot: "material._Tint.r" has the tail "_Tint.r", so base is
            // "_Tint" and sub is "r", a colour channel.
            const auto d2 = tail.rfind('.');
            const std::string_view base = d2 == std::string_view::npos ? tail : tail.substr(0, d2);
            const std::string_view sub = d2 == std::string_view::npos ? std::string_view() : tail.substr(d2 + 1);
            // The length test requires a name before "_ST". "_MainTex_ST.z" becomes the property
            // "_MainTex" with axis 2, the x of its offset. An unknown suffix leaves the binding
            // empty.
            if (base.size() > 3 && base.ends_with("_ST") && !sub.empty()) {
                // "<texture>_ST.x/y" is the texture's scale, ".z/w" its offset.
                const int i = sub == "x" ? 0 : sub == "y" ? 1 : sub == "z" ? 2 : sub == "w" ? 3 : -1;
                if (i >= 0) {
                    b.prop = Prop::MaterialTexture;
                    b.axis = i;
                    b.id = Material::PropertyToID(base.substr(0, base.size() - 3));
                }
            } else if (int channel = sub.empty() ? -1 : AxisOf(sub, true); channel >= 0) {
                b.prop = Prop::MaterialColor;
                b.axis = channel;
                b.id = Material::PropertyToID(base);
            } else {
                // Uses the whole tail, so a name whose last part is no colour channel is kept with
                // its dot. Whether the material has such a property is not checked here.
                b.prop = Prop::MaterialFloat;
                b.id = Material::PropertyToID(tail);
            }
        }
    }
    if (b.prop != Prop::None) return b;
    // The first component that answers to the full property name gets the curve. The probed value
    // itself is not used.
    for (const auto& c : go.components()) {
        auto* sink = dynamic_cast<IAnimatedPropertyTarget*>(c.get());
        float probe = 0;
        if (sink && sink->GetAnimatedFloat(curve.property, probe)) {
            b.prop = Prop::Sink;
            b.name = curve.property;
            b.target = Ref<Component>(c);
            break;
        }
    }
    return b;
}

// Looks a clip up by address and resolves its curves the first time it is sampled. A missing
// target therefore warns once rather than on each frame, and children added later are not found
// until bindings_ is cleared.
Animator::ClipBindings& Animator::BindingsFor(const AnimationClip& clip) {
    for (auto& cb : bindings_)
        if (cb.clip == &clip) return cb;
    ClipBindings cb;
    cb.clip = &clip;
    for (const auto& curve : clip.curves) {
        // Empty bindings are kept too, because Sample matches bindings and curves by index.
        cb.bindings.push_back(ResolveBinding(curve));
        if (cb.bindings.back().prop == Prop::None)
            Debug::LogWarning("Animator on \"" + gameObject().name() + "\": clip \"" + clip.name() + "\" animates \"" + curve.property +
                              "\" of \"" + (curve.path.empty() ? std::string(".") : curve.path) + "\", which is not there");
    }
    bindings_.push_back(std::move(cb));
    return bindings_.back();
}

void Animator::Sample(int layer, const Play_& p, float blend) {
    if (p.state < 0) return;
    const auto& s = controller->layers[static_cast<size_t>(layer)].states[static_cast<size_t>(p.state)];
    const AnimationClip* clip = s.clip.get();
    if (!clip || clip->curves.empty()) return;
    double t = p.time;
    if (clip->length > 0) {
        // A loop wraps time into the clip: with length 1, 2.5 becomes 0.5, and -0.25, reached by
        // playing backwards, becomes 0.75. Otherwise time is clamped, so a finished clip holds its
        // last pose. A clip of length 0 is read at 0.
        if (clip->loop) {
            t = std::fmod(t, static_cast<double>(clip->length));
            if (t < 0) t += clip->length;
        } else {
            t = std::clamp(t, 0.0, static_cast<double>(clip->length));
        }
    } else {
        t = 0;
    }
    ClipBindings& cb = BindingsFor(*clip);
    for (size_t i = 0; i < clip->curves.size(); ++i) {
        Binding& b = cb.bindings[i];
        if (b.prop == Prop::None) continue;
        // The reference is tested on each sample, as the target may have been destroyed since it
        // was bound.
        Component* target = b.target.get();
        if (!target) continue;
        const float v = SampleKeys(clip->curves[i].keys, static_cast<float>(t));
        // At full weight the value is written as it is, independent of what the slot held. Below
        // that it moves from the slot's present value towards v.
        auto apply = [&](float& slot) { slot = blend >= 1 ? v : Lerp(slot, v, blend); };
        switch (b.prop) {
            // The unchecked casts in this switch rely on ResolveBinding, which pairs each kind of
            // property with a target of the matching type.
            case Prop::Position: apply(Axis(static_cast<Transform*>(target)->localPosition, b.axis)); break;
            case Prop::Scale: apply(Axis(static_cast<Transform*>(target)->localScale, b.axis)); break;
            case Prop::Rotation: {
                auto* tr = static_cast<Transform*>(target);
                // The quaternion is turned into Euler angles, one axis is replaced and the
                // rotation is built again, so the other two axes are those read back from the
                // quaternion.
                Vector3 e = ToEuler(tr->localRotation);
                float& a = Axis(e, b.axis);
                // Blending from 350 to 10 degrees first turns 350 into -10, so halfway gives 0
                // rather than 180.
                if (blend < 1 && std::fabs(a - v) > 180) a += a > v ? -360.0f : 360.0f;  // the short way round
                apply(a);
                tr->localRotation = FromEuler(e);
                break;
            }
            case Prop::Anchored: {
                auto* rt = static_cast<RectTransform*>(target);
                Vector2 ap = rt->anchoredPosition();
                apply(Axis2(ap, b.axis));
                rt->setAnchoredPosition(ap);
                break;
            }
            case Prop::SizeDelta: apply(Axis2(static_cast<RectTransform*>(target)->sizeDelta, b.axis)); break;
            case Prop::Color: apply(Channel(static_cast<Graphic*>(target)->color, b.axis)); break;
            case Prop::MaterialFloat: {
                auto* g = static_cast<Graphic*>(target);
                // The material is read from the graphic again on each sample, so one replaced
                // after binding is followed and a removed one is skipped.
                if (!g->material) break;
                float cur = g->material->GetFloat(b.id, 0);
                apply(cur);
                g->material->SetFloat(b.id, cur);
                break;
            }
            case Prop::MaterialColor: {
                auto* g = static_cast<Graphic*>(target);
                if (!g->material) break;
                Color c = g->material->GetColor(b.id);
                apply(Channel(c, b.axis));
                g->material->SetColor(b.id, c);
                break;
            }
            case Prop::MaterialTexture: {
                auto* g = static_cast<Graphic*>(target);
                if (!g->material) break;
                // Axes 0 and 1 are the scale, 2 and 3 the offset, hence the b.axis - 2 below. The
                // local v hides the sampled value, but apply captured that one earlier and still
                // writes it.
                if (b.axis < 2) {
                    Vector2 v = g->material->GetTextureScale(b.id);
                    apply(Axis2(v, b.axis));
                    g->material->SetTextureScale(b.id, v);
                } else {
                    Vector2 v = g->material->GetTextureOffset(b.id);
                    apply(Axis2(v, b.axis - 2));
                    g->material->SetTextureOffset(b.id, v);
                }
                break;
            }
            case Prop::Sink: {
                auto* sink = dynamic_cast<IAnimatedPropertyTarget*>(target);
                float cur = 0;
                // Asked again because the component may have stopped offering the property; the
                // present value is also the start of a partial blend.
                if (!sink || !sink->GetAnimatedFloat(b.name, cur)) break;
                apply(cur);
                sink->SetAnimatedFloat(b.name, cur);
                break;
            }
            case Prop::None: break;
        }
    }
}

// ---- prefab fields

void Animator::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    // Falls back to the name that was read when no controller is attached, so saving does not lose
    // it. Playback position, parameters and layer weights are not written.
    out["controller"] = controller ? controller->name() : controllerName;
    out["speed"] = speed;
}

void Animator::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    // Only the name is read here; `controller` itself is left as it was. A missing speed keeps the
    // present one.
    uijson::Read(in, "controller", controllerName);
    float s = speed;
    if (uijson::Read(in, "speed", s)) speed = s;
}

void Animator::CopyRuntimeState(const Component& original) {
    // The copy shares the controller, but no run state is handed over.
    if (auto* o = dynamic_cast<const Animator*>(&original)) controller = o->controller;
}

// Makes the type known to the component registry under the name "Animator".
void RegisterAnimComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<Animator>("Animator");
}

}  // namespace engine
