#pragma once
// Internal to the bundle module: the bytes behind an open bundle and the jobs the worker pool runs.
// A BundleSource never changes after it is opened, so worker threads read it without locks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bundle/bundle_format.h"
#include "engine/core/object.h"

namespace engine::detail {

struct BundleSource {
    BundleToc toc;
    int fd = -1;        // file-backed: the open file and where the bundle data starts in it
    uint64_t base = 0;
    uint64_t dataSize = 0;
    std::vector<uint8_t> memory;  // memory-backed: the bundle data itself

    BundleSource() = default;
    BundleSource(const BundleSource&) = delete;
    BundleSource& operator=(const BundleSource&) = delete;
    ~BundleSource();

    // Reads `size` bytes at `offset` from the start of the bundle data. Safe on any thread.
    bool ReadRange(uint64_t offset, size_t size, uint8_t* out, std::string& error) const;
    // The raw bytes of one asset: read, decompressed to its raw size, CRC checked. Any thread.
    bool ReadAsset(const BundleTocEntry& entry, std::vector<uint8_t>& raw, std::string& error) const;
};

struct OpenResult {
    std::shared_ptr<const BundleSource> source;
    std::string error;
};

// Reads the table of contents (and, when `crc` != 0, checks the CRC-32 of the whole bundle data).
// Any thread.
OpenResult OpenBundleFile(const std::string& path, uint32_t crc, uint64_t offset);
OpenResult OpenBundleMemory(std::vector<uint8_t> bytes, uint32_t crc);

// The claim that keeps a file from being opened as two bundles at once. Released when destroyed.
class OpenFileClaim {
public:
    // None when the file is already claimed.
    static std::unique_ptr<OpenFileClaim> Acquire(const std::string& path);
    ~OpenFileClaim();
    OpenFileClaim(const OpenFileClaim&) = delete;
    OpenFileClaim& operator=(const OpenFileClaim&) = delete;

private:
    explicit OpenFileClaim(std::string key) : key_(std::move(key)) {}
    std::string key_;
};

struct BundleOpenJob {
    std::string path;  // or "<memory>"
    uint32_t crc = 0;
    uint64_t offset = 0;
    std::vector<uint8_t> memory;
    bool fromMemory = false;
    std::unique_ptr<OpenFileClaim> claim;  // main thread only
    // Written by the worker before `done` is released.
    OpenResult result;
    std::atomic<float> progress{0};
    std::atomic<bool> done{false};
};

struct AssetLoadJob {
    std::shared_ptr<const BundleSource> source;
    BundleTocEntry entry;
    bool decodeOnWorker = false;
    // Written by the worker before `done` is released.
    std::vector<uint8_t> raw;
    std::shared_ptr<Object> object;  // when decoded on the worker
    std::string error;
    std::atomic<float> progress{0};
    std::atomic<bool> done{false};
};

// Runs `work` on the shared pool of two bundle worker threads.
void RunOnBundleWorkers(std::function<void()> work);

}  // namespace engine::detail
