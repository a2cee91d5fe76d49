// kvbpack proto and the release's Proto/ step, end to end: the built tool compiles a folder of .proto
// files into a bundle, the bundle opens with the engine's reader, and its asset's bytes load into
// the pb module of a real Lua state. A tree with an error writes nothing.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "lua_pb_harness.h"
#include "res/path/resource_path_config.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace luapbtest {
namespace {

// The built kvbpack tool is run as a separate process on temporary trees, and its exit code,
// printed text and written files are checked. SetUp lays out the .proto tree, Tool runs a command
// and keeps its output, and DescriptorAsset reads the descriptor bytes back from the bundle for
// Load and Run to use in Lua. The release tests build on the same fixture, moving the tree under a
// release source and also reading the resource path table. Failure cases look for exit code 1, a
// message naming the cause, and an output folder that was never created.
const char* const kLogin = R"(syntax = "proto3";
package game;
import "shared/types.proto";
import "google/protobuf/timestamp.proto";
message Login {
  string account = 1;
  shared.Platform platform = 2;
  google.protobuf.Timestamp at = 3;
  map<string, shared.Version> versions = 4;
}
)";
// Imported by login.proto but later in name order, so a descriptor set sorted by file name would
// put the importer before its import.
const char* const kTypes = R"(syntax = "proto3";
package shared;
enum Platform { UNKNOWN = 0; ANDROID = 1; }
message Version { uint32 major = 1; uint32 minor = 2; }
)";

class KvbpackProtoTest : public LuaPbTest {
protected:
    testsupport::TempDir dir;
    std::string tool;
    // Standard output and standard error of the latest Tool call together; the next call replaces
    // it.
    std::string output;

    void SetUp() override {
        LuaPbTest::SetUp();
        tool = testsupport::BuiltTool("kvbpack");
        // Skipping returns from SetUp, so the tree below is not written and the test body does not
        // run.
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
        dir.Write("protos/login.proto", kLogin);
        dir.Write("protos/shared/types.proto", kTypes);
        // Two decoys: a hidden folder and a file with another extension. The hidden text does not
        // parse as a .proto, so picking it up would fail the whole compile instead of passing
        // unnoticed.
        dir.Write("protos/.hidden/skipped.proto", "this is no proto file");
        dir.Write("protos/notes.txt", "not a .proto");
    }
    // Also covers a test that stopped at an assertion with a bundle still open. Bundles go before
    // the base fixture is torn down.
    void TearDown() override {
        engine::AssetBundle::UnloadAllAssetBundles(true);
        LuaPbTest::TearDown();
    }

    std::string Path(const std::string& rel) const { return (dir.path() / rel).string(); }

    // Returns the tool's exit code, or -1 when it did not exit normally, for instance when a
    // signal ended it. The shell splits `args` at spaces, so the paths in it must contain none.
    int Tool(const std::string& args) {
        const std::string log = Path("log.txt");
        const int status = std::system((tool + " " + args + " > " + log + " 2>&1").c_str());
        output = testsupport::ReadFile(log);
        // std::system gives a wait status, not the exit code: on Linux an exit with 1 arrives as
        // 256, and WEXITSTATUS turns that back into 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The descriptor asset of a bundle file, as the shell reads it; empty when it is not there.
    std::string DescriptorAsset(const std::string& bundlePath, const std::string& key = "lzma/proto.resbk") {
        auto bundle = engine::AssetBundle::LoadFromFile(bundlePath, 0, 128);
        if (!bundle) return {};
        // EXPECT is used here because gtest's ASSERT macros need a function returning void. A
        // mismatch is recorded and reading goes on.
        EXPECT_EQ(bundle->name(), key);
        EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"ProtoDescriptors"});
        auto asset = bundle->LoadAsset<engine::TextAsset>("ProtoDescriptors");
        // The bytes are copied out before the unload, so the returned string does not depend on
        // the asset.
        std::string bytes = asset ? std::string(asset->bytes().begin(), asset->bytes().end()) : std::string();
        bundle->Unload(true);
        return bytes;
    }
};

TEST_F(KvbpackProtoTest, CompilesAFolderIntoABundleThatPbLoads) {
    // --set-out writes the descriptor set a second time as a bare file, which is compared byte for
    // byte with the bundle's asset below.
    ASSERT_EQ(Tool("proto --out " + Path("out/proto.resbk") + " --set-out " + Path("out/set.bin") + " " +
                   Path("protos")),
              0)
        << output;
    // The two files are login.proto and shared/types.proto; the well-known one is timestamp.proto,
    // which is imported but not in the folder. Together they make the three names expected in
    // `seen`.
    EXPECT_NE(output.find("kvbpack proto: 2 files (+1 well-known) -> " + Path("out/proto.resbk") +
                          " asset \"ProtoDescriptors\""),
              std::string::npos)
        << output;
    const std::string bytes = DescriptorAsset(Path("out/proto.resbk"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, testsupport::ReadFile(Path("out/set.bin")));

    // Every file once, each after the files it imports.
    google::protobuf::FileDescriptorSet set;
    ASSERT_TRUE(set.ParseFromString(bytes));
    std::set<std::string> seen;
    for (const auto& file : set.file()) {
        // `seen` holds the files already passed, so each import must be there before its importer:
        // login.proto has to follow both shared/types.proto and timestamp.proto.
        for (const auto& dep : file.dependency()) EXPECT_TRUE(seen.count(dep)) << file.name() << " before " << dep;
        EXPECT_TRUE(seen.insert(file.name()).second) << file.name() << " twice";
    }
    EXPECT_EQ(seen, (std::set<std::string>{"google/protobuf/timestamp.proto", "login.proto", "shared/types.proto"}));

    // Loaded the way a script gets it: the asset's bytes handed to pb.load.
    ASSERT_EQ(Load(bytes), "");
    // `seconds` goes in as a string and is expected back as a number, while the enum keeps its
    // name in both directions.
    EXPECT_EQ(Run("local t = roundtrip('game.Login', {account = 'ann', platform = 'ANDROID',\n"
                  "  at = {seconds = '1700000000', nanos = 5}, versions = {client = {major = 2, minor = 1}}})\n"
                  "check_same(t, {account = 'ann', platform = 'ANDROID', at = {seconds = 1700000000, nanos = 5},\n"
                  "  versions = {client = {major = 2, minor = 1}}})\n"
                  "assert(pb.enum('shared.Platform', 1) == 'ANDROID')"),
              "");
}

TEST_F(KvbpackProtoTest, ABrokenFileIsNamedWithLineAndColumnAndNothingIsWritten) {
    struct Case {
        const char* file;
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"protos/bad.proto", "syntax = \"proto3\";\nmessage Bad {\n  int32 x = 1\n  int32 y = 2;\n}\n",
         "bad.proto:4:3: Expected \";\"."},
        {"protos/sub/undefined.proto", "syntax = \"proto3\";\nmessage U {\n  Nope n = 1;\n}\n",
         "sub/undefined.proto:3:3: \"Nope\" is not defined."},
        {"protos/lost.proto", "syntax = \"proto3\";\nimport \"missing.proto\";\n", "missing.proto"},
        {"protos/twice.proto", "syntax = \"proto3\";\npackage shared;\nmessage Version {}\n",
         "\"shared.Version\" is already defined in file \"shared/types.proto\""},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write(c.file, c.text);
        EXPECT_EQ(Tool("proto --out " + Path("out/proto.resbk") + " " + Path("protos")), 1) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        EXPECT_NE(output.find("not compiled, nothing written"), std::string::npos) << output;
        // Even the output's parent folder must be absent, so the tool may not create it before the
        // compile has succeeded.
        EXPECT_FALSE(fs::exists(Path("out"))) << c.file;
        // Removed so that the next case meets only its own error.
        fs::remove(file);
    }
    fs::create_directories(Path("empty"));
    EXPECT_EQ(Tool("proto --out " + Path("out/proto.resbk") + " " + Path("empty")), 1);
    EXPECT_NE(output.find("no .proto files under " + Path("empty")), std::string::npos) << output;
    // The tree compiles again at this point, which leaves the key as the sole reason for the
    // failure.
    EXPECT_EQ(Tool("proto --out " + Path("out/proto.resbk") + " --key ../x.resbk " + Path("protos")), 1);
    EXPECT_NE(output.find("--key \"../x.resbk\" is no bundle key"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(Path("out")));
}

class ReleaseProtoTest : public KvbpackProtoTest {
protected:
    int Release(const std::string& tree) {
        return Tool("release --out " + Path("rel") + " --version 1.0.0 --setting APP_START_USER_AGREE=0 " + tree);
    }
    // Null when the bundle cannot be opened or holds no usable table, so callers assert on it
    // first. The bundle is unloaded before the table is returned.
    std::shared_ptr<ResMgr::ResourcePathConfig> Table() {
        auto bundle = engine::AssetBundle::LoadFromFile(Path("rel/Android/lzma/resconfigs.resbk"), 0, 128);
        if (!bundle) return nullptr;
        std::string error;
        auto table = ResMgr::ResourcePathConfig::FromBundle(*bundle, error);
        bundle->Unload(true);
        EXPECT_TRUE(table) << error;
        return table;
    }
};

TEST_F(ReleaseProtoTest, AProtoFolderBecomesABundleTheTableNames) {
    fs::create_directories(Path("src"));
    // The fixture's tree is moved, not copied, into the Proto folder of the release source.
    fs::rename(Path("protos"), Path("src/Proto"));
    dir.Write("src/bundles/lz4/ui/Title.txt", "Welcome");
    ASSERT_EQ(Release(Path("src")), 0) << output;
    // The two bundles are lzma/proto and lz4/ui; the path table is reported apart from them.
    EXPECT_NE(output.find("2 bundles, the path table"), std::string::npos) << output;
    auto table = Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetABName("ProtoDescriptors"), "lzma/proto.resbk");
    // The folder below bundles/ gives the bundle its key and the file name without extension gives
    // the asset its name: lz4/ui/Title.txt is "Title" in "lz4/ui.resbk".
    EXPECT_EQ(table->GetABName("Title"), "lz4/ui.resbk");
    ASSERT_EQ(Load(DescriptorAsset(Path("rel/Android/lzma/proto.resbk"))), "");
    EXPECT_EQ(Run("assert(pb.type('game.Login'))"), "");

    // With an asset list the record is added to the list's.
    dir.Write("src/assets.jsonl", R"({"name": "Title", "path": "Assets/UI", "bundle": "lz4/ui"})" "\n");
    // Released again into the same folder. The list names Title alone, so finding both assets
    // shows that the descriptor record was merged in.
    ASSERT_EQ(Release(Path("src")), 0) << output;
    table = Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetABName("ProtoDescriptors"), "lzma/proto.resbk");
    EXPECT_EQ(table->GetABName("Title"), "lz4/ui.resbk");
}

TEST_F(ReleaseProtoTest, ABrokenProtoStopsTheReleaseBeforeAnythingIsWritten) {
    fs::create_directories(Path("src"));
    fs::rename(Path("protos"), Path("src/Proto"));
    dir.Write("src/bundles/lz4/ui/Title.txt", "Welcome");
    dir.Write("src/Proto/bad.proto", "syntax = \"proto3\";\nmessage B { int32 = 1; }\n");
    EXPECT_EQ(Release(Path("src")), 1) << output;
    EXPECT_NE(output.find(Path("src/Proto/bad.proto") + ":2:"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(Path("rel")));

    // A tree that ships its own table cannot list the descriptors.
    fs::remove(Path("src/Proto/bad.proto"));
    // With bad.proto gone the messages compile, so the shipped table alone stops this release.
    dir.Write("src/bundles/lzma/resconfigs/ResourcePathConfig.json", "{}");
    EXPECT_EQ(Release(Path("src")), 1) << output;
    EXPECT_NE(output.find("which would not list \"ProtoDescriptors\""), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(Path("rel")));

    // Nor can a bundle folder of the same key stand beside it.
    fs::remove_all(Path("src/bundles/lzma/resconfigs"));
    // This folder would give the key lzma/proto.resbk, the one the compiled messages use. The
    // shipped table was removed just before, so the clash is the only obstacle left.
    dir.Write("src/bundles/lzma/proto/Other.txt", "x");
    EXPECT_EQ(Release(Path("src")), 1) << output;
    EXPECT_NE(output.find("\"lzma/proto.resbk\" comes from both"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(Path("rel")));
}

// The sample game ships its login messages; a script can encode one from the released bundle.
TEST_F(ReleaseProtoTest, TheSampleGamesLoginMessagesLoad) {
    ASSERT_EQ(Release(std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo"), 0) << output;
    auto table = Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetABName("ProtoDescriptors"), "lzma/proto.resbk");
    ASSERT_EQ(Load(DescriptorAsset(Path("rel/Android/lzma/proto.resbk"))), "");
    // 18446744073709551615 is 2^64 - 1, too large for a Lua number to hold exactly, so the id has
    // to travel as a string. `message` was not set and must read back as nil.
    EXPECT_EQ(Run("local req = roundtrip('demo.LoginRequest', {account = 'a', platform = 'PLATFORM_DESKTOP',\n"
                  "  device = {os = 'linux'}})\n"
                  "assert(req.platform == 'PLATFORM_DESKTOP' and req.device.os == 'linux')\n"
                  "local res = roundtrip('demo.LoginResponse', {result = 'SERVER_FULL', retry_after_seconds = 30,\n"
                  "  player_id = '18446744073709551615', notices = {{id = 1, title = 'hi'}}})\n"
                  "assert(res.result == 'SERVER_FULL' and res.retry_after_seconds == 30 and res.message == nil)\n"
                  "assert(res.player_id == '18446744073709551615' and res.notices[1].title == 'hi')"),
              "");
}

}  // namespace
}  // namespace luapbtest
