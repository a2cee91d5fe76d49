// Util: scene-object lookups, transform shortcuts and transform tweens.
#include "util/util_scene.h"

#include <cmath>
#include <numbers>

#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tween.h"
#include "engine/tween/tween_manager.h"

namespace GameLogic::UtilLib {

using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

// Searches one child's whole subtree before the next sibling, so a deep match under an early child
// wins: with A/X/target and B/target, the one under A is returned.
Transform* FindChild(Transform* root, const std::string& objName) {
    if (!root) return nullptr;
    if (Transform* hit = root->Find(objName)) return hit;
    for (int i = 0; i < root->childCount(); ++i)
        if (Transform* hit = FindChild(root->GetChild(i), objName)) return hit;
    return nullptr;
}

Transform* GetTransform(Transform* root, const std::string& objName) {
    if (!root || objName.empty()) return nullptr;
    if (root->gameObject().name() == objName) return root;
    return FindChild(root, objName);
}

Transform* Child(Transform* t, const std::string& path) { return t ? t->Find(path) : nullptr; }
// Looks from the parent, so the path may also lead back to `t` itself. A transform without a
// parent has no peers and gives null.
Transform* Peer(Transform* t, const std::string& path) { return t && t->parent() ? t->parent()->Find(path) : nullptr; }

std::vector<Transform*> GetChildrenTrans(Transform* t) {
    std::vector<Transform*> out;
    if (!t) return out;
    for (int i = 0; i < t->childCount(); ++i) out.push_back(t->GetChild(i));
    return out;
}

void SetChildrenParent(Transform* from, Transform* to) {
    if (!from || !to || from == to) return;
    // Taken first: moving a child changes the indexes of the rest.
    for (Transform* c : GetChildrenTrans(from)) c->SetParent(to, true);
}

namespace {
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// Hamilton product: the result applies `b` first, then `a`. The order of the arguments matters
// throughout this file.
Quaternion Mul(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
}  // namespace

Quaternion FromEuler(Vector3 d) {
    // A quaternion holds the sine and cosine of half the angle. For (0, 90, 0), hy is 45 degrees
    // and the result is about (0, 0.707, 0, 0.707).
    const float hx = d.x * kDeg / 2, hy = d.y * kDeg / 2, hz = d.z * kDeg / 2;
    const Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)}, qy{0, std::sin(hy), 0, std::cos(hy)}, qz{0, 0, std::sin(hz), std::cos(hz)};
    return Mul(Mul(qy, qx), qz);
}

// Inverts FromEuler's y-x-z product. The rotation survives the round trip but the numbers may not:
// x comes from asin and covers only -90 to 90 before wrapping, so (120, 0, 0) returns as about
// (60, 180, 180).
Vector3 ToEuler(const Quaternion& q) {
    // Rounding can push the value slightly past 1, where asin would give NaN.
    const float sinx = std::clamp(2 * (q.w * q.x - q.y * q.z), -1.0f, 1.0f);
    const float x = std::asin(sinx);
    const float y = std::atan2(2 * (q.w * q.y + q.x * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
    const float z = std::atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.x * q.x + q.z * q.z));
    // Moves negative angles up one turn, so -30 comes back as 330.
    auto wrap = [](float deg) { return deg < 0 ? deg + 360 : deg; };
    return {wrap(x / kDeg), wrap(y / kDeg), wrap(z / kDeg)};
}

Quaternion WorldRotation(const Transform* t) {
    Quaternion q = Quaternion::identity();
    // Each ancestor multiplies from the left, giving root * ... * parent * local. A null transform
    // gives the identity.
    for (const Transform* p = t; p; p = p->parent()) q = Mul(p->localRotation, q);
    return q;
}

void SetWorldRotation(Transform* t, const Quaternion& q) {
    if (!t) return;
    // Solves parent * local = q for the local rotation, by putting the parent's inverse on the
    // left.
    Quaternion parent = t->parent() ? WorldRotation(t->parent()) : Quaternion::identity();
    const Quaternion inverse{-parent.x, -parent.y, -parent.z, parent.w};  // unit quaternions
    t->localRotation = Mul(inverse, q);
}

void DoLocalMove(Transform* t, float x, float y, float z, double duration) {
    if (t) engine::DOLocalMove(t, {x, y, z}, duration);
}
void DoLocalMoveAdd(Transform* t, float x, float y, float z, double duration) {
    // The end point is fixed when the call is made: from x = 1, adding 2 ends at 3. A second call
    // during the move adds to the position reached so far.
    if (t) engine::DOLocalMove(t, {t->localPosition.x + x, t->localPosition.y + y, t->localPosition.z + z}, duration);
}
void DoMoveToTarget(Transform* t, Transform* target, float x, float y, float z, double duration) {
    if (!t || !target) return;
    // Reparenting comes first because (x, y, z) is a position in the target's space.
    t->SetParent(target, true);
    engine::DOLocalMove(t, {x, y, z}, duration);
}
void DoLocalScale(Transform* t, float x, float y, float z, double duration) {
    if (t) engine::DOScale(t, Vector3{x, y, z}, duration);
}

void DoLocalRotate(Transform* t, float x, float y, float z, double duration) {
    if (!t) return;
    const Quaternion start = t->localRotation;
    // The getter and setter are separate lambdas that outlive this call, so they share the
    // progress value through a shared_ptr.
    auto progress = std::make_shared<float>(0.0f);
    Transform* raw = t;
    engine::Tween::To([progress] { return *progress; },
                      [raw, start, x, y, z, progress](float p) {
                          *progress = p;
                          // Computed from `start` at each step, so rounding doesn't build up.
                          // Scaling the angles rather than blending two rotations lets 360 degrees
                          // make a full turn; the right-hand factor turns around the object's own
                          // axes.
                          raw->localRotation = Mul(start, FromEuler({x * p, y * p, z * p}));
                      },
                      1.0f, duration)
        .SetTarget(t);
}

void DoLoopRotate(Transform* t, float x, float y, float z, double duration) {
    if (!t) return;
    // Runs before the start angles are read. An earlier endless loop would otherwise keep writing
    // the same rotation.
    engine::TweenManager::Current().Kill(t);
    const Vector3 start = ToEuler(t->localRotation);
    auto progress = std::make_shared<float>(0.0f);
    Transform* raw = t;
    engine::Tween::To([progress] { return *progress; },
                      [raw, start, x, y, z, progress](float p) {
                          *progress = p;
                          // Blends plain angles and doesn't look for the shorter way round: from
                          // 350 to 10 it passes through 180, while a target of 370 goes the short
                          // way.
                          raw->localRotation = FromEuler({start.x + (x - start.x) * p, start.y + (y - start.y) * p,
                                                          start.z + (z - start.z) * p});
                      },
                      1.0f, duration)
        .SetTarget(t)
        .SetEase(engine::Ease::Linear)
        .SetLoops(-1, engine::LoopType::Restart);
}

}  // namespace GameLogic::UtilLib
