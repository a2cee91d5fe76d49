#pragma once
// One LuaJIT virtual machine with the shell's rules for running code in it:
//  - every script read by name (DoFile, require, dofile, loadfile) goes through the current
//    LuaFileLoader; the default file and C-library searchers are removed, so a module name never
//    reaches the file system on its own;
//  - bytes that are neither LuaJIT bytecode nor source text are refused before the VM sees them;
//    bytecode is taken only from a loader that verifies its scripts (the signed script bundle):
//    strings (DoString, the scripts' load and loadstring) and search-path files load as text only;
//  - the standard libraries come without what runs programs, loads native code or reaches around
//    the VM (ffi, io.popen, os.execute, package.loadlib; debug unless the sandbox keeps it);
//  - every call runs under lua_pcall with a traceback handler: an error is logged (error level)
//    with its traceback, or handed back to a caller that asks for it, and never unwinds into the
//    shell.
//
// Thread rule: main thread only.
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lua/lua_value.h"
#include "lua/state/lua_file_loader.h"

struct lua_State;

namespace engine { class Component; }

namespace luahost {

class LuaRoutines;

// What went wrong in a load or a call.
struct LuaError {
    std::string message;
    std::string traceback;  // "stack traceback:\n..." (empty for load errors and out-of-memory)
    std::string Describe() const { return traceback.empty() ? message : message + "\n" + traceback; }
};

class LuaState {
public:
    // Which libraries beyond the safe set a state keeps (docs/lua.md "Libraries").
    struct Sandbox {
        bool keepDebug = false;  // the debug library: development builds only
        // The set of this build: debug kept in a development build.
        static Sandbox ForThisBuild();
    };

    // A fresh state with the standard libraries of `sandbox` and the script-loading hooks
    // installed. Throws std::bad_alloc when LuaJIT cannot allocate one.
    explicit LuaState(Sandbox sandbox);
    LuaState() : LuaState(Sandbox::ForThisBuild()) {}
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return L_; }

    // States created and not yet closed, in this process.
    static int LiveCount();
    // The status a script asked for with os.exit (0..255), -1 while none did. The first call wins.
    static int ScriptExitCode();
    static void ClearScriptExit();  // tests only

    // A bare VM (no libraries), null when LuaJIT cannot make one. Under the address sanitizer it
    // allocates through malloc, so the leak checker sees what Lua memory points at (LuaJIT's own
    // allocator maps pages it does not scan: a C++ object held only by a userdata would be
    // reported as leaked). Not counted in LiveCount.
    static lua_State* NewVM();

    // Runs the state's own bootstrap (the profiler module, the routine API when enabled). Once.
    void Start();
    bool started() const { return started_; }

    // Script routines (coroutine.start / wait / step / www / stop) hosted on `host`.
    void EnableRoutines(engine::Component* host);
    LuaRoutines* routines() const { return routines_.get(); }

    // What the bytes would be loaded as: LuaJIT bytecode (its signature; the VM then checks the
    // version and build flags), source text (no NUL byte), or neither (refused).
    enum class ChunkKind { Bytecode, Source, Refused };
    static ChunkKind Classify(std::span<const std::uint8_t> bytes);

    // Where a chunk's bytes come from: only a verified source may hand over bytecode.
    enum class Origin { Text, Verified };
    // Loads `bytes` as a chunk called `chunkName` and pushes the function. From a verified origin
    // LuaJIT bytecode must carry the linked VM's signature; anything else must be text without
    // NUL bytes. On failure nothing is pushed and `error` says why. LuaJIT does not verify
    // bytecode: only bytecode of trusted origin (the build's own signed script bundles) may be
    // given as Verified.
    static bool LoadChunk(lua_State* L, std::span<const std::uint8_t> bytes, const std::string& chunkName,
                          std::string& error, Origin origin);

    // Reads the script through the current loader and runs it. False (logged) when it is missing,
    // refused, or fails to load or run.
    bool DoFile(const std::string& fileName);
    // Runs the text `chunk` under `chunkName` (bytecode is refused); its first result (nil when it returns nothing or something
    // the shell has no value for), or none (logged) when it fails.
    std::optional<GameLogic::LuaArg> DoString(const std::string& chunk, const std::string& chunkName);

    // Pushes the function a dotted global name ("Game.Initialize") names and returns true; pushes
    // nothing and returns false when some part is missing or not a function (logged as a warning
    // when `logMiss`).
    bool PushFunction(const std::string& dottedName, bool logMiss = true);
    // Calls the function, discarding its results. With `error` given, a missing function or a
    // failure is reported there and not logged; without it both are logged.
    bool Call(const std::string& dottedName, const GameLogic::LuaArgs& args, LuaError* error = nullptr);
    // Calls the function on the stack below `nargs` arguments under the traceback handler; leaves
    // `nresults` results (or nothing on failure). `context` names the call in the log line when
    // `error` is null.
    bool PCall(int nargs, int nresults, const std::string& context, LuaError* error = nullptr);

    void PushArg(const GameLogic::LuaArg& arg);
    static GameLogic::LuaArg ToArg(lua_State* L, int index);

    // Search directories of the current loader (for the bundle-less mode).
    bool AddSearchPath(const std::string& dir);
    bool RemoveSearchPath(const std::string& dir);

    // Full garbage collection.
    void Collect();
    // Kilobytes in use.
    int MemoryKB() const;

    // True while Lua code of this state is on the C stack (a call, a resume, a hook): the state
    // must not be closed until it returns.
    bool busy() const { return depth_ > 0; }

    // Marks a stretch of Lua execution (nesting allowed).
    class Busy {
    public:
        explicit Busy(LuaState& s) : s_(s) { ++s_.depth_; }
        ~Busy() { --s_.depth_; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        LuaState& s_;
    };

    // Logs a failure at error level: "[LuaState] <context>: <message>\n<traceback>".
    static void LogFailure(const std::string& context, const LuaError& error);

private:
    void OpenLibraries(Sandbox sandbox);
    void InstallLoaderHooks();
    static int Traceback(lua_State* L);

    lua_State* L_ = nullptr;
    bool started_ = false;
    int depth_ = 0;
    std::string lastTraceback_;  // filled by the handler of the call in progress
    std::unique_ptr<LuaRoutines> routines_;
};

}  // namespace luahost
