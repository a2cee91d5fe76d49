// GameLogic.Util on scene objects from Lua: lookups, moving children, transform shortcuts and the
// transform tweens on the stepped clock.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "luabind/lua_fixture.h"
#include "util/util_scene.h"

namespace {

// Builds small object trees in Lua, calls the Util functions on them, and checks the result either
// with Lua asserts or from C++ on the same objects. Objects are kept in Lua globals, because each
// Ok() or Eval() call runs its own chunk and locals would be lost between them. The lookup and
// reparenting tests share one tree, whose repeated names make the search order visible. The
// rotation tests compare quaternions and angles in C++, and the tween test moves time by hand with
// StepSeconds().
class UtilSceneTest : public luatest::LuaTest {
protected:
    // root
    //   a            (path "a/x" also exists below a)
    //     x
    //       deep
    //   b
    //     deep       (the second deep match: under the later child)
    //   shared       (a direct child named like a deeper object)
    //   c
    //     shared
    void Build() {
        // The order of the make() calls is the sibling order, and the expected search results and
        // indexes depend on it. A reordered or added child of root changes them.
        Ok(R"lua(
            local G = Engine.GameObject
            local function make(name, parent)
                local go = G.New(name)
                if parent then go.transform:SetParent(parent.transform, false) end
                return go
            end
            root = make("root")
            a = make("a", root); x = make("x", a); deepA = make("deep", x)
            b = make("b", root); deepB = make("deep", b)
            shared = make("shared", root)
            c = make("c", root); sharedC = make("shared", c)
        )lua");
    }
};

// A lookup first tries the text as a path from the start, then searches the tree depth first.
TEST_F(UtilSceneTest, LookupsFollowPathThenDepthFirstOrder) {
    Build();
    struct Case {
        const char* expr;
        const char* want;
    };
    // 'deep' is no direct child of root, so the search goes down a and x and meets deepA before it
    // gets to b. 'x/deep' is no path from root either, but it resolves from a. GetGameObject and
    // GetTransform can also return the start object itself, while Child takes paths only and Peer
    // looks from the parent. Index 3 is `shared`, since Lua tables count from 1.
    const Case cases[] = {
        {"U.FindChild(root.transform, 'deep') == deepA.transform", "true"},     // under the earlier child
        {"U.FindChild(root.transform, 'shared') == shared.transform", "true"},  // the path lookup wins
        {"U.FindChild(root.transform, 'x/deep') == deepA.transform", "true"},
        {"U.FindChild(root.transform, 'none')", "nil"},
        {"U.FindChild(nil, 'a')", "nil"},
        {"U.GetGameObject(root, 'root') == root", "true"},
        {"U.GetGameObject(root.transform, 'deep') == deepA", "true"},
        {"U.GetGameObject(root, '')", "nil"},
        {"U.GetGameObject(nil, 'a')", "nil"},
        {"U.GetTransform(root, 'x') == x.transform", "true"},
        {"U.GetTransform(c.transform, 'c') == c.transform", "true"},
        {"U.Child(root, 'a/x') == x", "true"},
        {"U.Child(root, 'deep')", "nil"},  // path only
        {"U.Child(root.transform, 'b/deep') == deepB", "true"},
        {"U.Peer(a, 'b') == b", "true"},
        {"U.Peer(root, 'a')", "nil"},  // no parent
        {"#U.GetChildrenTrans(root.transform)", "4"},
        {"U.GetChildrenTrans(root.transform)[3] == shared.transform", "true"},
    };
    // The wrapping function gives each expression its short name U, and the result is compared as
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(Eval("(function() local U = GameLogic.Util; return " + std::string(c.expr) + " end)()"), c.want) << c.expr;
}

// Moving a child shrinks the list being walked, so skipped or reversed children would show in the
// count or the order.
TEST_F(UtilSceneTest, SetChildrenParentMovesEveryChildInOrder) {
    Build();
    // GetChild counts from 0 and the Lua table from 1, hence i - 1. Moving children to the parent
    // they already have must end and still leave four.
    Ok(R"lua(
        local U = GameLogic.Util
        local to = Engine.GameObject.New("to")
        U.SetChildrenParent(root.transform, to.transform)
        assert(root.transform.childCount == 0)
        assert(to.transform.childCount == 4)
        local want = {"a", "b", "shared", "c"}
        for i = 1, 4 do assert(to.transform:GetChild(i - 1).gameObject.name == want[i], want[i]) end
        U.SetChildrenParent(nil, to.transform)
        U.SetChildrenParent(to.transform, to.transform)
        assert(to.transform.childCount == 4)
    )lua");
}

TEST_F(UtilSceneTest, TransformShortcutsSetOneOrAllComponents) {
    // Each single-component setter must keep the other two: (1, 2, 3) with Y set to 9 becomes (1,
    // 9, 3). The object has no parent, so its world position can be read back as its local one.
    Ok(R"lua(
        local U = GameLogic.Util
        local t = Engine.GameObject.New("t").transform
        U.SetLocalPosition(t, 1, 2, 3)
        U.SetLocalPositionY(t, 9)
        local x, y, z = t:GetLocalPosition()
        assert(x == 1 and y == 9 and z == 3)
        U.SetLocalScale(t, 2, 2, 2)
        U.SetLocalScaleZ(t, 5)
        x, y, z = t:GetLocalScale()
        assert(x == 2 and y == 2 and z == 5)
        U.SetPosition(t, 4, 5, 6)
        U.SetPositionX(t, -1)
        x, y, z = t:GetLocalPosition()
        assert(x == -1 and y == 5 and z == 6)
        U.SetLocalPosition(nil, 1, 2, 3)  -- nothing happens
    )lua");
}

// Angles are compared as numbers, not as rotations, so 200 must come back as 200 and not as -160,
// though both mean the same turn.
TEST(UtilEuler, AnglesSurviveTheRoundTrip) {
    const engine::Vector3 cases[] = {{0, 0, 0}, {30, 0, 0}, {0, 90, 0}, {0, 0, 45}, {10, 20, 30}, {80, 200, 300}};
    for (const auto& e : cases) {
        const auto back = GameLogic::UtilLib::ToEuler(GameLogic::UtilLib::FromEuler(e));
        EXPECT_NEAR(back.x, e.x, 1e-2) << e.x << "," << e.y << "," << e.z;
        EXPECT_NEAR(back.y, e.y, 1e-2) << e.x << "," << e.y << "," << e.z;
        EXPECT_NEAR(back.z, e.z, 1e-2) << e.x << "," << e.y << "," << e.z;
    }
}

// World rotation is the parent's combined with the child's own, so setting world angles has to
// take the parent's out again.
TEST_F(UtilSceneTest, WorldAnglesAccountForTheParentsRotation) {
    // With the parent at Y 90, asking for world Y 90 leaves the child no rotation of its own.
    // Turning the parent to Z 30 afterwards carries the child along.
    Ok(R"lua(
        local U = GameLogic.Util
        parentT = Engine.GameObject.New("p").transform
        childT = Engine.GameObject.New("c").transform
        childT:SetParent(parentT, false)
        U.SetLocalEulerAngles(parentT, 0, 90, 0)
        U.SetEulerAngles(childT, 0, 90, 0)
        U.SetLocalEulerAnglesZ(parentT, 30)
    )lua");
    auto* child = engine::GameObject::Find("c");
    ASSERT_TRUE(child);
    // For a unit quaternion, w = 1 means no rotation at all.
    const auto& q = child->transform().localRotation;  // the parent already turns it by 90
    EXPECT_NEAR(q.w, 1.0f, 1e-5);
    const auto world = GameLogic::UtilLib::ToEuler(GameLogic::UtilLib::WorldRotation(&child->transform()));
    // The parent has no parent itself, so its local rotation is also its world rotation.
    const auto parent = GameLogic::UtilLib::ToEuler(child->transform().parent()->localRotation);
    EXPECT_NEAR(parent.y, 90, 1e-2);
    EXPECT_NEAR(parent.z, 30, 1e-2);
    EXPECT_NEAR(world.z, 30, 1e-2);
    // The parent keeps its Z of 30, so the child's local rotation must now cancel it, while the
    // world Y stays at 90.
    Ok("GameLogic.Util.SetEulerAnglesZ(childT, 0)");
    EXPECT_NEAR(GameLogic::UtilLib::ToEuler(GameLogic::UtilLib::WorldRotation(&child->transform())).z, 0, 1e-2);
    EXPECT_NEAR(GameLogic::UtilLib::ToEuler(GameLogic::UtilLib::WorldRotation(&child->transform())).y, 90, 1e-2);
}

TEST_F(UtilSceneTest, TweensReachTheirEndsOnTheSteppedClock) {
    // DoLocalMoveAdd takes an offset from the start, so (1, 1, 1) plus (1, 2, 3) ends at (2, 3,
    // 4). DoMoveToTarget reparents at once, which the assert sees before any time has passed, and
    // its end point is local to the new parent.
    Ok(R"lua(
        local U = GameLogic.Util
        mover = Engine.GameObject.New("mover").transform
        adder = Engine.GameObject.New("adder").transform
        scaler = Engine.GameObject.New("scaler").transform
        target = Engine.GameObject.New("target").transform
        child = Engine.GameObject.New("child").transform
        adder:SetLocalPosition(1, 1, 1)
        U.DoLocalMove(mover, 10, 20, 30, 1)
        U.DoLocalMoveAdd(adder, 1, 2, 3, 1)
        U.DoLocalScale(scaler, 3, 3, 3, 1)
        U.DoMoveToTarget(child, target, 5, 0, 0, 1)
        U.DoLocalMove(nil, 1, 1, 1, 1)
        assert(child.parent == target)
    )lua");
    engine->StepSeconds(0.5);
    // Only a value strictly between start and end is required halfway, so the test doesn't fix the
    // easing curve.
    EXPECT_EQ(Eval("select(1, mover:GetLocalPosition()) > 0 and select(1, mover:GetLocalPosition()) < 10"), "true");
    // The total of 1.1 seconds runs past the 1-second duration, so the end doesn't hinge on how
    // the steps add up.
    engine->StepSeconds(0.6);
    // The texts must match exactly, so a tween has to land on its end value and not just near it.
    EXPECT_EQ(Eval("table.concat({mover:GetLocalPosition()}, ',')"), "10,20,30");
    EXPECT_EQ(Eval("table.concat({adder:GetLocalPosition()}, ',')"), "2,3,4");
    EXPECT_EQ(Eval("table.concat({scaler:GetLocalScale()}, ',')"), "3,3,3");
    EXPECT_EQ(Eval("table.concat({child:GetLocalPosition()}, ',')"), "5,0,0");
}

}  // namespace
