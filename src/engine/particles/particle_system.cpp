/*
 * Simulates particles and draws them as flat quads inside a UI rectangle. Each frame ages and
 * moves the living particles, removes the expired ones, and then turns elapsed time into a number
 * of new ones, carrying fractions over to the next step. Positions are kept unscaled by the
 * drawing scale, which the renderer applies when it reads the particles from the system on the
 * same object. Settings go through checking setters, both from code and from JSON, so the
 * simulation can rely on finite values within range.
 */
#include "engine/particles/particle_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "engine/assets/texture2d.h"
#include "engine/log/logger.h"
#include "engine/particles/trail_renderer.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/time/time.h"
#include "engine/ui/json_read.h"

namespace engine {

namespace {
constexpr float kGravity = 9.81f;
constexpr float kMaxValue = 1e7f;
// Bounds the work of one step and keeps the particle count within int before it is converted.
constexpr int kMaxEmitPerStep = 100000;
constexpr double kTimeEpsilon = 1e-9;
const char* const kScalingNames[] = {"Hierarchy", "Local", "Shape"};
const char* const kShapeNames[] = {"None", "Cone", "Sphere"};

// NaN, infinities, negative values and anything above kMaxValue fail.
bool NonNegative(float v) { return std::isfinite(v) && v >= 0 && v <= kMaxValue; }
}  // namespace

// Always returns false, so a setter can log and report the refusal in one expression.
bool ParticleSystem::Refuse(const char* field, double value) const {
    const std::string owner = gameObject().name();
    Debug::LogWarning("ParticleSystem on \"" + owner + "\": refused " + field + " = " + std::to_string(value) +
                      " (it keeps its value)");
    return false;
}

// Zero is refused as well, because Simulate takes the time modulo the duration. The comma
// expression assigns and then yields true.
bool ParticleSystem::setDuration(float v) { return (NonNegative(v) && v > 0) ? (duration_ = v, true) : Refuse("duration", v); }
bool ParticleSystem::setStartLifetime(float v) { return NonNegative(v) ? (startLifetime_ = v, true) : Refuse("startLifetime", v); }
// Negative speeds are allowed: they send particles against their emission direction.
bool ParticleSystem::setStartSpeed(float v) {
    return (std::isfinite(v) && std::fabs(v) <= kMaxValue) ? (startSpeed_ = v, true) : Refuse("startSpeed", v);
}
bool ParticleSystem::setStartSize(float v) { return NonNegative(v) ? (startSize_ = v, true) : Refuse("startSize", v); }
bool ParticleSystem::setGravityModifier(float v) {
    return (std::isfinite(v) && std::fabs(v) <= kMaxValue) ? (gravityModifier_ = v, true) : Refuse("gravityModifier", v);
}
bool ParticleSystem::setMaxParticles(int n) {
    if (n < 0 || n > kMaxParticlesLimit) return Refuse("maxParticles", n);
    maxParticles_ = n;
    // Drops from the end, where Emit appends, so the newest go: with 10 alive and a limit of 4,
    // the 4 oldest stay.
    if (particles_.size() > static_cast<size_t>(n)) particles_.resize(static_cast<size_t>(n));
    return true;
}
bool ParticleSystem::setSimulationSpeed(float v) { return NonNegative(v) ? (simulationSpeed_ = v, true) : Refuse("simulationSpeed", v); }
bool ParticleSystem::setRateOverTime(float v) { return NonNegative(v) ? (rateOverTime_ = v, true) : Refuse("rateOverTime", v); }
bool ParticleSystem::setShapeAngle(float v) { return (NonNegative(v) && v <= 90) ? (shapeAngle_ = v, true) : Refuse("shapeAngle", v); }
bool ParticleSystem::setShapeRadius(float v) { return NonNegative(v) ? (shapeRadius_ = v, true) : Refuse("shapeRadius", v); }

// Only a stopped system restarts its clock and reseeds, which makes each run repeat the same
// random sequence. A paused one resumes where it was. Particles left from an earlier run stay.
void ParticleSystem::Play() {
    if (!playing_) {
        time_ = 0;
        emitDebt_ = 0;
        rng_.seed(randomSeed);
    }
    playing_ = true;
    paused_ = false;
}

// Without `clear` the living particles keep moving until they expire; only emission ends.
void ParticleSystem::Stop(bool clear) {
    playing_ = false;
    paused_ = false;
    if (clear) Clear();
}

void ParticleSystem::Pause() {
    // After Stop this does nothing, so the remaining particles cannot be frozen.
    if (playing_) paused_ = true;
}

void ParticleSystem::Clear() { particles_.clear(); }

// The scale applied when drawing. Local takes only this object's scale, while Hierarchy multiplies
// in each ancestor's by component: 2 here under a parent of 3 gives 6. Shape returns one, because
// ShapeScale has then already scaled the start positions.
Vector3 ParticleSystem::ParticleScale() const {
    if (scalingMode == ParticleSystemScalingMode::Shape) return Vector3::one();
    Vector3 s = transform().localScale;
    if (scalingMode == ParticleSystemScalingMode::Hierarchy)
        for (Transform* p = transform().parent(); p; p = p->parent()) s = {s.x * p->localScale.x, s.y * p->localScale.y, s.z * p->localScale.z};
    return s;
}

Vector3 ParticleSystem::ShapeScale() const {
    if (scalingMode == ParticleSystemScalingMode::Shape) return transform().localScale;
    return Vector3::one();
}

void ParticleSystem::Emit(int count) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Vector3 shape = ShapeScale();
    // Stops at maxParticles_; the particles that do not fit are dropped, not postponed.
    for (int i = 0; i < count && particles_.size() < static_cast<size_t>(maxParticles_); ++i) {
        Particle p;
        Vector3 dir{0, 1, 0};
        Vector3 pos{0, 0, 0};
        // Drawn first for every shape, even when unused. Adding, removing or reordering draws
        // changes what a given seed produces.
        const float phi = unit(rng_) * 2 * std::numbers::pi_v<float>;
        if (shapeType == ParticleSystemShapeType::Cone) {
            // A point of the base disc, going out within the cone's half-angle around +y.
            const float r = shapeRadius_ * std::sqrt(unit(rng_));
            // The square root in `r` spreads points evenly over the disc: a draw of 0.25 gives
            // half the radius, which encloses a quarter of the area.
            pos = {r * std::cos(phi), 0, r * std::sin(phi)};
            // The tilt grows from the centre to the rim: at half the radius an angle of 30 gives
            // 15 degrees. With radius 0 there is no distance to use, so the tilt is random.
            const float tilt = shapeAngle_ * std::numbers::pi_v<float> / 180 * (shapeRadius_ > 0 ? r / shapeRadius_ : unit(rng_));
            dir = {std::sin(tilt) * std::cos(phi), std::cos(tilt), std::sin(tilt) * std::sin(phi)};
        } else if (shapeType == ParticleSystemShapeType::Sphere) {
            // An even z with an even angle around it gives directions spread evenly over the
            // sphere.
            const float z = unit(rng_) * 2 - 1;
            // Rounding could push the difference slightly below zero, and the root would then be
            // NaN.
            const float s = std::sqrt(std::max(0.0f, 1 - z * z));
            dir = {s * std::cos(phi), s * std::sin(phi), z};
            // The cube root does for the volume what the square root does for the disc: a draw of
            // 0.125 gives half the radius.
            const float r = shapeRadius_ * std::cbrt(unit(rng_));
            pos = dir * r;
        }
        // The shape scale moves only the starting point; direction and speed are unaffected.
        p.position = {pos.x * shape.x, pos.y * shape.y, pos.z * shape.z};
        p.velocity = dir * startSpeed_;
        // Copied at birth, so later changes to the settings affect new particles only.
        p.lifetime = startLifetime_;
        p.size = startSize_;
        p.color = startColor;
        particles_.push_back(p);
    }
}

// Advances by one step of any length. Particles move even when the system is stopped, but not
// while it is paused.
void ParticleSystem::Simulate(double dt) {
    if (paused_ || !std::isfinite(dt) || dt <= 0) return;
    dt *= simulationSpeed_;
    if (dt <= 0) return;
    const float fdt = static_cast<float>(dt);
    // Age and move the living ones; the dead go.
    for (auto& p : particles_) {
        p.age += fdt;
        // Velocity changes before position, so gravity counts within the same step: from rest, 0.1
        // s at modifier 1 gives -0.981 and moves the particle by -0.0981.
        p.velocity.y -= kGravity * gravityModifier_ * fdt;
        p.position = p.position + p.velocity * fdt;
    }
    // Done before emission, so expired particles free their places under maxParticles_ and new
    // ones are not aged in the step that creates them.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    if (!playing_) return;
    // Emit over the part of the step inside the duration (all of it when looping).
    double emitTime = dt;
    // With a duration of 5, a time of 4.9 and a step of 0.3, only 0.1 s emits.
    if (!loop) emitTime = std::max(0.0, std::min(dt, static_cast<double>(duration_) - time_));
    time_ += dt;
    // The remainder is kept even if a step spans several loops: a time of 5 with a duration of 2
    // becomes 1.
    if (loop && time_ >= duration_) time_ = std::fmod(time_, static_cast<double>(duration_));
    // Holds fractions of a particle: at 10 a second and steps of 0.016 s it grows by 0.16, so the
    // seventh step reaches 1.12, emits one and keeps 0.12.
    emitDebt_ += emitTime * rateOverTime_;
    const double whole = std::floor(emitDebt_ + kTimeEpsilon);  // ten steps of 0.1 s at 10 a second are 10

    // The epsilon may round a sum just under a whole number up, which would leave a tiny negative
    // debt.
    emitDebt_ = std::max(0.0, emitDebt_ - whole);
    // Anything above the cap is lost, since the debt has already been reduced by the full amount.
    if (whole > 0) Emit(static_cast<int>(std::min(whole, static_cast<double>(kMaxEmitPerStep))));
    // Comes after Emit, so the last part of the duration still emits. The living particles run on.
    if (!loop && time_ >= duration_ - kTimeEpsilon) playing_ = false;
}

void ParticleSystem::Awake() {
    if (playOnAwake) Play();
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

// Writes the settings only; the clock, the emission debt and the living particles are not saved.
void ParticleSystem::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["duration"] = duration_;
    out["loop"] = loop;
    out["playOnAwake"] = playOnAwake;
    out["startLifetime"] = startLifetime_;
    out["startSpeed"] = startSpeed_;
    out["startSize"] = startSize_;
    out["startColor"] = uijson::Write(startColor);
    out["gravityModifier"] = gravityModifier_;
    out["maxParticles"] = maxParticles_;
    out["simulationSpeed"] = simulationSpeed_;
    out["scalingMode"] = uijson::EnumName(scalingMode, kScalingNames);
    out["fadeOut"] = fadeOut;
    out["rateOverTime"] = rateOverTime_;
    out["shape"] = uijson::EnumName(shapeType, kShapeNames);
    out["shapeAngle"] = shapeAngle_;
    out["shapeRadius"] = shapeRadius_;
    out["randomSeed"] = randomSeed;
}

void ParticleSystem::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uijson::Read(in, "loop", loop);
    uijson::Read(in, "playOnAwake", playOnAwake);
    uijson::Read(in, "fadeOut", fadeOut);
    uijson::Read(in, "startColor", startColor);
    // Numbers go through the setters, so a description cannot set what a script could not; a
    // field that is not a finite number is refused as well.
    auto number = [&](const char* key, auto setter) {
        auto it = in.find(key);
        if (it == in.end()) return;
        // A value that is not a number becomes NaN, which each of the setters refuses with a
        // warning. A missing key leaves the field alone.
        const double v = it->is_number() ? it->get<double>() : std::nan("");
        (this->*setter)(static_cast<float>(v));
    };
    number("duration", &ParticleSystem::setDuration);
    number("startLifetime", &ParticleSystem::setStartLifetime);
    number("startSpeed", &ParticleSystem::setStartSpeed);
    number("startSize", &ParticleSystem::setStartSize);
    number("gravityModifier", &ParticleSystem::setGravityModifier);
    number("simulationSpeed", &ParticleSystem::setSimulationSpeed);
    number("rateOverTime", &ParticleSystem::setRateOverTime);
    number("shapeAngle", &ParticleSystem::setShapeAngle);
    number("shapeRadius", &ParticleSystem::setShapeRadius);
    if (auto it = in.find("maxParticles"); it != in.end()) {
        const double v = it->is_number() ? it->get<double>() : std::nan("");
        // Checked as a double before the conversion, because converting an out-of-range value to
        // int is undefined. A fraction is cut off: 3.7 becomes 3.
        if (std::isfinite(v) && v >= 0 && v <= kMaxParticlesLimit) setMaxParticles(static_cast<int>(v));
        else Refuse("maxParticles", v);
    }
    if (in.contains("scalingMode") && !uijson::ReadEnum(in, "scalingMode", scalingMode, kScalingNames))
        Debug::LogWarning("ParticleSystem on \"" + gameObject().name() + "\": unknown scalingMode (Hierarchy, Local or Shape)");
    if (in.contains("shape") && !uijson::ReadEnum(in, "shape", shapeType, kShapeNames))
        Debug::LogWarning("ParticleSystem on \"" + gameObject().name() + "\": unknown shape (None, Cone or Sphere)");
    // A negative, fractional or non-numeric seed is ignored without a warning.
    if (auto it = in.find("randomSeed"); it != in.end() && it->is_number_unsigned()) randomSeed = it->get<std::uint32_t>();
}

// ---- drawing

void ParticleSystemRenderer::PopulateMesh(const Rect& rect, UiMesh& out) const {
    // The particles come from a ParticleSystem on the same object; without one nothing is drawn.
    auto* ps = gameObject().GetComponent<ParticleSystem>();
    if (!ps) return;
    const Vector3 s = ps->ParticleScale();
    // Particle positions are offsets from the centre of the rectangle.
    const float cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    for (const Particle& p : ps->particles()) {
        const float half = p.size * 0.5f;
        // The absolute value keeps the corners in order under a mirrored scale, while the
        // positions below do mirror.
        const float hx = half * std::fabs(s.x), hy = half * std::fabs(s.y);
        // z is not used: the drawing is flat.
        const float x = cx + p.position.x * s.x, y = cy + p.position.y * s.y;
        Color c{p.color.r * color.r, p.color.g * color.g, p.color.b * color.b, p.color.a * color.a};
        // Alpha falls in a straight line with age: 1 s into a lifetime of 4 leaves 0.75. The
        // lifetime check avoids a division by zero.
        if (ps->fadeOut && p.lifetime > 0) c.a *= std::clamp(1 - p.age / p.lifetime, 0.0f, 1.0f);
        const auto a = out.AddVertex({x - hx, y - hy}, c, {0, 0});
        const auto b = out.AddVertex({x + hx, y - hy}, c, {1, 0});
        const auto d = out.AddVertex({x + hx, y + hy}, c, {1, 1});
        const auto e = out.AddVertex({x - hx, y + hy}, c, {0, 1});
        // Both triangles share the diagonal from `a` to `d`, so four vertices are enough.
        out.AddTriangle(a, b, d);
        out.AddTriangle(a, d, e);
    }
}

void ParticleSystemRenderer::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    SerializeSorting(out);
    // An assigned texture's name wins over the stored one; with neither, the key is left out.
    if (!textureName.empty() || texture) out["texture"] = texture ? texture->name() : textureName;
}

void ParticleSystemRenderer::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    DeserializeSorting(in);
    uijson::Read(in, "texture", textureName);
    // Runs after the base class has read its fields, so silence in the description means off here,
    // whatever the base default is.
    if (!in.contains("raycastTarget")) raycastTarget = false;
}

// Copies the texture pointer, which Serialize reduces to a name. A sorting order is copied only if
// the original has one, so an unset one is not turned into an explicit value.
void ParticleSystemRenderer::CopyRuntimeState(const Component& original) {
    Graphic::CopyRuntimeState(original);
    if (auto* o = dynamic_cast<const ParticleSystemRenderer*>(&original)) {
        texture = o->texture;
        if (o->hasSortingOrder()) setSortingOrder(o->sortingOrder());
    }
}

void RegisterParticleComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<ParticleSystem>("ParticleSystem");
    r.Register<ParticleSystemRenderer>("ParticleSystemRenderer");
    RegisterTrailComponents();
}

}  // namespace engine
