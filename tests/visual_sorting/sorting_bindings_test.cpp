// The sorting components and the Util members on particles as scripts reach them.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/particles/trail_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/rect_transform.h"
#include "luahost/luahost_fixture.h"

using namespace engine;

namespace {

// Boots a Lua host, instantiates one prefab with the sorting components on it, and lets the tests
// change and read them through short Lua chunks. Frames steps the engine, so a field set from a
// script shows its effect on canvases and renderers only after the next call. The Lua globals ui,
// win, fx and tip are set once in the constructor and used by the later chunks, while C++ keeps
// the root in go for direct checks.
class SortingBindingsTest : public luahosttest::LuaHostTest {
protected:
    SortingBindingsTest() {
        scripts["Main"] = "function Main() end";
        Boot();
        // Win has no Canvas in the description, so the one the tests find there comes from
        // SortLayer. Fx carries two renderers, which UIEffect has to rank together.
        auto prefab = GameObject::FromJson(nlohmann::json::parse(R"({"name": "Ui", "components": [{"type": "RectTransform"}, {"type": "Canvas"}],
          "children": [{"name": "Win", "components": [{"type": "RectTransform"}, {"type": "SortLayer", "LayerOrder": 5}, {"type": "UIBgAdaptive", "bgList": ["Bg"]}],
            "children": [{"name": "Bg", "components": [{"type": "RectTransform"}]},
                         {"name": "Fx", "components": [{"type": "RectTransform"}, {"type": "ParticleSystem", "playOnAwake": false},
                                                       {"type": "ParticleSystemRenderer"}, {"type": "TrailRenderer"}, {"type": "UIEffect"}]},
                         {"name": "Tip", "components": [{"type": "RectTransform"}, {"type": "UIDepthAdapter", "offset": 3}]}]}]})"));
        // Set before a frame runs, so that UIBgAdaptive fits its background to this tall screen.
        Screen::setSize(1080, 2400);
        go = Instantiate(*prefab);
        // The chunk below finds the object by this name, so it is set on the instance rather than
        // left to Instantiate.
        go->setName("Ui");
        // Assigned without local: the names must outlive this chunk. The closing return '' gives
        // Do the string it converts.
        Do("ui = Engine.GameObject.Find('Ui') win = ui.transform:Find('Win').gameObject fx = ui.transform:Find('Win/Fx').gameObject "
           "tip = ui.transform:Find('Win/Tip').gameObject return ''");
    }
    // A chunk's result; a Lua error comes back as "error: ..." so that a failure shows it.
    std::string Do(const std::string& code) {
        // The code runs inside a function, so its own return becomes r. Locals end with the chunk,
        // and globals such as s stay for the next one.
        return Lua().DoStringAs<std::string>("local ok, r = pcall(function() " + code + " end) if ok then return r end return 'error: ' .. tostring(r)");
    }
    std::shared_ptr<GameObject> go;
};

}  // namespace

TEST_F(SortingBindingsTest, ComponentsFromScripts) {
    Frames(1);
    EXPECT_EQ(Do("s = win:GetComponent('SortLayer') return s.LayerOrder .. ' ' .. s._lastOrder .. ' ' .. tostring(s.IsUI) .. ' ' .. tostring(s.isAddCanvas)"
                 " .. ' ' .. win:GetComponent('Canvas').sortingOrder .. ' ' .. tostring(win:GetComponent('Canvas').overrideSorting)"),
              "5 5 true true 5 true");
    Do("s.LayerOrder = 40 return ''");
    Frames(1);
    // Both renderers start at order 0 and share rank 1, so each gets 40 + 1 = 41.
    EXPECT_EQ(Do("local e = fx:GetComponent('UIEffect') local p = fx:GetComponent('ParticleSystemRenderer') local t = fx:GetComponent('TrailRenderer')"
                 " return win:GetComponent('Canvas').sortingOrder .. ' ' .. #e.list .. ' ' .. p.sortingOrder .. ' ' .. t.sortingOrder .. ' ' .. tostring(e.canvas == win:GetComponent('Canvas'))"),
              "40 2 41 41 true");
    Do("fx:GetComponent('UIEffect'):SetOffset(2) return ''");
    Frames(1);
    // 40 for the canvas, 1 for the rank and 2 for the offset.
    EXPECT_EQ(Global("fx:GetComponent('ParticleSystemRenderer').sortingOrder"), "43");
    EXPECT_EQ(Do("local d = tip:GetComponent('UIDepthAdapter') return d.offset .. ' ' .. d.canvas.sortingOrder .. ' ' .. tostring(d.targetCanvas == win:GetComponent('Canvas'))"
                 " .. ' ' .. tostring(d.graphicRaycaster ~= nil)"),
              "3 43 true true");
    // Only the trail is lowered to 1 while the particles stay at 43, and no frame runs before the
    // comparison, so UIEffect cannot write the order back.
    EXPECT_EQ(Do("local c = GameLogic.RendererCompare.Instance local p = fx:GetComponent('ParticleSystemRenderer') local t = fx:GetComponent('TrailRenderer')"
                 " t.sortingOrder = 1 return c:Compare(p, t) .. ' ' .. c:Compare(t, p) .. ' ' .. c:Compare(p, p)"),
              "1 -1 0");
    auto* bg = go->transform().Find("Win/Bg")->gameObject().GetComponent<RectTransform>();
    // Spoils the size from the first frame, so that the values below can only come from the
    // explicit Fit call. Lua counts from 1, so bgList[1] is Bg.
    bg->sizeDelta = {1, 1};
    EXPECT_EQ(Do("local b = win:GetComponent('UIBgAdaptive') return #b.bgList .. ' ' .. b.bgList[1].name .. ' ' .. tostring(b:Fit())"), "1 Bg true");
    EXPECT_NEAR(bg->sizeDelta.x, 1207.48f, 0.01);
    EXPECT_NEAR(bg->sizeDelta.y, 2146.63f, 0.01);
}

TEST_F(SortingBindingsTest, UtilMembersOnParticles) {
    // Set writes 9 and Add raises it by 3, giving 12 on both renderers below win. The call with
    // nil must pass without an error. No frame runs here, so UIEffect does not replace the values.
    EXPECT_EQ(Do("GameLogic.Util.SetParticleSortLayer(win, 9) GameLogic.Util.AddParticleSortLayer(win, 3) GameLogic.Util.AddParticleSortLayer(nil, 3)"
                 " return fx:GetComponent('ParticleSystemRenderer').sortingOrder .. ' ' .. fx:GetComponent('TrailRenderer').sortingOrder"),
              "12 12");
    // The factor reaches the start size, 2 * 1.5 = 3, and the local scale of both win and its
    // child. The negative factor changes nothing and leaves one warning.
    EXPECT_EQ(Do("local ps = fx:GetComponent('ParticleSystem') ps.startSize = 2 GameLogic.Util.SetParticleScale(win, 1.5) GameLogic.Util.SetParticleScale(win, -1)"
                 " local wx = win.transform:GetLocalScale() local fx_ = fx.transform:GetLocalScale() return ps.startSize .. ' ' .. wx .. ' ' .. fx_"),
              "3 1.5 1.5");
    EXPECT_EQ(Lines(LogType::Warning, "refused scale").size(), 1u);
    // Moves 20 units before each frame so the trail gathers points; with none, the clearing below
    // would prove nothing.
    for (int i = 0; i < 4; ++i) {
        Do("fx.transform:SetLocalPosition(" + std::to_string(20 * i) + ", 0, 0) return ''");
        Frames(1);
    }
    ASSERT_GT(go->transform().Find("Win/Fx")->gameObject().GetComponent<TrailRenderer>()->positionCount(), 1);
    EXPECT_EQ(Do("GameLogic.Util.ClearTrailRender(win) return tostring(fx:GetComponent('TrailRenderer').positionCount)"), "0");
}
