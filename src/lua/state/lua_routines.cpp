/*
 * Runs Lua functions as routines that can wait for seconds, frames or a web request without
 * blocking the game. Start creates a Lua thread with a Record and runs it to its first yield; if
 * it is still alive, an engine coroutine, Drive, takes over. The wait functions store a Request in
 * the Record and yield, and Drive takes that request, awaits it and resumes the thread. Both sides
 * meet only in the Record, found through routines_ by its thread. Finish is the one way out: it
 * releases the thread and removes the entry.
 */
#include "lua/state/lua_routines.h"

#include <cmath>

#include <lua.hpp>

#include "base/log/base_logger.h"
#include "engine/net/web_request.h"
#include "engine/scene/component.h"
#include "lua/state/lua_state.h"

namespace luahost {

namespace {

// A frame count past which waiting makes no sense (about 1.5 years at 60 frames a second).
constexpr long long kMaxFrames = 1ll << 31;

}  // namespace

LuaRoutines::LuaRoutines(LuaState& state, engine::Component* host)
    : state_(state), host_(engine::Ref<engine::Component>::FromRaw(host)) {}

LuaRoutines::~LuaRoutines() {
    // Routines are stopped while the members still exist. The flag, which Drive shares, then tells
    // a coroutine that wakes later not to touch this object.
    StopAll();
    *alive_ = false;
}

LuaRoutines* LuaRoutines::Self(lua_State* L) {
    return static_cast<LuaRoutines*>(lua_touserdata(L, lua_upvalueindex(1)));
}

void LuaRoutines::Install() {
    lua_State* L = state_.L();
    lua_getglobal(L, "coroutine");
    // An existing coroutine table is extended, so its library functions stay available. A new one
    // is pushed twice because lua_setglobal pops one copy and the loop below needs the other.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "coroutine");
    }
    const std::pair<const char*, lua_CFunction> fns[] = {
        {"start", Start}, {"wait", Wait}, {"step", Step}, {"www", Www}, {"stop", Stop}};
    for (const auto& [name, fn] : fns) {
        // The closures carry a raw pointer that Self reads back, so this object has to be alive
        // whenever a script calls them.
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, fn, 1);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

// Null for a thread that was not started by Start or has already finished. The registry reference
// lasts as long as the entry, so a listed thread cannot be collected and its address reused.
std::shared_ptr<LuaRoutines::Record> LuaRoutines::Find(lua_State* thread) const {
    auto it = routines_.find(thread);
    return it == routines_.end() ? nullptr : it->second;
}

void LuaRoutines::StopAll() {
    // Finish erases from routines_, which would invalidate a loop over the map itself.
    auto snapshot = routines_;
    for (auto& [thread, rec] : snapshot) {
        rec->stopped = true;
        if (rec->running) continue;  // ends when its resume returns
        if (rec->driver) {
            if (auto* host = host_.get()) host->StopCoroutine(rec->driver);
        }
        Finish(rec);
    }
}

void LuaRoutines::Finish(const std::shared_ptr<Record>& rec) {
    // Several paths can end the same routine, and the reference must be released just once.
    // Callers pass their own shared pointer, not the one in the map, because the erase below reads
    // its key from the record.
    if (rec->finished) return;
    rec->finished = true;
    luaL_unref(state_.L(), LUA_REGISTRYINDEX, rec->ref);
    rec->ref = LUA_NOREF;
    routines_.erase(rec->thread);
}

// True only when the routine yielded and should go on; in every other case the record is finished
// here. The caller's stack serves to build the traceback and is left as it was.
bool LuaRoutines::Resume(const std::shared_ptr<Record>& rec, int nargs, lua_State* caller) {
    int status;
    // Stop and StopAll read this flag: a thread that is executing is only marked as stopped, and
    // its cleanup is left to the code after the resume.
    rec->running = true;
    {
        LuaState::Busy busy(state_);
        status = lua_resume(rec->thread, nargs);
    }
    rec->running = false;
    if (status == LUA_YIELD && !rec->stopped) return true;
    if (status != 0 && status != LUA_YIELD) {
        const char* msg = lua_tostring(rec->thread, -1);
        // A failed thread keeps its stack, so the traceback can still show where the error arose.
        // It has to be taken before Finish drops the reference.
        luaL_traceback(caller, rec->thread, msg ? msg : "(error object is not a string)", 0);
        GameCore::BaseLogger::LogError(std::string("[LuaRoutine] error in routine: ") + lua_tostring(caller, -1));
        lua_pop(caller, 1);
    }
    Finish(rec);
    return false;
}

// Pushes the outcome of a finished web request (body, nil or nil, error) onto the routine's stack.
static void PushWebOutcome(lua_State* co, engine::WebRequest& web) {
    if (web.result() == engine::WebRequestResult::Success) {
        const auto& body = web.data();
        // The explicit length keeps zero bytes in a binary body.
        lua_pushlstring(co, reinterpret_cast<const char*>(body.data()), body.size());
        lua_pushnil(co);
    } else {
        const std::string error = web.error().empty() ? engine::WebRequestResultName(web.result()) : web.error();
        lua_pushnil(co);
        lua_pushlstring(co, error.data(), error.size());
    }
}

// Clang 14 cannot build this coroutine with the function-type sanitizer on (fuzzing builds):
// "Cannot represent a difference across sections".
#if defined(__clang__)
#define KVB_NO_FUNCTION_SANITIZER __attribute__((no_sanitize("function")))
#else
#define KVB_NO_FUNCTION_SANITIZER
#endif
// The parameters are taken by value so that the coroutine's frame owns the record and the flag
// across waits. After each wait the flag is tested before self is used.
KVB_NO_FUNCTION_SANITIZER engine::Routine LuaRoutines::Drive(LuaRoutines* self, std::shared_ptr<Record> rec, std::shared_ptr<bool> alive) {
    for (;;) {
        int nargs = 0;
        Request request = std::move(rec->request);
        // Cleared so that a later plain coroutine.yield, which sets no request, waits one frame
        // instead of repeating the previous wait.
        rec->request = Request{};
        if (request.kind == Request::Seconds) {
            co_await engine::WaitForSeconds(request.seconds);
        } else if (request.kind == Request::Frames) {
            for (long long i = 0; i < request.frames; ++i) co_await engine::NextFrame();
        } else if (request.kind == Request::Www) {
            auto web = engine::WebRequest::Get(request.url);
            co_await engine::WaitForOperation(web->SendWebRequest());
            // Tested before the push, since a finished routine has given up its reference and its
            // thread may have been collected.
            if (!*alive || rec->stopped || rec->finished) co_return;
            PushWebOutcome(rec->thread, *web);
            // The two pushed values become the results of the coroutine.www call in the script.
            nargs = 2;
        } else {
            co_await engine::NextFrame();
        }
        if (!*alive || rec->stopped || rec->finished) co_return;
        if (!self->Resume(rec, nargs, self->state_.L())) co_return;
    }
}

int LuaRoutines::Start(lua_State* L) {
    LuaRoutines* self = Self(L);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    engine::Component* host = self->host_.get();
    if (!host) return luaL_error(L, "coroutine.start: the routine host is gone");
    const int n = lua_gettop(L);
    lua_State* co = lua_newthread(L);
    // luaL_ref pops this copy; the original stays on the stack as the return value. The reference
    // keeps the thread from being collected while it waits.
    lua_pushvalue(L, -1);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // For start(f, 10, 20) n is 3: f, 10 and 20 move to the new thread, which is resumed with 2
    // arguments.
    for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
    lua_xmove(L, co, n);

    auto rec = std::make_shared<Record>();
    rec->thread = co;
    rec->ref = ref;
    // Registered before the first resume, because the function may call a wait function at once
    // and that looks up its record.
    self->routines_[co] = rec;
    // The first stretch runs now, as a function call would; the engine takes over at its first wait.
    if (self->Resume(rec, n - 1, L)) {
        rec->driver = host->StartCoroutine(Drive(self, rec, self->alive_));
        // Without a driver nothing would ever resume the routine, so it is ended here.
        if (!rec->driver) self->Finish(rec);
    }
    return 1;  // the thread
}

// The wait functions read their arguments before anything else, so an argument error leaves no
// C++ object behind.
int LuaRoutines::Wait(lua_State* L) {
    double seconds = luaL_checknumber(L, 1);
    // The temporary shared pointer is gone after this statement, before any error or yield; the
    // map keeps the record alive. A thread made by coroutine.create has no record, so it gets the
    // error.
    Record* rec = Self(L)->Find(L).get();
    if (!rec) return luaL_error(L, "coroutine.wait must be called inside a routine started by coroutine.start");
    if (!(seconds > 0)) seconds = 0;  // negative and NaN waits resume next frame
    rec->request.kind = Request::Seconds;
    rec->request.seconds = seconds;
    return lua_yield(L, 0);
}

int LuaRoutines::Step(lua_State* L) {
    const double n = luaL_optnumber(L, 1, 1);
    Record* rec = Self(L)->Find(L).get();
    if (!rec) return luaL_error(L, "coroutine.step must be called inside a routine started by coroutine.start");
    long long frames = 1;
    // 2.9 gives 2 frames, while 1, negative numbers and NaN give 1. The limit is applied before
    // the cast because converting a double that is out of range is undefined.
    if (n > 1) frames = n >= static_cast<double>(kMaxFrames) ? kMaxFrames : static_cast<long long>(std::floor(n));
    rec->request.kind = Request::Frames;
    rec->request.frames = frames;
    return lua_yield(L, 0);
}

int LuaRoutines::Www(lua_State* L) {
    size_t n = 0;
    const char* url = luaL_checklstring(L, 1, &n);
    Record* rec = Self(L)->Find(L).get();
    if (!rec) return luaL_error(L, "coroutine.www must be called inside a routine started by coroutine.start");
    rec->request.kind = Request::Www;
    // Copied because the Lua string may be collected while the routine waits.
    rec->request.url.assign(url, n);
    return lua_yield(L, 0);
}

int LuaRoutines::Stop(lua_State* L) {
    LuaRoutines* self = Self(L);
    lua_State* co = lua_tothread(L, 1);
    auto rec = co ? self->Find(co) : nullptr;
    if (!rec) {
        // False means there was nothing to stop: no thread was passed, or its routine has already
        // ended.
        lua_pushboolean(L, 0);
        return 1;
    }
    rec->stopped = true;
    if (co == L) {
        // Stopping itself: end here rather than at the next wait.
        rec.reset();
        // Resume sees the yield together with the stopped flag and finishes the routine.
        return lua_yield(L, 0);
    }
    // A routine can be running without being the caller: if A starts B and B stops A, A is only
    // marked and ends when its own resume returns.
    if (!rec->running) {
        if (rec->driver)
            if (auto* host = self->host_.get()) host->StopCoroutine(rec->driver);
        self->Finish(rec);
    }
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace luahost
