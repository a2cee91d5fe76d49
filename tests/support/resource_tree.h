#pragma once
// What the tests of whole update runs compare: the resource files of a platform directory by CRC,
// and the random filler they release.
#include <cstddef>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>

#include "update/file_to_crc32.h"

namespace testsupport {

// The files the shell writes for itself next to the resources.
inline bool ShellOwnFile(const std::string& name) {
    return name == "version.txt" || name == "config.txt" || name == "files.resbk" || name == "env_override.txt";
}

// name -> CRC text of every resource file below a platform directory (".tmp" files included, so a
// leftover shows up as a difference); empty when the directory does not exist.
inline std::map<std::string, std::string> ResourceCrcs(const std::filesystem::path& dir) {
    std::map<std::string, std::string> crcs;
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return crcs;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().lexically_relative(dir).generic_string();
        if (!ShellOwnFile(name)) crcs[name] = ResUpdate::FileToCRC32::GetFileCRC32(it->path().string());
    }
    return crcs;
}

// `n` characters of base64's alphabet from `rng`.
inline std::string RandomText(std::mt19937& rng, size_t n) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    std::string s(n, ' ');
    for (auto& c : s) c = kChars[rng() % 64];
    return s;
}

}  // namespace testsupport
