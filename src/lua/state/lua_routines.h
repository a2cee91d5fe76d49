#pragma once
// Script routines: Lua functions that run across frames, each a Lua thread resumed by an engine
// routine hosted on one component (the Lua manager), so they follow the engine's game time and
// stop with their host. The Lua side (in the coroutine table):
//
//   local co = coroutine.start(fn, ...)   -- runs fn(...) at once up to its first wait
//   coroutine.wait(seconds)               -- resumes once that much game time has passed
//   coroutine.step([frames])              -- resumes `frames` frames later (default 1)
//   local body, err = coroutine.www(url)  -- resumes when the web request ends
//   coroutine.stop(co)                    -- ends it; a routine stopping itself ends at once
//
// A plain coroutine.yield() inside a routine waits one frame. The wait functions must be called
// from the routine's own thread (not from a coroutine it created). An error inside a routine ends
// that routine only, logged with its traceback.
//
// Thread rule: main thread only.
#include <map>
#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/routine/routine.h"

struct lua_State;

namespace engine { class Component; }

namespace luahost {

class LuaState;

class LuaRoutines {
public:
    LuaRoutines(LuaState& state, engine::Component* host);
    ~LuaRoutines();
    LuaRoutines(const LuaRoutines&) = delete;
    LuaRoutines& operator=(const LuaRoutines&) = delete;

    // Adds start / wait / step / www / stop to the state's coroutine table.
    void Install();
    // Ends every routine (those on the C stack right now end when they next yield).
    void StopAll();
    size_t count() const { return routines_.size(); }

    struct Request {
        enum Kind { NextFrame, Seconds, Frames, Www } kind = NextFrame;
        double seconds = 0;
        long long frames = 1;
        std::string url;
    };
    struct Record {
        lua_State* thread = nullptr;
        int ref = -1;  // registry anchor of the thread
        Request request;
        engine::Coroutine driver;
        bool running = false;  // inside lua_resume
        bool stopped = false;
        bool finished = false;
    };

private:
    static int Start(lua_State* L);
    static int Wait(lua_State* L);
    static int Step(lua_State* L);
    static int Www(lua_State* L);
    static int Stop(lua_State* L);
    static LuaRoutines* Self(lua_State* L);

    std::shared_ptr<Record> Find(lua_State* thread) const;
    // Resumes the routine with `nargs` values on its stack; false once it has ended.
    bool Resume(const std::shared_ptr<Record>& rec, int nargs, lua_State* caller);
    void Finish(const std::shared_ptr<Record>& rec);
    static engine::Routine Drive(LuaRoutines* self, std::shared_ptr<Record> rec, std::shared_ptr<bool> alive);

    LuaState& state_;
    engine::Ref<engine::Component> host_;
    std::map<lua_State*, std::shared_ptr<Record>> routines_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace luahost
