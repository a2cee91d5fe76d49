#pragma once
// Lenient conversions of script values and texts to numbers (Lua: ConvertUtil). A text that does
// not parse, or a value out of the target's range, is an error to the caller (std::runtime_error).
#include <cstdint>
#include <optional>
#include <string>

#include "lua/lua_value.h"

struct ConvertUtil {
    static std::string ObjToString(const GameLogic::LuaArg& obj);
    // nil gives 0, texts go through StrToInt, numbers round to the nearest integer (a half to the
    // even one).
    static int32_t ObjToInt(const GameLogic::LuaArg& obj);
    // A single-precision float truncated toward zero (the native callers' float overload).
    static int32_t ObjToInt(float f);
    static double ObjToFloat(const GameLogic::LuaArg& obj);
    // nil or a blank text gives 0; "_" reads as "-" (so "_15" is -15); blanks around are allowed.
    static int32_t StrToInt(const std::optional<std::string>& str);
    static int64_t StrToLong(const std::optional<std::string>& str);
    static int16_t StrToShort(const std::optional<std::string>& str);
    static double StrToFloat(const std::optional<std::string>& str);
    // As above without the "_" replacement: 0..255.
    static uint8_t StrToByte(const std::optional<std::string>& str);
};
