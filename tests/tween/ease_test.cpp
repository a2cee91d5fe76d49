/*
 * Checks the easing curves against a table that pairs each numeric id with its enum value and its
 * result at half time. One test walks the table in both directions, id to enum and back, and
 * samples each curve at 0, 0.5 and 1; the other covers ids and times outside the valid range.
 */
#include <gtest/gtest.h>

#include "engine/tween/ease.h"

using namespace engine;

namespace {

struct EaseCase {
    int id;
    Ease ease;
    double mid;  // value at t = 0.5 (0 and 1 map to 0 and 1 for every curve)
};

// Mid values worked out by hand from the curve definitions.
const EaseCase kCases[] = {
    {0, Ease::Unset, 0.75},  // evaluates as the default, out-quad
    {1, Ease::Linear, 0.5},
    {2, Ease::InSine, 0.2928932},    {3, Ease::OutSine, 0.7071068},    {4, Ease::InOutSine, 0.5},
    {5, Ease::InQuad, 0.25},         {6, Ease::OutQuad, 0.75},         {7, Ease::InOutQuad, 0.5},
    {8, Ease::InCubic, 0.125},       {9, Ease::OutCubic, 0.875},       {10, Ease::InOutCubic, 0.5},
    {11, Ease::InQuart, 0.0625},     {12, Ease::OutQuart, 0.9375},     {13, Ease::InOutQuart, 0.5},
    {14, Ease::InQuint, 0.03125},    {15, Ease::OutQuint, 0.96875},    {16, Ease::InOutQuint, 0.5},
    {17, Ease::InExpo, 0.03125},     {18, Ease::OutExpo, 0.96875},     {19, Ease::InOutExpo, 0.5},
    {20, Ease::InCirc, 0.1339746},   {21, Ease::OutCirc, 0.8660254},   {22, Ease::InOutCirc, 0.5},
    {23, Ease::InElastic, -0.015625}, {24, Ease::OutElastic, 1.015625}, {25, Ease::InOutElastic, 0.5},
    {26, Ease::InBack, -0.0876975},  {27, Ease::OutBack, 1.0876975},   {28, Ease::InOutBack, 0.5},
    {29, Ease::InBounce, 0.234375},  {30, Ease::OutBounce, 0.765625},  {31, Ease::InOutBounce, 0.5},
};

TEST(EaseTest, IdsMapInOrderAndCurvesHitTheirFixedPoints) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(EaseFromId(c.id), c.ease);
        EXPECT_EQ(static_cast<int>(c.ease), c.id);
        EXPECT_EQ(EaseValue(c.ease, 0.0), 0.0);
        EXPECT_EQ(EaseValue(c.ease, 1.0), 1.0);
        // The ends must match exactly, but the table rounds irrational middles such as 0.7071068
        // to seven decimals, hence the tolerance.
        EXPECT_NEAR(EaseValue(c.ease, 0.5), c.mid, 1e-6);
    }
}

TEST(EaseTest, UnknownIdsFallBackToTheDefaultAndInputIsClamped) {
    // The table covers ids 0 to 31, so -1 and 32 are the nearest invalid ones on either side.
    for (int id : {-1, 32, 1000}) EXPECT_EQ(EaseFromId(id), kDefaultEase) << id;
    EXPECT_EQ(kDefaultEase, Ease::OutQuad);
    // Without clamping, squaring the time would give 4 here and 9 for the next line.
    EXPECT_EQ(EaseValue(Ease::InQuad, -2.0), 0.0);
    EXPECT_EQ(EaseValue(Ease::InQuad, 3.0), 1.0);
}

}  // namespace
