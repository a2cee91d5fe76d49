#pragma once
// Util members that go through the resources manager, called from a real LuaJIT state over real
// bundles: the grey and skeleton materials and two pictures in "ui/common", listed in the path table.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "luabind/lua_fixture.h"
#include "resloader/resloader_fixture.h"

namespace utilassets {

using namespace resloadertest;

class UtilAssetsTest : public luatest::LuaTestOn<ResLoaderTest> {
protected:
    static std::vector<uint8_t> MaterialBytes(const std::string& shader) {
        std::string j = nlohmann::json{{"shader", shader}}.dump();
        return {j.begin(), j.end()};
    }
    static std::vector<uint8_t> Png(int w, int h) { return engine::Texture2D(w, h).EncodeToPNG(); }

    // The common interface bundle; `withGray` false leaves the grey material out.
    void AddUiBundle(bool withGray = true) {
        const std::string key = "ui/common.resbk";
        engine::BundleWriter w(key, engine::BundleWriter::CodecForKey(key));
        if (withGray) {
            ASSERT_TRUE(w.Add("UI-DefaultGray", engine::Material::kTypeTag, MaterialBytes("UI/DefaultGray")));
            entries.push_back({"UI-DefaultGray", ".mat", "Assets/Materials", key, {}});
        }
        ASSERT_TRUE(w.Add("SkeletonGraphicDefault", engine::Material::kTypeTag, MaterialBytes("Spine/SkeletonGraphic")));
        entries.push_back({"SkeletonGraphicDefault", ".mat", "Assets/Materials", key, {}});
        ASSERT_TRUE(w.Add("Special", engine::Material::kTypeTag, MaterialBytes("UI/Special")));
        entries.push_back({"Special", ".mat", "Assets/Materials", key, {}});
        ASSERT_TRUE(w.Add("icon_gold", engine::Sprite::kTypeTag, Png(4, 2)));
        entries.push_back({"icon_gold", ".png", "Assets/UI", key, {}});
        ASSERT_TRUE(w.Add("icon_silver", engine::Sprite::kTypeTag, Png(2, 2)));
        entries.push_back({"icon_silver", ".png", "Assets/UI", key, {}});
        ASSERT_TRUE(w.Add("UIFont", engine::Font::kTypeTag, {'O', 'T', 'T', 'O', 0, 0}));
        entries.push_back({"UIFont", ".ttf", "Assets/Fonts", key, {}});
        std::string error;
        const std::string path = GameLogic::AppConst::StreamPath + key;
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(w.WriteFile(path, GameLogic::AppConst::EncyptBytesLength, error)) << error;
    }
    // References the loader counts for the name (0: no record).
    int Refs(const std::string& name) const {
        const auto* r = Record(name);
        return r ? r->RefCount : 0;
    }
    void Frame() { engine->Step(1.0 / 60.0); }
};

}  // namespace utilassets
