#pragma once
// Particle effects: a ParticleSystem simulates particles on the engine's frame time (main module,
// emission rate, a cone or sphere emitter); a ParticleSystemRenderer on the same object draws them
// as textured quads through the interface draw list, so an effect under a canvas sorts with it.
//
// Units: particles live in the object's local space. Under a canvas that space is the canvas's
// reference pixels (x right, y up, origin at the element's centre), so speeds are pixels per second
// and sizes pixels. Scaling mode: Hierarchy scales positions and sizes by the product of the local
// scales up to the root, Local by the object's own scale, Shape only the emitter's shape.
//
// Bad values are refused with one warning naming the field, and the field keeps its value:
// negative or non-finite sizes, speeds, lifetimes, durations and rates, and more than
// kMaxParticlesLimit particles.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/particles/sorted_mesh_graphic.h"

namespace engine {

class Texture2D;

enum class ParticleSystemScalingMode : std::uint8_t { Hierarchy, Local, Shape };
enum class ParticleSystemShapeType : std::uint8_t { None, Cone, Sphere };

struct Particle {
    Vector3 position;
    Vector3 velocity;
    float age = 0;
    float lifetime = 1;
    float size = 1;
    Color color;
};

class ParticleSystem : public Component {
public:
    std::string TypeName() const override { return "ParticleSystem"; }
    static constexpr int kMaxParticlesLimit = 100000;

    // Main module. Setters refuse bad values (see above) and return false.
    float duration() const { return duration_; }
    bool setDuration(float seconds);
    bool loop = true;
    bool playOnAwake = true;
    float startLifetime() const { return startLifetime_; }
    bool setStartLifetime(float seconds);
    float startSpeed() const { return startSpeed_; }
    bool setStartSpeed(float speed);
    float startSize() const { return startSize_; }
    bool setStartSize(float size);
    Color startColor;
    float gravityModifier() const { return gravityModifier_; }
    bool setGravityModifier(float g);
    int maxParticles() const { return maxParticles_; }
    bool setMaxParticles(int n);
    float simulationSpeed() const { return simulationSpeed_; }
    bool setSimulationSpeed(float s);
    ParticleSystemScalingMode scalingMode = ParticleSystemScalingMode::Local;
    // Fades each particle's alpha to 0 over its life.
    bool fadeOut = true;
    // Emission and shape.
    float rateOverTime() const { return rateOverTime_; }
    bool setRateOverTime(float perSecond);
    ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
    float shapeAngle() const { return shapeAngle_; }    // cone half-angle in degrees, around +y
    bool setShapeAngle(float degrees);
    float shapeRadius() const { return shapeRadius_; }
    bool setShapeRadius(float radius);
    std::uint32_t randomSeed = 1;

    void Play();
    // Stops emitting; live particles run out their lives (with `clear`, they go at once).
    void Stop(bool clear = false);
    void Pause();
    void Clear();
    // One simulation step of `dt` seconds of game time (Update calls it with the frame's time).
    void Simulate(double dt);
    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return paused_; }
    bool isStopped() const { return !playing_ && particles_.empty(); }
    bool isEmitting() const { return playing_ && !paused_ && (loop || time_ < duration_); }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    double time() const { return time_; }
    const std::vector<Particle>& particles() const { return particles_; }
    // The scale applied to positions and sizes, and to the emitter shape, by the scaling mode.
    Vector3 ParticleScale() const;
    Vector3 ShapeScale() const;

    void Awake() override;
    void Update() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    bool Refuse(const char* field, double value) const;
    void Emit(int count);

    float duration_ = 5, startLifetime_ = 5, startSpeed_ = 5, startSize_ = 1, gravityModifier_ = 0;
    int maxParticles_ = 1000;
    float simulationSpeed_ = 1, rateOverTime_ = 10, shapeAngle_ = 25, shapeRadius_ = 1;
    bool playing_ = false, paused_ = false;
    double time_ = 0, emitDebt_ = 0;
    std::vector<Particle> particles_;
    std::mt19937 rng_{1};
};

// Draws the ParticleSystem of its object as quads (texture optional: white squares without one).
class ParticleSystemRenderer : public SortedMeshGraphic {
public:
    std::string TypeName() const override { return "ParticleSystemRenderer"; }
    ParticleSystemRenderer() { raycastTarget = false; }
    std::shared_ptr<Texture2D> texture;
    std::string textureName;  // asset name in prefab descriptions
    std::shared_ptr<Texture2D> meshTexture() const override { return texture; }
    void PopulateMesh(const Rect& rect, UiMesh& out) const override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

void RegisterParticleComponents();

}  // namespace engine
