// TextHelper and ImageHelper from Lua on the stepped clock.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "luabind/lua_fixture.h"

namespace {

// Drives the two helpers through Lua chunks and reads the results from the C++ components. Make
// leaves the label and its helper in Lua globals, a test starts a count on them, and Watch steps
// the engine and reads the text by turns, so time moves only when a test steps it. The fill test
// does the same with an image at three step sizes.
class TextHelpersTest : public luatest::LuaTest {
protected:
    std::string TextOf() { return engine::GameObject::Find("label")->GetComponent<engine::Text>()->text; }
    // The texts seen one second apart, `seconds` times, starting with the one shown now.
    std::vector<std::string> Watch(int seconds) {
        std::vector<std::string> seen{TextOf()};
        for (int i = 0; i < seconds; ++i) {
            engine->StepSeconds(1.0, 0.25);
            seen.push_back(TextOf());
        }
        return seen;
    }
    void Make() {
        Ok(R"lua(
            label = Engine.GameObject.New("label")
            label:AddComponent("Text")
            helper = label:AddComponent("TextHelper")
        )lua");
    }
};

TEST_F(TextHelpersTest, CountsShowOneValueASecondThenTheClosingText) {
    struct Case {
        const char* call;
        std::vector<std::string> want;
    };
    // The last argument is how many one-second steps the range is split into: 0 to 10 in 4 goes up
    // by 2.5. Zero and -2 act like 1, and 5 to 5 still shows its value for one second.
    const Case cases[] = {
        {"helper:AddNumberText(0, 30, 'done', 3)", {"0", "10", "20", "30", "done", "done"}},
        {"helper:AddNumberText(0, 10, 'done', 0)", {"0", "10", "done", "done"}},
        {"helper:AddNumberText(0, 10, 'done', -2)", {"0", "10", "done", "done"}},
        {"helper:AddNumberText(10, 0, 'down', 2)", {"10", "5", "0", "down"}},
        {"helper:AddNumberText(0, 10, 'done', 4)", {"0", "2.5", "5", "7.5", "10", "done"}},
        {"helper:AddNumberText(5, 5, 'same', 1)", {"5", "same", "same"}},
    };
    for (const auto& c : cases) {
        Make();
        Ok(c.call);
        // Watch reads the current text before it steps, so six expected texts take five seconds.
        EXPECT_EQ(Watch(static_cast<int>(c.want.size()) - 1), c.want) << c.call;
        Ok("Engine.Object.DestroyImmediate(label)");
    }
}

TEST_F(TextHelpersTest, ResetAndStopEndTheCount) {
    Make();
    Ok("helper:AddNumberText(0, 10, 'done', 10)");
    engine->StepSeconds(1.0, 0.25);
    Ok("helper:Stop_Co()");
    // One second into a count from 0 to 10 over 10 seconds the text is "1", and it stays there
    // once stopped.
    EXPECT_EQ(Watch(2), (std::vector<std::string>{"1", "1", "1"}));
    Ok("helper:AddNumberText(0, 10, 'done', 10); helper:ResetText('reset')");
    EXPECT_EQ(Watch(2), (std::vector<std::string>{"reset", "reset", "reset"}));
    // An inactive object starts nothing.
    Ok("label:SetActive(false); helper:AddNumberText(0, 10, 'done', 1); label:SetActive(true)");
    EXPECT_EQ(Watch(1), (std::vector<std::string>{"reset", "reset"}));
}

TEST_F(TextHelpersTest, FillReachesItsEndAfterItsTimeWhateverTheFrameRate) {
    for (double dt : {1.0 / 60, 1.0 / 7, 0.5}) {
        Ok(R"lua(
            bar = Engine.GameObject.New("bar")
            bar:AddComponent("Image")
            fill = bar:AddComponent("ImageHelper")
            fill:FillImage(0, 1, 2)
        )lua");
        auto* image = engine::GameObject::Find("bar")->GetComponent<engine::Image>();
        EXPECT_FLOAT_EQ(image->fillAmount, 0.0f);
        engine->StepSeconds(1.0, dt);
        EXPECT_GT(image->fillAmount, 0.3f) << dt;
        EXPECT_LT(image->fillAmount, 0.7f) << dt;
        // One step more than the remaining second, so rounding in the summed steps cannot leave
        // the fill short of its end.
        engine->StepSeconds(1.0 + dt, dt);
        EXPECT_FLOAT_EQ(image->fillAmount, 1.0f) << dt;
        // Had the fill towards 0 gone on, two seconds would have ended it at 0.
        Ok("fill:FillImage(1, 0, 1); fill:ResetFillImage(0.25)");
        engine->StepSeconds(2.0, dt);
        EXPECT_FLOAT_EQ(image->fillAmount, 0.25f) << dt;
        Ok("Engine.Object.DestroyImmediate(bar)");
    }
}

}  // namespace
