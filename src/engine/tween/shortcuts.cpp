/*
 * Builds tweens that animate a graphic's colour or a transform's position and scale. Each shortcut
 * gives Tween::To a getter and a setter that capture the raw object pointer, then passes the tween
 * to Targeted, which ties it to the object or kills it when there is none.
 */
#include "engine/tween/shortcuts.h"

#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"

namespace engine {

namespace {

// The getter and setter hold the raw object: they only run while the target is alive.
Tweener& Targeted(Tweener& tween, Object* target) {
    if (!target) {
        // Killed before its first step, the tween never calls the getter or setter on the null
        // pointer.
        tween.Kill();
        return tween;
    }
    return tween.SetTarget(target);
}

}  // namespace

Tweener& DOFade(Graphic* graphic, float alpha, double duration) {
    return Targeted(Tween::To([graphic] { return graphic->color.a; }, [graphic](float a) { graphic->color.a = a; }, alpha, duration),
                    graphic);
}

// Writes alpha too, so it competes with a DOFade on the same graphic; the one applied last in a
// frame wins.
Tweener& DOColor(Graphic* graphic, Color color, double duration) {
    return Targeted(Tween::To([graphic] { return graphic->color; }, [graphic](Color c) { graphic->color = c; }, color, duration),
                    graphic);
}

Tweener& DOScale(Transform* transform, Vector3 scale, double duration) {
    return Targeted(Tween::To([transform] { return transform->localScale; }, [transform](Vector3 s) { transform->localScale = s; },
                              scale, duration),
                    transform);
}

Tweener& DOScale(Transform* transform, float scale, double duration) {
    return DOScale(transform, Vector3{scale, scale, scale}, duration);
}

Tweener& DOLocalMove(Transform* transform, Vector3 position, double duration) {
    return Targeted(Tween::To([transform] { return transform->localPosition; },
                              [transform](Vector3 p) { transform->localPosition = p; }, position, duration),
                    transform);
}

// Only x is written, so this can run beside DOLocalMoveY, while DOLocalMove writes the whole
// vector.
Tweener& DOLocalMoveX(Transform* transform, float x, double duration) {
    return Targeted(Tween::To([transform] { return transform->localPosition.x; },
                              [transform](float v) { transform->localPosition.x = v; }, x, duration),
                    transform);
}

Tweener& DOLocalMoveY(Transform* transform, float y, double duration) {
    return Targeted(Tween::To([transform] { return transform->localPosition.y; },
                              [transform](float v) { transform->localPosition.y = v; }, y, duration),
                    transform);
}

// Uses the accessors because the transform holds no world position as a field.
Tweener& DOMove(Transform* transform, Vector3 position, double duration) {
    return Targeted(Tween::To([transform] { return transform->position(); }, [transform](Vector3 p) { transform->setPosition(p); },
                              position, duration),
                    transform);
}

}  // namespace engine
