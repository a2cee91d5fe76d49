#pragma once
// File helpers of the hot update. Each absorbs the ordinary file-system failures of its job and
// answers with nothing, 0 or false (after a debug warning), so that a failed file operation is one
// more reason for a failed download. MoveFile is the exception: its errors reach the caller.
//
// Thread rule: callable from any thread (the downloader opens and writes streams on pool threads).
// All paths are full paths.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ResUpdate {

class FileUtil {
public:
    // Creates missing parent directories and the file, then opens it for reading and writing at its
    // start. An existing file is not truncated: a fresh download deletes it first, a resumed one
    // seeks to the end.
    static std::unique_ptr<std::fstream> ForceOpenFileStream(const std::string& filePath);
    // An existing file, for reading.
    static std::unique_ptr<std::ifstream> OpenFileStream(const std::string& filePath);
    // 0 when the file is missing or cannot be opened.
    static int64_t GetFileBytesSize(const std::string& filePath);
    // Replaces the destination with the source; a missing source does nothing. Throws
    // std::filesystem::filesystem_error when the delete or the move fails.
    static void MoveFile(const std::string& srcFilePath, const std::string& destFilePath);
    // False when there is no such file or it cannot be deleted.
    static bool DeleteFile(const std::string& path);
    // Every file below the root, subdirectories included, in the file system's order; empty when
    // the root does not exist. Symbolic links to directories are not followed.
    static std::vector<std::string> GetAllFiles(const std::string& rootPath);
    // The same walk; `plainFiles` receives, per path, whether the listing showed a regular file at
    // it (not a link, not a special file), from the types the directory listing gives.
    static std::vector<std::string> GetAllFiles(const std::string& rootPath, std::vector<bool>& plainFiles);
};

}  // namespace ResUpdate
