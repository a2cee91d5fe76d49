// Util: the utility data directory and the small files scripts keep in it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "engine/io/file_io.h"
#include "util/util.h"

namespace fs = std::filesystem;

namespace GameLogic::UtilLib {

namespace {

// The lambda takes unsigned char because std::tolower has undefined behaviour for negative values,
// which a plain char above 0x7F can be.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string TrimText(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

// Ends in a slash, so callers append a name directly. Only the application name is lowercased; the
// platform part keeps its case, which matters on case-sensitive file systems.
std::string DataPath() {
    return engine::Application::persistentDataPath() + "/" + Lower(AppConst::AppName) + "/" + AppConst::PlatformPath + "/";
}
std::string GetRelativePath() { return "file:///" + DataPath(); }
std::string GetRelativePath_File() { return DataPath(); }
std::string AppContentPath() { return engine::Application::streamingAssetsPath() + "/" + AppConst::PlatformPath + "/"; }
std::string GetOriginalPath() { return "file://" + AppContentPath(); }

// Turns a script's file name into a path below DataPath(), throwing on a name that could lead
// elsewhere. The functions here that take a name go through it before touching the disk, so a bad
// name throws even from IsFileExist.
std::string DataFile(const std::string& name) {
    if (name.empty()) throw std::runtime_error("Util: an empty file name");
    // The second test refuses drive forms such as "C:x", where the colon is the second character.
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        throw std::runtime_error("Util: an absolute file name is refused: " + name);
    size_t start = 0;
    // Checks whole parts between separators: "a/../b" is refused at its second part, while "a..b"
    // is one part and passes. The "<=" allows a final pass with an empty part after a trailing
    // slash.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") throw std::runtime_error("Util: a file name with \"..\" is refused: " + name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // System calls end a path at its first zero byte, so the file opened would not be the one
    // named.
    if (name.find('\0') != std::string::npos) throw std::runtime_error("Util: a file name with a zero byte is refused");
    return DataPath() + name;
}

bool IsFileExist(const std::string& fileName) {
    std::error_code ec;
    // The error_code overload answers false where the other would throw.
    return fs::exists(DataFile(fileName), ec);
}

void WriteFileToDataPath(const std::string& name, const std::string& content) {
    std::string error;
    if (!engine::io::WriteFileAtomic(DataFile(name), content, error))
        throw std::runtime_error("WriteFileToDataPath: " + error);
}

void AppendFileToDataPath(const std::string& name, const std::string& content) {
    const std::string path = DataFile(name);
    // The old text and the new one go to a temporary file that replaces the old one, so a failed
    // append leaves the file as it was.
    std::string old;
    std::error_code ec;
    // With no file yet, `old` stays empty and the append creates it.
    if (fs::exists(path, ec)) {
        auto r = engine::io::ReadFile(path);
        if (!r) throw std::runtime_error("AppendFileToDataPath: " + r.error);
        old = std::move(r.data);
    }
    std::string error;
    if (!engine::io::WriteFileAtomic(path, old + content, error)) throw std::runtime_error("AppendFileToDataPath: " + error);
}

// A missing file, or a name that is a directory, gives nullopt; a regular file that can't be read
// throws, so callers can tell the two apart.
std::optional<std::string> ReadFileFromDataPath(const std::string& name) {
    const std::string path = DataFile(name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto r = engine::io::ReadFile(path);
    if (!r) throw std::runtime_error("ReadFileFromDataPath: " + r.error);
    return std::move(r.data);
}

// Reads the path as given; DataPath() is not put in front.
std::string GetFileText(const std::string& path) {
    auto r = engine::io::ReadFile(path);
    if (!r) throw std::runtime_error("GetFileText: " + r.error);
    return std::move(r.data);
}

bool IsExracted() {
    std::error_code ec;
    const std::string d = DataPath();
    return fs::exists(d, ec) && fs::exists(d + "lua/", ec) && fs::exists(d + "files.txt", ec);
}

// Returns the version held before the call; the one just read is left in Statics::packGameVersion.
// The copy in the data directory is tried first, then the one in the application content.
std::string GetPlatformVersion() {
    const std::string before = Statics::packGameVersion;
    const std::string name = "Platform/version.txt";
    const std::string local = DataPath() + name;
    std::error_code ec;
    if (fs::is_regular_file(local, ec)) {
        auto r = engine::io::ReadFile(local, 1 << 20);
        if (r) {
            // Only the first line counts, and trimming drops a Windows line end: "1.2\r\nx" is cut
            // to "1.2\r", then to "1.2". Without a newline, find gives npos and the whole text is
            // taken.
            std::string line = TrimText(r.data.substr(0, r.data.find('\n')));
            // A blank first line keeps the old version, and the content copy is not consulted;
            // that happens only when the local file is missing or unreadable.
            if (!line.empty()) Statics::packGameVersion = line;
            return before;
        }
    }
    auto r = engine::io::ReadFile(AppContentPath() + name, 1 << 20);
    if (!r) {
        GameCore::BaseLogger::LogError("File " + name + " no exist in " + GetOriginalPath() + ",Please check it.");
        return before;
    }
    Statics::packGameVersion = TrimText(r.data);
    return before;
}

}  // namespace GameLogic::UtilLib
