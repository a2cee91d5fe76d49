#include "lua/state/lua_state.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <lua.hpp>

#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "lua/bind/global_names.h"
#include "lua/shell_bindings.h"
#include "lua/state/lua_routines.h"

namespace luahost {

namespace {

using GameCore::BaseLogger;

// The profiler module scripts (and the manager) reach as require "LuaProfiler": samples of the
// running Lua stack taken by LuaJIT's own sampling profiler, counted by "module:line".
constexpr const char* kProfilerSource = R"LUA(
local profile = require("jit.profile")
local M = { samples = {}, running = false }
function M.start(self, mode)
  if self.running then return end
  self.running = true
  profile.start(mode or "li1", function(thread, samples, vmstate)
    local where = profile.dumpstack(thread, "pl", 1)
    self.samples[where] = (self.samples[where] or 0) + samples
  end)
end
function M.stop(self)
  if not self.running then return end
  profile.stop()
  self.running = false
end
function M.clear(self)
  self.samples = {}
end
-- The busiest places first, one "count  place" line each.
function M.report(self, limit)
  local rows = {}
  for where, n in pairs(self.samples) do rows[#rows + 1] = { where, n } end
  table.sort(rows, function(a, b) return a[2] > b[2] end)
  local out = {}
  for i = 1, math.min(#rows, limit or 20) do out[i] = rows[i][2] .. "\t" .. rows[i][1] end
  return table.concat(out, "\n")
end
return M
)LUA";

// The bytes a script file or module arrived as, read through the current loader.
enum class ReadOutcome { Ok, NoLoader, Missing };

ReadOutcome ReadScript(const std::string& name, Bytes& out, LuaState::Origin& origin) {
    LuaFileLoader* loader = LuaFileLoader::Current();
    if (!loader) return ReadOutcome::NoLoader;
    auto bytes = loader->ReadFile(name);
    if (!bytes) return ReadOutcome::Missing;
    out = std::move(*bytes);
    origin = loader->VerifiesScripts() ? LuaState::Origin::Verified : LuaState::Origin::Text;
    return ReadOutcome::Ok;
}

// Loads the named script through the loader and pushes its function; otherwise pushes the
// message. No C++ object with a destructor outlives this call, so the callers may raise the
// message as a Lua error.
enum class PushOutcome { Ok, Missing, Failed };

PushOutcome PushScript(lua_State* L, const char* name) {
    std::string error;
    PushOutcome outcome = PushOutcome::Failed;
    try {
        Bytes bytes;
        LuaState::Origin origin = LuaState::Origin::Text;
        switch (ReadScript(name, bytes, origin)) {
            case ReadOutcome::NoLoader:
                error = std::string("no script loader to read ") + name;
                outcome = PushOutcome::Missing;
                break;
            case ReadOutcome::Missing:
                error = std::string("cannot open ") + name;
                outcome = PushOutcome::Missing;
                break;
            case ReadOutcome::Ok:
                outcome = LuaState::LoadChunk(L, bytes, std::string("@") + name, error, origin) ? PushOutcome::Ok
                                                                                                 : PushOutcome::Failed;
                break;
        }
    } catch (const std::exception& e) {
        error = std::string("cannot read ") + name + ": " + e.what();
        outcome = PushOutcome::Failed;
    }
    if (outcome != PushOutcome::Ok) lua_pushlstring(L, error.data(), error.size());
    return outcome;
}

// dofile(name): runs a script read through the loader; errors propagate as the standard one's do.
int DoFileThroughLoader(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // Dropping extra arguments leaves the name alone in slot 1, which the result count below
    // relies on.
    lua_settop(L, 1);
    if (PushScript(L, name) != PushOutcome::Ok) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    // Everything above the name is a result of the chunk: with three results the top is 4, and 3
    // is returned.
    return lua_gettop(L) - 1;
}

// loadfile(name): the chunk as a function, or nil and the reason.
int LoadFileThroughLoader(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (PushScript(L, name) == PushOutcome::Ok) return 1;
    // The stack holds name, message. Pushing nil and moving it below the message gives name, nil,
    // message, and the top two are returned.
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// The package.loaders entry: module "a.b.c" is the script "a/b/c". A module the loader does not
// have is a miss for require's message; one that is there but does not load is an error.
int SearchThroughLoader(lua_State* L) {
    const char* module = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    // luaL_gsub leaves the new string on the stack, which keeps `name` valid for the messages
    // below.
    const char* name = luaL_gsub(L, module, ".", "/");
    switch (PushScript(L, name)) {
        case PushOutcome::Ok: return 1;
        case PushOutcome::Missing:
            // A searcher that returns a string tells require to append it to its list of places
            // tried. The shorter message from PushScript stays underneath and is ignored.
            lua_pushfstring(L, "\n\tno script '%s' in the script loader", name);
            return 1;
        case PushOutcome::Failed: break;
    }
    // Raising an error here stops require at once, with the load message that PushScript left on
    // top.
    return luaL_error(L, "error loading module '%s':\n\t%s", module, lua_tostring(L, -1));
}

// load / loadstring over the VM's own: (chunk, name, mode, env) with the mode forced to text, so a
// string or a reader never hands the VM bytecode ("attempt to load chunk with wrong mode").
int LoadTextOnly(lua_State* L) {
    lua_settop(L, 4);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, LUA_MULTRET);
    return lua_gettop(L);
}

// The status the scripts asked for with os.exit, -1 while none did.
std::atomic<int> g_scriptExit{-1};

// os.exit([code]): the scripts may not end the process under the shell (its summary, log flush and
// exit rules would be skipped). It asks the application to quit at the end of the frame and returns
// to the script. true or no code is 0, false is 1, an integer 0..255 is itself, any other number 1.
int ScriptExit(lua_State* L) {
    int code = 0;
    if (lua_isboolean(L, 1)) {
        code = lua_toboolean(L, 1) ? 0 : 1;
    } else if (lua_type(L, 1) == LUA_TNUMBER) {
        const lua_Number n = lua_tonumber(L, 1);
        code = (n >= 0 && n <= 255 && n == static_cast<lua_Number>(static_cast<int>(n))) ? static_cast<int>(n) : 1;
    } else if (!lua_isnoneornil(L, 1)) {
        return luaL_argerror(L, 1, "number or boolean expected");
    }
    int none = -1;
    if (g_scriptExit.compare_exchange_strong(none, code)) {
        BaseLogger::Log("[Lua] os.exit(" + std::to_string(code) + "): the shell quits at the end of the frame");
        if (code != 0) engine::Application::Quit(code);
        else engine::Application::Quit();
    }
    return 0;
}

// Pushes the table at a dotted global name ("package.loaded") and returns true; pushes nothing
// when it is no table.
bool PushTable(lua_State* L, std::string_view name) {
    if (!binder::PushGlobalPath(L, name)) return false;
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a predefined macro and Clang through __has_feature. The
// Clang test is nested because a preprocessor without __has_feature could not parse it in the same
// condition.
#define KVB_LUA_SYSTEM_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVB_LUA_SYSTEM_ALLOCATOR 1
#endif
#endif

namespace {

// Raised once a VM exists and lowered after lua_close, so a constructor that throws for lack of
// memory does not count.
std::atomic<int> g_liveStates{0};

#ifdef KVB_LUA_SYSTEM_ALLOCATOR
// Under the address sanitizer the VM allocates through malloc: a state that is never closed shows
// up as a leak, and what its memory points at is reachable for the leak checker.
void* SystemAlloc(void*, void* ptr, size_t, size_t nsize) {
    // Lua's allocator contract: size zero means free and return null. Any other size is a resize,
    // and realloc with a null pointer serves as a first allocation.
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, nsize);
}
#endif

}  // namespace

lua_State* LuaState::NewVM() {
#ifdef KVB_LUA_SYSTEM_ALLOCATOR
    lua_State* L = lua_newstate(SystemAlloc, nullptr);
    if (L) lua_atpanic(L, [](lua_State* l) -> int {
        std::fprintf(stderr, "[LuaState] unprotected Lua error: %s\n", lua_tostring(l, -1));
        return 0;
    });
    return L;
#else
    return luaL_newstate();
#endif
}

int LuaState::LiveCount() { return g_liveStates.load(); }

int LuaState::ScriptExitCode() { return g_scriptExit.load(); }
void LuaState::ClearScriptExit() { g_scriptExit = -1; }

LuaState::Sandbox LuaState::Sandbox::ForThisBuild() { return Sandbox{.keepDebug = engine::Application::isDevelopmentBuild()}; }

LuaState::LuaState(Sandbox sandbox) {
    L_ = NewVM();
    if (!L_) throw std::bad_alloc();
    ++g_liveStates;
    OpenLibraries(sandbox);
    InstallLoaderHooks();
    lua_settop(L_, 0);
}

LuaState::~LuaState() {
    // Routines hold threads of this state and engine routines that resume them: both go first.
    if (routines_) routines_->StopAll();
    routines_.reset();
    lua_close(L_);
    // Lowered last, so finalizers that run during lua_close still see this state counted as live.
    --g_liveStates;
}

void LuaState::OpenLibraries(Sandbox sandbox) {
    luaL_openlibs(L_);
    // Removed from every build: running programs, native code by path or by C declaration.
    const std::pair<const char*, const char*> removed[] = {
        {"io", "popen"}, {"os", "execute"}, {"package", "loadlib"}, {"package.preload", "ffi"}, {"package.loaded", "ffi"},
    };
    for (const auto& [table, field] : removed) {
        if (!PushTable(L_, table)) continue;
        lua_pushnil(L_);
        lua_setfield(L_, -2, field);
        lua_pop(L_, 1);
    }
    lua_pushnil(L_);
    lua_setglobal(L_, "ffi");
    if (PushTable(L_, "os")) {
        lua_pushcfunction(L_, ScriptExit);
        lua_setfield(L_, -2, "exit");
        lua_pop(L_, 1);
    }
    if (!sandbox.keepDebug) {
        lua_pushnil(L_);
        lua_setglobal(L_, "debug");
        if (PushTable(L_, "package.loaded")) {
            lua_pushnil(L_);
            lua_setfield(L_, -2, "debug");
            lua_pop(L_, 1);
        }
    }
    // Strings load as text: the mode a script asks for is replaced by "t".
    for (const char* name : {"load", "loadstring"}) {
        lua_getglobal(L_, name);
        if (lua_isfunction(L_, -1)) {
            lua_pushcclosure(L_, LoadTextOnly, 1);
            lua_setglobal(L_, name);
        } else {
            lua_pop(L_, 1);
        }
    }
    lua_settop(L_, 0);
}

void LuaState::InstallLoaderHooks() {
    // require: keep the preload searcher, replace the file and C-library searchers by the loader.
    lua_getglobal(L_, "package");
    if (lua_istable(L_, -1)) {
        lua_getfield(L_, -1, "loaders");
        if (lua_istable(L_, -1)) {
            const int count = static_cast<int>(lua_objlen(L_, -1));
            // Clears from the end down to slot 2. With the four standard searchers, slots 4, 3 and
            // 2 are emptied and slot 2 then gets the loader searcher. No gap may remain, because
            // require walks the list in order and expects a searcher in each slot.
            for (int i = count; i >= 2; --i) {
                lua_pushnil(L_);
                lua_rawseti(L_, -2, i);
            }
            lua_pushcfunction(L_, SearchThroughLoader);
            lua_rawseti(L_, -2, 2);
        }
        lua_pop(L_, 1);
        lua_pushstring(L_, "");
        lua_setfield(L_, -2, "path");
        lua_pushstring(L_, "");
        lua_setfield(L_, -2, "cpath");
    }
    lua_pop(L_, 1);
    lua_pushcfunction(L_, DoFileThroughLoader);
    lua_setglobal(L_, "dofile");
    lua_pushcfunction(L_, LoadFileThroughLoader);
    lua_setglobal(L_, "loadfile");
}

void LuaState::Start() {
    if (started_) return;
    // Set before the work, so a profiler module that fails to compile is logged once and not tried
    // again.
    started_ = true;
    // package.preload.LuaProfiler, loaded on first require.
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "preload");
    if (lua_istable(L_, -1)) {
        // Only compiles the module and stores its function; the body runs at the first require.
        // The "=" prefix makes Lua show the chunk name as it stands.
        if (luaL_loadbuffer(L_, kProfilerSource, std::strlen(kProfilerSource), "=LuaProfiler") == 0) {
            lua_setfield(L_, -2, "LuaProfiler");
        } else {
            BaseLogger::LogError(std::string("[LuaState] profiler module does not load: ") + lua_tostring(L_, -1));
            lua_pop(L_, 1);
        }
    }
    lua_settop(L_, 0);
}

void LuaState::EnableRoutines(engine::Component* host) {
    // An earlier set of routines is stopped before its replacement is built. Install then
    // registers the coroutine functions for the new set.
    if (routines_) routines_->StopAll();
    routines_ = std::make_unique<LuaRoutines>(*this, host);
    routines_->Install();
}

// The first byte decides. ESC 'L' 'J' plus at least one more byte is Bytecode, while ESC 'L' 'u'
// 'a', the header of standard Lua bytecode, is Refused. Anything not starting with ESC is Source
// unless it holds a NUL byte anywhere.
LuaState::ChunkKind LuaState::Classify(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && bytes[0] == 0x1b)
        return bytes.size() >= 4 && bytes[1] == 'L' && bytes[2] == 'J' ? ChunkKind::Bytecode : ChunkKind::Refused;
    return std::memchr(bytes.data(), 0, bytes.size()) == nullptr ? ChunkKind::Source : ChunkKind::Refused;
}

bool LuaState::LoadChunk(lua_State* L, std::span<const std::uint8_t> bytes, const std::string& chunkName,
                         std::string& error, Origin origin) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const ChunkKind kind = Classify(bytes);
    if (kind == ChunkKind::Bytecode && origin != Origin::Verified) {
        error = chunkName + ": bytecode is taken only from signed script bundles";
        return false;
    }
    if (kind == ChunkKind::Refused) {
        error = chunkName + (!bytes.empty() && bytes[0] == 0x1b ? ": not LuaJIT bytecode (unknown signature)"
                                                                : ": neither LuaJIT bytecode nor Lua source text");
        return false;
    }
    const char* mode = kind == ChunkKind::Bytecode ? "b" : "t";
    const int status = luaL_loadbufferx(L, bytes.empty() ? "" : data, bytes.size(), chunkName.c_str(), mode);
    if (status == 0) return true;
    const char* msg = lua_tostring(L, -1);
    error = msg ? msg : "load failed";
    lua_pop(L, 1);
    return false;
}

bool LuaState::DoFile(const std::string& fileName) {
    Bytes bytes;
    Origin origin = Origin::Text;
    switch (ReadScript(fileName, bytes, origin)) {
        case ReadOutcome::NoLoader:
            BaseLogger::LogError("[LuaState] no script loader to read " + fileName);
            return false;
        case ReadOutcome::Missing:
            BaseLogger::LogError("[LuaState] cannot open " + fileName);
            return false;
        case ReadOutcome::Ok: break;
    }
    std::string error;
    if (!LoadChunk(L_, bytes, "@" + fileName, error, origin)) {
        LogFailure("load " + fileName, LuaError{error, {}});
        return false;
    }
    return PCall(0, 0, "DoFile " + fileName);
}

std::optional<GameLogic::LuaArg> LuaState::DoString(const std::string& chunk, const std::string& chunkName) {
    std::string error;
    const auto* p = reinterpret_cast<const std::uint8_t*>(chunk.data());
    if (!LoadChunk(L_, std::span<const std::uint8_t>(p, chunk.size()), "=" + chunkName, error, Origin::Text)) {
        LogFailure("load " + chunkName, LuaError{error, {}});
        return std::nullopt;
    }
    if (!PCall(0, 1, "DoString " + chunkName)) return std::nullopt;
    GameLogic::LuaArg result = ToArg(L_, -1);
    lua_pop(L_, 1);
    return result;
}

bool LuaState::PushFunction(const std::string& dottedName, bool logMiss) {
    bool pushed;
    {
        Busy busy(*this);  // an __index on the way is script code
        pushed = binder::PushGlobalPath(L_, dottedName);
    }
    if (pushed && lua_isfunction(L_, -1)) return true;
    if (pushed) lua_pop(L_, 1);
    if (logMiss) BaseLogger::LogWarning("[LuaState] Lua function " + dottedName + " not found");
    return false;
}

bool LuaState::Call(const std::string& dottedName, const GameLogic::LuaArgs& args, LuaError* error) {
    // The miss is logged as a warning only when the caller gave no `error` to receive it.
    if (!PushFunction(dottedName, error == nullptr)) {
        if (error) *error = LuaError{"attempt to call global '" + dottedName + "' (a nil value)", {}};
        return false;
    }
    // Reserves a slot for each argument plus spare room for the handler that PCall inserts. On
    // failure the function already pushed has to be popped to keep the stack balanced.
    if (!lua_checkstack(L_, static_cast<int>(args.size()) + 4)) {
        lua_pop(L_, 1);
        LuaError e{"too many arguments for " + dottedName, {}};
        if (error) *error = e;
        else LogFailure("call " + dottedName, e);
        return false;
    }
    for (const auto& a : args) PushArg(a);
    return PCall(static_cast<int>(args.size()), 0, "call " + dottedName, error);
}

// Runs as the message handler, before the stack unwinds, so the failing frames can still be
// listed. It returns the message alone and passes the trace through lastTraceback_, which keeps
// the two apart in LuaError.
int LuaState::Traceback(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Error values need not be strings. One with a __tostring metamethod is converted by it;
    // otherwise error({}) becomes "(error object is a table value)".
    if (!lua_isstring(L, 1)) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) lua_replace(L, 1);
        else lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1)), lua_replace(L, 1);
    }
    lua_settop(L, 1);
    // Level 1 leaves the handler itself out of the trace.
    luaL_traceback(L, L, nullptr, 1);
    size_t n = 0;
    const char* tb = lua_tolstring(L, -1, &n);
    if (self && tb) self->lastTraceback_.assign(tb, n);
    lua_pop(L, 1);
    return 1;
}

bool LuaState::PCall(int nargs, int nresults, const std::string& context, LuaError* error) {
    // Index of the function being called. With the function at 5 and two arguments at 6 and 7,
    // base is 7 - 2 = 5. Inserting the handler there moves the function to 6, and removing it
    // after the call slides the results or the message back to 5.
    const int base = lua_gettop(L_) - nargs;
    lua_pushlightuserdata(L_, this);
    lua_pushcclosure(L_, Traceback, 1);
    lua_insert(L_, base);
    lastTraceback_.clear();
    int status;
    {
        Busy busy(*this);
        status = lua_pcall(L_, nargs, nresults, base);
    }
    lua_remove(L_, base);
    if (status == 0) return true;
    LuaError e;
    // Lua does not run the message handler for memory errors, so there is no trace to take.
    if (status == LUA_ERRMEM) {
        e.message = "not enough memory";
    } else {
        const char* msg = lua_tostring(L_, -1);
        e.message = msg ? msg : "(no error message)";
        e.traceback = std::move(lastTraceback_);
    }
    lastTraceback_.clear();
    lua_pop(L_, 1);
    if (error) *error = std::move(e);
    else LogFailure(context, e);
    return false;
}

// Strings are pushed with their length, so embedded NUL bytes survive. Alternatives not matched by
// a branch are handed to PushBoundObject.
void LuaState::PushArg(const GameLogic::LuaArg& arg) {
    std::visit(
        [this](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) lua_pushnil(L_);
            else if constexpr (std::is_same_v<V, bool>) lua_pushboolean(L_, v ? 1 : 0);
            else if constexpr (std::is_same_v<V, double>) lua_pushnumber(L_, v);
            else if constexpr (std::is_same_v<V, std::string>) lua_pushlstring(L_, v.data(), v.size());
            else GameLogic::PushBoundObject(L_, v);
        },
        arg);
}

// Switches on the actual type, so the string "12" stays a string and is not converted to a number.
// Tables, functions and other kinds without a case become monostate.
GameLogic::LuaArg LuaState::ToArg(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: return lua_toboolean(L, index) != 0;
        case LUA_TNUMBER: return static_cast<double>(lua_tonumber(L, index));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            return std::string(s, n);
        }
        default: return std::monostate{};
    }
}

// Returns false when there is no current loader, as well as when the loader itself returns false.
bool LuaState::AddSearchPath(const std::string& dir) {
    LuaFileLoader* loader = LuaFileLoader::Current();
    return loader && loader->AddSearchPath(dir);
}

bool LuaState::RemoveSearchPath(const std::string& dir) {
    LuaFileLoader* loader = LuaFileLoader::Current();
    return loader && loader->RemoveSearchPath(dir);
}

void LuaState::Collect() { lua_gc(L_, LUA_GCCOLLECT, 0); }

int LuaState::MemoryKB() const { return lua_gc(L_, LUA_GCCOUNT, 0); }

void LuaState::LogFailure(const std::string& context, const LuaError& error) {
    BaseLogger::LogError("[LuaState] " + context + ": " + error.Describe());
}

}  // namespace luahost
