#pragma once
// The frame loop. One Engine owns time, the scene, the routines and the timers, and steps:
//   input -> starts -> fixed updates -> updates -> post-update (tweens, timers) -> routines ->
//   late updates -> GUI -> end-of-frame routines -> pending destroys -> pending scene load.
// Modules that need a per-frame step (input, web requests, tweens) register a frame hook.
// Thread rule: everything here runs on the thread that created the engine (the main thread).
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/routine/routine.h"
#include "engine/scene/game_object.h"
#include "engine/time/clock.h"
#include "engine/time/time.h"

namespace engine {

enum class FramePhase { Input, PostUpdate, Routines, EndOfFrame };

class Engine {
public:
    // A stepped engine moves time only through Step(); a real one reads the machine's clock.
    explicit Engine(bool stepped);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of the calling main thread (the last one created and not yet destroyed, or the
    // one made current since).
    static Engine* Current();
    // Makes this engine the calling thread's current one: a host running several engines on one
    // thread (the headless swarm) steps each as current in turn. Main thread of the engine only.
    void MakeCurrent();

    // Stepped clock: advance real time by dt and run one frame with that delta.
    void Step(double dt);
    // Stepped clock: run frames of dt until `seconds` have passed.
    void StepSeconds(double seconds, double dt = 1.0 / 60.0);
    // Real clock: one frame; the delta is the time since the previous frame.
    void RunFrame();
    // Runs frames paced to the target frame rate until quit or the bounds: frame k starts at
    // k / rate seconds (a frame that overran starts the next one at once), and a loop that fell
    // more than a frame behind starts its grid again from now rather than running a burst. On the
    // stepped clock the waits advance it. Returns the number of frames run.
    long long Run(long long maxFrames, double maxSeconds);

    TimeState& time() { return time_; }
    const Clock& clock() const { return *clock_; }
    SteppedClock* steppedClock() { return stepped_; }  // null on the real clock
    int targetFrameRate = -1;

    // Application quit: OnApplicationQuit reaches every component at the end of the frame.
    void RequestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    bool hasQuit() const { return hasQuit_; }
    void SendApplicationFocus(bool hasFocus);
    void SendApplicationPause(bool paused);

    // Scenes: named builders; loading destroys every root object that does not survive scene loads.
    void RegisterScene(const std::string& name, std::function<void()> builder);
    bool HasScene(const std::string& name) const { return scenes_.count(name) != 0; }
    // Takes effect at the end of the current frame.
    void LoadScene(const std::string& name);
    void LoadSceneNow(const std::string& name);
    const std::string& activeSceneName() const { return activeScene_; }
    std::vector<std::shared_ptr<GameObject>> roots() const { return roots_; }

    // Frame hooks for engine modules. The returned id removes the hook.
    int AddFrameHook(FramePhase phase, std::function<void()> hook);
    void RemoveFrameHook(int id);

    // Timers on game time (unscaled when asked). Return an id for Cancel.
    int CallAfter(double seconds, std::function<void()> fn, bool unscaled = false);
    int CallEvery(double seconds, std::function<void()> fn, bool unscaled = false);
    void CancelTimer(int id);

    // Every live component of type T on objects in the scene, active or not.
    template <class T>
    T* FindObjectOfType() const {
        for (Component* c : behaviours_)
            if (c && !c->isDestroyed())
                if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    size_t behaviourCount() const { return behaviours_.size() - freeSlots_; }
    // Whether `object`, or the scene object a component sits on or one of its parents, was given to
    // Destroy and goes at the end of this frame (callers that deliver callbacks stop on it).
    bool IsDestroyDue(const Object* object) const;

    // --- internal, used by scene objects and routines ---
    void AddRoot(std::shared_ptr<GameObject> root);
    void RemoveRoot(GameObject* root);
    void AttachTree(GameObject& root);
    void OnComponentAdded(Component& c);
    void RefreshActive(Component& c);
    void QueueDestroy(Object* object, double delay);
    void DestroyNow(Object* object);
    Coroutine StartRoutine(Component* host, Routine routine);
    Coroutine StartChildRoutine(RoutineState& parent, Routine::Handle child);
    void StopRoutine(const Coroutine& routine);
    void StopRoutinesOf(const Component* host);
    size_t routineCount() const { return routines_.size(); }

private:
    void Frame(double dt);
    void RunStarts();
    void RunFixedUpdates();
    template <unsigned char Hook, class Fn>
    void ForEachBehaviour(Fn&& fn);
    void AddBehaviourSlot(Component& c);
    void SyncSlot(Component& c);
    void RunRoutines(bool endOfFrame);
    bool RoutineReady(const RoutineState& state, bool endOfFrame) const;
    void Resume(RoutineState& state);
    void FinishRoutine(RoutineState& state);
    void RunTimers();
    void RunHooks(FramePhase phase);
    void FlushDestroys();
    void DestroyTree(GameObject& go);
    void DestroyComponent(Component& c);
    void CompactBehaviours();
    void DoQuit();

    std::unique_ptr<Clock> clock_;
    SteppedClock* stepped_ = nullptr;
    TimeState time_;
    double lastRealTime_ = 0;
    double fixedAccumulator_ = 0;
    bool quitRequested_ = false;
    bool hasQuit_ = false;
    Engine* olderLive_ = nullptr;  // neighbours in this thread's list of live engines (engine.cpp)
    Engine* newerLive_ = nullptr;

    std::vector<std::shared_ptr<GameObject>> roots_;
    // Per-frame components. slotState_ mirrors behaviours_: kSlotRunnable (active, enabled and
    // started) plus the hook bits of the component's type, so a pass scans one byte per component.
    std::vector<Component*> behaviours_;
    std::vector<unsigned char> slotState_;
    size_t hookUsers_[4] = {};  // live components per hook bit
    size_t freeSlots_ = 0;
    bool endOfFrameWaiters_ = false;
    bool bulkDestroy_ = false;  // scene load / teardown: roots are dropped in one sweep
    std::vector<Ref<Component>> pendingStart_;
    struct PendingDestroy { Ref<Object> object; double at; };
    std::vector<PendingDestroy> pendingDestroy_;
    std::vector<std::shared_ptr<Object>> graveyard_;  // destroyed now, freed at the end of the frame

    std::vector<Coroutine> routines_;

    // Hooks and timers are held through shared pointers: a pass keeps the one it runs alive (it may
    // remove itself or add others) with a reference count, not a copy of the function and its captures,
    // which allocated for every hook of every frame.
    using Callback = std::shared_ptr<const std::function<void()>>;
    struct Timer { int id; double due; double interval; bool repeat; bool unscaled; Callback fn; bool cancelled = false; };
    std::vector<Timer> timers_;
    int nextTimerId_ = 1;

    struct Hook { int id; FramePhase phase; Callback fn; };
    std::vector<Hook> hooks_;
    int nextHookId_ = 1;

    std::unordered_map<std::string, std::function<void()>> scenes_;
    std::string activeScene_;
    std::string pendingScene_;
};

}  // namespace engine
