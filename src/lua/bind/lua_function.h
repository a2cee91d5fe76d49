#pragma once
// Lua functions held and called by C++ (LuaFunction) and the state's life record that lets them
// outlive the state. Part of binder.h; include that.
#include "lua/bind/registry.h"

namespace binder {

// ---------------------------------------------------------------- the state's life

// One per registered state: lets LuaFunction outlive the state safely and tells the main thread.
struct StateLife {
    std::atomic<lua_State*> L{nullptr};  // null once the state is closed
    std::thread::id mainThread;
    std::mutex pendingMutex;
    std::vector<int> pendingUnrefs;  // references dropped on other threads, released on the main one
};
// Creates the state's life record on first use (the main state: call it from the main thread).
std::shared_ptr<StateLife> LifeOf(lua_State* L);
// Releases references dropped on other threads.
void DrainPending(StateLife& life);

// Pushes the traceback message handler used by every call from C++.
void PushTracebackHandler(lua_State* L);

// ---------------------------------------------------------------- Lua functions

class LuaFunction {
public:
    LuaFunction() = default;
    // The function at `idx` (nil gives an empty LuaFunction).
    static LuaFunction FromStack(lua_State* L, int idx);

    // True while it holds a function and its state is open.
    bool IsValid() const { return slot_ && slot_->life->L.load() != nullptr; }
    explicit operator bool() const { return IsValid(); }
    // The reference in the registry (LUA_NOREF when empty).
    int ref() const { return slot_ ? slot_->ref : LUA_NOREF; }
    // Pushes the function onto the main state; false (nothing pushed) when not valid.
    bool Push() const;
    lua_State* state() const { return slot_ ? slot_->life->L.load() : nullptr; }

    // Calls with the arguments; a Lua error becomes LuaError (message and traceback). Does
    // nothing when not valid. Raises std::logic_error off the main thread.
    template <class... A>
    void Call(const A&... args) const;
    // As Call, returning the first result converted to R (R{} when not valid or not convertible).
    template <class R, class... A>
    R Invoke(const A&... args) const;
    // Calls with a list of boxed arguments (bound objects through their registered class).
    void CallWith(const GameLogic::LuaArgs& args) const;
    // Drops this copy's hold; the reference goes with the last copy.
    void Release() { slot_.reset(); }
    // A native callback over this function (copies share the reference).
    template <class R, class... A>
    std::function<R(A...)> Delegate() const {
        if (!slot_) return {};
        return [f = *this](A... args) -> R {
            if constexpr (std::is_void_v<R>) f.Call(args...);
            else return f.template Invoke<R>(args...);
        };
    }

private:
    struct Slot {
        std::shared_ptr<StateLife> life;
        int ref = LUA_NOREF;
        ~Slot();
    };
    // The main state with the handler and the function pushed and room for `nargs` more.
    lua_State* Prepare(int& base, int nargs) const;
    // An argument that cannot be pushed leaves the stack as it was.
    template <class... A>
    static void PushArgs(lua_State* L, int base, const A&... args) {
        try {
            (PushReturn(L, args), ...);
        } catch (...) {
            lua_settop(L, base);
            throw;
        }
    }
    void Finish(lua_State* L, int base, int nargs, int nresults) const;
    std::shared_ptr<Slot> slot_;
};

// The global function at a dotted name ("Game.Initialize", read as PushGlobalPath reads it), or an
// empty LuaFunction; a miss is logged as a warning.
LuaFunction FindFunction(lua_State* L, std::string_view dottedName);

}  // namespace binder
