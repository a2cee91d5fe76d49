/*
 * Animates textures, materials, rotation and animator clips with small independent components,
 * most of which prepare in Start or OnEnable and advance in Update or FixedUpdate. Those that find
 * their material through a graphic go through OwnMaterialOf, so a shifted texture does not show on
 * other graphics sharing the material. FaceControl treats a texture as a sheet of cells: Start
 * shrinks the visible part to one cell, and later steps only move the offset. Its target objects
 * come from ResolveReferences and may be missing.
 */
#include "visual/effects/small_effects.h"

#include <cmath>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/assets/material.h"
#include "engine/core/rotation.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/time/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"
#include "visual/ui_refs.h"

namespace GameLogic {

namespace {
// Sums of steps such as 0.02 can land a hair below the limit they should reach; this margin keeps
// them from waiting one step more.
constexpr double kStepEpsilon = 1e-9;
namespace uj = engine::uijson;

const int& MainTex() {
    static const int id = engine::Material::PropertyToID("_MainTex");
    return id;
}
}  // namespace

// Gives the graphic a material copy of its own on the first call and returns that copy afterwards.
// If another material has been assigned since, that one is copied in turn. Null comes back without
// an object, a graphic or a material.
engine::Material* OwnMaterialOf(engine::GameObject* go) {
    if (!go) return nullptr;
    auto* g = go->GetComponent<engine::Graphic>();
    if (!g || !g->material) return nullptr;
    // Copies made here, by graphic; a graphic still holding its copy keeps it.
    static std::map<const engine::Graphic*, std::weak_ptr<engine::Material>> copies;
    auto it = copies.find(g);
    // The key is only an address, which a later graphic may reuse, so the entry counts only if the
    // graphic still holds the very copy recorded for it.
    if (it != copies.end() && it->second.lock() == g->material) return g->material.get();
    // The map holds weak pointers and so keeps no material alive. Entries of vanished copies are
    // swept only when a new copy is made.
    for (auto i = copies.begin(); i != copies.end();) i = i->second.expired() ? copies.erase(i) : std::next(i);
    g->material = engine::Material::CopyOf(*g->material);
    copies[g] = g->material;
    return g->material.get();
}

// The x of rowCol is the number of columns and y the number of rows. Rows count from the top while
// texture offsets grow upwards, hence the flip. On a sheet of 4 by 2, cell (1, 0) gives (0.25,
// 0.5) and cell (1, 1) gives (0.25, 0). On false the offset is untouched.
bool SheetCellOffset(engine::Vector2 rowCol, engine::Vector2 cell, engine::Vector2& offset) {
    const float x = rowCol.x, y = rowCol.y;
    if (!(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y)) return false;
    offset = {cell.x / x, (y - 1 - cell.y) / y};
    return true;
}

// ---- FaceControl

void FaceControl::ShowCell(engine::GameObject* target, engine::Vector2 rowCol, engine::Vector2 cell) {
    engine::Vector2 offset;
    if (!SheetCellOffset(rowCol, cell, offset)) return;
    if (auto* m = OwnMaterialOf(target)) m->SetTextureOffset(MainTex(), offset);
}

// Shrinks the visible part to one cell: 4 by 2 gives a scale of 0.25 by 0.5. Without this scale,
// the offsets set by ShowCell would not frame a single cell.
void FaceControl::SetSheetScale(engine::GameObject* target, engine::Vector2 rowCol) {
    if (!(rowCol.x > 0) || !(rowCol.y > 0)) return;
    if (auto* m = OwnMaterialOf(target)) m->SetTextureScale(MainTex(), {1 / rowCol.x, 1 / rowCol.y});
}

void FaceControl::ResetEyes() {
    ShowCell(leftEye.get(), eyeRowCol, eyeLeftEmotionNormal);
    ShowCell(rightEye.get(), eyeRowCol, eyeRightEmotionNormal);
}

void FaceControl::ResetMouth() {
    if (!(mouthRowCol.x > 0) || !(mouthRowCol.y > 0)) return;
    // The same offset that ShowCell gives for cell (0, 0), the top left one.
    if (auto* m = OwnMaterialOf(mouth.get())) m->SetTextureOffset(MainTex(), {0, (mouthRowCol.y - 1) / mouthRowCol.y});
}

void FaceControl::Start() {
    SetSheetScale(leftEye.get(), eyeRowCol);
    SetSheetScale(rightEye.get(), eyeRowCol);
    SetSheetScale(mouth.get(), mouthRowCol);
}

void FaceControl::FixedUpdate() { Step(engine::Time::fixedDeltaTime()); }

// Advances eyes and mouth as two separate tracks, each with its own clock, repeat count and frame
// rate. A call either adds time to a track or shows its next frame, not both: at 10 frames per
// second and steps of 0.02, five calls add up to 0.1 and the sixth shows the frame.
void FaceControl::Step(double step) {
    // The switch is a request that is cleared once taken. It is taken only when both eyes exist
    // and otherwise stays set until they do.
    if (leftEye && rightEye && eyeEmotionSwitch) {
        eyeEmotionSwitch = false;
        eyeRunning = true;
        ResetEyes();
    }
    if (eyeRunning) {
        if (currEyeTime + kStepEpsilon >= lastEyeTime + 1.0 / eyeEmotionFps) {
            // A repeat number of 0 or less never meets this test, so the eyes go on without end.
            // The test runs before a new frame is shown, so the last normal look lasts one full
            // interval before the track stops.
            if (eyeEmotionRepeat > 0 && currEyeRepeatCount >= eyeEmotionRepeat) {
                eyeRunning = false;
                currEyeIndex = 0;
                currEyeRepeatCount = 0;
                currEyeTime = 0;
                ResetEyes();
            } else if (currEyeIndex <= 0) {
                ShowCell(leftEye.get(), eyeRowCol, eyeLeftEmotionChange);
                ShowCell(rightEye.get(), eyeRowCol, eyeRightEmotionChange);
                currEyeIndex = 1;
            } else {
                currEyeIndex = 0;
                // One repeat is the changed look followed by the normal one, so it is counted on
                // the way back.
                ++currEyeRepeatCount;
                ResetEyes();
            }
            // Must follow the branches above: when the track has just stopped, currEyeTime is 0
            // and both clocks start level for the next request.
            lastEyeTime = currEyeTime;
        } else {
            currEyeTime += step;
        }
    }

    if (mouth && mouthSwitch) {
        mouthSwitch = false;
        mouthRunning = true;
        ResetMouth();
    }
    // A sheet without cells has nothing to show.
    const float x = mouthRowCol.x, y = mouthRowCol.y;
    // Requiring at least 1 also keeps the whole-number column count below from being 0 in the
    // division.
    if (mouthRunning && (!(x >= 1) || !(y >= 1))) mouthRunning = false;
    if (mouthRunning) {
        if (currMouthTime + kStepEpsilon >= lastMouthTime + 1.0 / mouthEmotionFps) {
            if (mouthEamotionRepeat > 0 && currMouthRepeatCount >= mouthEamotionRepeat) {
                mouthRunning = false;
                currMouthIndex = 0;
                currMouthRepeatCount = 0;
                currMouthTime = 0;
                ResetMouth();
            } else {
                const int columns = static_cast<int>(x);
                const int i = currMouthIndex;
                // Cells are numbered along the rows: with 4 columns, index 6 is row 1, column 2.
                const int row = i / columns;  // index div columns
                const int column = static_cast<int>(std::fmod(static_cast<double>(i - columns * row), static_cast<double>(columns)));
                ShowCell(mouth.get(), mouthRowCol, {static_cast<float>(column), static_cast<float>(row)});
                // On a sheet of 4 by 2 the last index is 7; after it the index returns to 0 and
                // one repeat is counted.
                if (i >= static_cast<int>(x * y - 1)) {
                    currMouthIndex = 0;
                    ++currMouthRepeatCount;
                } else {
                    currMouthIndex = i + 1;
                }
            }
            lastMouthTime = currMouthTime;
        } else {
            currMouthTime += step;
        }
    }
}

// Objects are stored as paths, which ResolveReferences turns back into references. Timers and
// frame positions are not stored, but a switch not yet taken is.
void FaceControl::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["leftEye"] = uiref::PathOf(transform(), leftEye ? &leftEye->transform() : nullptr);
    out["rightEye"] = uiref::PathOf(transform(), rightEye ? &rightEye->transform() : nullptr);
    out["mouth"] = uiref::PathOf(transform(), mouth ? &mouth->transform() : nullptr);
    out["eyeRowCol"] = uj::Write(eyeRowCol);
    out["mouthRowCol"] = uj::Write(mouthRowCol);
    out["eyeLeftEmotionNormal"] = uj::Write(eyeLeftEmotionNormal);
    out["eyeRightEmotionNormal"] = uj::Write(eyeRightEmotionNormal);
    out["eyeLeftEmotionChange"] = uj::Write(eyeLeftEmotionChange);
    out["eyeRightEmotionChange"] = uj::Write(eyeRightEmotionChange);
    out["eyeEmotionRepeat"] = eyeEmotionRepeat;
    out["eyeEmotionFps"] = eyeEmotionFps;
    out["eyeEmotionSwitch"] = eyeEmotionSwitch;
    out["mouthEamotionRepeat"] = mouthEamotionRepeat;
    out["mouthEmotionFps"] = mouthEmotionFps;
    out["mouthSwitch"] = mouthSwitch;
}

void FaceControl::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uj::Read(in, "eyeRowCol", eyeRowCol);
    uj::Read(in, "mouthRowCol", mouthRowCol);
    uj::Read(in, "eyeLeftEmotionNormal", eyeLeftEmotionNormal);
    uj::Read(in, "eyeRightEmotionNormal", eyeRightEmotionNormal);
    uj::Read(in, "eyeLeftEmotionChange", eyeLeftEmotionChange);
    uj::Read(in, "eyeRightEmotionChange", eyeRightEmotionChange);
    uj::Read(in, "eyeEmotionRepeat", eyeEmotionRepeat);
    uj::Read(in, "eyeEmotionFps", eyeEmotionFps);
    uj::Read(in, "eyeEmotionSwitch", eyeEmotionSwitch);
    uj::Read(in, "mouthEamotionRepeat", mouthEamotionRepeat);
    uj::Read(in, "mouthEmotionFps", mouthEmotionFps);
    uj::Read(in, "mouthSwitch", mouthSwitch);
}

// Kept apart from Deserialize, which does not touch the three references. A path that finds no
// object leaves its reference empty.
void FaceControl::ResolveReferences(const nlohmann::json& in) {
    auto obj = [&](const char* key) {
        engine::Transform* t = uiref::Resolve(transform(), in, key);
        return t ? engine::Ref<engine::GameObject>::FromRaw(&t->gameObject()) : engine::Ref<engine::GameObject>();
    };
    leftEye = obj("leftEye");
    rightEye = obj("rightEye");
    mouth = obj("mouth");
}

// ---- Wind

void Wind::OnEnable() {
    // Every enabling starts a new run from zero at the maximum speed. The listed materials are
    // changed directly and not through OwnMaterialOf, so everything that uses them is affected.
    elapsed_ = 0;
    running_ = true;
    for (auto& m : materials)
        if (m) m->SetFloat("_Speed", maxSpeed);
}

void Wind::Update() {
    if (!running_) return;
    elapsed_ += engine::Time::deltaTime();
    // The speed does not fade: it holds its maximum until the duration is over, then drops to the
    // minimum in one step.
    if (elapsed_ + kStepEpsilon < duration) return;
    running_ = false;
    for (auto& m : materials)
        if (m) m->SetFloat("_Speed", minSpeed);
    // Switches itself off so that enabling it again triggers OnEnable and with it the next run.
    setEnabled(false);
}

void Wind::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["duration"] = duration;
    out["minSpeed"] = minSpeed;
    out["maxSpeed"] = maxSpeed;
}

void Wind::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uj::Read(in, "duration", duration);
    uj::Read(in, "minSpeed", minSpeed);
    uj::Read(in, "maxSpeed", maxSpeed);
}

void Wind::CopyRuntimeState(const engine::Component& original) {
    // The materials are not part of the saved data, so a copied component has to take them from
    // its original here.
    if (auto* o = dynamic_cast<const Wind*>(&original)) materials = o->materials;
}

// ---- UVMove, UVScroll

void UVMove::Start() {
    // A material assigned beforehand is used as it is, without a copy.
    if (Mat) return;
    if (auto* g = gameObject().GetComponent<engine::Graphic>(); g && g->material) {
        // Has to come before the next line, since it replaces the graphic's material; Mat would
        // otherwise hold the shared one.
        OwnMaterialOf(&gameObject());
        Mat = g->material;
    }
}

void UVMove::Update() {
    if (!Mat) return;
    const double t = engine::Time::time();
    // Derived from the total game time and not summed per frame, so components with equal speeds
    // stay in step whenever they started.
    Mat->SetTextureOffset(MainTex(), {static_cast<float>(t * XSpeed), static_cast<float>(t * YSpeed)});
}

void UVMove::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["XSpeed"] = XSpeed;
    out["YSpeed"] = YSpeed;
}

void UVMove::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uj::Read(in, "XSpeed", XSpeed);
    uj::Read(in, "YSpeed", YSpeed);
}

void UVScroll::Start() {
    material = OwnMaterialOf(&gameObject());
    // The graphic is remembered because it is what keeps the material copy alive; Update checks it
    // before using the material.
    owner_ = engine::Ref<engine::Component>::FromRaw(gameObject().GetComponent<engine::Graphic>());
}

void UVScroll::Update() {
    // Wraps to one texture width: a speed of 0.3 at 5 s gives 1.5 and so 0.5. A negative speed
    // gives offsets between -1 and 0.
    offsetX = static_cast<float>(std::fmod(speedX * engine::Time::time(), 1.0));
    auto* g = dynamic_cast<engine::Graphic*>(owner_.get());
    // The material pointer owns nothing. If the graphic is gone or holds another material by now,
    // the pointer may be stale, so it is compared but not followed.
    if (!material || !g || g->material.get() != material) return;
    static const int lightTex = engine::Material::PropertyToID("_LightTex");
    material->SetTextureOffset(lightTex, {offsetX, 0});
}

void UVScroll::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["speedX"] = speedX;
}

void UVScroll::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uj::Read(in, "speedX", speedX);
}

// ---- Rotate

void Rotate::Start() { angle = engine::ToEuler(engine::WorldRotation(transform())); }

void Rotate::Update() {
    // Turns a stored angle and does not read the rotation back, as converting a rotation to Euler
    // angles can yield a different triple for the same pose. The x and z angles stay as Start
    // found them, and other changes to the rotation are overwritten each frame.
    angle.y = static_cast<float>(std::fmod(angle.y + kDegreesPerSecond * engine::Time::deltaTime(), 360.0));
    engine::SetWorldRotation(transform(), engine::FromEuler(angle));
}

// ---- RandomPlantAni

void RandomPlantAni::PlayRandom() {
    engine::Animator* a = animator.get();
    // An empty list must stop here, because size() - 1 would wrap to a huge number.
    if (!a || aniList.empty()) return;
    std::uniform_int_distribution<size_t> pick(0, aniList.size() - 1);
    currClipName = aniList[pick(rng_)];
    // The start time of 0 plays the clip from its beginning, which matters when the same one is
    // drawn twice in a row.
    a->Play(currClipName, -1, 0);
}

void RandomPlantAni::Start() {
    // Rebuilt from the comma-separated text on each start. Empty pieces are skipped but blanks are
    // kept: "a,,b" gives two names, while "a, b" gives a second name that begins with a blank.
    aniList.clear();
    std::stringstream in(aniStr);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty()) aniList.push_back(name);
    if (!animator) animator = engine::Ref<engine::Animator>::FromRaw(gameObject().GetComponent<engine::Animator>());
    PlayRandom();
}

void RandomPlantAni::FixedUpdate() {
    engine::Animator* a = animator.get();
    if (!a || aniList.empty()) return;
    // A normalized time of 1 means that the clip has run through once, so a looping clip is also
    // replaced after its first round. Only layer 0 is watched.
    if (a->GetCurrentAnimatorStateInfo(0).normalizedTime >= 1) PlayRandom();
}

void RandomPlantAni::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["aniStr"] = aniStr;
}

void RandomPlantAni::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uj::Read(in, "aniStr", aniStr);
}

}  // namespace GameLogic
