#pragma once
// Euler angles in degrees, applied z first, then x, then y (the order scripts and prefabs use), and
// the quaternion arithmetic the transform helpers need.
#include "engine/core/math.h"

namespace engine {

Quaternion Multiply(const Quaternion& a, const Quaternion& b);
// The inverse of a unit quaternion.
Quaternion Conjugate(const Quaternion& q);
Quaternion FromEuler(const Vector3& degrees);
// Each angle in [0, 360).
Vector3 ToEuler(const Quaternion& q);

class Transform;
// World rotation: the parents' local rotations composed down to this transform.
Quaternion WorldRotation(const Transform& t);
void SetWorldRotation(Transform& t, const Quaternion& world);

}  // namespace engine
