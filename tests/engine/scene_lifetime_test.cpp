// Objects and components changed from inside their own destroy hooks, objects moved between the
// scene and templates, and engines that do not die in creation order. Most faults here show as
// use-after-free under AddressSanitizer; the checks also pin the state the scene is left in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/log_capture.h"

using namespace engine;

namespace {

// Counts its frames; Update touches the object so a freed one shows under ASan.
class Ticker : public Component {
public:
    int updates = 0;
    void Update() override { ++updates; }
};

// Runs the given actions from its hooks.
class Hooked : public Component {
public:
    std::function<void(Hooked&)> onDisable, onDestroy, onUpdate;
    void OnDisable() override { Run(onDisable); }
    void OnDestroy() override { Run(onDestroy); }
    void Update() override { Run(onUpdate); }

private:
    void Run(const std::function<void(Hooked&)>& hook) {
        if (!hook) return;
        auto copy = hook;  // the hook may replace itself
        copy(*this);
    }
};

class SceneLifetimeTest : public ::testing::Test {
protected:
    Engine engine{true};
    testsupport::LogCapture log;
};

// A destroy hook that changes the component list of its own object must not confuse the removal
// of the component being destroyed.
TEST_F(SceneLifetimeTest, DestroyHooksMayChangeTheirObjectsComponents) {
    struct Case {
        const char* name;
        bool withSibling;  // a Ticker added before the hooked component
        std::function<void(Hooked&, GameObject&)> arm;
        std::vector<std::string> left;  // the components left, after the transform
    };
    const Case cases[] = {
        {"adds in OnDisable", false, [](Hooked& h, GameObject&) { h.onDisable = [](Hooked& self) { self.gameObject().AddComponent<Ticker>(); }; },
         {"Ticker"}},
        {"adds in OnDestroy", false, [](Hooked& h, GameObject&) { h.onDestroy = [](Hooked& self) { self.gameObject().AddComponent<Ticker>(); }; },
         {"Ticker"}},
        {"destroys an earlier sibling in OnDestroy", true,
         [](Hooked& h, GameObject& go) {
             Ticker* sibling = go.GetComponent<Ticker>();
             h.onDestroy = [sibling](Hooked&) { DestroyImmediate(sibling); };
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto go = GameObject::Create("owner");
        if (c.withSibling) go->AddComponent<Ticker>();
        auto* hooked = go->AddComponent<Hooked>();
        c.arm(*hooked, *go);
        engine.Step(0.02);
        DestroyImmediate(hooked);
        std::vector<std::string> left;
        for (auto& comp : go->components())
            if (comp.get() != &go->transform()) left.push_back(dynamic_cast<Ticker*>(comp.get()) ? "Ticker" : "other");
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(go->GetComponent<Hooked>(), nullptr);
        engine.Step(0.02);
        DestroyImmediate(go.get());
    }
}

// A scene object put under a template would be owned by something the scene does not know: when
// the template goes, the engine would still run the object's components.
TEST_F(SceneLifetimeTest, SceneObjectCannotMoveUnderATemplate) {
    auto tmpl = GameObject::CreateDetached("template");
    auto live = GameObject::Create("live");
    auto* ticker = live->AddComponent<Ticker>();
    engine.Step(0.02);
    live->transform().SetParent(&tmpl->transform());
    EXPECT_EQ(live->transform().parent(), nullptr);
    EXPECT_EQ(tmpl->transform().childCount(), 0);
    EXPECT_EQ(log.texts(LogType::Error).size(), 1u);
    tmpl.reset();
    live.reset();  // the scene still owns it
    engine.Step(0.02);
    EXPECT_EQ(ticker->updates, 2);
    EXPECT_NE(GameObject::Find("live"), nullptr);
}

// Whatever is put under an object that is destroyed, or is being destroyed, would go down with its
// memory at the end of the frame while the engine still holds its components.
TEST_F(SceneLifetimeTest, NothingJoinsAnObjectThatIsDestroyedOrBeingDestroyed) {
    struct Case {
        const char* name;
        // Destroys `parent` (a root with one child) and, on the way, tries to add to it.
        std::function<void(std::shared_ptr<GameObject> parent)> run;
        bool orphanSurvives;  // an object that was refused stays in the scene as a root
    };
    const Case cases[] = {
        {"reparent onto a destroyed object",
         [](std::shared_ptr<GameObject> parent) {
             DestroyImmediate(parent.get());
             auto orphan = GameObject::Create("orphan");
             orphan->AddComponent<Ticker>();
             orphan->transform().SetParent(&parent->transform());
         },
         true},
        {"add a component to a destroyed object",
         [](std::shared_ptr<GameObject> parent) {
             DestroyImmediate(parent.get());
             parent->AddComponent<Ticker>();
         },
         false},
        {"a child's OnDestroy reparents a new object onto the dying parent",
         [](std::shared_ptr<GameObject> parent) {
             auto* h = parent->transform().GetChild(0)->gameObject().AddComponent<Hooked>();
             GameObject* p = parent.get();
             h->onDestroy = [p](Hooked&) {
                 auto orphan = GameObject::Create("orphan");
                 orphan->AddComponent<Ticker>();
                 orphan->transform().SetParent(&p->transform());
             };
             DestroyImmediate(parent.get());
         },
         true},
        {"a child's OnDestroy adds a component to the dying parent",
         [](std::shared_ptr<GameObject> parent) {
             auto* h = parent->transform().GetChild(0)->gameObject().AddComponent<Hooked>();
             GameObject* p = parent.get();
             h->onDestroy = [p](Hooked&) { p->AddComponent<Ticker>(); };
             DestroyImmediate(parent.get());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto parent = GameObject::Create("parent");
            GameObject::Create("child")->transform().SetParent(&parent->transform());
            engine.Step(0.02);
            c.run(parent);
            for (auto& comp : parent->components()) EXPECT_TRUE(comp->isDestroyed());
        }
        engine.Step(0.02);  // the parent's memory goes here
        engine.Step(0.02);
        GameObject* orphan = GameObject::Find("orphan");
        EXPECT_EQ(orphan != nullptr, c.orphanSurvives);
        if (orphan) {
            EXPECT_EQ(orphan->transform().parent(), nullptr);
            EXPECT_EQ(orphan->GetComponent<Ticker>()->updates, 2);
            DestroyImmediate(orphan);
        }
        engine.Step(0.02);
    }
}

TEST_F(SceneLifetimeTest, ApplicationQuitReachesComponentsEnabledThisFrame) {
    std::vector<std::string> seen;
    struct Quitter : Component {
        std::vector<std::string>* seen = nullptr;
        std::string tag;
        void OnApplicationQuit() override { seen->push_back(tag); }
    };
    auto go = GameObject::Create("app");
    auto* old = go->AddComponent<Quitter>();
    old->seen = &seen;
    old->tag = "started";
    auto* spawner = go->AddComponent<Hooked>();
    engine.Step(0.02);
    spawner->onUpdate = [&](Hooked& self) {
        auto* fresh = self.gameObject().AddComponent<Quitter>();
        fresh->seen = &seen;
        fresh->tag = "new";
        auto* off = self.gameObject().AddComponent<Quitter>();
        off->seen = &seen;
        off->tag = "disabled";
        off->setEnabled(false);
        self.onUpdate = nullptr;
        engine.RequestQuit();
    };
    engine.Step(0.02);
    EXPECT_TRUE(engine.hasQuit());
    EXPECT_EQ(seen, (std::vector<std::string>{"started", "new"}));
}

// Deactivating an object stops every routine hosted on it, also those of a disabled component.
TEST_F(SceneLifetimeTest, DeactivationStopsRoutinesOfDisabledComponentsToo) {
    struct Case { const char* name; bool deactivateParent; };
    for (const Case& c : {Case{"own object", false}, Case{"parent object", true}}) {
        SCOPED_TRACE(c.name);
        auto parent = GameObject::Create("p");
        auto go = GameObject::Create("g");
        go->transform().SetParent(&parent->transform());
        auto* host = go->AddComponent<Ticker>();
        int ticks = 0;
        auto body = [](int* n) -> Routine {
            for (;;) {
                ++*n;
                co_await NextFrame();
            }
        };
        host->StartCoroutine(body(&ticks));
        engine.Step(0.02);
        EXPECT_EQ(ticks, 2);
        host->setEnabled(false);
        engine.Step(0.02);
        EXPECT_EQ(ticks, 3) << "disabling a component alone keeps its routines";
        (c.deactivateParent ? parent : go)->SetActive(false);
        engine.Step(0.02);
        engine.Step(0.02);
        EXPECT_EQ(ticks, 3);
        EXPECT_EQ(engine.routineCount(), 0u);
        DestroyImmediate(parent.get());
    }
}

// The current engine is the newest live one, whatever order engines die in.
TEST(EngineCurrentTest, FollowsTheNewestLiveEngine) {
    ASSERT_EQ(Engine::Current(), nullptr);
    auto first = std::make_unique<Engine>(true);
    auto second = std::make_unique<Engine>(true);
    EXPECT_EQ(Engine::Current(), second.get());
    first.reset();
    EXPECT_EQ(Engine::Current(), second.get());
    auto go = GameObject::Create("lands in the second engine");
    EXPECT_TRUE(go->inScene());
    second->Step(0.02);
    second.reset();
    EXPECT_EQ(Engine::Current(), nullptr);
    // A third one made while an older one steps.
    auto a = std::make_unique<Engine>(true);
    auto b = std::make_unique<Engine>(true);
    a->Step(0.02);  // stepping makes it current
    EXPECT_EQ(Engine::Current(), a.get());
    a.reset();
    EXPECT_EQ(Engine::Current(), b.get());
    b.reset();
    EXPECT_EQ(Engine::Current(), nullptr);
}

}  // namespace
