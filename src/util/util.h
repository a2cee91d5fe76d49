#pragma once
// The scripts' toolbox (Lua: GameLogic.Util): conversions, small values, version comparison,
// hashes, and the utility data directory's files. Everything here is stateless except the static
// values; every failure a script must see is thrown as std::runtime_error (a Lua error through the
// binding layer).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lua/lua_value.h"

namespace GameLogic::UtilLib {

// ---- static values (readable and writable from Lua)
struct Statics {
    static inline std::string packGameVersion;
    static inline std::string updateGameVersion;
    static inline std::string netGameVersion;
    static inline float grayR = 0.5f, grayG = 0.5f, grayB = 0.5f, grayA = 1.0f;
};

// ---- conversions and small values (util_values.cpp)
// int32 / int64 by the standard numeric conversion: numbers round to the nearest integer (a half
// to the even one); texts are parsed as integers with surrounding blanks allowed; booleans give 0
// or 1; nil gives 0. NaN, an out-of-range value or a text that does not parse is an error.
int32_t Int(const LuaArg& o);
int64_t Long(const LuaArg& o);
// The value as a float rounded to 2 decimals, a half to the even neighbour (0.125 gives 0.12).
// NaN, an infinity or a value beyond the float range is an error.
double Float(const LuaArg& o);
// Integers: uniform in min..max-1; floats: uniform in min..max. max <= min gives min.
int64_t RandomInt(int64_t min, int64_t max);
double RandomFloat(double min, double max);
// The part after the last "_" (the whole text when there is none).
std::string Uid(const std::string& uid);
// Milliseconds since 1970-01-01 00:00 UTC.
int64_t GetTime();
// The local date and time in the default format.
std::string GetDateTime();
// 1, -1 or 0. Empty texts compare as texts (-1 when only version1 is empty, 1 when only version2
// is, 0 when both are). Otherwise the first three "."-separated parts are compared as numbers (a
// part that does not parse counts as 0); a version of fewer than three parts has its missing parts
// counted as 0, so "1.2" equals "1.2.0".
int CompareGameVersion(const std::string& version1, const std::string& version2);

// ---- hashes and encodings (util_hashes.cpp)
std::string md5(const std::string& source);          // MD5 of the bytes, 32 lower-case hex digits
std::string MD5Encrypt(const std::string& str);      // MD5 of the text with non-ASCII characters as "?"
std::string md5bytes(const std::vector<uint8_t>& b); // "md5bytes() fail, error:..." on failure
std::string md5file(const std::string& file);        // "md5file() fail, error:..." on failure
std::string Base64Encode(const std::string& source); // standard Base64; the source unchanged on failure

// ---- paths and data files (util_files.cpp)
// The engine's persistent data path + "/" + lower-case AppName + "/" + PlatformPath + "/".
std::string DataPath();
std::string GetRelativePath();       // "file:///" + DataPath
std::string GetRelativePath_File();  // DataPath
std::string GetOriginalPath();       // the package data directory + "/" + PlatformPath + "/" as a URL
std::string AppContentPath();        // the package data directory + "/" + PlatformPath + "/"
// A name below DataPath for the file members; an absolute name or one with a ".." part is an error.
std::string DataFile(const std::string& name);
bool IsFileExist(const std::string& fileName);
void WriteFileToDataPath(const std::string& name, const std::string& content);
void AppendFileToDataPath(const std::string& name, const std::string& content);
std::optional<std::string> ReadFileFromDataPath(const std::string& name);
std::string GetFileText(const std::string& path);
bool IsExracted();
// Reads DataPath + "Platform/version.txt" (first line, trimmed) into packGameVersion when present;
// otherwise the package's copy. Returns the value of packGameVersion before this reading.
std::string GetPlatformVersion();

}  // namespace GameLogic::UtilLib
