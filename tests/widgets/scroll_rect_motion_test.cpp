// ScrollRect movement after a drag: inertia (the glide and its deceleration) and the movement
// types (clamped, elastic spring-back, unrestricted), frame by frame on the stepped clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "support/log_capture.h"

using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 60.0;

// A 100 x 50 view over content 500 wide: the content's x runs from 0 (left edge shown) to -400.
class ScrollMotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::setSize(400, 300);
        root = GameObject::Create("Root");
        root->AddComponent<RectTransform>();
        root->AddComponent<Canvas>();
        view = GameObject::Create("View");
        view->transform().SetParent(&root->transform(), false);
        view->AddComponent<RectTransform>()->sizeDelta = {100, 50};
        auto content = GameObject::Create("Content");
        content->transform().SetParent(&view->transform(), false);
        crt = content->AddComponent<RectTransform>();
        crt->anchorMin = crt->anchorMax = crt->pivot = {0, 0};
        crt->sizeDelta = {500, 50};
        sr = view->AddComponent<ScrollRect>();
        sr->content = Ref<RectTransform>::FromRaw(crt);
        engine.Step(kFrame);
    }
    float X() const { return crt->anchoredPosition().x; }
    // A drag of `frames` frames moving `perFrame` units each, one engine frame after each move.
    void Drag(float perFrame, int frames, bool release = true) {
        PointerEventData e;
        sr->OnBeginDrag(e);
        for (int i = 0; i < frames; ++i) {
            e.delta = {perFrame, 0};
            sr->OnDrag(e);
            engine.Step(kFrame);
        }
        if (release) sr->OnEndDrag(e);
    }
    std::vector<float> Frames(int n) {
        std::vector<float> xs;
        for (int i = 0; i < n; ++i) {
            engine.Step(kFrame);
            xs.push_back(X());
        }
        return xs;
    }

    Engine engine{true};
    std::shared_ptr<GameObject> root, view;
    RectTransform* crt = nullptr;
    ScrollRect* sr = nullptr;
};

TEST_F(ScrollMotionTest, InertiaGlidesOnAndLosesTheDecelerationRateOfItsSpeedEachSecond) {
    struct Case {
        const char* name;
        bool inertia;
        float rate;
    };
    for (Case k : {Case{"no inertia", false, 0.135f}, Case{"default rate", true, 0.135f}, Case{"slow decay", true, 0.5f},
                   Case{"rate 0", true, 0.0f}}) {
        SCOPED_TRACE(k.name);
        sr->inertia = k.inertia;
        sr->decelerationRate = k.rate;
        sr->setHorizontalNormalizedPosition(0);
        Drag(-5, 8);  // 300 units a second to the left, from x 0 to -40
        ASSERT_NEAR(X(), -40, 1e-3);
        const float released = sr->velocity().x;
        if (!k.inertia || k.rate == 0) {
            // Stays where the drag left it.
            for (float x : Frames(30)) EXPECT_NEAR(x, -40, 1e-3);
            EXPECT_EQ(sr->velocity().x, 0);
            continue;
        }
        EXPECT_LT(released, -150);  // the drag's speed, smoothed over its last frames
        EXPECT_GT(released, -300);
        std::vector<float> xs = Frames(60);
        // Keeps moving left, each step a constant fraction (rate^(1/60)) of the one before.
        float prev = -40, prevStep = 0;
        const float ratio = std::pow(k.rate, static_cast<float>(kFrame));
        for (size_t i = 0; i < xs.size(); ++i) {
            float step = xs[i] - prev;
            EXPECT_LT(step, 0) << "frame " << i;
            if (i > 0) {
                EXPECT_NEAR(step / prevStep, ratio, 1e-3) << "frame " << i;
            }
            prev = xs[i];
            prevStep = step;
        }
        EXPECT_NEAR(sr->velocity().x / released, k.rate, 1e-3);  // one second later
        // It comes to rest, inside the bounds, and stays there.
        Frames(600);
        EXPECT_EQ(sr->velocity().x, 0);
        const float rest = X();
        for (float x : Frames(10)) EXPECT_EQ(x, rest);
        EXPECT_GE(rest, -400);
    }
}

TEST_F(ScrollMotionTest, AClampedGlideStopsAtTheEdge) {
    sr->inertia = true;
    sr->decelerationRate = 0.9f;
    sr->setHorizontalNormalizedPosition(0.9f);  // x -360, 40 units from the right edge
    Drag(-10, 4);
    Frames(120);
    EXPECT_FLOAT_EQ(X(), -400);
    EXPECT_EQ(sr->velocity().x, 0);
    EXPECT_FLOAT_EQ(sr->horizontalNormalizedPosition(), 1);
}

TEST_F(ScrollMotionTest, MovementTypesDecideWhatADragPastTheEdgeDoes) {
    using MT = ScrollRect::MovementType;
    struct Case {
        const char* name;
        MT type;
        float pulled;   // x while the drag holds the content 60 units past the left edge
        float settled;  // x two seconds after release
    };
    // Elastic: 100 * (1 - 1 / (60 * 0.55 / 100 + 1)) units past the edge.
    const float rubber = 100.0f * (1.0f - 1.0f / (60.0f * 0.55f / 100.0f + 1.0f));
    for (Case k : {Case{"clamped", MT::Clamped, 0, 0}, Case{"elastic", MT::Elastic, rubber, 0},
                   Case{"unrestricted", MT::Unrestricted, 60, 60}}) {
        SCOPED_TRACE(k.name);
        sr->movementType = k.type;
        crt->setAnchoredPosition({0, 0});
        Drag(10, 6);
        EXPECT_NEAR(X(), k.pulled, 1e-3);
        std::vector<float> xs = Frames(120);
        EXPECT_NEAR(xs.back(), k.settled, 0.01f);
        if (k.type == MT::Elastic) {
            // Springs back without overshooting: every frame nearer the edge, never past it.
            float prev = rubber;
            for (size_t i = 0; i < xs.size(); ++i) {
                EXPECT_LE(xs[i], prev) << "frame " << i;
                EXPECT_GE(xs[i], 0) << "frame " << i;
                prev = xs[i];
            }
            EXPECT_LT(xs[29], 0.5f);  // within half a second at elasticity 0.1
        }
    }
}

TEST_F(ScrollMotionTest, ADragPastTheEdgeResistsMoreTheFurtherItGoes) {
    sr->movementType = ScrollRect::MovementType::Elastic;
    PointerEventData e;
    sr->OnBeginDrag(e);
    float prevX = 0, prevGain = 1;
    for (int i = 1; i <= 10; ++i) {
        e.delta = {20, 0};
        sr->OnDrag(e);
        const float gain = X() - prevX;  // how far 20 units of pointer moved the content
        EXPECT_GT(gain, 0) << i;
        EXPECT_LT(gain, prevGain * 20 + 1e-3) << i;
        EXPECT_LT(X(), 100) << i;  // never a whole view past the edge
        prevGain = gain / 20;
        prevX = X();
    }
    // Dragged back the same way, it returns to where it began.
    e.delta = {-200, 0};
    sr->OnDrag(e);
    EXPECT_NEAR(X(), 0, 1e-3);
}

TEST_F(ScrollMotionTest, PrefabFieldsSetTheMovementAndRefuseNonsense) {
    testsupport::LogCapture log;
    struct Case {
        const char* json;
        ScrollRect::MovementType type;
        bool inertia;
        float elasticity, rate;
        bool warns;
    };
    using MT = ScrollRect::MovementType;
    const Case cases[] = {
        {R"({})", MT::Clamped, false, 0.1f, 0.135f, false},
        {R"({"movementType": "Elastic", "inertia": true, "elasticity": 0.3, "decelerationRate": 0.5})", MT::Elastic, true, 0.3f, 0.5f,
         false},
        {R"({"movementType": "Unrestricted"})", MT::Unrestricted, false, 0.1f, 0.135f, false},
        {R"({"movementType": "Bouncy", "elasticity": -1, "decelerationRate": 2})", MT::Clamped, false, 0.1f, 0.135f, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.json);
        log.Clear();
        ScrollRect s;
        s.Deserialize(nlohmann::json::parse(k.json));
        EXPECT_EQ(s.movementType, k.type);
        EXPECT_EQ(s.inertia, k.inertia);
        EXPECT_FLOAT_EQ(s.elasticity, k.elasticity);
        EXPECT_FLOAT_EQ(s.decelerationRate, k.rate);
        EXPECT_EQ(!log.texts(LogType::Warning).empty(), k.warns);
        // What it writes reads back the same.
        nlohmann::json out;
        s.Serialize(out);
        ScrollRect back;
        back.Deserialize(out);
        EXPECT_EQ(back.movementType, s.movementType);
        EXPECT_EQ(back.inertia, s.inertia);
        EXPECT_FLOAT_EQ(back.decelerationRate, s.decelerationRate);
    }
}

}  // namespace
