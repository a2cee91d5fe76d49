#pragma once
// Tween shortcuts on engine objects. Each one targets the object it animates, so the tween dies with
// the object and never writes into a destroyed one. On no object they return a tween that is
// already dead (settings and callbacks on it do nothing).
#include "engine/core/math.h"
#include "engine/tween/tween.h"

namespace engine {

class Graphic;
class Transform;

// The graphic's colour alpha only; red, green and blue stay free for others.
Tweener& DOFade(Graphic* graphic, float alpha, double duration);
Tweener& DOColor(Graphic* graphic, Color color, double duration);

Tweener& DOScale(Transform* transform, Vector3 scale, double duration);
Tweener& DOScale(Transform* transform, float scale, double duration);
Tweener& DOLocalMove(Transform* transform, Vector3 position, double duration);
Tweener& DOLocalMoveX(Transform* transform, float x, double duration);
Tweener& DOLocalMoveY(Transform* transform, float y, double duration);
// World position.
Tweener& DOMove(Transform* transform, Vector3 position, double duration);

}  // namespace engine
