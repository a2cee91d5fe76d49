/*
 * Covers how objects enter and leave a scene: loading by name, building templates from JSON,
 * cloning them, and switching activity through a parent. Each test makes its own engine first,
 * since the objects created afterwards join it. Loads and Start calls need a Step to take effect,
 * while activation hooks run inside SetActive, so the place of each Step matters to the checks.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/ui/graphic.h"

using namespace engine;

namespace {

TEST(SceneTest, LoadingASceneDestroysAllButSurvivingObjects) {
    Engine engine(true);
    engine.RegisterScene("A", [] { GameObject::Create("fromA"); });
    engine.RegisterScene("B", [] { GameObject::Create("fromB"); });
    // Builds the scene at once, without a Step, which is why Find can already see its object
    // below.
    engine.LoadSceneNow("A");
    auto keeper = GameObject::Create("keeper");
    DontDestroyOnLoad(keeper.get());
    // A Ref turns false when its object is destroyed, so it can still be tested after the load,
    // when a raw pointer could not.
    Ref<GameObject> fromA = Ref<GameObject>::FromRaw(GameObject::Find("fromA"));
    ASSERT_TRUE(fromA);
    engine.LoadScene("B");
    EXPECT_TRUE(fromA) << "a requested load happens at the end of the frame";
    engine.Step(0.1);
    EXPECT_FALSE(fromA);
    EXPECT_NE(GameObject::Find("fromB"), nullptr);
    // The shared pointer keeps the memory readable whether or not the object was destroyed, so the
    // flag has to be asked.
    EXPECT_FALSE(keeper->isDestroyed());
    EXPECT_EQ(engine.activeSceneName(), "B");
}

TEST(SceneTest, PrefabDescriptionBuildsATemplateThatInstantiatesIntoTheScene) {
    Engine engine(true);
    // Mixes a root transform, nested children, an inactive object and an unknown component type.
    // The unknown type must not stop the rest of the tree from being built.
    auto description = nlohmann::json::parse(R"({
      "name": "Panel",
      "components": [{"type": "Transform", "localScale": [2, 2, 2]}],
      "children": [{"name": "Canvas", "components": [{"type": "Canvas", "sortingOrder": 3}],
                    "children": [{"name": "image", "active": false,
                                  "components": [{"type": "Image", "color": [1, 0, 0, 0.5]}, {"type": "NoSuchThing"}]}]}]
    })");
    auto prefab = GameObject::FromJson(description);
    EXPECT_FALSE(prefab->inScene());
    auto clone = Instantiate(*prefab, Vector3{1, 2, 3}, Quaternion::identity());
    EXPECT_TRUE(clone->inScene());
    EXPECT_EQ(clone->name(), "Panel(Clone)");
    // The position given to Instantiate becomes the root's, while the scale still comes from the
    // template.
    EXPECT_EQ(clone->transform().localPosition, (Vector3{1, 2, 3}));
    EXPECT_EQ(clone->transform().localScale, (Vector3{2, 2, 2}));
    // The path starts below the root, so "Panel" is left out, and the search also reaches inactive
    // objects.
    Transform* image = clone->transform().Find("Canvas/image");
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->gameObject().activeSelf());
    auto* img = image->gameObject().GetComponent<Image>();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->color, (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(clone->transform().Find("Canvas")->gameObject().GetComponent<Canvas>()->sortingOrder, 3);
    // A clone of a live object copies its current state, shared assets included.
    img->color.a = 0.25f;
    // The sprite is set only on the live clone, so finding it in the second one proves that the
    // copy was made from the clone and not from the prefab.
    img->sprite = Sprite::Create(std::make_shared<Texture2D>());
    auto second = Instantiate(*clone);
    auto* secondImage = second->transform().Find("Canvas/image")->gameObject().GetComponent<Image>();
    EXPECT_FLOAT_EQ(secondImage->color.a, 0.25f);
    EXPECT_EQ(secondImage->sprite, img->sprite);
}

TEST(SceneTest, MalformedPrefabDescriptionsThrowCleanly) {
    // Only the top level must be an object: an array throws, while a child that is the number 5 or
    // a name that is the number 3 is tolerated.
    for (const char* text : {R"([1,2])", R"({"children": [5, {"name": 3}]})"}) {
        auto j = nlohmann::json::parse(text);
        if (j.is_object()) EXPECT_NO_THROW(GameObject::FromJson(j)) << text;
        else EXPECT_THROW(GameObject::FromJson(j), std::runtime_error) << text;
    }
    nlohmann::json deep = nlohmann::json::object();
    nlohmann::json* at = &deep;
    // Each pass gives the innermost object one child and steps into it, ending with a chain of 101
    // objects. Nesting that deep must be refused with an exception.
    for (int i = 0; i < 100; ++i) {
        (*at)["children"] = nlohmann::json::array({nlohmann::json::object()});
        at = &(*at)["children"][0];
    }
    EXPECT_THROW(GameObject::FromJson(deep), std::runtime_error);
}

TEST(SceneTest, DeactivationRunsDisableAndReactivationEnableWithoutASecondAwake) {
    Engine engine(true);
    struct Counter : Component {
        int awake = 0, enable = 0, disable = 0, start = 0;
        void Awake() override { ++awake; }
        void OnEnable() override { ++enable; }
        void OnDisable() override { ++disable; }
        void Start() override { ++start; }
    };
    auto parent = GameObject::Create("p");
    auto child = GameObject::Create("c");
    child->transform().SetParent(&parent->transform());
    // The parent is switched off before the component is added, so Awake has to wait although the
    // child itself was never deactivated.
    parent->SetActive(false);
    auto* c = child->AddComponent<Counter>();
    EXPECT_EQ(c->awake, 0) << "no Awake while the object is inactive";
    parent->SetActive(true);
    EXPECT_EQ(c->awake, 1);
    EXPECT_EQ(c->enable, 1);
    // Lets Start run once before the off and on cycle, so a repeated Start in the later step would
    // show as 2.
    engine.Step(0.1);
    parent->SetActive(false);
    parent->SetActive(true);
    engine.Step(0.1);
    EXPECT_EQ(c->awake, 1);
    // One enable came from the first activation and one from the cycle; the single disable belongs
    // to the cycle.
    EXPECT_EQ(c->enable, 2);
    EXPECT_EQ(c->disable, 1);
    EXPECT_EQ(c->start, 1);
}

}  // namespace
