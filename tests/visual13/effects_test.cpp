// The small effects over stepped frames (face sheets, wind, texture scrolling, rotation, random
// idle states) and the particle scaler over tables of multipliers and screens.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/animator.h"
#include "engine/app/application.h"
#include "engine/assets/material.h"
#include "engine/assets/texture2d.h"
#include "engine/core/rotation.h"
#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "support/log_capture.h"
#include "visual/effects/particle_scaler.h"
#include "visual/effects/small_effects.h"

using namespace engine;
using namespace GameLogic;

namespace {

// A face: two eyes and a mouth, each a raw image sharing one sheet material.
struct Face {
    // Comes before the objects so that it is built first and destroyed last.
    Engine engine{true};
    std::shared_ptr<Material> sheet = std::make_shared<Material>("UI/Default");
    std::shared_ptr<GameObject> root = GameObject::Create("Face");
    // Part reads `sheet` and `root` while members are still being initialised, so both have to
    // stay declared above this line.
    std::shared_ptr<GameObject> left = Part("L"), right = Part("R"), mouthGo = Part("M");
    FaceControl* face = root->AddComponent<FaceControl>();
    std::shared_ptr<GameObject> Part(const char* name) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&root->transform(), false);
        go->AddComponent<RectTransform>();
        // All parts start with the same material pointer, which lets a test see whether
        // FaceControl gives each its own copy.
        go->AddComponent<RawImage>()->material = sheet;
        return go;
    }
    // Goes through the image on each call, because FaceControl may have replaced the material
    // since the last one.
    static Vector2 Offset(GameObject& go) { return go.GetComponent<RawImage>()->material->GetTextureOffset("_MainTex"); }
    static Vector2 Scale(GameObject& go) { return go.GetComponent<RawImage>()->material->GetTextureScale("_MainTex"); }
};

}  // namespace

TEST(FaceControl, EyesRestChangeRestAndStopOneIntervalEach) {
    Face f;
    f.face->leftEye = Ref<GameObject>(f.left);
    f.face->rightEye = Ref<GameObject>(f.right);
    // Despite the name, x is the number of columns and y the number of rows, so one cell is 1/4
    // wide and 1/2 high.
    f.face->eyeRowCol = {4, 2};
    f.face->eyeLeftEmotionNormal = {0, 0};
    f.face->eyeRightEmotionNormal = {1, 0};
    // Cells are (column, row) with row 0 at the top, while texture offsets count from the bottom:
    // offset = (column / columns, (rows - 1 - row) / rows). Cell (3, 1) of 4 by 2 gives (0.75, 0),
    // and the rest cell (0, 0) gives (0, 0.5).
    f.face->eyeLeftEmotionChange = {3, 1};
    f.face->eyeRightEmotionChange = {2, 1};
    f.face->eyeEmotionSwitch = true;
    f.engine.Step(0.02);  // Start, then the first fixed step takes the switch
    EXPECT_EQ(Face::Scale(*f.left), (Vector2{0.25f, 0.5f}));
    EXPECT_NE(f.left->GetComponent<RawImage>()->material, f.sheet);  // each part its own copy
    // The shared sheet must stay untouched, or moving one eye would move the other parts too.
    EXPECT_EQ(f.sheet->GetTextureOffset("_MainTex"), (Vector2{0, 0}));
    // Samples sit in the middle of each one-second interval, so being a step early or late at a
    // switch does not matter.
    struct Sample {
        double at;
        Vector2 left, right;
        bool running;
    } samples[] = {
        {0.5, {0, 0.5f}, {0.25f, 0.5f}, true},   // resting for the first second
        {1.5, {0.75f, 0}, {0.5f, 0}, true},      // changed for the next
        {2.5, {0, 0.5f}, {0.25f, 0.5f}, true},   // resting again
        {3.5, {0, 0.5f}, {0.25f, 0.5f}, false},  // and stopped
    };
    double t = 0.02;
    for (const auto& s : samples) {
        // The small margin keeps rounding in the summed 0.02 steps from causing an extra step.
        while (t < s.at - 1e-9) {
            f.engine.Step(0.02);
            t += 0.02;
        }
        EXPECT_EQ(Face::Offset(*f.left), s.left) << "at " << s.at;
        EXPECT_EQ(Face::Offset(*f.right), s.right) << "at " << s.at;
        EXPECT_EQ(f.face->eyeRunning, s.running) << "at " << s.at;
    }
    // The counter is back at 0 once the run ends, ready for the next switch.
    EXPECT_EQ(f.face->currEyeRepeatCount, 0);
}

TEST(FaceControl, MouthCyclesItsCellsRowByColumnsThenCountsARepeat) {
    // Cells run along a row before moving down: for frame i, column = i mod columns and row = i
    // div columns. In the 3 by 2 sheet frame 4 is (1, 1). The single-column sheet only ever
    // changes row.
    struct Case {
        Vector2 rowCol;
        std::vector<Vector2> cells;  // shown in order (column, row)
    } cases[] = {
        {{2, 2}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {{3, 2}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},  // row = index div columns
        {{1, 3}, {{0, 0}, {0, 1}, {0, 2}}},
    };
    for (const auto& c : cases) {
        Face f;
        f.face->mouth = Ref<GameObject>(f.mouthGo);
        f.face->mouthRowCol = c.rowCol;
        // Two frames a second makes a new cell due every 0.5 seconds, the size of the steps below.
        f.face->mouthEmotionFps = 2;
        f.face->mouthSwitch = true;
        // Start and Step are called directly instead of through the engine, so the test decides
        // exactly how much time each call adds.
        f.face->Start();
        f.face->Step(0.5);  // takes the switch, shows the rest cell, counts time
        // The rest cell is (0, 0), the top left one; with 3 rows its offset is (0, 2/3).
        EXPECT_EQ(Face::Offset(*f.mouthGo), (Vector2{0, (c.rowCol.y - 1) / c.rowCol.y}));
        // Each cell takes two calls: one shows the frame that is due, the other adds the 0.5
        // seconds that make the next one due.
        for (size_t i = 0; i < c.cells.size(); ++i) {
            f.face->Step(0.5);  // a frame is due: shown
            Vector2 want;
            ASSERT_TRUE(SheetCellOffset(c.rowCol, c.cells[i], want));
            EXPECT_EQ(Face::Offset(*f.mouthGo), want) << c.rowCol.x << "x" << c.rowCol.y << " frame " << i;
            // The repeat is counted in the same call that shows the last cell. For 2 by 2 the
            // count is 0 for frames 0 to 2 and 1 at frame 3.
            EXPECT_EQ(f.face->currMouthRepeatCount, i + 1 == c.cells.size() ? 1 : 0);
            f.face->Step(0.5);  // time passes
        }
        EXPECT_TRUE(f.face->mouthRunning);  // -1 repeats forever
    }
}

TEST(FaceControl, SheetsWithoutRowsOrColumnsAreSkipped) {
    // A value no cell could give, so the check below proves that refused calls leave the output
    // alone.
    Vector2 offset{7, 7};
    EXPECT_FALSE(SheetCellOffset({0, 2}, {0, 0}, offset));
    EXPECT_FALSE(SheetCellOffset({2, 0}, {0, 0}, offset));
    // NaN needs its own case: ordered comparisons with it are false, so a plain "not above zero"
    // test would let it through.
    EXPECT_FALSE(SheetCellOffset({std::nanf(""), 2}, {0, 0}, offset));
    EXPECT_EQ(offset, (Vector2{7, 7}));
    EXPECT_TRUE(SheetCellOffset({4, 4}, {1, 2}, offset));
    // Column 1 of 4 is 0.25 across; row 2 of 4 is (4 - 1 - 2) / 4 = 0.25 up.
    EXPECT_EQ(offset, (Vector2{0.25f, 0.25f}));
    Face f;
    f.face->leftEye = Ref<GameObject>(f.left);
    f.face->rightEye = Ref<GameObject>(f.right);
    f.face->mouth = Ref<GameObject>(f.mouthGo);
    f.face->eyeRowCol = {0, 2};
    f.face->mouthRowCol = {0, 0};
    f.face->eyeEmotionSwitch = f.face->mouthSwitch = true;
    // Four seconds, longer than the whole eye sequence, so every phase meets the unusable sheet.
    for (int i = 0; i < 200; ++i) f.engine.Step(0.02);
    EXPECT_FALSE(f.face->mouthRunning);
    // Neither scale nor offset was ever written for the eye.
    EXPECT_FALSE(f.left->GetComponent<RawImage>()->material->HasProperty("_MainTex"));
}

TEST(FaceControl, ASheetCellReachesTheDrawList) {
    Face f;
    // Matches the size given to Build below.
    Screen::setSize(200, 200);
    auto canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    // The root has only a plain transform in Face; it gets a rect here and moves under the canvas
    // so that the images become part of the UI.
    f.root->AddComponent<RectTransform>();
    f.root->transform().SetParent(&canvas->transform(), false);
    f.mouthGo->GetComponent<RawImage>()->texture = std::make_shared<Texture2D>(4, 4);
    f.face->mouth = Ref<GameObject>(f.mouthGo);
    f.face->mouthRowCol = {2, 2};
    f.face->mouthSwitch = true;
    f.face->Start();
    // Four calls in turn: take the switch and show the rest cell, show cell (0, 0), let time pass,
    // show cell (1, 0).
    f.face->Step(0.5);
    f.face->Step(0.5);
    f.face->Step(0.5);
    f.face->Step(0.5);  // cell (1, 0): the top right quarter
    // Build only fills the draw list, which is what the test reads, so a backend that draws
    // nothing is enough.
    render::NullRenderer backend;
    render::UiRenderer ui{backend};
    render::DrawList list;
    ui.Build(f.engine, 200, 200, list);
    // Only the mouth has a texture of its own; its quad's uvs span the cell (v from the top).
    float u0 = 2, u1 = -1, v0 = 2, v1 = -1;
    bool found = false;
    for (const auto& cmd : list.commands) {
        if (cmd.texture == render::kWhiteTexture) continue;
        // Follows the indices of the command, so only vertices its triangles use count towards the
        // bounds.
        for (uint32_t i = cmd.firstIndex; i < cmd.firstIndex + cmd.indexCount; ++i) {
            const auto& v = list.vertices[list.indices[i]];
            u0 = std::min(u0, v.u), u1 = std::max(u1, v.u), v0 = std::min(v0, v.v), v1 = std::max(v1, v.v);
            found = true;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_FLOAT_EQ(u0, 0.5f);
    EXPECT_FLOAT_EQ(u1, 1.0f);
    // The material offset for this cell is 0.5 from the bottom; the draw list counts v from the
    // top, so the same row spans 0 to 0.5.
    EXPECT_FLOAT_EQ(v0, 0.0f);
    EXPECT_FLOAT_EQ(v1, 0.5f);
}

TEST(SmallEffects, WindUvRotateOverFrames) {
    Engine engine(true);
    auto leaf = std::make_shared<Material>("Leaf");
    auto go = GameObject::Create("Tree");
    go->AddComponent<RectTransform>();
    auto* image = go->AddComponent<RawImage>();
    image->material = std::make_shared<Material>("Scroll");
    auto* wind = go->AddComponent<Wind>();
    // The null entry must be passed over without stopping the others.
    wind->materials = {leaf, nullptr};
    // Adding the component already enabled it. Turning it off and on again starts a new run with
    // the leaf and the duration of 1 in place.
    wind->setEnabled(false);
    wind->duration = 1;
    wind->setEnabled(true);
    EXPECT_FLOAT_EQ(leaf->GetFloat("_Speed"), 10);
    for (int i = 0; i < 9; ++i) engine.Step(0.1);
    EXPECT_FLOAT_EQ(leaf->GetFloat("_Speed"), 10);
    EXPECT_TRUE(wind->enabled());
    // The tenth step completes the 1 second duration: the speed drops from 10 to 3 and the
    // component switches itself off.
    engine.Step(0.1);
    EXPECT_FLOAT_EQ(leaf->GetFloat("_Speed"), 3);
    EXPECT_FALSE(wind->enabled());
    wind->setEnabled(true);
    wind->Reset();
    EXPECT_FALSE(wind->enabled());

    // UVMove and UVScroll share the material of this image but write different texture slots,
    // _MainTex and _LightTex, so they do not overwrite each other.
    auto* move = go->AddComponent<UVMove>();
    move->XSpeed = 0.5f;
    move->YSpeed = -1;
    auto* scroll = go->AddComponent<UVScroll>();
    scroll->speedX = 0.75f;
    auto* rotate = go->AddComponent<Rotate>();
    // Set before the first step, because Rotate reads its starting angles in Start.
    go->transform().localRotation = FromEuler({10, 20, 30});
    for (int i = 0; i < 20; ++i) engine.Step(0.1);
    // Offsets follow total engine time, including the steps run before these components were
    // added. At t = 3 the move offset would be (1.5, -3), not wrapped, while the scroll wraps 2.25
    // to 0.25.
    const double t = Time::time();
    const Vector2 moved = image->material->GetTextureOffset("_MainTex");
    EXPECT_NEAR(moved.x, t * 0.5, 1e-5);
    EXPECT_NEAR(moved.y, -t, 1e-5);
    EXPECT_NEAR(scroll->offsetX, std::fmod(0.75 * t, 1.0), 1e-5);
    EXPECT_NEAR(image->material->GetTextureOffset("_LightTex").x, scroll->offsetX, 1e-6);
    EXPECT_EQ(move->Mat, image->material);
    // Rotation: 100 degrees a second about y from the angles at start (Start runs before the first update).
    const Vector3 e = ToEuler(WorldRotation(go->transform()));
    EXPECT_NEAR(e.x, 10, 1e-2);
    EXPECT_NEAR(e.z, 30, 1e-2);
    // 20 steps of 0.1 at 100 degrees a second is 200. Adding 360 before the remainder makes y =
    // 220 and y = -140 both come out as 200.
    EXPECT_NEAR(std::fmod(e.y - 20 + 360, 360.0), std::fmod(100 * 0.1 * 20, 360.0), 0.05);
    EXPECT_FLOAT_EQ(rotate->angle.x, 10);
}

TEST(SmallEffects, RandomPlantAniPlaysListedStatesAndMovesOnWhenOneEnds) {
    Engine engine(true);
    auto go = GameObject::Create("Plant");
    auto* animator = go->AddComponent<Animator>();
    std::string error;
    animator->controller = AnimatorController::FromJson("C", nlohmann::json::parse(R"({"layers": [{"name": "Base", "states": [
        {"name": "Rest"}, {"name": "Sway", "clip": "a"}, {"name": "Shake", "clip": "b"}]}]})"), error);
    auto clip = std::make_shared<AnimationClip>();
    clip->length = 0.5f;
    animator->controller->BindClip("a", clip);
    animator->controller->BindClip("b", clip);
    auto* plant = go->AddComponent<RandomPlantAni>();
    // The empty entry between the commas must be dropped, or the component could try to play a
    // state with no name.
    plant->aniStr = "Sway,,Shake";
    // A set seed makes the random choices the same on each run.
    plant->Seed(7);
    std::set<std::string> seen;
    int changes = 0;
    std::string last;
    // One step before the loop lets the component split its list and pick a first state.
    engine.Step(0.02);
    EXPECT_EQ(plant->aniList, (std::vector<std::string>{"Sway", "Shake"}));
    for (int i = 0; i < 500; ++i) {
        engine.Step(0.02);
        ASSERT_TRUE(plant->currClipName == "Sway" || plant->currClipName == "Shake");
        EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName(plant->currClipName));
        // One 0.02 step is 0.04 of the clip, so a state may overrun its end by a single step
        // before the next is chosen.
        EXPECT_LE(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.0f + 0.02f / 0.5f + 1e-4f);
        seen.insert(plant->currClipName);
        // A low time marks a new state: 0.05 lies between one step (0.04) and two (0.08). Ten
        // seconds of half-second clips give about 20 states, so the 15 asked for below leaves some
        // slack.
        changes += animator->GetCurrentAnimatorStateInfo(0).normalizedTime < 0.05f ? 1 : 0;
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GE(changes, 15);  // a new state every half second or so
}

TEST(ParticleScaler, ScalesNonHierarchySystemsAndTheTransform) {
    Engine engine(true);
    auto root = GameObject::Create("Fx");
    auto* scaler = root->AddComponent<ParticleScaler>();
    auto child = [&](const char* name, ParticleSystemScalingMode mode) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&root->transform(), false);
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->scalingMode = mode;
        ps->setStartSize(2);
        ps->setStartSpeed(10);
        ps->setGravityModifier(1);
        return ps;
    };
    auto* local = child("Local", ParticleSystemScalingMode::Local);
    auto* shape = child("Shape", ParticleSystemScalingMode::Shape);
    auto* hierarchy = child("Hierarchy", ParticleSystemScalingMode::Hierarchy);
    testsupport::LogCapture log;
    // Multipliers apply to the original values and do not build up: after 2, a multiplier of 0.5
    // gives 2 * 0.5 = 1, not 4 * 0.5. A refused value keeps the results of the last accepted one.
    struct Step {
        float multiplier;
        bool ok;
        float wantSize;  // of the local and shape systems
        float wantRootScale;
    } steps[] = {
        {2, true, 4, 2},
        {2, true, 4, 2},  // the same value changes nothing
        {0.5f, true, 1, 0.5f},
        {0, false, 1, 0.5f},
        {-1, false, 1, 0.5f},
        {std::numeric_limits<float>::quiet_NaN(), false, 1, 0.5f},
        {std::numeric_limits<float>::infinity(), false, 1, 0.5f},
        {1, true, 2, 1},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(scaler->SetParticleScaler(s.multiplier), s.ok) << s.multiplier;
        EXPECT_NEAR(local->startSize(), s.wantSize, 1e-5) << s.multiplier;
        EXPECT_NEAR(shape->startSize(), s.wantSize, 1e-5) << s.multiplier;
        // Speed starts at 10, gravity at 1 and size at 2, so all three scaling alike means speed
        // is five times the size and gravity half of it.
        EXPECT_NEAR(local->startSpeed(), s.wantSize * 5, 1e-4) << s.multiplier;
        EXPECT_NEAR(local->gravityModifier(), s.wantSize / 2, 1e-5) << s.multiplier;
        // This system's own size stays at 2 throughout, though the root's scale changes above it.
        EXPECT_FLOAT_EQ(hierarchy->startSize(), 2) << s.multiplier;
        EXPECT_NEAR(root->transform().localScale.x, s.wantRootScale, 1e-5) << s.multiplier;
        // Rescaling must not leave the system stopped.
        EXPECT_TRUE(local->isPlaying());
    }
    // One for each refused value: 0, -1, NaN and infinity. Repeating 2 logs nothing.
    EXPECT_EQ(log.texts(LogType::Warning).size(), 4u);
    // Switches.
    scaler->isPsGravityScale = false;
    scaler->isTransformScale = false;
    // Starts from multiplier 1, so size goes from 2 to 6, while gravity and the root's scale stay
    // at 1 with their switches off.
    scaler->SetScaleMultiplier(3);
    EXPECT_NEAR(local->startSize(), 6, 1e-5);
    EXPECT_NEAR(local->gravityModifier(), 1, 1e-5);
    EXPECT_NEAR(root->transform().localScale.x, 1, 1e-5);
    EXPECT_FLOAT_EQ(scaler->ScaleMultiplier(), 3);
}

TEST(ParticleScaler, ScreenWidths) {
    Engine engine(true);
    auto root = GameObject::Create("Fx");
    auto* scaler = root->AddComponent<ParticleScaler>();
    testsupport::LogCapture log;
    // The multiplier is width / reference, so 540 / 1080 gives 0.5; the height plays no part. The
    // rows share one scaler, so a refused row expects the value left by the row before it: 1 at
    // first, 2 in the last two.
    struct Case {
        int width;
        float reference;
        bool ok;
        float want;
    } cases[] = {{0, 1080, false, 1}, {540, 1080, true, 0.5f}, {2160, 1080, true, 2}, {1080, 0, false, 2}, {1080, -5, false, 2}};
    for (const auto& c : cases) {
        Screen::setSize(c.width, 1920);
        EXPECT_EQ(scaler->ScaleToScreen(c.reference), c.ok) << c.width;
        EXPECT_FLOAT_EQ(scaler->ScaleMultiplier(), c.want) << c.width;
    }
    EXPECT_TRUE(log.Contains("the screen has no width yet; not scaled"));
    // The screen size is static and would carry over into later tests, so a usable one is left
    // behind.
    Screen::setSize(800, 600);
}
