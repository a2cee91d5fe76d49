#pragma once
// Progress of one file download. Owned by its downloader and reused after the downloader goes
// back to the pool: a progress callback reads it during the call and keeps no reference.
// Main thread only (the downloader copies its counters in on the main thread).
#include <cstdint>

namespace ResUpdate {

class DownLoadProgress {
public:
    static constexpr float kPerKilo = 0.0009765625f;  // 1/1024

    int64_t Size = 0;       // bytes received, a resumed part included
    int64_t TotalSize = 0;  // bytes announced by the response (-1: no length announced)
    float LoadSpeed = 0;    // KB/s

    float SizeKB() const { return static_cast<float>(Size) * kPerKilo; }
    float SizeMB() const { return static_cast<float>(Size) * kPerKilo * kPerKilo; }
    float TotalSizeKB() const { return static_cast<float>(TotalSize) * kPerKilo; }
    float TotalSizeMB() const { return static_cast<float>(TotalSize) * kPerKilo * kPerKilo; }
    // Size / TotalSize within 0..1; a file of unknown or zero length counts as complete.
    float Progress() const;

    void UpdateProgress(int64_t size, int64_t totalSize, float speed) {
        Size = size;
        TotalSize = totalSize;
        LoadSpeed = speed;
    }
    // The speed survives: it is the last one measured.
    void Reset() {
        Size = 0;
        TotalSize = 0;
    }
};

}  // namespace ResUpdate
