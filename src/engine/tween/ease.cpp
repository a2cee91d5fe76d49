/*
 * Turns linear progress into eased progress. EaseValue answers both ends itself, then picks one
 * formula by enum value. The power curves and the bounces share helpers, and the in and in-out
 * bounces are mirrored from the out bounce. EaseFromId turns a plain integer into a value of the
 * enum.
 */
#include "engine/tween/ease.h"

#include <cmath>

namespace engine {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBack = 1.70158;  // ~10% overshoot

// Four parabolas of equal steepness. Since n equals d * d, neighbours meet at height 1: at t = 2 /
// d the second gives 0.25 + 0.75 and the third 0.0625 + 0.9375.
double OutBounce(double t) {
    constexpr double n = 7.5625, d = 2.75;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) { t -= 1.5 / d; return n * t * t + 0.75; }
    if (t < 2.5 / d) { t -= 2.25 / d; return n * t * t + 0.9375; }
    t -= 2.625 / d;
    return n * t * t + 0.984375;
}

// In, out and in-out of the power curves t^n.
double PowIn(double t, int n) { return std::pow(t, n); }
double PowOut(double t, int n) { return 1 - std::pow(1 - t, n); }
// The factor 2^(n-1) makes the first half end at 0.5, where the second takes over: for n = 3, 4 *
// 0.125 = 0.5.
double PowInOut(double t, int n) { return t < 0.5 ? std::pow(2, n - 1) * std::pow(t, n) : 1 - std::pow(-2 * t + 2, n) / 2; }

}  // namespace

Ease EaseFromId(int id) {
    // The upper bound relies on InOutBounce being the last enumerator; a curve added after it must
    // replace it here.
    if (id < 0 || id > static_cast<int>(Ease::InOutBounce)) return kDefaultEase;
    return static_cast<Ease>(id);
}

// The first test is negated so that a NaN t also yields 0.
double EaseValue(Ease ease, double t) {
    // Exact ends, so a finished tween sits exactly on its end value whatever the curve's rounding.
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    switch (ease) {
        case Ease::Unset: return EaseValue(kDefaultEase, t);
        case Ease::Linear: return t;
        case Ease::InSine: return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine: return std::sin(t * kPi / 2);
        case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InQuad: return PowIn(t, 2);
        case Ease::OutQuad: return PowOut(t, 2);
        case Ease::InOutQuad: return PowInOut(t, 2);
        case Ease::InCubic: return PowIn(t, 3);
        case Ease::OutCubic: return PowOut(t, 3);
        case Ease::InOutCubic: return PowInOut(t, 3);
        case Ease::InQuart: return PowIn(t, 4);
        case Ease::OutQuart: return PowOut(t, 4);
        case Ease::InOutQuart: return PowInOut(t, 4);
        case Ease::InQuint: return PowIn(t, 5);
        case Ease::OutQuint: return PowOut(t, 5);
        case Ease::InOutQuint: return PowInOut(t, 5);
        case Ease::InExpo: return t == 0 ? 0 : std::pow(2, 10 * t - 10);
        case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2, -10 * t);
        case Ease::InOutExpo:
            if (t == 0 || t == 1) return t;
            return t < 0.5 ? std::pow(2, 20 * t - 10) / 2 : (2 - std::pow(2, -20 * t + 10)) / 2;
        case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5 ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2)) + 1) / 2;
        case Ease::InElastic:
            if (t == 0 || t == 1) return t;
            // A sine with a period of 0.3 in t, whose swing grows from about 0.001 to 1.
            return -std::pow(2, 10 * t - 10) * std::sin((t * 10 - 10.75) * (2 * kPi / 3));
        case Ease::OutElastic:
            if (t == 0 || t == 1) return t;
            return std::pow(2, -10 * t) * std::sin((t * 10 - 0.75) * (2 * kPi / 3)) + 1;
        case Ease::InOutElastic: {
            if (t == 0 || t == 1) return t;
            const double s = std::sin((20 * t - 11.125) * (2 * kPi / 4.5));
            return t < 0.5 ? -(std::pow(2, 20 * t - 10) * s) / 2 : (std::pow(2, -20 * t + 10) * s) / 2 + 1;
        }
        case Ease::InBack: return (kBack + 1) * t * t * t - kBack * t * t;
        case Ease::OutBack: return 1 + (kBack + 1) * std::pow(t - 1, 3) + kBack * std::pow(t - 1, 2);
        case Ease::InOutBack: {
            // Each half is drawn at half height, so the constant is enlarged to keep the
            // overshoot: with c about 2.59 the full-height curve dips by 20%, which halves to 10%.
            constexpr double c = kBack * 1.525;
            return t < 0.5 ? (std::pow(2 * t, 2) * ((c + 1) * 2 * t - c)) / 2
                           : (std::pow(2 * t - 2, 2) * ((c + 1) * (t * 2 - 2) + c) + 2) / 2;
        }
        case Ease::InBounce: return 1 - OutBounce(1 - t);
        case Ease::OutBounce: return OutBounce(t);
        case Ease::InOutBounce: return t < 0.5 ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    }
    return PowOut(t, 2);  // an id outside the enum: the default curve
}

}  // namespace engine
