#pragma once
// Small script utilities: handing a byte string or a JSON text to a Lua function with a log line.
#include <string>

#include "lua/bind/binder.h"

namespace GameLogic {

struct LuaHelper {
    // func(data) when func is given, then the warning "OnCallLuaFunc length:>>" + byte count.
    static void OnCallLuaFunc(const std::string& data, const binder::LuaFunction& func);
    // The warning "OnJsonCallback data:>>" + data + " lenght:>>" + character count, then func(data).
    static void OnJsonCallFunc(const std::string& data, const binder::LuaFunction& func);
};

}  // namespace GameLogic
