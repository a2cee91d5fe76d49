#pragma once
// Narrowing a double read from outside bytes to a float. A finite double beyond float's range has
// no float value (the plain conversion is undefined), so it becomes an infinity of its sign: each
// reader's own rule for non-finite numbers (refuse, or clamp) then decides, as for NaN and inf.
#include <cmath>
#include <limits>

namespace engine {

inline bool FitsFloat(double d) noexcept {
    return std::isfinite(d) && std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max());
}

inline float NarrowToFloat(double d) noexcept {
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// For readers whose rule is to clamp: a finite double beyond float's range becomes the float
// nearest to it (the largest of its sign); NaN and infinities pass through.
inline float ClampToFloat(double d) noexcept {
    constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
    if (std::isfinite(d) && std::fabs(d) > kMax) return static_cast<float>(d > 0 ? kMax : -kMax);
    return static_cast<float>(d);
}

}  // namespace engine
