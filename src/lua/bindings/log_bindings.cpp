// GameCore.LogLevel, GameCore.BaseLogger and XDebug.Log: the shell's logging for scripts.
#include <cmath>
#include <cstdio>

#include "base/log/base_logger.h"
#include "base/log/log.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/bindings/format_args.h"

namespace GameLogic::bindings {

// Dispatches on the Lua type and only reads the stack, so the value at idx is left as it was. An
// index past the top counts as missing, just like nil.
util::FormatArg FormatArgAt(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL: return util::FormatArg();
        case LUA_TBOOLEAN: return util::FormatArg(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: {
            double d = lua_tonumber(L, idx);
            // Lua numbers are read as doubles, so 3.0 becomes the integer 3 while 2.5 stays a
            // double. The bound lies just under 2^63 (about 9.223e18), which keeps the cast to
            // long long in range. Infinity fails the bound and NaN fails the equality, so both
            // stay doubles.
            if (std::floor(d) == d && std::fabs(d) < 9.2e18) return util::FormatArg(static_cast<long long>(d));
            return util::FormatArg(d);
        }
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            // Built from pointer and length, so a string with zero bytes inside is kept whole
            // instead of ending at the first one.
            return util::FormatArg(std::string(s, n));
        }
        default: break;
    }
    // Bound objects are recognised before the generic fallback; otherwise they would print as a
    // bare type and address.
    if (binder::Box* b = binder::ToBox(L, idx)) {
        // Resolve has to come first: a null result means the object is gone, and b->obj must not
        // be followed then.
        void* p = binder::Resolve(b);
        if (!p) return util::FormatArg("null");  // a destroyed object prints as the engine's null
        // An engine object called Cube gives "Cube (" followed by its class name and ")". Bound
        // values without an engine object have no name to show and give the class name alone.
        if (b->obj) return util::FormatArg(b->obj->name() + " (" + b->cls->name + ")");
        return util::FormatArg(b->cls->name);
    }
    char buf[64];
    // Tables, functions and the like print as type and address, for example "table: 0x...", which
    // tells two tables apart without reading their contents. snprintf cuts the text at the buffer
    // size instead of overrunning it.
    std::snprintf(buf, sizeof buf, "%s: %p", lua_typename(L, lua_type(L, idx)), lua_topointer(L, idx));
    return util::FormatArg(std::string(buf));
}

// Collects from first up to the stack top. Nil arguments keep their place as missing values, and
// the list is empty when first is beyond the top.
std::vector<util::FormatArg> FormatArgsFrom(lua_State* L, int first) {
    std::vector<util::FormatArg> out;
    for (int i = first; i <= lua_gettop(L); ++i) out.push_back(FormatArgAt(L, i));
    return out;
}

namespace {

using GameCore::BaseLogger;

engine::Object* ContextAt(lua_State* L, int idx) { return binder::GetObject<engine::Object>(L, idx, true, true); }

// Log(content) or Log(message, context object).
void BaseLog(lua_State* L) {
    // The choice goes by argument count, not by value, so Log(x, nil) still takes the context
    // form. With no arguments at all the content is a missing value.
    if (lua_gettop(L) >= 2) BaseLogger::Log(FormatArgAt(L, 1), ContextAt(L, 2));
    else BaseLogger::Log(FormatArgAt(L, 1));
}
void BaseLogWarning(lua_State* L) {
    if (lua_gettop(L) >= 2) BaseLogger::LogWarning(FormatArgAt(L, 1), ContextAt(L, 2));
    else BaseLogger::LogWarning(FormatArgAt(L, 1));
}
void BaseLogError(lua_State* L) {
    if (lua_gettop(L) >= 2) BaseLogger::LogError(FormatArgAt(L, 1), ContextAt(L, 2));
    else BaseLogger::LogError(FormatArgAt(L, 1));
}
// The format is stack index 1, so the values for its placeholders start at 2. The warning and
// error forms below follow the same layout.
void LogFormat(lua_State* L, const std::string& format) { BaseLogger::LogFormat(format, FormatArgsFrom(L, 2)); }
void LogWarningFormat(lua_State* L, const std::string& format) { BaseLogger::LogWarningFormat(format, FormatArgsFrom(L, 2)); }
void LogErrorFormat(lua_State* L, const std::string& format) { BaseLogger::LogErrorFormat(format, FormatArgsFrom(L, 2)); }

// level is atomic, hence the load(). The result is on the same integer scale that
// SetLogLevelChecked accepts.
int GetLevel() { return static_cast<int>(BaseLogger::level.load()); }

// One nil argument is a missing list ("[NULL]"); no arguments an empty one.
template <void (*Fn)(const XDebug::Args*)>
void Joined(lua_State* L) {
    // Only a single nil counts as the missing list: l(nil) passes null, while l(nil, nil) passes a
    // list of two missing values.
    if (lua_gettop(L) == 1 && lua_isnil(L, 1)) {
        Fn(nullptr);
        return;
    }
    // The list lives on this stack frame, so the pointer given to Fn is good only until Fn
    // returns.
    XDebug::Args args = FormatArgsFrom(L, 1);
    Fn(&args);
}
// These three give the log calls the exact signature that Joined takes as its template argument.
void L_(const XDebug::Args* a) { XDebug::Log::l(a); }
void Warning(const XDebug::Args* a) { XDebug::Log::warning(a); }
void Error(const XDebug::Args* a) { XDebug::Log::error(a); }
// Follows the same nil rule as Joined but hands the joined text back to the script, so it cannot
// use that template, whose functions return void.
std::string GetFormatStr(lua_State* L) {
    if (lua_gettop(L) == 1 && lua_isnil(L, 1)) return XDebug::Log::getFormatStr(nullptr);
    XDebug::Args args = FormatArgsFrom(L, 1);
    return XDebug::Log::getFormatStr(&args);
}
size_t LogCount() { return XDebug::Log::logCount(); }

}  // namespace

// The level scale scripts pass: 0 (All) to 6 (Off); anything else is refused.
void SetLogLevelChecked(int level) {
    // Without this check the cast below would store a level that has no name. 6 is accepted; 7 and
    // -1 raise an argument error that quotes the number.
    if (level < 0 || level > 6) throw binder::ArgError{1, "LogLevel from 0 to 6", "number " + std::to_string(level)};
    BaseLogger::level = static_cast<GameCore::LogLevel>(level);
}

void RegisterLog(lua_State* L) {
    // The numbers are written out by hand and share their range with SetLogLevelChecked, so a new
    // level means changing both.
    binder::RegisterEnum(L, "GameCore.LogLevel",
                         {{"All", 0}, {"Debug", 1}, {"Info", 2}, {"Warn", 3}, {"Error", 4}, {"Fatal", 5}, {"Off", 6}});

    // isDebug is exposed directly as a field, but level goes through a getter and setter so that a
    // script's assignment passes the range check.
    binder::Class<BaseLogger>(L, "GameCore.BaseLogger")
        .StaticField<&BaseLogger::isDebug>("isDebug")
        .StaticProperty<&GetLevel, &SetLogLevelChecked>("level")
        .Static<&BaseLog>("Log")
        .Static<&BaseLogWarning>("LogWarning")
        .Static<&BaseLogError>("LogError")
        .Static<&LogFormat>("LogFormat")
        .Static<&LogWarningFormat>("LogWarningFormat")
        .Static<&LogErrorFormat>("LogErrorFormat");

    binder::Class<XDebug::Log>(L, "XDebug.Log")
        .StaticField<&XDebug::Log::isEnabled>("isEnabled")
        .StaticField<&XDebug::Log::maxCount>("maxCount")
        .Static<&Joined<&L_>>("l")
        .Static<&Joined<&Warning>>("warning")
        .Static<&Joined<&Error>>("error")
        .Static<&GetFormatStr>("getFormatStr")
        .Static<&XDebug::Log::clear>("clear")
        .Static<&LogCount>("logCount");
}

}  // namespace GameLogic::bindings
