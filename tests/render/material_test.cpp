/*
 * Pins how Material stores floats, colours and textures under property names, how it reads and
 * writes JSON, and how a bundle wires it to textures and prefabs. Within a test the steps build on
 * one another: later checks rely on properties that earlier lines set on the same object. FromJson
 * returns null and fills an error string when it refuses a description, while smaller faults are
 * dropped or logged, which LogCapture makes visible. The last test runs the whole path, from
 * BundleWriter through AssetBundle to the components of a loaded prefab.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../bundle/bundle_test_util.h"
#include "engine/assets/material.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "support/log_capture.h"

using namespace engine;

namespace {

// Copies just the characters, with no terminator, so an empty string gives an empty vector; the
// first row of the refused descriptions relies on that.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Material, PropertiesByNameAndIdAreOneStore) {
    Material m("Custom/Role");
    const int speed = Material::PropertyToID("_Speed");
    EXPECT_EQ(Material::PropertyToID("_Speed"), speed);
    EXPECT_NE(Material::PropertyToID("_speed"), speed);  // names are case-sensitive
    EXPECT_EQ(Material::PropertyName(speed), "_Speed");
    // Zero and negative ids belong to no property, and asking for their name gives an empty
    // string.
    EXPECT_EQ(Material::PropertyName(0), "");
    EXPECT_EQ(Material::PropertyName(-5), "");

    // Unset: the fallbacks a shader would use.
    EXPECT_FALSE(m.HasProperty("_Speed"));
    EXPECT_EQ(m.GetFloat("_Speed"), 0);
    EXPECT_EQ(m.GetFloat("_Speed", 7), 7);
    EXPECT_EQ(m.GetColor("_TintColor"), (Color{1, 1, 1, 1}));
    EXPECT_EQ(m.GetTexture("_MaskTex"), nullptr);
    EXPECT_EQ(m.GetTextureScale("_MaskTex"), (Vector2{1, 1}));
    EXPECT_EQ(m.GetTextureOffset("_MaskTex"), (Vector2{0, 0}));

    // Only growth is required, not a step of exactly one, so a setter may raise the version by
    // more.
    auto before = m.version();
    m.SetFloat(speed, 1.5f);
    EXPECT_GT(m.version(), before);
    EXPECT_TRUE(m.HasProperty("_Speed"));
    EXPECT_EQ(m.GetFloat("_Speed"), 1.5f);
    EXPECT_EQ(m.GetPropertyType(speed), Material::PropertyType::Float);

    m.SetColor("_TintColor", {0.5f, 0.25f, 0, 1});
    EXPECT_EQ(m.GetColor(Material::PropertyToID("_TintColor")), (Color{0.5f, 0.25f, 0, 1}));
    // The colour accessors are shorthand for the "_Color" property, so both reads below must see
    // this value.
    m.setColor({0, 1, 0, 0.5f});
    EXPECT_EQ(m.GetColor("_Color"), (Color{0, 1, 0, 0.5f}));
    EXPECT_EQ(m.color(), (Color{0, 1, 0, 0.5f}));

    auto tex = std::make_shared<Texture2D>(4, 2);
    tex->setName("role");
    // Scale and offset go in before any texture exists. The entry must accept them alone and still
    // hold them once SetTexture fills in the texture.
    m.SetTextureScale("_MainTex", {2, 3});
    m.SetTextureOffset("_MainTex", {0.25f, -0.5f});
    m.SetTexture("_MainTex", tex);
    EXPECT_EQ(m.mainTexture(), tex);
    EXPECT_EQ(m.GetTextureScale("_MainTex"), (Vector2{2, 3}));  // setting the texture keeps scale and offset
    EXPECT_EQ(m.GetTextureOffset("_MainTex"), (Vector2{0.25f, -0.5f}));
    EXPECT_EQ(m.GetTextureName(Material::PropertyToID("_MainTex")), "role");
    // Setting null clears the texture but not the entry: the property still counts as present and
    // keeps its scale of {2, 3}.
    m.SetTexture("_MainTex", nullptr);
    EXPECT_TRUE(m.HasProperty("_MainTex"));
    EXPECT_EQ(m.GetTextureScale("_MainTex"), (Vector2{2, 3}));

    // A property set as another kind becomes that kind; reading it as the old kind gives the fallback.
    m.SetColor("_Speed", {1, 0, 0, 1});
    EXPECT_EQ(m.GetFloat("_Speed", -1), -1);
    EXPECT_EQ(m.GetColor("_Speed"), (Color{1, 0, 0, 1}));

    // "_Speed" was the only float and has turned into a colour, so no float is left. "_MainTex"
    // still counts as a texture property although its texture is null, and "_MaskTex" is absent
    // because reading it earlier created nothing.
    EXPECT_EQ(m.GetPropertyIds(Material::PropertyType::Float), std::vector<int>{});
    EXPECT_EQ(m.GetPropertyIds(Material::PropertyType::Texture), std::vector<int>{Material::PropertyToID("_MainTex")});
}

TEST(Material, DestroyedTextureReadsAsNone) {
    Material m;
    auto tex = std::make_shared<Texture2D>(2, 2);
    m.SetTexture("_MainTex", tex);
    // The local pointer still owns the texture, so it is the destroyed mark, not the end of its
    // lifetime, that makes the material report none.
    tex->MarkDestroyed();
    EXPECT_EQ(m.GetTexture("_MainTex"), nullptr);
}

TEST(Material, NonFiniteValuesAreRefusedWithALogLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Material m;
    m.setName("Glow");
    m.SetFloat("_Speed", 2);
    m.SetColor("_TintColor", {1, 0, 0, 1});
    m.SetTextureScale("_MainTex", {2, 2});
    m.SetTextureOffset("_MainTex", {0.5f, 0.5f});
    // Capture starts after the valid setters, so the count of four at the end covers just the
    // refused calls, one warning each.
    testsupport::LogCapture log;
    m.SetFloat("_Speed", nan);
    // One bad component refuses the whole value: the finite parts of {1, inf, 0, 1} are not merged
    // into the stored colour.
    m.SetColor("_TintColor", {1, inf, 0, 1});
    m.SetTextureScale("_MainTex", {nan, 1});
    m.SetTextureOffset("_MainTex", {1, -inf});
    EXPECT_EQ(m.GetFloat("_Speed"), 2);
    EXPECT_EQ(m.GetColor("_TintColor"), (Color{1, 0, 0, 1}));
    EXPECT_EQ(m.GetTextureScale("_MainTex"), (Vector2{2, 2}));
    EXPECT_EQ(m.GetTextureOffset("_MainTex"), (Vector2{0.5f, 0.5f}));
    EXPECT_TRUE(log.Contains("Material \"Glow\": float \"_Speed\" is not a finite number; kept"));
    EXPECT_EQ(log.texts(LogType::Warning).size(), 4u);
}

TEST(Material, RenderQueueIsClamped) {
    Material m;
    EXPECT_EQ(m.renderQueue(), Material::kTransparentQueue);
    // The accepted range is 0 to 5000 with both ends included: -1 becomes 0 and 90000 becomes
    // 5000, while 0 and 5000 pass unchanged.
    struct {
        int in, out;
    } cases[] = {{2000, 2000}, {-1, 0}, {5000, 5000}, {90000, 5000}, {0, 0}};
    for (auto c : cases) {
        m.setRenderQueue(c.in);
        EXPECT_EQ(m.renderQueue(), c.out) << c.in;
    }
}

TEST(Material, DescriptionRoundTripsAndReadsTheOlderForm) {
    std::string error;
    // Good and malformed entries are mixed on purpose: a bad one is left out without refusing the
    // rest. In the older "properties" member the kind follows from the value, so 1.5 becomes a
    // float, a four-number array a colour, and true is skipped.
    auto m = Material::FromJson("Role", Bytes(R"({
        "shader": "Custom/Role", "renderQueue": 2450, "color": [1, 0.5, 0, 1],
        "floats": {"_Cutoff": 0.25, "_Bad": "x", "_Huge": 1e300},
        "colors": {"_RimColor": [0, 0, 1, 1], "_Short": [1, 2]},
        "textures": {"_MainTex": {"texture": "role0", "scale": [2, 1], "offset": [0.5, 0]}, "_MaskTex": "mask",
                     "_Odd": {"scale": ["a", 1]}},
        "properties": {"_Speed": 1.5, "_Cutoff": 0.9, "_Glow": [1, 1, 0, 1], "_Skip": true}
    })"), error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->name(), "Role");
    EXPECT_EQ(m->shaderName(), "Custom/Role");
    EXPECT_EQ(m->renderQueue(), 2450);
    EXPECT_EQ(m->color(), (Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(m->GetFloat("_Cutoff"), 0.25f);  // the typed member wins over the older form
    EXPECT_EQ(m->GetFloat("_Speed"), 1.5f);
    EXPECT_EQ(m->GetColor("_Glow"), (Color{1, 1, 0, 1}));
    EXPECT_FALSE(m->HasProperty("_Bad"));
    // 1e300 is a valid JSON number but far above the largest float, about 3.4e38, so it is dropped
    // rather than stored as infinity.
    EXPECT_FALSE(m->HasProperty("_Huge"));
    EXPECT_FALSE(m->HasProperty("_Short"));
    EXPECT_FALSE(m->HasProperty("_Skip"));
    EXPECT_EQ(m->GetColor("_RimColor"), (Color{0, 0, 1, 1}));
    // No texture has been loaded here; the name comes from the description itself.
    EXPECT_EQ(m->GetTextureName(Material::PropertyToID("_MainTex")), "role0");
    EXPECT_EQ(m->GetTextureScale("_MainTex"), (Vector2{2, 1}));
    EXPECT_EQ(m->GetTextureOffset("_MainTex"), (Vector2{0.5f, 0}));
    EXPECT_EQ(m->GetTextureName(Material::PropertyToID("_MaskTex")), "mask");
    // A scale with a non-number in it is ignored as a whole and the default {1, 1} stays, even
    // though its second part was valid.
    EXPECT_EQ(m->GetTextureScale("_Odd"), (Vector2{1, 1}));

    // Entries that were dropped or overridden are already gone from this text, so reading it back
    // must lose nothing more.
    auto text = m->ToJson().dump();
    auto again = Material::FromJson("Role", Bytes(text), error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->ToJson(), m->ToJson());
}

TEST(Material, BadDescriptionsAreRefusedWithAReason) {
    std::string many = R"({"floats": {)";
    // The bound is inclusive, which yields one property more than the limit: with 256 allowed,
    // "_p0" to "_p256" make 257. The first entry takes no leading comma.
    for (size_t i = 0; i <= Material::kMaxProperties; ++i) many += (i ? ",\"_p" : "\"_p") + std::to_string(i) + "\": 1";
    many += "}}";
    struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {"{\"shader\": ", "not a JSON object"},
        {many, "properties (at most 256)"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The failure message shows 40 characters at most, because the oversized case runs to
        // thousands.
        EXPECT_EQ(Material::FromJson("m", Bytes(c.bytes), error), nullptr) << c.bytes.substr(0, 40);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(Material, BundleResolvesTexturesAndPrefabMaterials) {
    // The prefab below names its components by type, so the UI types are registered before it is
    // loaded.
    RegisterUiComponents();
    BundleWriter w("k", BundleCodec::LZ4);
    // The picture is 3 wide, which lets the width check further down tell that this very texture
    // was resolved.
    w.Add("role0", Texture2D::kTypeTag, bundletest::GradientPng(3, 2));
    w.Add("Role", Material::kTypeTag,
          Bytes(R"({"shader": "Custom/Role", "textures": {"_MainTex": {"texture": "role0"}, "_MaskTex": {"texture": "gone"}}})"));
    w.Add("Card", "GameObject", Bytes(R"({"name": "Card", "components": [{"type": "RectTransform"}],
        "children": [{"name": "face", "components": [{"type": "RectTransform"}, {"type": "Image", "material": "Role"}]},
                     {"name": "back", "components": [{"type": "RectTransform"}, {"type": "RawImage", "material": "Nope"}]}]})"));
    std::string error;
    auto built = w.Build(error);
    ASSERT_TRUE(built) << error;
    auto bundle = AssetBundle::LoadFromMemory(*built);
    ASSERT_TRUE(bundle);
    // Capture must be running before the load, since the warnings about the missing texture and
    // material come from resolving the card.
    testsupport::LogCapture log;
    auto card = bundle->LoadAsset<GameObject>("Card");
    ASSERT_TRUE(card);
    auto* face = card->transform().Find("face")->gameObject().GetComponent<Image>();
    ASSERT_TRUE(face && face->material);
    EXPECT_EQ(face->material->shaderName(), "Custom/Role");
    auto tex = face->material->mainTexture();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 3);
    EXPECT_EQ(tex->name(), "role0");
    EXPECT_TRUE(log.Contains("Material \"Role\": texture \"gone\" for \"_MaskTex\" not found; drawn without it"));
    auto* back = card->transform().Find("back")->gameObject().GetComponent<RawImage>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->material, nullptr);
    EXPECT_TRUE(log.Contains("RawImage on \"back\": material \"Nope\" not found; drawn with the default material"));
    // The name survives a copy, so an instance made from the prefab keeps what it draws with.
    auto copy = Instantiate(*card);
    EXPECT_EQ(copy->transform().Find("face")->gameObject().GetComponent<Image>()->material, face->material);
    bundle->Unload(true);
}

}  // namespace
