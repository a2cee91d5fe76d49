/*
 * Converts between Euler degrees and quaternions, and between local and world rotation along a
 * transform's parent chain. Multiply(a, b) applies b first, then a, and the other functions depend
 * on that order.
 */
#include "engine/core/rotation.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/transform.h"

namespace engine {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

Quaternion Axis(double x, double y, double z, double degrees) {
    double h = degrees * kDeg / 2;
    double s = std::sin(h);
    return {static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s), static_cast<float>(std::cos(h))};
}

float Wrap360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    if (d >= 360.0 - 1e-4) d = 0;  // -0.00001 would otherwise read as 359.99999
    return static_cast<float>(d);
}
}  // namespace

Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Turns about z first, then x, then y; ToEuler's matrix terms assume this same order.
Quaternion FromEuler(const Vector3& d) {
    return Multiply(Multiply(Axis(0, 1, 0, d.y), Axis(1, 0, 0, d.x)), Axis(0, 0, 1, d.z));
}

// x comes from asin, so other inputs return as an equivalent triple: (120, 0, 0) reads back as
// (60, 180, 180).
Vector3 ToEuler(const Quaternion& q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n <= 0) return {};
    x /= n; y /= n; z /= n; w /= n;
    double m00 = 1 - 2 * (y * y + z * z), m02 = 2 * (x * z + w * y);
    double m10 = 2 * (x * y + w * z), m11 = 1 - 2 * (x * x + z * z), m12 = 2 * (y * z - w * x);
    double m20 = 2 * (x * z - w * y), m22 = 1 - 2 * (x * x + y * y);
    // Rounding can push the sine just past 1, where asin gives NaN.
    double sx = std::clamp(-m12, -1.0, 1.0);
    double ax = std::asin(sx), ay, az;
    if (std::abs(sx) < 0.99999) {
        ay = std::atan2(m02, m22);
        az = std::atan2(m10, m11);
    } else {  // looking straight up or down: y and z turn about the same axis
        ay = std::atan2(-m20, m00);
        // The whole turn goes to y: (90, 30, 10) reads back as (90, 20, 0).
        az = 0;
    }
    return {Wrap360(ax / kDeg), Wrap360(ay / kDeg), Wrap360(az / kDeg)};
}

Quaternion WorldRotation(const Transform& t) {
    Quaternion q = t.localRotation;
    for (const Transform* p = t.parent(); p; p = p->parent()) q = Multiply(p->localRotation, q);
    return q;
}

void SetWorldRotation(Transform& t, const Quaternion& world) {
    // Solves world = parent * local for local. The conjugate is the inverse only for unit
    // quaternions, so the parents' rotations must be normalised.
    t.localRotation = t.parent() ? Multiply(Conjugate(WorldRotation(*t.parent())), world) : world;
}

}  // namespace engine
