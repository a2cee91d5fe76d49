#pragma once
// Util members on particle effects and renderers. "Children" means the object and all its
// descendants, inactive ones included; a missing object makes a call do nothing. Renderers are scene
// renderers and the effect graphics that sort like them (particle effects, trails).
namespace engine {
class GameObject;
}

namespace GameLogic::UtilLib {

// Adds `layer` to the sorting order of every renderer in the children (0 does nothing; the sum is
// clamped to the int range).
void AddParticleSortLayer(engine::GameObject* go, int layer);
// Sets the sorting order of every renderer in the children.
void SetParticleSortLayer(engine::GameObject* go, int layer);
// Multiplies every particle system's start size and start speed in the children, and its object's
// local scale, by `scale`; when one was found, sets the local scale of `go` to (scale, scale, scale).
// A scale that is not a positive finite number is refused with a warning (false).
bool SetParticleScale(engine::GameObject* go, float scale);
// Clears every trail renderer in the children that is enabled on an active object; the number cleared.
int ClearTrailRender(engine::GameObject* go);

}  // namespace GameLogic::UtilLib
