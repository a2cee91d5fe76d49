/*
 * Turns a download's byte counts into a fraction, so 512 of 2048 bytes gives 0.25.
 */
#include "update/download/download_progress.h"

#include <algorithm>

namespace ResUpdate {

float DownLoadProgress::Progress() const {
    if (TotalSize == 0) return 1.0f;
    float p = static_cast<float>(static_cast<double>(Size) / static_cast<double>(TotalSize));
    return std::clamp(p, 0.0f, 1.0f);
}

}  // namespace ResUpdate
