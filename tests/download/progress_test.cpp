// The two progress objects: the clamped per-file ratio, the unclamped update ratio, and what their
// Reset keeps.
#include <gtest/gtest.h>

#include "update/download/download_progress.h"
#include "update/download/res_update_progress.h"

namespace {

using ResUpdate::DownLoadProgress;
using ResUpdate::ResUpdateProgress;

TEST(DownloadProgress, ProgressIsClampedAndCompleteWithoutALength) {
    struct Case { int64_t size, total; float file, update; };
    const Case cases[] = {
        {0, 0, 1.0f, 0.0f},          // nothing announced: one file is complete, an update has nothing
        {512, 0, 1.0f, 0.0f},
        {250, 1000, 0.25f, 0.25f},
        {1500, 1000, 1.0f, 1.5f},    // only the file's ratio is clamped
        {100, -1, 0.0f, -100.0f},    // a file without announced length
    };
    for (const auto& c : cases) {
        DownLoadProgress p;
        p.UpdateProgress(c.size, c.total, 3.5f);
        EXPECT_FLOAT_EQ(p.Progress(), c.file) << c.size << "/" << c.total;
        ResUpdateProgress u;
        u.Size = c.size;
        u.TotalSize = c.total;
        EXPECT_FLOAT_EQ(u.Progress(), c.update) << c.size << "/" << c.total;
    }
}

TEST(DownloadProgress, UnitsAndReset) {
    DownLoadProgress p;
    p.UpdateProgress(3 * 1024 * 1024, 6 * 1024 * 1024, 12.5f);
    EXPECT_FLOAT_EQ(p.SizeKB(), 3072.0f);
    EXPECT_FLOAT_EQ(p.SizeMB(), 3.0f);
    EXPECT_FLOAT_EQ(p.TotalSizeKB(), 6144.0f);
    EXPECT_FLOAT_EQ(p.TotalSizeMB(), 6.0f);
    p.Reset();
    EXPECT_EQ(p.Size, 0);
    EXPECT_EQ(p.TotalSize, 0);
    EXPECT_FLOAT_EQ(p.LoadSpeed, 12.5f);

    ResUpdateProgress u;
    u.TotalNum = 3;
    u.SuccessNum = 2;
    EXPECT_FALSE(u.IsFinish());
    u.FailedNum = 1;
    EXPECT_TRUE(u.IsFinish());
    EXPECT_FALSE(u.IsSuccess());
    u.Size = 2048;
    u.TotalSize = 1024 * 1024;
    u.LoadSpeed = 7;
    EXPECT_FLOAT_EQ(u.SizeKB(), 2.0f);
    EXPECT_FLOAT_EQ(u.totalSizeKB(), 1024.0f);
    EXPECT_FLOAT_EQ(u.TotalSizeMB(), 1.0f);
    u.Reset();
    EXPECT_EQ(u.SuccessNum + u.FailedNum + u.TotalNum, 0);
    EXPECT_EQ(u.Size, 0);
    EXPECT_EQ(u.TotalSize, 0);
    EXPECT_FLOAT_EQ(u.LoadSpeed, 7.0f);
    EXPECT_TRUE(u.IsFinish());
    EXPECT_TRUE(u.IsSuccess());
}

}  // namespace
