/*
 * Gives the front-end tests their picture checks without tying them to the test framework:
 * outcomes come back as values and the caller asserts on them. A PNG goes through ReadBytes into
 * an engine texture, and CompareWithGolden sets the stored texture against the one a test
 * rendered. The golden folder hangs on the KVB_TEST_SOURCE_DIR macro, which the including target
 * has to define.
 */
#pragma once
// Comparing a rendered picture with a checked-in golden PNG within a tolerance: a pixel differs when
// any channel is more than `channelTolerance` apart; the picture matches when at most
// `maxDifferingShare` of its pixels differ. KVB_UPDATE_GOLDEN=1 writes the actual picture over the
// golden instead (then look at it before committing). On a mismatch the actual picture is written
// beside the build's test output for inspection.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/assets/texture2d.h"

namespace frontendtest {

struct Tolerance {
    int channelTolerance = 24;
    // A 320x120 picture has 38400 pixels, so up to 384 of them may differ and it still matches.
    double maxDifferingShare = 0.01;
};

struct Comparison {
    bool matches = false;
    std::string report;
};

// A file that cannot be opened gives an empty vector, just as an empty file does, so the functions
// below test for empty before decoding.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Comparison CompareWithGolden(const engine::Texture2D& actual, const std::string& goldenName, Tolerance tol = {}) {
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(KVB_TEST_SOURCE_DIR) / "tests/frontend/golden" / goldenName;
    Comparison c;
    // Decided before the golden is read, so a picture without a golden can get its first one this
    // way. Only the exact value 1 counts.
    if (const char* update = std::getenv("KVB_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        auto png = actual.EncodeToPNG();
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        c.matches = true;
        c.report = "golden written: " + golden.string();
        return c;
    }
    engine::Texture2D want;
    auto bytes = ReadBytes(golden.string());
    if (bytes.empty() || !want.LoadImage(bytes)) {
        c.report = "cannot read the golden picture " + golden.string();
        return c;
    }
    auto keep = [&] {
        const char* bin = std::getenv("KVB_BINARY_DIR");
        fs::path out = fs::path(bin ? bin : ".") / "golden-actual";
        // The error_code form does not throw when the folder cannot be made, so the comparison
        // still returns its report.
        std::error_code ec;
        fs::create_directories(out, ec);
        auto png = actual.EncodeToPNG();
        std::ofstream((out / goldenName).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        return (out / goldenName).string();
    };
    // The loop below walks both pixel arrays with one index and a count taken from the golden, so
    // unequal sizes have to leave here.
    if (want.width() != actual.width() || want.height() != actual.height()) {
        c.report = "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + ", golden " +
                   std::to_string(want.width()) + "x" + std::to_string(want.height()) + "; actual: " + keep();
        return c;
    }
    size_t differing = 0, pixels = static_cast<size_t>(want.width()) * static_cast<size_t>(want.height());
    int worst = 0;
    const auto& a = actual.pixels();
    const auto& b = want.pixels();
    for (size_t i = 0; i < pixels; ++i) {
        int d = 0;
        // Takes the largest gap among the first three of a pixel's four channels; the fourth is
        // not compared. Gaps of 3, 25 and 10 give 25, which counts as differing under the default
        // tolerance of 24.
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[i * 4 + k]) - int(b[i * 4 + k])));
        worst = std::max(worst, d);
        if (d > tol.channelTolerance) ++differing;
    }
    double share = pixels ? static_cast<double>(differing) / static_cast<double>(pixels) : 0;
    c.matches = share <= tol.maxDifferingShare;
    c.report = std::to_string(differing) + " of " + std::to_string(pixels) + " pixels differ by more than " +
               std::to_string(tol.channelTolerance) + " (largest difference " + std::to_string(worst) + ")";
    if (!c.matches) c.report += "; actual: " + keep();
    return c;
}

inline bool LoadPng(const std::string& path, engine::Texture2D& out) {
    auto bytes = ReadBytes(path);
    return !bytes.empty() && out.LoadImage(bytes);
}

}  // namespace frontendtest
