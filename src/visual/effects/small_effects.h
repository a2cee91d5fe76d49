#pragma once
// Small self-contained effects on the objects they sit on: sprite-sheet faces (FaceControl), wind
// strength on materials (Wind), texture scrolling (UVMove, UVScroll), constant rotation (Rotate)
// and random idle animations (RandomPlantAni).
//
// A "renderer's material" here is the material of the object's first graphic: the first time an
// effect writes to it the object gets its own copy, so objects sharing a sheet animate apart.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace engine {
class Material;
class GameObject;
}  // namespace engine

namespace GameLogic {

// The object's own copy of its first graphic's material (none without a graphic or material).
engine::Material* OwnMaterialOf(engine::GameObject* go);

// Cell (column c, row r) of a sheet of x columns and y rows: offset (c / x, (y - 1 - r) / y). False
// (nothing set) for a sheet with no columns or no rows.
bool SheetCellOffset(engine::Vector2 rowCol, engine::Vector2 cell, engine::Vector2& offset);

// Eyes and mouth shown from sprite sheets in "_MainTex", stepped each fixed update. Times are
// accumulated in double; a step is due when the accumulated time reaches the last change plus one
// frame interval (within 1e-9 s, so fifty steps of 0.02 s make one second).
class FaceControl : public engine::Component {
public:
    std::string TypeName() const override { return "FaceControl"; }
    engine::Ref<engine::GameObject> leftEye, rightEye, mouth;
    engine::Vector2 eyeRowCol{1, 1}, mouthRowCol{1, 1};  // x = columns, y = rows
    engine::Vector2 eyeLeftEmotionNormal, eyeRightEmotionNormal, eyeLeftEmotionChange, eyeRightEmotionChange;  // x = column, y = row
    int eyeEmotionRepeat = 1;  // <= 0: forever
    float eyeEmotionFps = 1;
    bool eyeEmotionSwitch = false;
    bool eyeRunning = false;
    int currEyeIndex = 0;
    int currEyeRepeatCount = 0;
    double currEyeTime = 0, lastEyeTime = 0;
    int mouthEamotionRepeat = -1;
    float mouthEmotionFps = 2;
    bool mouthSwitch = false;
    bool mouthRunning = false;
    int currMouthIndex = 0;
    int currMouthRepeatCount = 0;
    double currMouthTime = 0, lastMouthTime = 0;

    void ResetEyes();
    void ResetMouth();
    // One fixed step of `step` seconds (FixedUpdate calls it with the fixed time step).
    void Step(double step);

    void Start() override;
    void FixedUpdate() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    void ShowCell(engine::GameObject* target, engine::Vector2 rowCol, engine::Vector2 cell);
    void SetSheetScale(engine::GameObject* target, engine::Vector2 rowCol);
};

// Sets "_Speed" of each material to maxSpeed when enabled, to minSpeed `duration` seconds later,
// then disables itself.
class Wind : public engine::Component {
public:
    std::string TypeName() const override { return "Wind"; }
    std::vector<std::shared_ptr<engine::Material>> materials;
    float duration = 5, minSpeed = 3, maxSpeed = 10;
    void Reset() { setEnabled(false); }
    void OnEnable() override;
    void Update() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const engine::Component& original) override;

private:
    double elapsed_ = 0;
    bool running_ = false;
};

// Main texture offset = game time × speed, each frame (the object's material when none is set).
class UVMove : public engine::Component {
public:
    std::string TypeName() const override { return "UVMove"; }
    std::shared_ptr<engine::Material> Mat;
    float XSpeed = 0, YSpeed = 0;
    void Start() override;
    void Update() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

// "_LightTex" offset (fmod(speedX × time, 1), 0), each frame, on the object's material.
class UVScroll : public engine::Component {
public:
    std::string TypeName() const override { return "UVScroll"; }
    float speedX = 0.4f;
    float offsetX = 0;
    engine::Material* material = nullptr;
    void Start() override;
    void Update() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    engine::Ref<engine::Component> owner_;  // the graphic whose material this is
};

// Turns the object about its y axis at 100 degrees a second from its world rotation at start.
class Rotate : public engine::Component {
public:
    std::string TypeName() const override { return "Rotate"; }
    static constexpr float kDegreesPerSecond = 100;
    engine::Vector3 angle;
    void Start() override;
    void Update() override;
};

// Plays a random one of its states from the start, and another each time the current one ends.
class RandomPlantAni : public engine::Component {
public:
    std::string TypeName() const override { return "RandomPlantAni"; }
    std::string aniStr;
    std::vector<std::string> aniList;
    engine::Ref<engine::Animator> animator;
    std::string currClipName;
    void Seed(unsigned seed) { rng_.seed(seed); }
    void PlayRandom();
    void Start() override;
    void FixedUpdate() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    std::mt19937 rng_{std::random_device{}()};
};

}  // namespace GameLogic
