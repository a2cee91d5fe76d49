#pragma once
// CRC-32 (IEEE 802.3 / zlib, reflected polynomial 0xEDB88320) of files and bytes as unsigned
// decimal text. "-" stands for a file that was not checksummed and never equals a manifest CRC.
//
// Every update check checksums the whole writable directory; the byte loop is the engine's
// (engine/core/crc32.h: carry-less multiply folding where the processor has it). Files are
// streamed through one reused buffer per thread instead of being read whole into memory.
//
// Thread rule: callable from any thread (the downloader checks finished files on pool threads).
#include <array>

#include "engine/core/crc32.h"
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ResUpdate {

class FileToCRC32 {
public:
    // No size is too large to checksum: a file the scan skipped would never equal its manifest
    // entry and would be downloaded again at every update. (The scan streams at memory speed.)
    static constexpr uint64_t kMaxFileBytes = UINT64_MAX;
    // The text that never equals a manifest CRC.
    static inline const std::string kNoCrc = "-";

    static std::string GetCRC32(std::span<const uint8_t> bytes);
    static std::string GetStrCRC32(std::string_view str);
    static std::string GetFileCRC32(const std::string& filePath);
    // The same; `sizeOut` receives the file's length (0 when it could not be looked at), so the
    // scan's size total comes from the same look at the file, "-" files included.
    static std::string GetFileCRC32(const std::string& filePath, uint64_t* sizeOut);

    // The raw value, for callers that keep numbers (same algorithm as the text forms). `seed` is a
    // previous result, so a stream can be checksummed piece by piece.
    static uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t seed = 0);
    // The byte-at-a-time table loop: the definition the fast paths are checked against.
    static uint32_t Crc32Reference(std::span<const uint8_t> bytes, uint32_t seed = 0);
    // The byte loops Crc32 can run. The best one the processor has is chosen once.
    using Crc32Kernel = engine::Crc32Kernel;
    static bool KernelSupported(Crc32Kernel kernel);
    static Crc32Kernel ActiveKernel();
    // Whether Crc32 runs a carry-less multiply path on this processor.
    static bool UsesHardwareFolding();
    // Crc32 through one given loop (tests and benchmarks compare them); an unsupported one falls
    // back to the next one down.
    static uint32_t Crc32With(Crc32Kernel kernel, std::span<const uint8_t> bytes, uint32_t seed = 0);

    // The standard reflected table, built once; the reference the fast path is checked against.
    static const std::array<uint32_t, 256>& Crc32Table();

    // CRC of a whole file without the size limit (the manifest builder), or absent with `error`
    // naming the path when it cannot be read. `sizeOut` receives the bytes read.
    static bool FileCrc32Unlimited(const std::string& filePath, uint32_t& crcOut, uint64_t& sizeOut,
                                   std::string& error);

    // The CRC text and length of each file, exactly as GetFileCRC32(path, &size) gives them,
    // with the files spread over `threads` threads (0: ScanThreads()), each reading and
    // checksumming whole files on its own core.
    struct FileCrc {
        std::string crc;
        uint64_t size = 0;
    };
    static std::vector<FileCrc> GetFilesCRC32(const std::vector<std::string>& paths, unsigned threads = 0);
    // Threads a scan uses: the processor count, at most kMaxScanThreads (the machine is shared
    // with the game itself).
    static constexpr unsigned kMaxScanThreads = 4;
    static unsigned ScanThreads();

    // The read behind GetFilesCRC32: each file is read whole by one of `threads` threads through
    // ForEachFileChunk, which calls `chunk` with its pieces in order and then `fileEnd` (whether it
    // was read whole below `maxBytes`, and its size as ForEachFileChunk reports it), both on that
    // thread. Files are handed out in order. Public so a benchmark can time the same reads
    // without checksumming.
    using ChunkFn = std::function<void(size_t file, std::span<const uint8_t> piece)>;
    using FileEndFn = std::function<void(size_t file, bool ok, uint64_t size)>;
    static void ReadFilesParallel(const std::vector<std::string>& paths, uint64_t maxBytes, unsigned threads,
                                  const ChunkFn& chunk, const FileEndFn& fileEnd);

    // Streams a regular file through the per-thread buffer, calling `chunk` for each piece in
    // order. False when the path is not a readable regular file, a read fails, or the file holds
    // `maxBytes` bytes or more. `sizeOut` receives the bytes delivered (for a file refused as too
    // large, its length; otherwise 0 on failure). This is the read the CRC
    // uses; it is public so a benchmark can time the same read without checksumming.
    static bool ForEachFileChunk(const std::string& filePath, uint64_t maxBytes,
                                 const std::function<void(std::span<const uint8_t>)>& chunk, uint64_t& sizeOut,
                                 std::string* error = nullptr);
};

}  // namespace ResUpdate
