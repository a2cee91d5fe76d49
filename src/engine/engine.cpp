#include "engine/engine.h"

#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/audio/audio_listener.h"
#include "engine/core/async_operation.h"
#include "engine/input/input.h"
#include "engine/log/logger.h"
#include "engine/particles/particle_system.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/graphic.h"

namespace engine {

namespace {
// An exception thrown by one component's hook, a frame hook or a timer is logged and the frame
// goes on with the next one, as the engine's scripting hosts do; it never ends the loop.
template <class Fn>
void Guarded(const char* what, Fn&& fn) {
    // The caller isn't told that fn threw and goes on as if it had returned. Flags such as awoken_
    // and started_ are therefore set before the call, so a failing hook isn't run again.
    try {
        fn();
    } catch (const std::exception& ex) {
        Debug::LogException(std::string("Exception in ") + what + ": " + ex.what());
    } catch (...) {
        Debug::LogException(std::string("Exception in ") + what + ": unknown error");
    }
}

thread_local Engine* t_current = nullptr;
// The newest live engine of this thread; the live ones are linked through olderLive_/newerLive_.
// An engine that dies while another one is current (or out of creation order) must leave Current()
// on a live engine, never on a freed one. A plain pointer: engines that are statics die after the
// thread's own destructors have run.
thread_local Engine* t_newest = nullptr;
constexpr double kTimeEpsilon = 1e-9;
constexpr unsigned char kSlotRunnable = 0x80;
constexpr size_t kPrefetchAhead = 8;
// Index of a hook bit in hookUsers_. Whatever isn't one of the first three lands on 3, so a
// further hook bit needs its own case here and a larger array.
constexpr int HookIndex(unsigned char bit) { return bit == kHookFixedUpdate ? 0 : bit == kHookUpdate ? 1 : bit == kHookLateUpdate ? 2 : 3; }
}  // namespace

Engine::Engine(bool stepped) : olderLive_(t_newest) {
    if (olderLive_) olderLive_->newerLive_ = this;
    t_newest = this;
    if (stepped) {
        auto clock = std::make_unique<SteppedClock>();
        stepped_ = clock.get();
        clock_ = std::move(clock);
    } else {
        clock_ = std::make_unique<RealClock>();
    }
    t_current = this;
    static const bool registered = [] {
        RegisterUiComponents();
        RegisterAudioComponents();
        RegisterAnimComponents();
        RegisterParticleComponents();
        RegisterRenderComponents();
        return true;
    }();
    (void)registered;
}

Engine::~Engine() {
    // Hooks that run during the teardown may ask for Current(), so the dying engine is made
    // current for that time.
    Engine* outer = t_current;
    t_current = this;
    // Tear the scene down with its hooks, as a process exit does.
    auto roots = roots_;
    bulkDestroy_ = true;
    // Works from a copy, last root first. With bulkDestroy_ set, DestroyNow leaves roots_ alone,
    // and the list is cleared in one go below.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyNow(it->get());
    bulkDestroy_ = false;
    // Code that still holds a Coroutine shares this state, so it reads as done once the engine is
    // gone.
    for (auto& r : routines_) r->done = true;
    routines_.clear();
    graveyard_.clear();
    roots_.clear();
    if (olderLive_) olderLive_->newerLive_ = newerLive_;
    if (newerLive_) newerLive_->olderLive_ = olderLive_;
    else t_newest = olderLive_;
    // Back to the engine that was current before, when it still lives; otherwise the newest one.
    bool outerAlive = false;
    // outer is only compared, never dereferenced, as it may be freed memory. If the dying engine
    // was the current one, outer is this engine, already unlinked, and the walk misses it: of A, B
    // and C with C dying, B becomes current.
    for (Engine* e = t_newest; e && !outerAlive; e = e->olderLive_) outerAlive = e == outer;
    t_current = outerAlive ? outer : t_newest;
}

Engine* Engine::Current() { return t_current; }

void Engine::MakeCurrent() { t_current = this; }

// ---------------------------------------------------------------- frames

void Engine::Step(double dt) {
    if (!(dt >= 0)) dt = 0;  // NaN too: the stepped clock would keep it for good
    if (stepped_) stepped_->Advance(dt);
    Frame(dt);
}

void Engine::StepSeconds(double seconds, double dt) {
    if (!(dt > 0)) dt = 1.0 / 60.0;  // a non-positive step would never reach the end
    // The end is fixed once and only whole steps are run: from 0, 1 second in steps of 0.25 takes
    // 4 frames, and in steps of 0.3 also 4, ending at 1.2.
    double end = time_.unscaledTime + seconds - kTimeEpsilon;
    while (time_.unscaledTime < end && !hasQuit_) Step(dt);
}

void Engine::RunFrame() {
    double now = clock_->Now();
    // The first frame has no earlier one to measure from, so its delta is 0 instead of the clock's
    // whole reading.
    double dt = time_.frameCount == 0 ? 0.0 : now - lastRealTime_;
    lastRealTime_ = now;
    Frame(dt);
}

long long Engine::Run(long long maxFrames, double maxSeconds) {
    long long frames = 0;
    const double start = clock_->Now();
    // When the next frame is due. Sleeping "a period after this frame began" would add every
    // wake-up's lateness to the period: a 60 fps target ran at about 59.5.
    double due = start;
    while (!hasQuit_) {
        // The last allowed frame ends with the quit; a time bound quits at the end of the next frame.
        if (maxFrames > 0 && frames + 1 >= maxFrames) RequestQuit();
        RunFrame();
        ++frames;
        if (hasQuit_) break;
        const double now = clock_->Now();
        if (maxSeconds > 0 && now - start >= maxSeconds) RequestQuit();
        const int fps = targetFrameRate > 0 ? targetFrameRate : 60;
        const double period = 1.0 / fps;
        due += period;
        if (now - due > period) due = now;  // more than a frame behind: no burst to catch up
        const double wait = due - now;
        if (wait > 0 && !quitRequested_) clock_->Sleep(wait);
    }
    return frames;
}

void Engine::Frame(double dt) {
    t_current = this;
    if (!(dt >= 0)) dt = 0;  // NaN too
    time_.frameCount++;
    time_.unscaledDeltaTime = dt;
    // The cap and the scale apply to game time only. With maximumDeltaTime 0.1 and timeScale 2, a
    // dt of 0.5 gives a deltaTime of 0.2 while unscaledTime moves by 0.5.
    time_.deltaTime = std::min(dt, time_.maximumDeltaTime) * time_.timeScale;
    time_.time += time_.deltaTime;
    time_.unscaledTime += dt;
    time_.realtimeSinceStartup = clock_->Now();

    // Comes before the hooks and component passes, so they all work from the same batch of input.
    Input::BeginFrame();
    RunHooks(FramePhase::Input);
    // Before the update passes, so a component started here gets its first updates in this same
    // frame. One enabled later in the frame waits for the next.
    RunStarts();
    RunFixedUpdates();
    ForEachBehaviour<kHookUpdate>([](Component* c) { c->Update(); });
    RunHooks(FramePhase::PostUpdate);
    RunTimers();
    RunRoutines(false);
    ForEachBehaviour<kHookLateUpdate>([](Component* c) { c->LateUpdate(); });
    ForEachBehaviour<kHookOnGUI>([](Component* c) { c->OnGUI(); });
    RunRoutines(true);
    RunHooks(FramePhase::EndOfFrame);
    FlushDestroys();
    if (!pendingScene_.empty()) {
        // The request is taken out before the load, because the builder may call LoadScene itself;
        // that new request then stays pending until the end of the next frame.
        std::string name = std::move(pendingScene_);
        pendingScene_.clear();
        LoadSceneNow(name);
    }
    // After the scene load, so components the new scene has just enabled also get
    // OnApplicationQuit.
    if (quitRequested_ && !hasQuit_) DoQuit();
    // Slots move and destroyed objects are released last, when this frame's loops no longer hold
    // indexes or pointers to them.
    CompactBehaviours();
    graveyard_.clear();
}

template <unsigned char Hook, class Fn>
void Engine::ForEachBehaviour(Fn&& fn) {
    // Components added during the pass wait for the next frame; removed ones leave a cleared slot.
    constexpr unsigned char want = kSlotRunnable | Hook;
    if constexpr (Hook != 0) {
        if (hookUsers_[HookIndex(Hook)] == 0) return;
    }
    const size_t n = behaviours_.size();
    // One guard around the whole pass, entered again after the component that threw: a guard around
    // every call costs the loop its registers.
    size_t i = 0;
    while (i < n) {
        try {
            for (; i < n; ++i) {
                // Components are separate heap objects: the one a few slots on is fetched while
                // this one runs (a prefetch never faults, an empty slot's null included).
                if (i + kPrefetchAhead < n) __builtin_prefetch(behaviours_[i + kPrefetchAhead]);
                if ((slotState_[i] & want) == want) fn(behaviours_[i]);
            }
        } catch (const std::exception& ex) {
            Debug::LogException(std::string("Exception in a per-frame hook: ") + ex.what());
            ++i;
        } catch (...) {
            Debug::LogException("Exception in a per-frame hook: unknown error");
            ++i;
        }
    }
}

void Engine::AddBehaviourSlot(Component& c) {
    c.behaviourSlot_ = static_cast<int>(behaviours_.size());
    behaviours_.push_back(&c);
    unsigned char hooks = c.hookMask & kHookAll;
    // The runnable bit starts clear; SyncSlot sets it once the component is enabled and started.
    // DestroyComponent lowers the counters from this stored copy of the hook bits, so they match
    // what was added here.
    slotState_.push_back(hooks);
    for (unsigned char bit : {kHookFixedUpdate, kHookUpdate, kHookLateUpdate, kHookOnGUI})
        if (hooks & bit) ++hookUsers_[HookIndex(bit)];
}

// Must be called after a change to activeAndEnabled_ or started_, because the per-frame passes
// look at the slot byte and not at the component.
void Engine::SyncSlot(Component& c) {
    if (c.behaviourSlot_ < 0) return;
    unsigned char& st = slotState_[c.behaviourSlot_];
    st = static_cast<unsigned char>((st & ~kSlotRunnable) | (c.activeAndEnabled_ && c.started_ ? kSlotRunnable : 0));
}

void Engine::RunStarts() {
    // The queue is taken out first, so a component that a Start enables is queued for the next
    // frame and doesn't lengthen this loop.
    auto pending = std::move(pendingStart_);
    pendingStart_.clear();
    for (auto& ref : pending) {
        Component* c = ref.get();
        if (!c) continue;
        c->startQueued_ = false;
        if (c->started_) continue;
        if (!c->activeAndEnabled_) continue;  // queued again when it is enabled
        // Set before Start runs: a Start that throws isn't repeated, and the component still takes
        // part in this frame's updates.
        c->started_ = true;
        SyncSlot(*c);
        Guarded("Start", [&] { c->Start(); });
    }
}

void Engine::RunFixedUpdates() {
    fixedAccumulator_ += time_.deltaTime;
    int guard = 0;
    // With fixedDeltaTime 0.02, a frame of 0.05 runs two steps and keeps 0.01 for the next frame.
    // One frame runs at most 100 steps, which also ends the loop if fixedDeltaTime is 0.
    while (fixedAccumulator_ + kTimeEpsilon >= time_.fixedDeltaTime && guard++ < 100) {
        fixedAccumulator_ -= time_.fixedDeltaTime;
        time_.fixedTime += time_.fixedDeltaTime;
        time_.inFixedStep = true;
        ForEachBehaviour<kHookFixedUpdate>([](Component* c) { c->FixedUpdate(); });
        time_.inFixedStep = false;
    }
}

void Engine::CompactBehaviours() {
    if (freeSlots_ == 0) return;
    // Slides the live slots down over the null ones in order: [A, null, B] becomes [A, B]. B's
    // behaviourSlot_ must change from 2 to 1 with it, since SyncSlot and DestroyComponent index by
    // it.
    size_t w = 0;
    for (size_t r = 0; r < behaviours_.size(); ++r) {
        if (Component* c = behaviours_[r]) {
            c->behaviourSlot_ = static_cast<int>(w);
            slotState_[w] = slotState_[r];
            behaviours_[w++] = c;
        }
    }
    behaviours_.resize(w);
    slotState_.resize(w);
    freeSlots_ = 0;
}

void Engine::DoQuit() {
    // Every active and enabled component, started or not (one enabled this frame has not started).
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i)
        if (Component* c = behaviours_[i]; c && c->activeAndEnabled_) Guarded("OnApplicationQuit", [&] { c->OnApplicationQuit(); });
    // Set after the hooks, so hasQuit() is still false while they run.
    hasQuit_ = true;
}

void Engine::SendApplicationFocus(bool hasFocus) {
    // Tests activeAndEnabled_ rather than the runnable bit, so components still waiting for their
    // Start are told too.
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i)
        if (Component* c = behaviours_[i]; c && c->activeAndEnabled_) Guarded("OnApplicationFocus", [&] { c->OnApplicationFocus(hasFocus); });
}

void Engine::SendApplicationPause(bool paused) {
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i)
        if (Component* c = behaviours_[i]; c && c->activeAndEnabled_) Guarded("OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

// ---------------------------------------------------------------- hooks and timers

int Engine::AddFrameHook(FramePhase phase, std::function<void()> hook) {
    int id = nextHookId_++;
    hooks_.push_back({id, phase, hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr});
    return id;
}

void Engine::RemoveFrameHook(int id) {
    // Only empties the function, because RunHooks may be walking the list; it erases the emptied
    // entries after its loop.
    for (auto& h : hooks_)
        if (h.id == id) h.fn = nullptr;
}

void Engine::RunHooks(FramePhase phase) {
    const size_t n = hooks_.size();
    for (size_t i = 0; i < n; ++i) {
        if (hooks_[i].phase != phase || !hooks_[i].fn) continue;
        Callback fn = hooks_[i].fn;  // the hook may add hooks (moving the vector) or remove itself
        Guarded("a frame hook", *fn);
    }
    std::erase_if(hooks_, [](const Hook& h) { return !h.fn; });
}

int Engine::CallAfter(double seconds, std::function<void()> fn, bool unscaled) {
    int id = nextTimerId_++;
    double now = unscaled ? time_.unscaledTime : time_.time;
    timers_.push_back({id, now + seconds, seconds, false, unscaled, fn ? std::make_shared<const std::function<void()>>(std::move(fn)) : nullptr});
    return id;
}

int Engine::CallEvery(double seconds, std::function<void()> fn, bool unscaled) {
    int id = nextTimerId_++;
    double now = unscaled ? time_.unscaledTime : time_.time;
    timers_.push_back({id, now + seconds, seconds, true, unscaled, fn ? std::make_shared<const std::function<void()>>(std::move(fn)) : nullptr});
    return id;
}

void Engine::CancelTimer(int id) {
    // Marked only, since the call may come from a timer callback inside the RunTimers loop, which
    // erases marked entries when it ends.
    for (auto& t : timers_)
        if (t.id == id) t.cancelled = true;
}

void Engine::RunTimers() {
    const size_t n = timers_.size();
    for (size_t i = 0; i < n; ++i) {
        if (timers_[i].cancelled) continue;
        double now = timers_[i].unscaled ? time_.unscaledTime : time_.time;
        if (now + kTimeEpsilon < timers_[i].due) continue;
        Callback fn = timers_[i].fn;
        if (timers_[i].repeat) {
            double interval = timers_[i].interval > 0 ? timers_[i].interval : time_.deltaTime;
            timers_[i].due += interval;
            if (timers_[i].due + kTimeEpsilon < now) timers_[i].due = now + interval;  // never catch up in a burst
        } else {
            timers_[i].cancelled = true;
        }
        if (fn) Guarded("a timer", *fn);
    }
    std::erase_if(timers_, [](const Timer& t) { return t.cancelled; });
}

// ---------------------------------------------------------------- scenes

void Engine::RegisterScene(const std::string& name, std::function<void()> builder) { scenes_[name] = std::move(builder); }

// One request is kept, so a second call before the end of the frame replaces the first.
void Engine::LoadScene(const std::string& name) { pendingScene_ = name; }

void Engine::LoadSceneNow(const std::string& name) {
    auto it = scenes_.find(name);
    // Checked before anything is destroyed, so an unknown name leaves the running scene as it was.
    if (it == scenes_.end()) {
        Debug::LogError("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
        return;
    }
    auto roots = roots_;
    bulkDestroy_ = true;
    for (auto& r : roots)
        if (!r->isDestroyed() && !r->dontDestroyOnLoad_) DestroyNow(r.get());
    bulkDestroy_ = false;
    // The loop above left its destroyed roots in the list; this drops them and keeps the
    // dontDestroyOnLoad_ ones in order.
    std::erase_if(roots_, [](const std::shared_ptr<GameObject>& g) { return g->isDestroyed(); });
    activeScene_ = name;
    // Copied because the builder may register a scene under the same name, which would replace the
    // function while it runs. activeScene_ is already set, so the builder sees the new name.
    auto builder = it->second;
    builder();
}

// ---------------------------------------------------------------- objects

void Engine::AddRoot(std::shared_ptr<GameObject> root) {
    // Taken before root is moved from; the object stays alive through roots_. An object not yet
    // tied to this engine needs the full attach, while a known one only needs its active state
    // refreshed.
    GameObject& go = *root;
    if (go.engine_ != this) {
        roots_.push_back(std::move(root));
        AttachTree(go);
        return;
    }
    // An object of this scene becoming a root again (unparented).
    if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) roots_.push_back(std::move(root));
    go.UpdateActiveInHierarchy();
}

void Engine::RemoveRoot(GameObject* root) {
    std::erase_if(roots_, [&](const std::shared_ptr<GameObject>& g) { return g.get() == root; });
}

void Engine::AttachTree(GameObject& root) {
    // First give every object of the tree its engine, then run the hooks top-down, so an Awake can
    // already see the whole tree.
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* go = stack.back();
        stack.pop_back();
        go->engine_ = this;
        for (auto& c : go->components_)
            if (c->isBehaviour() && c->behaviourSlot_ < 0) AddBehaviourSlot(*c);
        for (auto& child : go->children_) stack.push_back(child.get());
    }
    root.UpdateActiveInHierarchy();
}

void Engine::OnComponentAdded(Component& c) {
    // The slot comes first, because RefreshActive may enable the component and SyncSlot ignores
    // one that has no slot.
    if (c.isBehaviour() && c.behaviourSlot_ < 0) AddBehaviourSlot(c);
    RefreshActive(c);
}

// Brings a component in line with its object's active state and its own enabled_: Awake once, on
// first becoming active, then OnEnable or OnDisable on a change, with Start left to RunStarts.
// Repeated calls without a change run no hook.
void Engine::RefreshActive(Component& c) {
    if (!c.isBehaviour() || c.isDestroyed() || c.destroyHooksRun_) return;
    GameObject& go = *c.gameObject_;
    if (go.activeInHierarchy_ && !c.awoken_) {
        c.awoken_ = true;
        Guarded("Awake", [&] { c.Awake(); });
        // Awake may have destroyed its own component, which must not be enabled after that.
        if (c.isDestroyed() || c.destroyHooksRun_) return;
    }
    // Worked out after Awake, so a component that clears enabled_ in its Awake gets no OnEnable.
    bool should = go.activeInHierarchy_ && c.enabled_ && !go.isDestroyed();
    if (should && !c.activeAndEnabled_) {
        c.activeAndEnabled_ = true;
        SyncSlot(c);
        Guarded("OnEnable", [&] { c.OnEnable(); });
        // startQueued_ keeps a component that is switched off and on again before its Start from
        // being queued twice.
        if (!c.started_ && !c.startQueued_ && !c.isDestroyed()) {
            c.startQueued_ = true;
            pendingStart_.push_back(Ref<Component>::FromRaw(&c));
        }
    } else if (!should && c.activeAndEnabled_) {
        c.activeAndEnabled_ = false;
        SyncSlot(c);
        Guarded("OnDisable", [&] { c.OnDisable(); });
    }
    // An inactive object hosts no routines, also none of a component that was disabled before.
    if (!go.activeInHierarchy_ && !routines_.empty()) StopRoutinesOf(&c);
}

void Engine::QueueDestroy(Object* object, double delay) {
    // The delay runs on game time, so it stretches or shrinks with timeScale. With a delay of 0
    // the object goes in the next flush.
    pendingDestroy_.push_back({Ref<Object>::FromRaw(object), time_.time + delay});
}

bool Engine::IsDestroyDue(const Object* object) const {
    if (!object) return false;
    if (object->isDestroyed()) return true;
    if (pendingDestroy_.empty()) return false;
    auto due = [&](const Object* o) {
        for (const auto& p : pendingDestroy_)
            if (p.object.get() == o && p.at <= time_.time + kTimeEpsilon) return true;
        return false;
    };
    if (due(object)) return true;
    const GameObject* go = dynamic_cast<const GameObject*>(object);
    if (!go)
        if (auto* c = dynamic_cast<const Component*>(object)) go = &c->gameObject();
    for (const Transform* t = go ? &go->transform() : nullptr; t; t = t->parent())
        if (due(&t->gameObject())) return true;
    return false;
}

void Engine::FlushDestroys() {
    // Destroys queued by OnDestroy hooks run in the same flush, in queueing order.
    for (;;) {
        std::vector<Ref<Object>> due;
        // Due entries are moved out before any is destroyed, because an OnDestroy may queue more
        // and change pendingDestroy_. Those that are due at once are picked up by the next round.
        std::erase_if(pendingDestroy_, [&](PendingDestroy& p) {
            if (p.at > time_.time + kTimeEpsilon) return false;
            due.push_back(std::move(p.object));
            return true;
        });
        if (due.empty()) return;
        for (auto& ref : due)
            if (Object* o = ref.get()) DestroyNow(o);
    }
}

void Engine::DestroyNow(Object* object) {
    if (!object || object->isDestroyed()) return;
    if (auto* go = dynamic_cast<GameObject*>(object)) {
        // The extra owner in graveyard_ keeps the memory valid for callers and passes that still
        // hold a plain pointer when the object leaves its parent's lists.
        std::shared_ptr<GameObject> keep = go->shared();
        graveyard_.push_back(keep);
        DestroyTree(*go);
        if (Transform* parent = go->transform().parent()) {
            // Unlinked only after the hooks have run, so they can still reach the parent. The link
            // is held in both the transform and the game object, and the two lists must change
            // together.
            std::erase(parent->children_, &go->transform());
            std::erase_if(parent->gameObject().children_, [&](const std::shared_ptr<GameObject>& g) { return g.get() == go; });
            go->transform().parent_ = nullptr;
        } else if (!bulkDestroy_) {
            RemoveRoot(go);
        }
        return;
    }
    if (auto* c = dynamic_cast<Component*>(object)) {
        if (dynamic_cast<Transform*>(c)) {
            Debug::LogError("Can't destroy Transform component of '" + c->gameObject().name() + "'");
            return;
        }
        GameObject& go = c->gameObject();
        auto it = std::find_if(go.components_.begin(), go.components_.end(), [c](auto& p) { return p.get() == c; });
        if (it == go.components_.end()) return;
        graveyard_.push_back(*it);
        DestroyComponent(*c);
        // The hooks may have added or removed components: find it again rather than trust `it`.
        std::erase_if(go.components_, [c](const std::shared_ptr<Component>& p) { return p.get() == c; });
        return;
    }
    object->MarkDestroyed();
}

void Engine::DestroyTree(GameObject& go) {
    // From here on nothing joins the object (no component, no child): whatever did would never be
    // destroyed and would go with the object's memory while the engine still ran it.
    go.destroying_ = true;
    // Copies, because hooks may add or remove entries. The object's own components go first, so
    // their hooks still find the children in place.
    auto components = go.components_;
    for (auto& c : components) DestroyComponent(*c);
    auto children = go.children_;
    for (auto& child : children) {
        // A hook may have moved a child elsewhere; it lives on there.
        if (child->transform().parent() != &go.transform()) continue;
        graveyard_.push_back(child);
        DestroyTree(*child);
    }
    // Marked last, so isDestroyed() on this object is still false during the hooks of its
    // components and children.
    go.MarkDestroyed();
}

void Engine::DestroyComponent(Component& c) {
    if (c.destroyHooksRun_) return;
    // Set before the hooks, so destroying the component again from its own OnDisable or OnDestroy
    // does nothing.
    c.destroyHooksRun_ = true;
    if (c.activeAndEnabled_) {
        c.activeAndEnabled_ = false;
        SyncSlot(c);
        Guarded("OnDisable", [&] { c.OnDisable(); });
    }
    // A component whose object was never active had no Awake and so gets no OnDestroy either.
    if (c.awoken_) Guarded("OnDestroy", [&] { c.OnDestroy(); });
    c.MarkDestroyed();
    StopRoutinesOf(&c);
    if (c.behaviourSlot_ >= 0 && c.behaviourSlot_ < static_cast<int>(behaviours_.size()) && behaviours_[c.behaviourSlot_] == &c) {
        // Nulled, not erased: a pass may be scanning the array, and a shift would make it skip a
        // component and put other slot indexes out of step.
        behaviours_[c.behaviourSlot_] = nullptr;
        unsigned char& st = slotState_[c.behaviourSlot_];
        for (unsigned char bit : {kHookFixedUpdate, kHookUpdate, kHookLateUpdate, kHookOnGUI})
            if (st & bit) --hookUsers_[HookIndex(bit)];
        st = 0;
        ++freeSlots_;
    }
    c.behaviourSlot_ = -1;
}

// ---------------------------------------------------------------- routines

Coroutine Engine::StartRoutine(Component* host, Routine routine) {
    if (!routine.valid()) return nullptr;
    // A host without an object is refused, and so is one whose object is attached but inactive. An
    // object that has no engine yet is let through.
    if (host && (!host->gameObject_ || (host->gameObject_->engine() && !host->gameObject_->activeInHierarchy()))) {
        Debug::LogError("Coroutine couldn't be started because the the game object '" +
                        (host->gameObject_ ? host->gameObject_->name() : std::string()) + "' is inactive!");
        return nullptr;
    }
    auto state = std::make_shared<RoutineState>();
    state->handle = routine.release();
    state->handle.promise().state = state.get();
    if (host) {
        state->host = Ref<Component>::FromRaw(host);
        state->hasHost = true;
    }
    // Listed before the first Resume, so a stop of the host's routines from inside the body finds
    // it. The body runs up to its first wait here, so the returned routine may already be done.
    routines_.push_back(state);
    Resume(*state);
    return state;
}

Coroutine Engine::StartChildRoutine(RoutineState& parent, Routine::Handle child) {
    if (!child) return nullptr;
    auto state = std::make_shared<RoutineState>();
    state->handle = child;
    child.promise().state = state.get();
    // The child takes over the host, so it is stopped together with the parent when that host goes
    // away.
    state->host = parent.host;
    state->hasHost = parent.hasHost;
    // A plain pointer, as the parent already owns the child through children. FinishRoutine clears
    // it from whichever side ends first.
    state->parent = &parent;
    parent.children.push_back(state);
    routines_.push_back(state);
    Resume(*state);
    return state;
}

void Engine::Resume(RoutineState& state) {
    // A routine can reach this again while its own body is executing, and resuming a coroutine
    // that isn't suspended is undefined behaviour.
    if (state.done || state.running || !state.handle) return;
    auto& p = state.handle.promise();
    // The old wait is cleared before the body runs, so what stands here afterwards was set by its
    // latest suspension.
    p.wait = WaitKind::None;
    p.predicate = nullptr;
    p.operation = nullptr;
    p.child = nullptr;
    state.running = true;
    state.handle.resume();
    state.running = false;
    // A stop requested from inside the body is carried out here, because a coroutine may be
    // destroyed only while it is suspended.
    if (state.handle.done() || state.stopRequested) FinishRoutine(state);
    else if (p.wait == WaitKind::EndOfFrame) endOfFrameWaiters_ = true;
}

void Engine::FinishRoutine(RoutineState& state) {
    if (state.done) return;
    state.done = true;
    std::exception_ptr error;
    if (state.handle) {
        // The promise lives in the coroutine's frame, so the error is copied out before destroy()
        // frees it.
        error = state.handle.promise().error;
        state.handle.destroy();
        state.handle = nullptr;
    }
    for (auto& child : state.children) {
        // StopRoutine only flags a child that is running. That child finishes later and must not
        // follow a pointer to a parent that may be gone by then.
        child->parent = nullptr;
        StopRoutine(child);
    }
    state.children.clear();
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& ex) {
            Debug::LogException(std::string("Exception in routine: ") + ex.what());
        } catch (...) {
            Debug::LogException("Exception in routine: unknown error");
        }
    }
    if (RoutineState* parent = state.parent) {
        state.parent = nullptr;
        std::erase_if(parent->children, [&](const Coroutine& c) { return c.get() == &state; });
        if (!parent->done && parent->handle) {
            auto& pp = parent->handle.promise();
            // A parent waiting on this child goes on at once, not in the next frame, so a chain of
            // nested routines can unwind within one frame.
            if (pp.wait == WaitKind::Child) Resume(*parent);
        }
    }
}

void Engine::StopRoutine(const Coroutine& routine) {
    if (!routine || routine->done) return;
    if (routine->running) {
        routine->stopRequested = true;
        return;
    }
    // Unlinked so that FinishRoutine doesn't resume the parent from inside the stop. A parent
    // waiting on this routine finds it done in a later RunRoutines pass.
    routine->parent = nullptr;
    FinishRoutine(*routine);
}

void Engine::StopRoutinesOf(const Component* host) {
    // A copy, because destroying a coroutine frame runs the destructors of its locals, which may
    // change routines_. Routines whose own host is gone are stopped as well, whichever host was
    // asked for.
    auto snapshot = routines_;
    for (auto& r : snapshot)
        if (r->hasHost && !r->done && (r->host.get() == host || !r->host)) StopRoutine(r);
}

bool Engine::RoutineReady(const RoutineState& state, bool endOfFrame) const {
    const auto& p = state.handle.promise();
    if (p.wait == WaitKind::EndOfFrame) return endOfFrame;
    if (endOfFrame) return false;
    // Applies to the waits below even when they are already met, so a loop of zero-second waits
    // moves on once per frame and doesn't spin.
    if (p.suspendFrame >= time_.frameCount) return false;
    switch (p.wait) {
        case WaitKind::None:
        case WaitKind::NextFrame: return true;
        // Game seconds stand still while timeScale is 0; real seconds follow the clock regardless.
        case WaitKind::GameSeconds: return time_.time + kTimeEpsilon >= p.until;
        case WaitKind::RealSeconds: return clock_->Now() + kTimeEpsilon >= p.until;
        case WaitKind::Predicate: return !p.predicate || p.predicate();
        case WaitKind::Operation: return !p.operation || p.operation->isDone();
        case WaitKind::Child: return !p.child || p.child->done;
        case WaitKind::EndOfFrame: return endOfFrame;
    }
    return false;
}

void Engine::RunRoutines(bool endOfFrame) {
    if (endOfFrame) {
        if (!endOfFrameWaiters_) return;
        // Cleared before resuming: a routine that waits for the end of the frame again sets it in
        // Resume, and that wait is for the next frame.
        endOfFrameWaiters_ = false;
    }
    // Only routines that were already waiting when the pass began may resume in it. Entries leave
    // the list only after the pass, so plain pointers stay valid while resuming grows it.
    std::vector<RoutineState*> ready;
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineState* s = routines_[i].get();
        if (s->done || s->running || !s->handle) continue;
        if (s->hasHost && !s->host) { StopRoutine(routines_[i]); continue; }
        if (endOfFrame) {
            if (s->handle.promise().wait == WaitKind::EndOfFrame) ready.push_back(s);
            continue;
        }
        if (RoutineReady(*s, false)) Resume(*s);
    }
    // An earlier routine in the list may have stopped a later one; Resume returns at once for one
    // that is done.
    for (RoutineState* s : ready) Resume(*s);
    std::erase_if(routines_, [](const Coroutine& s) { return s->done; });
}

}  // namespace engine
