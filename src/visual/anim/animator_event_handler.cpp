/*
 * Fires events at set points of animation states and stores the table that lists them. On each
 * check, UpdateAllLayers passes every animator layer to UpdateLayer, which works out whether a
 * state was entered or restarted; UpdateLayerChild then compares the last seen time with the
 * current one and hands due events to Fire. The last seen state of each layer lives in
 * m_layerRuntimeDictionary, which Init has to fill first, as a layer without an entry is skipped.
 * A fired event can run foreign code that destroys the handler, so Gone is asked after callbacks
 * before members are used again.
 */
#include "visual/anim/animator_event_handler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "engine/time/time.h"
#include "lua/lua_manager.h"

namespace GameLogic {

// ---- data

bool MsgEvent::SameAs(const MsgEvent& o) const {
    // The tolerance is so small that ordinary times must be equal: 0.5 and the next float above it
    // differ by about 6e-8 and count as different.
    return layer == o.layer && type == o.type && name == o.name && msgFunction == o.msgFunction && msgParams == o.msgParams &&
           std::fabs(normalizedTime - o.normalizedTime) <= std::numeric_limits<float>::denorm_min();
}

// Creates the table and an empty entry where they are lacking; an existing entry keeps its events.
void AnimatorEventDatas::MakeSureEventList(int stateHash) {
    if (!m_animatorEventData) m_animatorEventData.emplace();
    if (!HasEventStateHash(stateHash)) m_animatorEventData->push_back({stateHash, {}});
}

// The pointer leads into the table itself. Adding or removing entries may move them, so it must
// not be kept across such calls.
std::vector<MsgEvent>* AnimatorEventDatas::GetEventList(int stateHash) {
    if (!m_animatorEventData) return nullptr;
    for (auto& e : *m_animatorEventData)
        if (e.stateHash == stateHash) return &e.eventList;
    return nullptr;
}

std::optional<std::vector<MsgEvent>> AnimatorEventDatas::GetEventList(int stateHash, int layerIndex) const {
    if (!m_animatorEventData) return std::nullopt;
    for (const auto& e : *m_animatorEventData) {
        if (e.stateHash != stateHash) continue;
        std::vector<MsgEvent> out;
        for (const auto& ev : e.eventList)
            if (ev.layer == layerIndex || ev.layer == -1) out.push_back(ev);
        // Only the first entry with the hash is used. Its result may be an empty list, which means
        // that the state is known but has no event for this layer.
        return out;
    }
    return std::nullopt;
}

// Appends without looking for an equal event, so duplicates are possible until RemoveSameEvents
// runs. The result is true on both paths.
bool AnimatorEventDatas::AddEvent(int stateHash, const MsgEvent& event) {
    if (auto* list = GetEventList(stateHash)) {
        list->push_back(event);
        return true;
    }
    if (!m_animatorEventData) m_animatorEventData.emplace();
    m_animatorEventData->push_back({stateHash, {event}});
    return true;
}

// Removes the first equal event only; a duplicate behind it stays. False means that the state or
// the event was not found.
bool AnimatorEventDatas::RemoveEvent(int stateHash, const MsgEvent& event) {
    auto* list = GetEventList(stateHash);
    if (!list) return false;
    auto it = std::find_if(list->begin(), list->end(), [&](const MsgEvent& e) { return e.SameAs(event); });
    if (it == list->end()) return false;
    list->erase(it);
    return true;
}

// Drops all entries with the hash, while GetEventList sees only the first. FromJson can produce
// several, as it does not merge entries.
void AnimatorEventDatas::Remove(int stateHash) {
    if (m_animatorEventData) std::erase_if(*m_animatorEventData, [&](const EventDataDic& e) { return e.stateHash == stateHash; });
}

bool AnimatorEventDatas::HasEventStateHash(int stateHash) const {
    if (!m_animatorEventData) return false;
    return std::any_of(m_animatorEventData->begin(), m_animatorEventData->end(), [&](const EventDataDic& e) { return e.stateHash == stateHash; });
}

bool AnimatorEventDatas::RemoveSameEvents() {
    if (!m_animatorEventData) return false;
    bool removed = false;
    for (auto& entry : *m_animatorEventData) {
        std::vector<MsgEvent> kept;
        for (const auto& e : entry.eventList) {
            // Each event is compared with those kept so far, so the first of a group survives and
            // the order is unchanged. Equal events in different entries are not compared.
            if (std::any_of(kept.begin(), kept.end(), [&](const MsgEvent& k) { return k.SameAs(e); })) {
                removed = true;
                continue;
            }
            kept.push_back(e);
        }
        entry.eventList = std::move(kept);
    }
    return removed;
}

// Without a table this writes an empty array, which FromJson reads back as a table that exists but
// has no entries.
nlohmann::json AnimatorEventDatas::ToJson() const {
    nlohmann::json out = nlohmann::json::array();
    if (!m_animatorEventData) return out;
    for (const auto& entry : *m_animatorEventData) {
        nlohmann::json events = nlohmann::json::array();
        for (const auto& e : entry.eventList)
            events.push_back({{"type", static_cast<int>(e.type)}, {"name", e.name}, {"layer", e.layer}, {"normalizedTime", e.normalizedTime},
                              {"msgFunction", e.msgFunction}, {"msgParams", e.msgParams}});
        out.push_back({{"stateHash", entry.stateHash}, {"eventList", std::move(events)}});
    }
    return out;
}

AnimatorEventDatas AnimatorEventDatas::FromJson(const nlohmann::json& j) {
    AnimatorEventDatas d;
    if (!j.is_array()) return d;
    // From here on the table exists, even if no entry in the array is usable. Input that is not an
    // array returns earlier and leaves it absent.
    d.m_animatorEventData.emplace();
    // Reads through a wider type so that a number outside int takes the fallback and is not cut
    // down. A number written with a fraction, such as 1.0, takes the fallback too.
    auto integer = [](const nlohmann::json& o, const char* k, int fallback) {
        auto it = o.find(k);
        if (it == o.end() || !it->is_number_integer()) return fallback;
        const auto v = it->get<long long>();
        return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? fallback : static_cast<int>(v);
    };
    auto text = [](const nlohmann::json& o, const char* k) {
        auto it = o.find(k);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const auto& entry : j) {
        if (!entry.is_object()) continue;
        EventDataDic dic;
        // A hash may be written as the state's path ("Base.Idle") instead of its number.
        if (auto p = entry.find("state"); p != entry.end() && p->is_string()) dic.stateHash = engine::AnimatorHash(p->get<std::string>());
        else dic.stateHash = integer(entry, "stateHash", 0);
        if (auto list = entry.find("eventList"); list != entry.end() && list->is_array())
            for (const auto& e : *list) {
                if (!e.is_object()) continue;
                MsgEvent ev;
                const int type = integer(e, "type", 2);
                // The range is checked before the cast, so the enum holds only its three named
                // values; a type of 7 becomes Msg.
                ev.type = type >= 0 && type <= 2 ? static_cast<AnimatorEventType>(type) : AnimatorEventType::Msg;
                ev.name = text(e, "name");
                ev.layer = integer(e, "layer", -1);
                // Without a usable number the event stays, at the default time 0.
                if (auto t = e.find("normalizedTime"); t != e.end() && t->is_number() && std::isfinite(t->get<double>()))
                    ev.normalizedTime = t->get<float>();
                ev.msgFunction = text(e, "msgFunction");
                ev.msgParams = text(e, "msgParams");
                dic.eventList.push_back(std::move(ev));
            }
        d.m_animatorEventData->push_back(std::move(dic));
    }
    return d;
}

// ---- handler

namespace {
// One dispatcher is shared by all handlers. As a local static it is built on first use, so
// SetDispatcher does not depend on the start-up order of other files.
AnimatorEventHandler::Dispatcher& DispatcherSlot() {
    static AnimatorEventHandler::Dispatcher d;
    return d;
}
// A set dispatcher takes the place of the Lua call entirely and also receives events without a
// function name. The event's type is not looked at here. Without a dispatcher, an event is dropped
// when no Lua manager exists.
void Fire(const MsgEvent& e) {
    if (auto& d = DispatcherSlot()) {
        d(e);
        return;
    }
    if (e.msgFunction.empty()) return;
    if (auto* lua = LuaManager::FindExisting()) lua->CallFunction(e.msgFunction, LuaArgs{e.msgParams});
}
}  // namespace

// Passing an empty function brings the Lua call back.
void AnimatorEventHandler::SetDispatcher(Dispatcher dispatcher) { DispatcherSlot() = std::move(dispatcher); }

// The found animator is kept; while none is held, each call searches the object again.
engine::Animator* AnimatorEventHandler::FindAnimator() {
    if (!m_animator) m_animator = engine::Ref<engine::Animator>::FromRaw(gameObject().GetComponent<engine::Animator>());
    return m_animator.get();
}

// Also counts a destruction that the engine reports as due but has not carried out yet, so that no
// further event fires in between.
bool AnimatorEventHandler::Gone() const {
    engine::Engine* e = engine::Engine::Current();
    return isDestroyed() || (e && e->IsDestroyDue(this));
}

// Another live handler earlier on the same object drives this animator already.
bool AnimatorEventHandler::Idle() {
    for (const auto& c : gameObject().components()) {
        // Components are walked in order, so reaching itself first means that no earlier handler
        // is in charge. With A before B, A returns here at once and B stops at A; if A is
        // disabled, B takes over.
        if (c.get() == this) return false;
        auto* other = dynamic_cast<AnimatorEventHandler*>(c.get());
        if (other && !other->isDestroyed() && other->enabled()) {
            if (!duplicateWarned_)
                engine::Debug::LogWarning("AnimatorEventHandler on \"" + gameObject().name() +
                                          "\": the animator has a handler already; this one stays idle");
            // Set once and never cleared, so the warning does not repeat each frame.
            duplicateWarned_ = true;
            return true;
        }
    }
    return false;
}

// Data loaded earlier is kept, but the memory of each layer starts fresh. Layers are counted here:
// without an animator at this moment the map stays empty and nothing fires until Init runs again.
void AnimatorEventHandler::Init() {
    if (!animatorEventData) animatorEventData = std::make_shared<AnimatorEventDatas>();
    m_layerRuntimeDictionary.clear();
    // It points into the map that was just cleared, so it must not keep its old value.
    layerRuntime = nullptr;
    if (engine::Animator* a = FindAnimator())
        for (int l = 0; l < a->layerCount(); ++l) m_layerRuntimeDictionary[l] = LayerRuntime{};
}

void AnimatorEventHandler::Start() { Init(); }

engine::AnimatorStateInfo AnimatorEventHandler::GetCurrentStateInfo(int layerIndex) const {
    engine::Animator* a = m_animator.get();
    if (!a) return {};
    // During a transition the state being entered counts as current, so its events can fire from
    // the start of the blend and those of the state being left stop.
    return a->IsInTransition(layerIndex) ? a->GetNextAnimatorStateInfo(layerIndex) : a->GetCurrentAnimatorStateInfo(layerIndex);
}

void AnimatorEventHandler::UpdateLayer(int layerIndex) {
    if (!FindAnimator()) return;
    const engine::AnimatorStateInfo s = GetCurrentStateInfo(layerIndex);
    const float t = s.normalizedTime;
    auto it = m_layerRuntimeDictionary.find(layerIndex);
    // A state without a positive length has no usable time, so only its hash is remembered. The
    // check also keeps stateLength above zero for the division further down.
    if (!(s.length > 0)) {
        if (it != m_layerRuntimeDictionary.end()) it->second.stateNameHash = s.fullPathHash;
        return;
    }
    if (it == m_layerRuntimeDictionary.end()) return;
    LayerRuntime& r = it->second;
    layerRuntime = &r;
    const float frameTime = static_cast<float>(engine::Time::deltaTime());
    const bool hashChanged = s.fullPathHash != r.stateNameHash;
    // Without a new hash, a restart shows in the time: it grows across loops, so a value below 1
    // that is also below the last one (0.8, then 0.1) means a fresh start. The same holds for a
    // time below 1 after a frame longer than the whole state.
    const bool entered = hashChanged || (t < 1 && (t < r.stateNormalizedTime || frameTime > s.length));
    if (entered) {
        if (isUpdateEventInStateEndFrame && hashChanged) {
            // Fires what the old state still owed. The frame time minus the time already spent in
            // the new state is what the old one had left. With the old state at 0.9 and 2 s long,
            // a 0.1 s frame and the new state 0.05 s in, 0.05 / 2 is added and the end is 0.925.
            // This must come before r takes the new state's hash, length and loop flag.
            const float oldEnd = std::min(r.stateNormalizedTime + (frameTime - t * s.length) / r.stateLength, 1.0f);
            UpdateLayerChild(oldEnd, r, layerIndex);
            if (Gone()) return;
        }
        r.stateLength = s.length;
        r.stateLoop = s.loop;
        r.stateNameHash = s.fullPathHash;
        // Lies below every event time from 0 up. The lower bound is exclusive, so an event at
        // exactly 0 would be missed if this were 0.
        r.stateNormalizedTime = -1;
    }
    UpdateLayerChild(t, r, layerIndex);
}

namespace {
// Whether event `e` is due between `old` and `time` (exclusive, inclusive), `count` times.
int DueCount(const MsgEvent& e, bool loop, float old, float time) {
    if (!loop) return old < e.normalizedTime && e.normalizedTime <= time ? 1 : 0;
    const double a = std::floor(time), b = std::floor(old);
    // A time that ran backwards by a cycle, is still negative or is not a number yields nothing.
    if (!(a >= b && a >= 0)) return 0;
    int n = 0;
    for (double i = a; i >= std::max(b, 0.0); --i) {
        const double at = e.normalizedTime + i;
        if (old < at && at <= time) ++n;
    }
    return n;
}
}  // namespace

void AnimatorEventHandler::UpdateLayerChild(float time, LayerRuntime& r, int layerIndex) {
    if (!animatorEventData) return;
    const std::vector<MsgEvent>* list = animatorEventData->GetEventList(r.stateNameHash);
    if (!list) return;
    const float old = r.stateNormalizedTime;
    // Stored before anything fires, so a callback that triggers another check does not find the
    // same events due again.
    r.stateNormalizedTime = time;
    // Most frames fire nothing: look first, copy only when something is due.
    bool any = false;
    for (const MsgEvent& e : *list)
        if ((e.layer == layerIndex || e.layer == -1) && DueCount(e, r.stateLoop, old, time) > 0) {
            any = true;
            break;
        }
    if (!any) return;
    // A copy: callbacks may change the data while it is walked.
    const std::vector<MsgEvent> events = animatorEventData->GetEventList(r.stateNameHash, layerIndex).value_or(std::vector<MsgEvent>{});
    // Taken before the first callback, as the loop below must not depend on r: a callback that
    // calls Init clears the map r refers to.
    const bool loop = r.stateLoop;
    for (const MsgEvent& e : events) {
        // From the highest cycle down, as one event may be due several times in one frame.
        for (int n = DueCount(e, loop, old, time); n > 0; --n) {
            Fire(e);
            if (Gone()) return;
        }
    }
}

void AnimatorEventHandler::UpdateAllLayers() {
    engine::Animator* a = FindAnimator();
    if (!a || !animatorEventData) return;
    const int layers = a->layerCount();
    for (int l = 0; l < layers; ++l) {
        UpdateLayer(l);
        if (Gone()) return;
    }
}

void AnimatorEventHandler::LateUpdate() {
    if (routineRunning_ || Idle()) return;
    // With no time passed, as during a pause, the check is skipped and the stored times stay as
    // they are.
    if (!(engine::Time::deltaTime() > 0) || !engine::Application::isPlaying()) return;
    UpdateAllLayers();
}

engine::Routine AnimatorEventHandler::EventRoutine() {
    for (;;) {
        co_await engine::WaitForEndOfFrame();
        // The flag may have dropped during the wait, so it is tested again before any event fires.
        if (!routineRunning_) co_return;
        if (!Idle() && engine::Time::deltaTime() > 0) UpdateAllLayers();
    }
}

void AnimatorEventHandler::StartEventRoutine() {
    if (routineRunning_) return;
    // Must be set before the routine starts, since EventRoutine ends itself when it finds the flag
    // down.
    routineRunning_ = true;
    routine_ = StartCoroutine(EventRoutine());
}

void AnimatorEventHandler::StopEventRoutine() {
    if (!routineRunning_) return;
    routineRunning_ = false;
    if (routine_) StopCoroutine(routine_);
    routine_.reset();
}

void AnimatorEventHandler::OnDisable() {
    // Deactivation stops the routines hosted here; the per-frame check takes over when enabled again.
    routineRunning_ = false;
    // Nothing restarts the routine on enabling, so a caller that wants the end-of-frame check has
    // to call StartEventRoutine again.
    routine_.reset();
}

void AnimatorEventHandler::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["isUpdateEventInStateEndFrame"] = isUpdateEventInStateEndFrame;
    if (animatorEventData) out["animatorEventData"] = animatorEventData->ToJson();
}

void AnimatorEventHandler::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    if (auto it = in.find("isUpdateEventInStateEndFrame"); it != in.end() && it->is_boolean()) isUpdateEventInStateEndFrame = it->get<bool>();
    // A present key replaces the data, even when its value is not an array and yields none; a
    // missing key leaves the current data alone. The replacement is a new object, so other holders
    // of the old pointer do not see it.
    if (auto it = in.find("animatorEventData"); it != in.end())
        animatorEventData = std::make_shared<AnimatorEventDatas>(AnimatorEventDatas::FromJson(*it));
}

}  // namespace GameLogic
