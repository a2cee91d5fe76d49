// Util.SetAudioMixer from Lua: a source routed to a group of "GameAudioMixer" is heard at its
// volume times the group's; one mixer reference per object, let go when the object goes.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/sound_fixture.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/game_object.h"
#include "luabind/lua_fixture.h"

namespace {

using engine::GameObject;

// Plays a constant clip through sources that Lua routes to mixer groups, and judges the routing by
// the rendered value, the warnings and the mixer's reference count. A routing test writes its
// bundles and their entries first, then calls Init(), and only then creates sources and steps
// frames. The source helper leaves each source under a Lua global, so later script lines and the
// C++ checks act on the same object. The last test needs none of this and feeds mixer descriptions
// straight to the parser.
class UtilMixerTest : public luatest::LuaTestOn<soundtest::SoundTest> {
protected:
    // ASSERT_* needs a void function and leaves only this helper on failure, so the calling test
    // would still go on.
    void AddMixerBundle(const std::string& json) {
        // The key does double duty: it picks the codec and is also the file's path below
        // StreamPath.
        const std::string key = "lz4/mixers.resbk";
        engine::BundleWriter w(key, engine::BundleWriter::CodecForKey(key));
        ASSERT_TRUE(w.Add("GameAudioMixer", engine::AudioMixer::kTypeTag, std::vector<uint8_t>(json.begin(), json.end())));
        // The entry ties the asset name to the bundle key, so both must match what was given to
        // the writer above.
        entries.push_back({"GameAudioMixer", ".mixer", "Assets/Audio", key, {}});
        std::string error;
        const std::string path = GameLogic::AppConst::StreamPath + key;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(w.WriteFile(path, GameLogic::AppConst::EncyptBytesLength, error)) << error;
    }
    // A looping source of the constant clip on a new object `name`, bound to the Lua global `name`.
    engine::AudioSource* Source(const std::string& name) {
        // Tests may call this more than once, so the listener is made only when none is there yet.
        if (!GameObject::Find("ears")) Ok("Engine.GameObject.New('ears'):AddComponent('AudioListener')");
        // There is no `local`, so the variable outlives this chunk. The name is used both as an
        // identifier and inside quotes, so it must be a plain Lua identifier.
        Ok(name + " = Engine.GameObject.New('" + name + "'):AddComponent('AudioSource')");
        auto* s = GameObject::Find(name)->GetComponent<engine::AudioSource>();
        s->clip = Facade().LoadAsset<engine::AudioClip>("Tone");
        // Looping keeps the source sounding however many frames a test steps, so a drop in level
        // can't come from the clip ending.
        s->setLoop(true);
        s->Play();
        return s;
    }
    // Matches a part of the text in any warning logged since the last log->Clear().
    bool Warned(const std::string& part) {
        for (const auto& w : log->texts(engine::LogType::Warning))
            if (w.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(UtilMixerTest, ARoutedSourceIsHeardAtItsGroupsVolumeWithOneReferencePerObject) {
    AddClipBundle("lz4/tones.resbk", {{"Tone", 0.8f, 4.0}});
    // "Music2" gives no volume, and "Music" is a prefix of it, so a lookup by prefix would show up
    // here.
    AddMixerBundle(R"({"groups": [{"name": "Music", "volume": 0.5}, {"name": "Effects", "volume": 0.25}, {"name": "Music2"}]})");
    Init();
    engine::AudioSource* src = Source("src");
    Frame();
    // The unrouted level is the divisor for each step below, which cancels the clip's own 0.8.
    const float direct = LastFrameValue();
    // A silent source would make the ratios meaningless, so the test stops here.
    ASSERT_GT(direct, 0.1f);

    struct Step {
        const char* call;
        float gain;  // heard, against the unrouted source
        int refs;
        const char* group;
        const char* warning;
    };
    // The rows build on each other. The heard gain is group volume times source volume: once
    // Effects is set to 0.5, a source volume of 0.5 gives 0.25, and 1 gives 0.5 again. An unknown
    // or nil group name leaves the source in Effects, and a nil source changes nothing. Rerouting
    // must not add a second reference.
    const Step steps[] = {
        {"GameLogic.Util.SetAudioMixer('Music', src)", 0.5f, 1, "Music", nullptr},
        {"GameLogic.Util.SetAudioMixer('Effects', src)", 0.25f, 1, "Effects", nullptr},
        {"GameLogic.Util.SetAudioMixer('Musi', src)", 0.25f, 1, "Effects", "\"GameAudioMixer\" has no group \"Musi\""},
        {"GameLogic.Util.SetAudioMixer(nil, src)", 0.25f, 1, "Effects", "has no group \"\""},
        {"src.outputAudioMixerGroup.volume = 0.5", 0.5f, 1, "Effects", nullptr},  // heard at once
        {"src.volume = 0.5", 0.25f, 1, "Effects", nullptr},
        {"src.volume = 1", 0.5f, 1, "Effects", nullptr},
        {"GameLogic.Util.SetAudioMixer('Music', nil)", 0.5f, 1, "Effects", nullptr},
    };
    for (const auto& s : steps) {
        // Clearing first means a warning found below was logged by this step.
        log->Clear();
        Ok(s.call);
        Frame();
        EXPECT_NEAR(LastFrameValue() / direct, s.gain, 1e-3) << s.call;
        EXPECT_EQ(Refs("GameAudioMixer"), s.refs) << s.call;
        // Stops the test before the next line would dereference a null group.
        ASSERT_TRUE(src->outputGroup());
        EXPECT_EQ(src->outputGroup()->name(), s.group) << s.call;
        if (s.warning) {
            EXPECT_TRUE(Warned(s.warning)) << s.call;
        }
    }

    // A second object holds its own reference; destroying each lets its reference go.
    Source("other");
    Ok("GameLogic.Util.SetAudioMixer('Music2', other)");
    EXPECT_EQ(Refs("GameAudioMixer"), 2);
    Ok("Engine.Object.Destroy(other.gameObject)");
    Frame();
    EXPECT_EQ(Refs("GameAudioMixer"), 1);
    // `src` points to a component of this object, so it must not be used from here on.
    Ok("Engine.Object.Destroy(src.gameObject)");
    Frame();
    EXPECT_EQ(Refs("GameAudioMixer"), 0);
}

// No mixer bundle is written, so the lookup fails: the source stays unrouted, a warning names the
// mixer, and no reference is left.
TEST_F(UtilMixerTest, WithoutTheMixerNothingChanges) {
    AddClipBundle("lz4/tones.resbk", {{"Tone", 0.8f, 4.0}});
    Init();
    engine::AudioSource* src = Source("src");
    Ok("GameLogic.Util.SetAudioMixer('Music', src)");
    EXPECT_FALSE(src->outputGroup());
    EXPECT_TRUE(Warned("Util.SetAudioMixer: mixer \"GameAudioMixer\" not found"));
    EXPECT_EQ(Refs("GameAudioMixer"), 0);
}

TEST(AudioMixerAsset, DescriptionsAreReadOrRefusedWithAReason) {
    struct Case {
        const char* json;
        // For refused texts this is a part of the expected message, not the whole of it.
        const char* error;  // nullptr: read
        size_t groups;
    };
    // An empty group list is valid, while a missing one is refused. A volume of 7 is no error,
    // since it is limited rather than rejected. Groups are counted from 1 in messages, and text
    // cut off midway gets the same message as a JSON array.
    const Case cases[] = {
        {R"({"groups": [{"name": "Music", "volume": 0.5}, {"name": "Fx"}]})", nullptr, 2},
        {R"({"groups": []})", nullptr, 0},
        {R"({"groups": [{"name": "Loud", "volume": 7}]})", nullptr, 1},
        {R"({})", "no \"groups\" array", 0},
        {R"([1, 2])", "not a JSON object", 0},
        {R"({"groups": [{"volume": 1}]})", "mixer group 1 has no name", 0},
        {R"({"groups": [{"name": ""}]})", "mixer group 1 has no name", 0},
        {R"({"groups": [{"name": "A"}, {"name": "A"}]})", "\"A\" is listed twice", 0},
        {R"({"groups": [{"name": "A", "volume": "loud"}]})", "volume must be a number", 0},
        {"{\"groups\": [", "not a JSON object", 0},
    };
    for (const auto& k : cases) {
        std::string text = k.json, error;
        auto m = engine::AudioMixer::FromJson("GameAudioMixer", std::vector<uint8_t>(text.begin(), text.end()), error);
        if (!k.error) {
            ASSERT_TRUE(m) << k.json << ": " << error;
            EXPECT_EQ(m->groups().size(), k.groups) << k.json;
            continue;
        }
        EXPECT_FALSE(m) << k.json;
        EXPECT_NE(error.find(k.error), std::string::npos) << k.json << " -> " << error;
    }
    // 1e300 doesn't fit in a float, so this also checks that such a number ends at the upper
    // limit.
    std::string text = R"({"groups": [{"name": "Loud", "volume": 7}, {"name": "Neg", "volume": -1}, {"name": "Huge", "volume": 1e300}]})",
                error;
    auto m = engine::AudioMixer::FromJson("m", std::vector<uint8_t>(text.begin(), text.end()), error);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->FindGroup("Loud")->volume(), 1.0f);  // kept in 0..1
    EXPECT_EQ(m->FindGroup("Neg")->volume(), 0.0f);
    EXPECT_EQ(m->FindGroup("Huge")->volume(), 1.0f);
    EXPECT_FALSE(m->FindGroup("loud"));  // names are exact
}

}  // namespace
