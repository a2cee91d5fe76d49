/*
 * Plain float aggregates whose equality compares members exactly, with no tolerance, so values
 * that went through arithmetic may differ in the last bit.
 */
#pragma once
// Small value types the scene and the interface model use.
#include <cmath>

namespace engine {

struct Vector2 {
    float x = 0, y = 0;
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    static Vector3 zero() { return {0, 0, 0}; }
    static Vector3 one() { return {1, 1, 1}; }
    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const Vector3&) const = default;
};

struct Quaternion {
    // Defaults to the identity rotation, since w is 1. Equality is by component: q and -q describe
    // the same rotation but compare unequal.
    float x = 0, y = 0, z = 0, w = 1;
    static Quaternion identity() { return {0, 0, 0, 1}; }
    bool operator==(const Quaternion&) const = default;
};

struct Color {
    // Opaque white unless set.
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace engine
