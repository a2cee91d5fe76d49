/*
 * Builds, chains, applies and inverts 4x4 transforms, all by value. The builders start from the
 * identity that a default Matrix4 holds and write only the entries that differ from it. Products
 * apply the right-hand matrix first, so a projection goes on the left of a view matrix and the
 * view on the left of an object's TRS. Points go through MultiplyPoint when w is not needed, or
 * through the Vector4 product when it is.
 */
#pragma once
// 4x4 matrices for cameras and scene renderers: column-major (m[column * 4 + row]), acting on
// column vectors, OpenGL clip conventions (x, y, z in -1 .. 1 after the divide). A camera looks
// along its object's +z; its view matrix turns that into the -z that the projections expect.
#include <array>
#include <cmath>

#include "engine/core/math.h"

namespace engine::render {

// A point has w = 1 and is moved by a translation; the default w = 0 makes a direction, which is
// not. After a perspective matrix, x, y and z still have to be divided by w.
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Matrix4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4 Identity() { return {}; }
    // Takes the row first although columns are stored together: at(0, 3), the x translation, is
    // m[12]. Indices are not checked and must be 0 to 3.
    float& at(int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }
    float at(int row, int col) const { return m[static_cast<size_t>(col * 4 + row)]; }
    // Compares exactly, without a tolerance, so two routes to the same transform may differ by
    // rounding, and a matrix holding a NaN does not equal itself.
    bool operator==(const Matrix4&) const = default;

    // Entry (row, c) is this matrix's row times the other's column. The sum goes into a separate
    // result, so a = a * b does not read entries it has already overwritten.
    Matrix4 operator*(const Matrix4& o) const {
        Matrix4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, c);
                r.at(row, c) = s;
            }
        return r;
    }
    Vector4 operator*(const Vector4& v) const {
        return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z + at(0, 3) * v.w,
                at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z + at(1, 3) * v.w,
                at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z + at(2, 3) * v.w,
                at(3, 0) * v.x + at(3, 1) * v.y + at(3, 2) * v.z + at(3, 3) * v.w};
    }
    // Drops w without dividing by it, which is right for matrices whose last row is 0, 0, 0, 1,
    // such as TRS or Ortho. For a Perspective matrix use the Vector4 product and divide.
    Vector3 MultiplyPoint(const Vector3& p) const {
        Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
        return {r.x, r.y, r.z};
    }

    static Matrix4 Scale(const Vector3& s) {
        Matrix4 r;
        r.at(0, 0) = s.x;
        r.at(1, 1) = s.y;
        r.at(2, 2) = s.z;
        return r;
    }
    static Matrix4 Translate(const Vector3& t) {
        Matrix4 r;
        r.at(0, 3) = t.x;
        r.at(1, 3) = t.y;
        r.at(2, 3) = t.z;
        return r;
    }
    static Matrix4 Rotate(const Quaternion& q0) {
        // The formulas below hold for unit quaternions only; a longer one would add scaling to the
        // rotation. The length test keeps an all-zero quaternion from dividing by zero.
        float n = std::sqrt(q0.x * q0.x + q0.y * q0.y + q0.z * q0.z + q0.w * q0.w);
        Quaternion q = n > 0 ? Quaternion{q0.x / n, q0.y / n, q0.z / n, q0.w / n} : Quaternion{};
        Matrix4 r;
        r.at(0, 0) = 1 - 2 * (q.y * q.y + q.z * q.z);
        r.at(0, 1) = 2 * (q.x * q.y - q.z * q.w);
        r.at(0, 2) = 2 * (q.x * q.z + q.y * q.w);
        r.at(1, 0) = 2 * (q.x * q.y + q.z * q.w);
        r.at(1, 1) = 1 - 2 * (q.x * q.x + q.z * q.z);
        r.at(1, 2) = 2 * (q.y * q.z - q.x * q.w);
        r.at(2, 0) = 2 * (q.x * q.z - q.y * q.w);
        r.at(2, 1) = 2 * (q.y * q.z + q.x * q.w);
        r.at(2, 2) = 1 - 2 * (q.x * q.x + q.y * q.y);
        return r;
    }
    // Scales first, then rotates, then moves. With scale 2, no rotation and a move of 5 along x,
    // the point x = 1 ends at 7; moving before scaling would give 12.
    static Matrix4 TRS(const Vector3& t, const Quaternion& q, const Vector3& s) { return Translate(t) * Rotate(q) * Scale(s); }

    // Vertical field of view in degrees.
    static Matrix4 Perspective(float fovY, float aspect, float nearPlane, float farPlane) {
        // Dividing by 360 rather than 180 gives half the angle in radians: 90 degrees becomes 45,
        // whose tangent is 1, so f is 1.
        const float f = 1.0f / std::tan(fovY * 3.14159265358979f / 360.0f);
        Matrix4 r;
        r.at(0, 0) = f / aspect;
        r.at(1, 1) = f;
        // Maps z = -nearPlane to -1 and z = -farPlane to 1 after the divide. With planes 1 and 3
        // the two entries are -2 and -3: z = -1 gives -1 over w = 1, and z = -3 gives 3 over w =
        // 3. The planes must differ and aspect must not be 0.
        r.at(2, 2) = (farPlane + nearPlane) / (nearPlane - farPlane);
        r.at(2, 3) = 2 * farPlane * nearPlane / (nearPlane - farPlane);
        r.at(3, 2) = -1;
        // Clears the identity's 1, so that w is exactly -z.
        r.at(3, 3) = 0;
        return r;
    }
    // Maps the box linearly to -1 .. 1 on each axis. For left 0 and right 200 the x entries are
    // 0.01 and -1, so 0 goes to -1 and 200 to 1. Opposite sides must differ, or the divisions have
    // a zero below them.
    static Matrix4 Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
        Matrix4 r;
        r.at(0, 0) = 2 / (right - left);
        r.at(1, 1) = 2 / (top - bottom);
        r.at(2, 2) = -2 / (farPlane - nearPlane);
        r.at(0, 3) = -(right + left) / (right - left);
        r.at(1, 3) = -(top + bottom) / (top - bottom);
        r.at(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
        return r;
    }

    // The inverse; the identity for a singular matrix (a zero scale).
    Matrix4 Inverse() const {
        const auto& a = m;
        std::array<float, 16> inv{};
        // Cofactors of the matrix, already transposed; dividing them by the determinant gives the
        // inverse. The same index pattern serves row-major and column-major storage, because the
        // inverse of a transpose is the transpose of the inverse.
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
        // Only an exact zero counts as singular: a uniform scale of 0.001 has a determinant near
        // 1e-9 and is still inverted. An overflow to infinity or NaN also gives the identity,
        // which a caller cannot tell from a real result.
        if (det == 0 || !std::isfinite(det)) return {};
        Matrix4 r;
        for (size_t i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
        return r;
    }
};

}  // namespace engine::render
