#pragma once
// Progress of a whole resource update: file counts, bytes over all files, overall speed.
// Main thread only.
#include <cstdint>

namespace ResUpdate {

class ResUpdateProgress {
public:
    static constexpr float kPerKilo = 0.0009765625f;  // 1/1024

    int32_t SuccessNum = 0;
    int32_t FailedNum = 0;
    int32_t TotalNum = 0;
    int64_t Size = 0;       // bytes received over all files
    int64_t TotalSize = 0;  // bytes to download
    float LoadSpeed = 0;    // KB/s

    float SizeKB() const { return static_cast<float>(Size) * kPerKilo; }
    float SizeMB() const { return static_cast<float>(Size) * kPerKilo * kPerKilo; }
    // Lower-case t: scripts read it under this name.
    float totalSizeKB() const { return static_cast<float>(TotalSize) * kPerKilo; }
    float TotalSizeMB() const { return static_cast<float>(TotalSize) * kPerKilo * kPerKilo; }
    // Size / TotalSize, not clamped; 0 while nothing is to be downloaded.
    float Progress() const {
        return TotalSize == 0 ? 0.0f : static_cast<float>(static_cast<double>(Size) / static_cast<double>(TotalSize));
    }
    bool IsFinish() const { return SuccessNum + FailedNum == TotalNum; }
    bool IsSuccess() const { return FailedNum == 0; }

    // The speed survives: it is the last one measured.
    void Reset() {
        SuccessNum = 0;
        FailedNum = 0;
        TotalNum = 0;
        Size = 0;
        TotalSize = 0;
    }
};

}  // namespace ResUpdate
