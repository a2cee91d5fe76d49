#pragma once
// Small builders shared by the bundle tests.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/assets/texture2d.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/core/async_operation.h"
#include "engine/engine.h"

namespace bundletest {

// Steps the engine until the operation reports done (worker threads run in real time, so each step
// also yields briefly). Fails the test rather than hanging.
inline bool StepUntilDone(engine::Engine& engine, const engine::AsyncOperation& op, int* frames = nullptr) {
    for (int i = 0; i < 20000; ++i) {
        if (op.isDone()) {
            if (frames) *frames = i;
            return true;
        }
        engine.Step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "operation never finished";
    return false;
}

// A w x h PNG whose pixel (x, y) is (x*40, y*40, 200, 255).
inline std::vector<uint8_t> GradientPng(int w, int h) {
    engine::Texture2D t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.SetPixel(x, y, {x * 40 / 255.0f, y * 40 / 255.0f, 200 / 255.0f, 1});
    return t.EncodeToPNG();
}

inline std::string WriteBundle(const engine::BundleWriter& w, const std::string& path, uint64_t header = 0) {
    std::string error;
    EXPECT_TRUE(w.WriteFile(path, header, error)) << error;
    return path;
}

}  // namespace bundletest
