/*
 * Turns file-system and stream errors into null, 0, false or a shorter list for the caller to
 * test, while MoveFile throws. The size, move and delete functions ask IsFile first, so a
 * directory given as the file to act on is treated like a missing one. The two stream openers and
 * DeleteFile report through DebugWarning, which is quiet unless debugging is on; the size and
 * listing functions fail silently.
 */
#include "update/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log/base_logger.h"

namespace fs = std::filesystem;

namespace ResUpdate {

using GameCore::BaseLogger;

namespace {

void DebugWarning(const char* format, const std::string& path, const std::string& error) {
    if (BaseLogger::isDebug) BaseLogger::LogWarningFormat(format, {path, error});
}

// A failed stream open need not set errno, so 0 is reported as a general I/O error instead of as
// success. Callers clear errno before the open, so that an older error is not blamed.
std::string ErrnoText(int err) { return std::generic_category().message(err ? err : EIO); }

// A plain file (or anything else that is not a directory), as the platform's "file exists" means it.
bool IsFile(const fs::path& p) {
    // status follows symbolic links: a link to a file counts as a file, a dangling link as
    // missing.
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

}  // namespace

std::unique_ptr<std::fstream> FileUtil::ForceOpenFileStream(const std::string& filePath) {
    constexpr const char* kFormat = "Failed to force open file stream: {0}, error {1}!";
    std::error_code ec;
    fs::path parent = fs::path(filePath).parent_path();
    // A bare file name has an empty parent and needs no directory. The error left by is_directory
    // is not read, since create_directories sets its own.
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) {
            DebugWarning(kFormat, filePath, ec.message());
            return nullptr;
        }
    }
    // "a" creates the file when absent and never truncates; the stream itself then opens it at its
    // start for reading and writing ("r+"), which needs the file to exist.
    errno = 0;
    if (std::FILE* touch = std::fopen(filePath.c_str(), "ab")) {
        std::fclose(touch);
    } else {
        DebugWarning(kFormat, filePath, ErrnoText(errno));
        return nullptr;
    }
    errno = 0;
    auto stream = std::make_unique<std::fstream>(filePath, std::ios::in | std::ios::out | std::ios::binary);
    if (!stream->is_open()) {
        DebugWarning(kFormat, filePath, ErrnoText(errno));
        return nullptr;
    }
    return stream;
}

std::unique_ptr<std::ifstream> FileUtil::OpenFileStream(const std::string& filePath) {
    constexpr const char* kFormat = "Failed to open file stream: {0}, error {1}";
    std::error_code ec;
    // On POSIX systems a directory can be opened for reading and fails only at the first read, so
    // it is refused here.
    if (fs::is_directory(fs::path(filePath), ec)) {
        DebugWarning(kFormat, filePath, std::generic_category().message(EISDIR));
        return nullptr;
    }
    errno = 0;
    auto stream = std::make_unique<std::ifstream>(filePath, std::ios::in | std::ios::binary);
    if (!stream->is_open()) {
        DebugWarning(kFormat, filePath, ErrnoText(errno));
        return nullptr;
    }
    return stream;
}

int64_t FileUtil::GetFileBytesSize(const std::string& filePath) {
    if (!IsFile(filePath)) return 0;
    // Opening at the end makes the first position equal the size, without reading any data.
    std::ifstream in(filePath, std::ios::in | std::ios::binary | std::ios::ate);
    if (!in.is_open()) return 0;
    auto end = in.tellg();
    return end < 0 ? 0 : static_cast<int64_t>(end);
}

void FileUtil::MoveFile(const std::string& srcFilePath, const std::string& destFilePath) {
    if (!IsFile(srcFilePath)) return;
    // This overload takes no error code, so a failed delete throws before the rename is tried.
    if (IsFile(destFilePath)) fs::remove(destFilePath);
    std::error_code ec;
    fs::rename(srcFilePath, destFilePath, ec);
    if (ec == std::errc::cross_device_link) {
        // Another file system: copy, then drop the source, as a move between volumes does.
        fs::copy_file(srcFilePath, destFilePath, fs::copy_options::overwrite_existing);
        fs::remove(srcFilePath);
        return;
    }
    if (ec) throw fs::filesystem_error("MoveFile", srcFilePath, destFilePath, ec);
}

bool FileUtil::DeleteFile(const std::string& path) {
    if (!IsFile(path)) return false;
    std::error_code ec;
    // remove returns false with no error when the file disappeared after the IsFile test, hence
    // the separate text.
    if (!fs::remove(path, ec) || ec) {
        DebugWarning("Failed to deleteFile file {0}: {1}", path, ec ? ec.message() : std::string("file vanished"));
        return false;
    }
    return true;
}

std::vector<std::string> FileUtil::GetAllFiles(const std::string& rootPath) {
    std::vector<bool> plain;
    return GetAllFiles(rootPath, plain);
}

std::vector<std::string> FileUtil::GetAllFiles(const std::string& rootPath, std::vector<bool>& plainFiles) {
    std::vector<std::string> out;
    plainFiles.clear();
    std::error_code ec;
    if (!fs::is_directory(rootPath, ec)) return out;
    fs::recursive_directory_iterator it(rootPath, fs::directory_options::skip_permission_denied, ec);
    // increment with an error code does not throw; an error ends the walk and the paths found so
    // far are returned.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        // is_directory follows links, so a link to a directory is left out of the list as well as
        // not entered.
        if (it->is_directory(typeEc)) continue;
        out.push_back(it->path().string());
        std::error_code linkEc, regularEc;
        // A failed link test counts as a link, so doubt gives false. One flag is pushed per path,
        // which keeps both vectors the same length.
        const bool link = it->is_symlink(linkEc) || linkEc;
        plainFiles.push_back(!link && it->is_regular_file(regularEc) && !regularEc);
    }
    return out;
}

}  // namespace ResUpdate
