#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/component_registry.h"

using namespace engine;

namespace {

std::vector<std::string>* g_trace = nullptr;

class Recorder : public Component {
public:
    std::string tag = "r";
    void Say(const std::string& what) { if (g_trace) g_trace->push_back(tag + "." + what); }
    void Awake() override { Say("Awake"); }
    void OnEnable() override { Say("OnEnable"); }
    void Start() override { Say("Start"); }
    void FixedUpdate() override { Say("FixedUpdate"); }
    void Update() override { Say("Update"); }
    void LateUpdate() override { Say("LateUpdate"); }
    void OnDisable() override { Say("OnDisable"); }
    void OnDestroy() override { Say("OnDestroy"); }
    void OnApplicationQuit() override { Say("OnApplicationQuit"); }
};

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { g_trace = &trace; }
    void TearDown() override { g_trace = nullptr; }
    std::vector<std::string> trace;
    Engine engine{true};
};

TEST_F(LifecycleTest, HooksRunInLifecycleOrder) {
    auto go = GameObject::Create("a");
    go->AddComponent<Recorder>();
    EXPECT_EQ(trace, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    trace.clear();
    engine.Step(0.02);
    EXPECT_EQ(trace, (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
    trace.clear();
    Destroy(go.get());
    EXPECT_TRUE(trace.empty());
    engine.Step(0.02);
    EXPECT_EQ(trace, (std::vector<std::string>{"r.FixedUpdate", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
}

TEST_F(LifecycleTest, DestroyedObjectReadsAsNone) {
    auto go = GameObject::Create("a");
    Ref<GameObject> weak = go;
    auto* rec = go->AddComponent<Recorder>();
    Ref<Component> weakComp = Ref<Component>::FromRaw(rec);
    DestroyImmediate(go.get());
    EXPECT_FALSE(weak);
    EXPECT_FALSE(weakComp);
    go.reset();
    engine.Step(0.02);
    EXPECT_TRUE(weak == nullptr);
}

}  // namespace
