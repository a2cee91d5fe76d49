#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths_fixture.h"
#include "res/path/path_table_builder.h"

namespace {

using ResMgr::PathTableBuilder;
using ResMgr::PathTableEntry;

using PathTableBuilderTest = PathsTest;

std::vector<PathTableEntry> Parse(const std::string& text) {
    std::string error;
    auto entries = PathTableBuilder::ParseAssetList(text, error);
    EXPECT_TRUE(entries.has_value()) << error;
    return entries.value_or(std::vector<PathTableEntry>{});
}

TEST_F(PathTableBuilderTest, ArrayAndJsonLinesReadTheSame) {
    const std::string array = R"([
      {"name": "MainPanel", "extension": ".prefab", "path": "Assets/UI", "bundle": "lz4/ui/MainPanel",
       "dependencies": ["lz4/Common.resbk"]},
      {"name": "Logo", "extension": ".png", "path": "Assets/UI", "bundle": "lz4/ui/MainPanel.resbk",
       "dependencies": ["lz4/common", "lz4/font"]},
      {"name": "Logic%Game%64", "path": "Assets/Lua", "bundle": "lzma/luabytes"}
    ])";
    const std::string lines =
        "# one record per line\n"
        R"({"name": "MainPanel", "extension": ".prefab", "path": "Assets/UI", "bundle": "lz4/ui/MainPanel", "dependencies": ["lz4/Common.resbk"]})" "\n"
        "\n"
        R"({"name": "Logo", "extension": ".png", "path": "Assets/UI", "bundle": "lz4/ui/MainPanel.resbk", "dependencies": ["lz4/common", "lz4/font"]})" "\r\n"
        R"({"name": "Logic%Game%64", "path": "Assets/Lua", "bundle": "lzma/luabytes"})";
    for (const std::string& text : {array, lines}) {
        auto entries = Parse(text);
        ASSERT_EQ(entries.size(), 3u);
        std::string error;
        auto table = PathTableBuilder::Build(entries, error);
        ASSERT_NE(table, nullptr) << error;
        EXPECT_EQ(table->resPathList, (std::vector<std::string>{"Assets/UI", "Assets/Lua"}));
        EXPECT_EQ(table->resAbNameList, (std::vector<std::string>{"lz4/ui/MainPanel", "lzma/luabytes"}));
        EXPECT_EQ(table->GetABName("Logo"), "lz4/ui/MainPanel.resbk");
        EXPECT_EQ(table->GetPath("Logic%Game%64"), "Assets/Lua/Logic%Game%64");
        // Merged per bundle, lower case with extension, as the bundle manager asks.
        EXPECT_EQ(table->GetAllDependencies("lz4/ui/mainpanel.resbk"),
                  (std::vector<std::string>{"lz4/common.resbk", "lz4/font.resbk"}));
        EXPECT_TRUE(table->GetAllDependencies("lzma/luabytes.resbk").empty());
        EXPECT_EQ(table->assetBundleList.size(), 1u);
    }
}

TEST_F(PathTableBuilderTest, BadListsNameTheRecord) {
    struct Case { std::string text; std::string error; };
    const Case cases[] = {
        {"[1, 2", "the asset list is not a valid JSON array"},
        {R"([{"name": "A", "path": "p"}])", "record 1: \"bundle\" is missing"},
        {"{\"name\": \"A\", \"path\": \"p\", \"bundle\": \"b\"}\n{oops}", "line 2: not valid JSON"},
        {R"({"name": "A", "path": "p", "bundle": "b", "dependencies": "c"})", "line 1: \"dependencies\" is not an array"},
        {R"({"name": 3, "path": "p", "bundle": "b"})", "line 1: \"name\" is not a string"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(PathTableBuilder::ParseAssetList(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(PathTableBuilderTest, BuildRefusesTablesTheRuntimeCouldNotUse) {
    auto entry = [](std::string name, std::string bundle, std::vector<std::string> deps = {}) {
        return PathTableEntry{std::move(name), ".txt", "Assets", std::move(bundle), std::move(deps)};
    };
    struct Case { std::vector<PathTableEntry> entries; std::string fragment; };
    const Case cases[] = {
        {{entry("A", "lz4/a"), entry("A", "lz4/b")}, "listed twice"},
        {{entry("", "lz4/a")}, "non-empty"},
        {{entry("ui/A", "lz4/a")}, "no directory"},
        {{entry("A", "../lz4/a")}, "not a safe relative key"},
        {{entry("A", "/abs/a")}, "not a safe relative key"},
        {{entry("A", "lz4/a", {"lz4\\b"})}, "not a safe relative key"},
        {{entry("A", "lz4/A", {"lz4/a.resbk"})}, "depends on itself"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(PathTableBuilder::Build(c.entries, error), nullptr) << c.fragment;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST_F(PathTableBuilderTest, KeyForms) {
    EXPECT_EQ(PathTableBuilder::StripExtension("lz4/UI/Main.resbk"), "lz4/UI/Main");
    EXPECT_EQ(PathTableBuilder::StripExtension("lz4/UI/Main"), "lz4/UI/Main");
    EXPECT_EQ(PathTableBuilder::StripExtension(".resbk"), ".resbk");
    EXPECT_EQ(PathTableBuilder::DependencyKey("lz4/UI/Main"), "lz4/ui/main.resbk");
    EXPECT_EQ(PathTableBuilder::DependencyKey("lz4/UI/Main.resbk"), "lz4/ui/main.resbk");
}

}  // namespace
