#pragma once
// Util members on scene objects: lookups, transform shortcuts and transform tweens. A missing object
// makes a call do nothing (or return nothing).
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace GameLogic::UtilLib {

// A path lookup below `root`; failing that, the same search on each direct child in order, depth
// first; the first hit wins.
engine::Transform* FindChild(engine::Transform* root, const std::string& objName);
// `root` itself when its name is `objName`, else FindChild's result; nothing for an empty name.
engine::Transform* GetTransform(engine::Transform* root, const std::string& objName);
engine::Transform* Child(engine::Transform* t, const std::string& path);
engine::Transform* Peer(engine::Transform* t, const std::string& path);
std::vector<engine::Transform*> GetChildrenTrans(engine::Transform* t);
void SetChildrenParent(engine::Transform* from, engine::Transform* to);

// Euler angles in degrees (applied z, then x, then y) to a rotation and back.
engine::Quaternion FromEuler(engine::Vector3 degrees);
engine::Vector3 ToEuler(const engine::Quaternion& q);
// The rotation in world space (the parents' rotations applied) and its setter.
engine::Quaternion WorldRotation(const engine::Transform* t);
void SetWorldRotation(engine::Transform* t, const engine::Quaternion& q);

void DoLocalMove(engine::Transform* t, float x, float y, float z, double duration);
void DoLocalMoveAdd(engine::Transform* t, float x, float y, float z, double duration);
void DoMoveToTarget(engine::Transform* t, engine::Transform* target, float x, float y, float z, double duration);
void DoLocalScale(engine::Transform* t, float x, float y, float z, double duration);
// Adds (x, y, z) degrees around the local axes over the duration.
void DoLocalRotate(engine::Transform* t, float x, float y, float z, double duration);
// Stops the transform's tweens, then turns the local Euler angles to (x, y, z), forever, linearly.
void DoLoopRotate(engine::Transform* t, float x, float y, float z, double duration);

}  // namespace GameLogic::UtilLib
