// Built-in resources are named by scripts and tables: a name can never reach a file outside the
// resource root, not even through a link inside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "support/temp_dir.h"

namespace {

class ResourcesRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path() / "Resources";
        dir.Write("Resources/Texts/hello.txt", "inside");
        dir.Write("outside/secret.txt", "outside");
        std::filesystem::create_directory_symlink(dir.path() / "outside", root / "Linked");
        std::filesystem::create_directory_symlink("Texts", root / "Sibling");
        std::filesystem::create_symlink(dir.path() / "outside" / "secret.txt", root / "Texts" / "leak.txt");
        std::filesystem::create_symlink("hello.txt", root / "Texts" / "alias.txt");
        engine::Resources::SetRoot(root.string());
    }
    void TearDown() override {
        engine::Resources::SetRoot("");
        engine::Resources::UnloadUnusedAssets();
    }
    testsupport::TempDir dir;
    std::filesystem::path root;
};

TEST_F(ResourcesRootTest, NamesThatLeaveTheRootLoadNothing) {
    using engine::Resources;
    auto inside = Resources::Load<engine::TextAsset>("Texts/hello");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->text(), "inside");
    // A link that stays inside the root is an ordinary folder.
    EXPECT_TRUE(Resources::Load<engine::TextAsset>("Sibling/hello"));

    EXPECT_TRUE(Resources::Load<engine::TextAsset>("Texts/alias"));

    for (const char* name : {"Linked/secret", "Texts/leak", "../outside/secret", "/etc/hostname", "Texts/../../outside/secret"})
        EXPECT_FALSE(Resources::Load<engine::TextAsset>(name)) << name;
    EXPECT_TRUE(Resources::LoadAll<engine::TextAsset>("Linked").empty());
    EXPECT_EQ(Resources::LoadAll<engine::TextAsset>("Texts").size(), 2u);  // hello and alias, not leak
}

}  // namespace
