// The pb module: protocol-buffer messages for scripts, on libprotobuf's descriptor pool and
// dynamic messages. API and conventions: docs/lua_pb.md.
//
// Every function checks its arguments first (Lua errors raised there pass no C++ frame with
// state), then runs its body inside Guarded: a C++ exception is caught, its message kept on the
// Lua stack, every C++ object of the body destroyed, and only then is the Lua error raised.
#include "lua/pb/lua_pb.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include <google/protobuf/stubs/logging.h>
#include <lua.hpp>

#include "base/log/base_logger.h"

#include "lua/pb/pb_codec.h"
#include "lua/pb/pb_types.h"

namespace {

using GameLogic::pb::ProtoTypes;

constexpr const char* kStateMeta = "kvb.pb.types";

// The module's types; called inside Guarded bodies only (a released registry throws).
ProtoTypes& Types(lua_State* L) {
    ProtoTypes* types = *static_cast<ProtoTypes**>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!types) throw std::logic_error("the type registry has been released");
    return *types;
}

// __gc of the module's state: only for a userdata with the module's own metatable.
int CollectTypes(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return 0;
    luaL_getmetatable(L, kStateMeta);
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!ours) return 0;
    auto** slot = static_cast<ProtoTypes**>(lua_touserdata(L, 1));
    delete *slot;
    *slot = nullptr;
    return 0;
}

// libprotobuf reports some things only in its own log (a proto2 string field that is no UTF-8, for
// one); they belong in the game's log, not on stderr. Its errors are advice here: every failure of
// a pb call is already its result or a Lua error, so they are warnings; only a fatal one is an error.
void ForwardProtobufLog(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
    std::string text = message;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    if (level == google::protobuf::LOGLEVEL_INFO) {
        if (GameCore::BaseLogger::isDebug) GameCore::BaseLogger::Log("[LuaPb] " + text);
        return;
    }
    text = "[LuaPb] " + text + " (" + (file ? file : "?") + ":" + std::to_string(line) + ")";
    if (level == google::protobuf::LOGLEVEL_FATAL) GameCore::BaseLogger::LogError(text);
    else GameCore::BaseLogger::LogWarning(text);
}

template <class Body>
int Guarded(lua_State* L, const char* fn, Body&& body) {
    int results = -1;
    {
        std::string message;
        try {
            results = body();
        } catch (const std::bad_alloc&) {
            message = "out of memory";
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "unexpected failure";
        }
        if (results < 0) {
            luaL_where(L, 1);
            lua_pushstring(L, fn);
            lua_pushstring(L, ": ");
            lua_pushlstring(L, message.data(), message.size());
            lua_concat(L, 4);
        }
    }
    if (results < 0) return lua_error(L);
    return results;
}

// "bad argument #2 to 'pb.encode' (table expected, got nil)": the function named by the module's
// own name for it, wherever it was called from (Lua's own check names '?' under pcall or an alias).
[[noreturn]] void RaiseArgError(lua_State* L, int arg, const char* fn, const char* expected) {
    const char* got = lua_isnone(L, arg) ? "no value" : luaL_typename(L, arg);
    luaL_where(L, 1);
    lua_pushfstring(L, "bad argument #%d to '%s' (%s expected, got %s)", arg, fn, expected, got);
    lua_concat(L, 2);
    lua_error(L);
    std::abort();  // lua_error does not return
}

void CheckType(lua_State* L, int arg, int type, const char* fn) {
    if (lua_type(L, arg) != type) RaiseArgError(L, arg, fn, lua_typename(L, type));
}

// Strings only: a number is no type name, and luaL_checklstring would turn one into text.
std::string_view TypeName(lua_State* L, int arg, const char* fn) {
    CheckType(L, arg, LUA_TSTRING, fn);
    size_t len = 0;
    const char* s = lua_tolstring(L, arg, &len);
    return {s, len};
}

// pb.load(bytes) -> true | false, message
int Load(lua_State* L) {
    CheckType(L, 1, LUA_TSTRING, "pb.load");
    return Guarded(L, "pb.load", [L] {
        size_t len = 0;
        const char* bytes = lua_tolstring(L, 1, &len);
        std::string error;
        if (!Types(L).Load({bytes, len}, error)) {
            lua_pushboolean(L, 0);
            lua_pushlstring(L, error.data(), error.size());
            return 2;
        }
        lua_pushboolean(L, 1);
        return 1;
    });
}

// pb.clear()
int Clear(lua_State* L) {
    return Guarded(L, "pb.clear", [L] {
        Types(L).Clear();
        return 0;
    });
}

std::string UnknownType(std::string_view name) { return "unknown type \"" + std::string(name) + "\""; }

// pb.encode(typeName, table) -> bytes
int Encode(lua_State* L) {
    const std::string_view name = TypeName(L, 1, "pb.encode");
    CheckType(L, 2, LUA_TTABLE, "pb.encode");
    return Guarded(L, "pb.encode", [L, name] {
        ProtoTypes& types = Types(L);
        const auto* type = types.FindMessage(name);
        if (!type) throw GameLogic::pb::CodecError(UnknownType(name));
        const std::string bytes = GameLogic::pb::EncodeTable(L, 2, types, type);
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 1;
    });
}

// pb.decode(typeName [, bytes]) -> table | nil, message
int Decode(lua_State* L) {
    const std::string_view name = TypeName(L, 1, "pb.decode");
    if (!lua_isnoneornil(L, 2)) CheckType(L, 2, LUA_TSTRING, "pb.decode");
    return Guarded(L, "pb.decode", [L, name] {
        ProtoTypes& types = Types(L);
        const auto* type = types.FindMessage(name);
        if (!type) throw GameLogic::pb::CodecError(UnknownType(name));
        size_t len = 0;
        const char* bytes = lua_isnoneornil(L, 2) ? "" : lua_tolstring(L, 2, &len);
        std::string error;
        if (!GameLogic::pb::DecodeToTable(L, types, type, {bytes, len}, error)) {
            lua_pushnil(L);
            lua_pushlstring(L, error.data(), error.size());
            return 2;
        }
        return 1;
    });
}

// pb.enum(enumType, name) -> number | nil; pb.enum(enumType, number) -> name | nil
int Enum(lua_State* L) {
    const std::string_view name = TypeName(L, 1, "pb.enum");
    const int t = lua_type(L, 2);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) RaiseArgError(L, 2, "pb.enum", "enum name or number");
    return Guarded(L, "pb.enum", [L, name, t] {
        const auto* e = Types(L).FindEnum(name);
        if (!e) throw GameLogic::pb::CodecError(UnknownType(name));
        if (t == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, 2, &len);
            const auto* v = e->FindValueByName(std::string(s, len));
            if (v) lua_pushnumber(L, v->number());
            else lua_pushnil(L);
            return 1;
        }
        const double d = lua_tonumber(L, 2);
        const google::protobuf::EnumValueDescriptor* v = nullptr;
        if (d >= -2147483648.0 && d <= 2147483647.0 && d == static_cast<int>(d))
            v = e->FindValueByNumber(static_cast<int>(d));
        if (v) lua_pushlstring(L, v->name().data(), v->name().size());
        else lua_pushnil(L);
        return 1;
    });
}

// pb.type(name) -> fullName, "message" | "enum"; nil when unknown
int Type(lua_State* L) {
    const std::string_view name = TypeName(L, 1, "pb.type");
    return Guarded(L, "pb.type", [L, name] {
        ProtoTypes& types = Types(L);
        if (const auto* m = types.FindMessage(name)) {
            lua_pushlstring(L, m->full_name().data(), m->full_name().size());
            lua_pushliteral(L, "message");
            return 2;
        }
        if (const auto* e = types.FindEnum(name)) {
            lua_pushlstring(L, e->full_name().data(), e->full_name().size());
            lua_pushliteral(L, "enum");
            return 2;
        }
        lua_pushnil(L);
        return 1;
    });
}

}  // namespace

extern "C" int luaopen_pb(lua_State* L) {
    static std::once_flag logHandler;
    std::call_once(logHandler, [] { google::protobuf::SetLogHandler(ForwardProtobufLog); });
    // The types live in a userdata the module's functions share as an upvalue; the Lua collector
    // frees them with the last function.
    auto** slot = static_cast<ProtoTypes**>(lua_newuserdata(L, sizeof(ProtoTypes*)));
    *slot = nullptr;
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, CollectTypes);
        lua_setfield(L, -2, "__gc");
        lua_pushstring(L, kStateMeta);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
    try {
        *slot = new ProtoTypes();
    } catch (...) {
        lua_pushliteral(L, "pb: cannot create the type registry");
        return lua_error(L);
    }
    const int state = lua_gettop(L);

    static const luaL_Reg kFunctions[] = {
        {"load", Load}, {"clear", Clear}, {"encode", Encode}, {"decode", Decode},
        {"enum", Enum}, {"type", Type},   {nullptr, nullptr},
    };
    lua_createtable(L, 0, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]) - 1);
    for (const luaL_Reg* f = kFunctions; f->name; ++f) {
        lua_pushvalue(L, state);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -2, f->name);
    }
    lua_remove(L, state);

    // Opened directly (not through require), the module is still what require "pb" finds.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "pb");
        const bool taken = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!taken) {
            lua_pushvalue(L, -2);
            lua_setfield(L, -2, "pb");
        }
    }
    lua_pop(L, 1);
    return 1;
}
