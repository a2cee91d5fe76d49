#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine.h"

using namespace engine;

namespace {

// Scripts set the time scale. A value that is not a number (or endless) must not poison game time:
// once `time` is NaN no timer, routine or tween ever runs again, whatever the scale is set to later.
TEST(TimeScaleTest, NonFiniteScalesAreIgnoredAndNegativeOnesStopTime) {
    struct Case { double set; double expect; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{2, 2}, {-1, 0}, {nan, 0.5}, {inf, 0.5}, {-inf, 0.5}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        Engine engine{true};
        Time::setTimeScale(0.5);
        Time::setTimeScale(c.set);
        EXPECT_EQ(Time::timeScale(), c.expect);
        engine.Step(0.1);
        EXPECT_TRUE(std::isfinite(Time::time()));
        EXPECT_NEAR(Time::time(), 0.1 * c.expect, 1e-12);
    }
}

TEST(TimeScaleTest, AStepOfNoNumberCountsAsNone) {
    Engine engine{true};
    engine.Step(std::numeric_limits<double>::quiet_NaN());
    engine.Step(0.1);
    EXPECT_NEAR(Time::time(), 0.1, 1e-12);
    EXPECT_NEAR(Time::unscaledTime(), 0.1, 1e-12);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 0.1, 1e-12);
}

}  // namespace
