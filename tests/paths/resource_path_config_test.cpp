#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "engine/assets/config_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_writer.h"
#include "paths_fixture.h"
#include "res/mencypt_util.h"
#include "res/path/path_table_builder.h"
#include "res/path/resource_path_config.h"

namespace {

using nlohmann::json;
using ResMgr::ResourcePathConfig;

using ResourcePathConfigTest = PathsTest;

// Two bundles, one with a capitalised key, one depending on the other.
json SampleTable() {
    return json{
        {"resPathList", {"Assets/UI", "Assets/Lua"}},
        {"resAbNameList", {"lz4/ui/MainPanel", "lzma/luabytes"}},
        {"resInfoList",
         {{{"resName", "MainPanel"}, {"extension", ".prefab"}, {"resPathIndex", 0}, {"resAbNameIndex", 0}},
          {{"resName", "Logic%Game%64"}, {"extension", ".bytes"}, {"resPathIndex", 1}, {"resAbNameIndex", 1}}}},
        {"assetBundleList",
         {{{"assetBundleName", "lz4/ui/mainpanel.resbk"}, {"dependences", {"lz4/common.resbk", "lz4/font.resbk"}}}}},
    };
}

std::shared_ptr<ResourcePathConfig> Load(const json& data) {
    std::string error;
    auto table = ResourcePathConfig::FromJson(data, error);
    EXPECT_NE(table, nullptr) << error;
    return table;
}

TEST_F(ResourcePathConfigTest, LookupsOfALoadedTable) {
    auto table = Load(SampleTable());
    ASSERT_NE(table, nullptr);
    // The stored case is kept; the bundle manager lower-cases keys itself.
    EXPECT_EQ(table->GetABName("MainPanel"), "lz4/ui/MainPanel.resbk");
    EXPECT_EQ(table->GetABName("Logic%Game%64"), "lzma/luabytes.resbk");
    EXPECT_EQ(table->GetPath("MainPanel"), "Assets/UI/MainPanel.prefab");
    EXPECT_EQ(table->GetABName("Missing"), "");
    EXPECT_EQ(table->GetPath("Missing"), "");
    EXPECT_EQ(table->GetABName("mainpanel"), "");  // asset names are exact keys

    EXPECT_EQ(table->GetAllDependencies("lz4/ui/mainpanel.resbk"),
              (std::vector<std::string>{"lz4/common.resbk", "lz4/font.resbk"}));
    // Bundles without a record share the one empty array.
    EXPECT_EQ(&table->GetAllDependencies("lzma/luabytes.resbk"), &ResourcePathConfig::EmptyStrArray());
    EXPECT_EQ(&table->GetAllDependencies("lz4/ui/MainPanel.resbk"), &ResourcePathConfig::EmptyStrArray());
    EXPECT_TRUE(ResourcePathConfig::EmptyStrArray().empty());
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ResourcePathConfigTest, StoredFormRoundTripsAndKeepsTheFieldOrder) {
    auto table = Load(SampleTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ToJson(), SampleTable());
    auto again = Load(table->ToJson());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ToJson(), SampleTable());

    std::string text = table->ToJsonText();
    auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
    EXPECT_LT(at("resPathList"), at("resAbNameList"));
    EXPECT_LT(at("resAbNameList"), at("resInfoList"));
    EXPECT_LT(at("resInfoList"), at("assetBundleList"));
    EXPECT_LT(at("resName"), at("extension"));
    EXPECT_LT(at("resPathIndex"), at("resAbNameIndex"));
    EXPECT_EQ(json::parse(text), SampleTable());
}

// Indexes come from a file the hot update can replace: a bad one drops its entry, never a crash.
TEST_F(ResourcePathConfigTest, BadEntriesAreSkippedWithOneWarningEach) {
    json data = SampleTable();
    auto entry = [](const char* name, json pathIndex, json abIndex) {
        return json{{"resName", name}, {"extension", ".txt"}, {"resPathIndex", pathIndex}, {"resAbNameIndex", abIndex}};
    };
    data["resAbNameList"].push_back("../../escape");
    data["resInfoList"].push_back(entry("PathTooFar", 2, 0));
    data["resInfoList"].push_back(entry("BundleTooFar", 0, 3));
    data["resInfoList"].push_back(entry("Negative", -1, 0));
    data["resInfoList"].push_back(entry("Huge", 0, 4294967296LL));
    data["resInfoList"].push_back(entry("Unsafe", 0, 2));
    data["resInfoList"].push_back(entry("MainPanel", 1, 1));  // a repeated name: the first stays
    data["resInfoList"].push_back(json{{"resName", "NoIndexes"}});
    data["resInfoList"].push_back("not a record");
    data["assetBundleList"].push_back(json{{"assetBundleName", "lz4/a.resbk"}, {"dependences", {"/etc/x.resbk"}}});
    data["assetBundleList"].push_back(json{{"assetBundleName", "lz4/ui/mainpanel.resbk"}, {"dependences", json::array()}});
    data["assetBundleList"].push_back(json{{"assetBundleName", 5}});

    auto table = Load(data);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(warnings().size(), 11u);
    for (const auto& w : warnings()) EXPECT_TRUE(w.starts_with("[ResourcePathConfig] ")) << w;

    for (const char* name : {"PathTooFar", "BundleTooFar", "Negative", "Huge", "Unsafe", "NoIndexes"}) {
        EXPECT_EQ(table->GetABName(name), "") << name;
        EXPECT_EQ(table->GetPath(name), "") << name;
    }
    EXPECT_EQ(table->GetABName("MainPanel"), "lz4/ui/MainPanel.resbk");
    EXPECT_EQ(table->GetABName("Logic%Game%64"), "lzma/luabytes.resbk");
    EXPECT_EQ(table->resInfoList.size(), 2u);
    EXPECT_EQ(table->GetAllDependencies("lz4/ui/mainpanel.resbk").size(), 2u);
    EXPECT_TRUE(table->GetAllDependencies("lz4/a.resbk").empty());
    EXPECT_EQ(table->assetBundleList.size(), 1u);
}

TEST_F(ResourcePathConfigTest, MalformedTablesAreRefused) {
    const json cases[] = {
        json::array(),
        json{{"resPathList", "Assets"}},
        json{{"resAbNameList", {"lz4/a", 3}}},
        json{{"resInfoList", json::object()}},
        json{{"assetBundleList", 1}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ResourcePathConfig::FromJson(c, error), nullptr) << c.dump();
        EXPECT_FALSE(error.empty()) << c.dump();
    }
    // Missing lists count as empty.
    auto empty = Load(json::object());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetABName("x"), "");
}

TEST_F(ResourcePathConfigTest, ConfigAssetOfAnotherTypeIsRefused) {
    std::string error;
    engine::ConfigAsset other("ResourcePathConfig", "StringArrayConfig", SampleTable());
    EXPECT_EQ(ResourcePathConfig::FromConfigAsset(other, error), nullptr);
    EXPECT_NE(error.find("StringArrayConfig"), std::string::npos);

    auto table = Load(SampleTable());
    auto asset = table->ToConfigAsset();
    EXPECT_EQ(asset->name(), "ResourcePathConfig");
    EXPECT_EQ(asset->configType(), "ResourcePathConfig");
    auto back = ResourcePathConfig::FromConfigAsset(*asset, error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->ToJson(), SampleTable());
}

TEST_F(ResourcePathConfigTest, InitFillsTheListsFromTheMapsAndBuildsTheLookups) {
    ResourcePathConfig table;
    std::map<std::string, ResMgr::ResPathInfo> infos{{"B", {"B", ".png", 0, 1}}, {"A", {"A", ".prefab", 0, 0}}};
    std::map<std::string, ResMgr::AssetBundleInfo> deps{{"lz4/b.resbk", {"lz4/b.resbk", {"lz4/a.resbk"}}}};
    table.Init({"Assets/Art"}, {"lz4/a", "lz4/b"}, infos, deps);
    ASSERT_EQ(table.resInfoList.size(), 2u);
    EXPECT_EQ(table.resInfoList[0].resName, "A");  // the maps' order
    EXPECT_EQ(table.GetABName("B"), "lz4/b.resbk");
    EXPECT_EQ(table.GetPath("B"), "Assets/Art/B.png");
    EXPECT_EQ(table.GetAllDependencies("lz4/b.resbk"), std::vector<std::string>{"lz4/a.resbk"});
}

// The table travels as the asset "ResourcePathConfig" of the bundle "lzma/resconfigs.resbk", opened
// the way the runtime loader opens it (header of AppConst.EncyptBytesLength bytes).
TEST_F(ResourcePathConfigTest, RoundTripThroughARealBundleFile) {
    auto table = Load(SampleTable());
    ASSERT_NE(table, nullptr);
    const std::string path = ResMgr::ResConfig::PersistentDataPath + ResourcePathConfig::kBundleKey;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string error;
    ASSERT_TRUE(ResMgr::PathTableBuilder::WriteBundle(*table, path, GameLogic::AppConst::EncyptBytesLength, error)) << error;
    ASSERT_EQ(ResMgr::PathHelper::GetFullPath("lzma/resconfigs" + ResMgr::ResConfig::ABExtName), path);

    auto bundle = GameLogic::MEncyptUtil::LoadAssetBundle(path, GameLogic::AppConst::EncyptKey,
                                                          GameLogic::AppConst::EncyptBytesLength);
    ASSERT_NE(bundle, nullptr);
    auto loaded = ResourcePathConfig::FromBundle(*bundle, error);
    bundle->Unload(false);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(loaded->ToJson(), SampleTable());
    EXPECT_EQ(loaded->GetABName("MainPanel"), "lz4/ui/MainPanel.resbk");
    EXPECT_EQ(loaded->GetAllDependencies("lz4/ui/mainpanel.resbk").size(), 2u);
}

TEST_F(ResourcePathConfigTest, BundleLookupFallsBackToTheFirstTableOfItsType) {
    const std::string path = (dir.path() / "other.resbk").string();
    std::string error;
    {
        engine::BundleWriter writer("lzma/resconfigs.resbk");
        ASSERT_TRUE(writer.AddConfig("ResourcePathConfig", "StringArrayConfig", json{{"Configs", json::array()}}));
        ASSERT_TRUE(writer.AddConfig("Renamed", ResourcePathConfig::kConfigType, SampleTable()));
        ASSERT_TRUE(writer.WriteFile(path, 0, error)) << error;
    }
    auto bundle = engine::AssetBundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr);
    auto table = ResourcePathConfig::FromBundle(*bundle, error);
    bundle->Unload(true);
    ASSERT_NE(table, nullptr) << error;
    EXPECT_EQ(table->GetABName("MainPanel"), "lz4/ui/MainPanel.resbk");

    const std::string empty = (dir.path() / "empty.resbk").string();
    {
        engine::BundleWriter writer("lzma/resconfigs.resbk");
        ASSERT_TRUE(writer.AddText("readme", "no table here"));
        ASSERT_TRUE(writer.WriteFile(empty, 0, error)) << error;
    }
    auto noTable = engine::AssetBundle::LoadFromFile(empty);
    ASSERT_NE(noTable, nullptr);
    error.clear();
    EXPECT_EQ(ResourcePathConfig::FromBundle(*noTable, error), nullptr);
    EXPECT_FALSE(error.empty());
    noTable->Unload(true);
}

}  // namespace
