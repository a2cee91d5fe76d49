// The sound classes from a real LuaJIT state.
#include <gtest/gtest.h>

#include "audio/sound_fixture.h"
#include "engine/prefs/player_prefs.h"
#include "luabind/lua_fixture.h"

namespace {

using namespace soundtest;

// Puts the Lua state on top of the sound fixture, so scripts and the C++ checks work on the same
// sound manager.
class SoundBindingsTest : public luatest::LuaTestOn<SoundTest> {
protected:
    bool LuaTrue(const std::string& expr) { return Eval(expr) == "true"; }
};

TEST_F(SoundBindingsTest, ScriptsDriveTheSoundManager) {
    AddClipBundle("lz4/sound.resbk", {{"Theme", 0.5f, 1.0}, {"Click", 0.25f, 0.2}});
    Init();
    Ok(R"lua(
        local s = GameLogic.SoundManager.Instance
        assert(s.IsPlayMusic and s.IsPlayAudio)
        s.MusicVolume = 0.5
        s.AduioVolume = 2          -- held to 1
        s:PlayMusic("Theme")
        s:PlayAudio("Click")
    )lua");
    // The default of -1 comes back when the key is missing, so a volume that was never stored
    // cannot pass.
    EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("MusicVolumeKey", -1), 0.5f);
    EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("AudioVolumeKey", -1), 1.0f);
    // The track arrives by an asynchronous load and is faded in, hence the wait for both name and
    // volume.
    ASSERT_TRUE(StepUntil([&] { return MusicName() == "Theme" && MusicVolumeNow() == 0.5f; }));
    Ok(R"lua(
        local R = GameLogic.ResourcesManager.Instance
        R:LoadAssetAsync("Theme", function(name, clip) themeLength, themeRate = clip.length, clip.frequency end)
        R:UnLoadAsset("Theme")
        local helperObject = Engine.GameObject.New("helper")
        helper = helperObject:AddComponent("GameLogic.AudioPlayHelper")
        helper:GenAudioSources(2)
        local source = helper:GetAvaliableAudioSource()
        source.volume = 0.25
        source.loop = true
        sourceState = tostring(source.volume) .. " " .. tostring(source.loop) .. " " .. tostring(source.isPlaying)
        GameLogic.SoundManager.Instance.IsPlayAudio = false
    )lua");
    // No frame is stepped after the script, so the callback must already have run: the track is
    // loaded and the request is answered at once.
    EXPECT_EQ(Eval("themeLength .. ' ' .. themeRate"), "1 22050");
    EXPECT_EQ(Eval("helper.sourceCount"), "2");
    EXPECT_EQ(Eval("sourceState"), "0.25 true false");
    EXPECT_EQ(engine::PlayerPrefs::GetInt("IsPlayAudioKey", -1), 0);
    // Switching effects off gave back the reference held for the effect.
    EXPECT_EQ(Refs("Click"), 0);
    // The script's own load and unload cancel out, leaving the music channel's reference.
    EXPECT_EQ(Refs("Theme"), 1);
}

}  // namespace
