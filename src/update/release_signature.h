#pragma once
// Signed releases. `kvbpack release --release-signing-key FILE` writes, beside the manifest
// "files.resbk", the file "files.resbk.sig": 64 raw bytes, the Ed25519 signature of
//
//   "kvbshell-release-sig-v1" 00 <the bytes of files.resbk>
//
// The manifest of a signed release gives every entry's SHA-256 and a release record (version, time,
// release number). A shell whose build setting "ReleaseVerifyKey" holds the public key accepts a
// manifest only when its signature verifies, its release record is there and its release number is
// not below the highest one applied before (kept in "<data>/<platform>/release.number"), and puts a
// downloaded file in force only when its SHA-256 matches its entry. Format: docs/formats/release.md
// "Signed releases".
//
// Thread rule: every function is callable from any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "update/resource_file.h"

namespace ResUpdate {

class ReleaseSignature {
public:
    static constexpr const char* kSignatureFile = "files.resbk.sig";
    static constexpr const char* kReleaseNumberFile = "release.number";
    static constexpr const char* kContext = "kvbshell-release-sig-v1";
    static constexpr std::size_t kSignatureBytes = 64;
    using PublicKey = std::array<std::uint8_t, 32>;

    // The bytes the signature covers.
    static std::vector<std::uint8_t> SignedMessage(std::span<const std::uint8_t> manifest);
    // Whether `signature` signs `manifest` under `key`; false with `error` saying why (a signature
    // of the wrong length, or one that does not verify).
    static bool Verify(const PublicKey& key, std::span<const std::uint8_t> manifest,
                       std::span<const std::uint8_t> signature, std::string& error);

    // The lower-case hex SHA-256 of a whole file (no size limit); none with `error` when it cannot
    // be read.
    static std::optional<std::string> FileSha256(const std::string& path, std::string& error);
    static std::string Sha256Hex(std::span<const std::uint8_t> bytes);

    // The highest release number applied in the platform directory `dir` (ending in "/"): 0 when
    // none was ever stored; none with `error` when the file is there but unreadable or damaged (it
    // is left as it is: the update refuses rather than forget the number).
    static std::optional<int64_t> ReadHighestRelease(const std::string& dir, std::string& error);
    // Stores `number` as the highest applied (atomic replace); false with `error`.
    static bool WriteHighestRelease(const std::string& dir, int64_t number, std::string& error);

    // Whether the signature file at `signaturePath` signs the manifest file at `manifestPath`;
    // false with `error` naming the fault. The files are not touched.
    static bool CheckFiles(const PublicKey& key, const std::string& manifestPath, const std::string& signaturePath,
                           std::string& error);
    // What a signed manifest must carry besides its signature: a release record, a SHA-256 on every
    // entry, and a release number not below the highest applied in `dir`. False with `error`.
    static bool CheckRecord(const ResourceFiles& manifest, const std::string& dir, std::string& error);
};

}  // namespace ResUpdate
