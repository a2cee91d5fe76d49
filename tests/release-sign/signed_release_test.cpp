// Signed releases end to end: kvbpack release signs the manifest, a kvbdev server serves it, and a
// kvbshell whose build settings trust the release key applies a good release, refuses each bad one
// with a clear line, and keeps the files, the version and the release number in force.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lua/lua_script_signature.h"
#include "main/child_process.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"
#include "update/file_to_crc32.h"
#include "update/manifest_builder.h"
#include "update/release_signature.h"
#include "update/resource_file.h"

namespace fs = std::filesystem;

namespace {

using childproc::BinaryDir;
using childproc::Child;
using childproc::Server;
using ResUpdate::ReleaseSignature;

// Bounds only: every run ends at the hand-over (--quit-when-scripts-start) or when its update fails,
// which a loaded machine (two cores, sanitizers, tests side by side) reaches late.
constexpr const char* kSeconds = testsupport::kSanitized ? "90" : "30";

// The demo's scripts start after its splash.
constexpr const char* kScriptSeconds = testsupport::kSanitized ? "90" : "30";

std::string Hex(const GameLogic::LuaScriptSignature::PublicKey& key) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

GameLogic::LuaScriptSigner NewKey() {
    auto key = GameLogic::LuaScriptSigner::Generate();
    if (!key) std::abort();
    return *key;
}

// name -> CRC of every file below a platform directory except the shell's own.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().lexically_relative(dir).generic_string();
        if (ResUpdate::ResourceFiles::IsReservedName(name)) continue;
        out[name] = ResUpdate::FileToCRC32::GetFileCRC32(it->path().string());
    }
    return out;
}

// What the shell loads: the data copy of a file, else the package copy.
std::map<std::string, std::string> InForce(const fs::path& data, const fs::path& package) {
    auto out = Files(package);
    for (auto& [name, crc] : Files(data)) out[name] = crc;
    return out;
}

struct RunResult {
    int code = -1;
    std::string output, summary;
};

class SignedReleaseTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    GameLogic::LuaScriptSigner trusted = NewKey();
    GameLogic::LuaScriptSigner other = NewKey();
    std::string trustedPem, otherPem, settings;

    void SetUp() override {
        if (!fs::exists(BinaryDir() + "/kvbshell") || !fs::exists(BinaryDir() + "/kvbdev") ||
            !fs::exists(BinaryDir() + "/kvbpack"))
            GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
        trustedPem = dir.Write("keys/trusted.pem", trusted.ToPem());
        otherPem = dir.Write("keys/other.pem", other.ToPem());
        std::string text = testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json");
        const std::string empty = "\"ReleaseVerifyKey\": \"\"";
        const size_t at = text.find(empty);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, empty.size(), "\"ReleaseVerifyKey\": \"" + Hex(trusted.publicKey()) + "\"");
        // The script signing key file is named relative to the settings file.
        settings = dir.Write("settings/build_settings.json", text);
        fs::copy_file(std::string(KVB_TEST_SOURCE_DIR) + "/settings/lua_signing_key.dev.pem",
                      dir.path() / "settings/lua_signing_key.dev.pem");
    }

    // A source tree: one shared bundle, one that changes with `tag`, one plain file.
    fs::path Tree(const std::string& tag) {
        const fs::path src = dir.path() / ("src-" + tag);
        dir.Write("src-" + tag + "/bundles/lz4/shared/shared.bytes", "shared bytes");
        dir.Write("src-" + tag + "/bundles/lz4/level/level.bytes", "level of release " + tag);
        dir.Write("src-" + tag + "/files/notes/readme.txt", "plain file of " + tag);
        // The update screen: the shell shows it while it updates.
        dir.Write("src-" + tag + "/bundles/lz4/updatepanel/UpdatePanel.prefab.json",
                  testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) +
                                        "/examples/demo/bundles/lz4/updatepanel/UpdatePanel.prefab.json"));
        return src;
    }

    // kvbpack release; `extra` adds the signing options. Returns the exit code, output in `log`.
    int Release(const fs::path& src, const std::string& out, const std::string& version, const std::string& url,
                const std::string& extra, std::string* log = nullptr) {
        const std::string logPath = dir.str() + "/release.log";
        testsupport::ReleaseArgs release(src.string(), out, version);
        release.url = url;
        release.subChannel = "sign";
        release.agree = false;
        release.extra = extra;
        const std::string cmd = testsupport::ReleaseCommand(release) + " >" + logPath + " 2>&1";
        const int code = std::system(cmd.c_str());
        if (log) *log = testsupport::ReadFile(logPath);
        return code;
    }

    RunResult Run(const std::string& package, const fs::path& data) {
        Child run({BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data.string(), "--is-update", "true",
                   "--seconds", kSeconds, "--quit-when-scripts-start", "--quiet", "--build-settings", settings});
        RunResult r;
        r.code = run.Wait();
        r.output = run.Output();
        r.summary = run.LastLineWith("kvbshell: ");
        // The shell's own log holds the update's lines.
        r.output += testsupport::ReadFile((data / "kvbshell.log").string());
        return r;
    }
};

TEST_F(SignedReleaseTest, ReleaseWritesAVerifyingSignatureAndHashesEveryFile) {
    const std::string out = (dir.path() / "out").string();
    std::string log;
    ASSERT_EQ(Release(Tree("a"), out, "1.0.1", "http://127.0.0.1:1/", "--release-signing-key " + trustedPem +
                                                                       " --release-number 7", &log), 0) << log;
    const fs::path android = fs::path(out) / "Android";
    std::string error;
    EXPECT_TRUE(ReleaseSignature::CheckFiles(trusted.publicKey(), (android / "files.resbk").string(),
                                             (android / "files.resbk.sig").string(), error)) << error;
    EXPECT_FALSE(ReleaseSignature::CheckFiles(other.publicKey(), (android / "files.resbk").string(),
                                              (android / "files.resbk.sig").string(), error));
    EXPECT_EQ(fs::file_size(android / "files.resbk.sig"), 64u);
    auto manifest = ResUpdate::ManifestBuilder::Scan(android.string(), "1.0.1", {}, error);
    ASSERT_TRUE(manifest) << error;
    // What the client reads: the stored manifest (through a scan of the folder compared by name).
    const std::string stored = testsupport::ReadFile((android / "files.resbk").string());
    EXPECT_NE(stored.find("\"number\":7"), std::string::npos);
    for (const auto& f : manifest->files) {
        auto sha = ReleaseSignature::FileSha256((android / f.fileName).string(), error);
        ASSERT_TRUE(sha) << error;
        EXPECT_NE(stored.find("\"sha256\":\"" + *sha + "\""), std::string::npos) << f.fileName;
    }

    // A signed release into a folder that holds a higher-numbered one is refused, nothing changed.
    {
        const std::string before = testsupport::ReadFile((android / "files.resbk").string());
        EXPECT_NE(Release(Tree("a"), out, "1.0.1", "http://127.0.0.1:1/",
                          "--release-signing-key " + trustedPem + " --release-number 6", &log), 0);
        EXPECT_NE(log.find("--release-number 6 is lower than 7"), std::string::npos) << log;
        EXPECT_EQ(testsupport::ReadFile((android / "files.resbk").string()), before);
        EXPECT_TRUE(fs::exists(android / "files.resbk.sig"));
    }

    // kvbpack verify checks the hashes a signed release lists: a file changed after the release
    // with its CRC forged would still differ there. Here the manifest is re-signed with a wrong
    // hash for one file, so CRC and size agree and only the hash tells.
    {
        std::string verifyLog;
        const std::string verify = BinaryDir() + "/kvbpack verify --new " + out + " >" + dir.str() + "/verify.log 2>&1";
        EXPECT_EQ(std::system(verify.c_str()), 0) << testsupport::ReadFile(dir.str() + "/verify.log");
        for (auto& f : manifest->files) {
            auto sha = ReleaseSignature::FileSha256((android / f.fileName).string(), error);
            ASSERT_TRUE(sha) << error;
            f.sha256 = f.fileName == "lz4/level.resbk" ? std::string(64, 'e') : *sha;
        }
        manifest->release = ResUpdate::ReleaseRecord{"1.0.1", "2027-01-01T00:00:00Z", 7};
        ASSERT_TRUE(ResUpdate::ManifestBuilder::Write(*manifest, (android / "files.resbk").string(), error)) << error;
        EXPECT_NE(std::system(verify.c_str()), 0);
        EXPECT_NE(testsupport::ReadFile(dir.str() + "/verify.log").find("lz4/level.resbk: SHA-256 "), std::string::npos)
            << testsupport::ReadFile(dir.str() + "/verify.log");
    }

    // Released again unsigned into the same folder: the old signature goes with the old manifest.
    ASSERT_EQ(Release(Tree("a"), out, "1.0.1", "http://127.0.0.1:1/", "", &log), 0) << log;
    EXPECT_FALSE(fs::exists(android / "files.resbk.sig"));
    EXPECT_EQ(testsupport::ReadFile((android / "files.resbk").string()).find("sha256"), std::string::npos);
}

TEST_F(SignedReleaseTest, BadSigningOptionsAreRefusedBeforeAnythingIsWritten) {
    const std::string bogus = dir.Write("keys/bogus.pem", "not a key");
    struct Case {
        std::string what, options, message;
    };
    const std::vector<Case> cases = {
        {"number without a key", "--release-number 3", "--release-number is only written into a signed release"},
        {"key without a number", "--release-signing-key " + trustedPem, "--release-signing-key needs --release-number"},
        {"a key file that is no key", "--release-signing-key " + bogus + " --release-number 3", "release signing key:"},
        {"a missing key file", "--release-signing-key " + dir.str() + "/keys/none.pem --release-number 3",
         "release signing key:"},
        {"a negative number", "--release-signing-key " + trustedPem + " --release-number -1", "release-number"},
    };
    for (const auto& c : cases) {
        const std::string out = (dir.path() / ("out-" + std::to_string(&c - cases.data()))).string();
        std::string log;
        EXPECT_NE(Release(Tree("b"), out, "1.0.1", "http://127.0.0.1:1/", c.options, &log), 0) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
        EXPECT_FALSE(fs::exists(fs::path(out) / "Android")) << c.what;
    }
}

TEST_F(SignedReleaseTest, TheClientAppliesGoodReleasesAndRefusesBadOnesKeepingWhatIsInForce) {
    const std::string serverRoot = (dir.path() / "server").string();
    fs::create_directories(serverRoot);
    Server server(serverRoot, {});
    ASSERT_FALSE(server.url.empty()) << "kvbdev did not start";
    const std::string package = (dir.path() / "package").string();
    std::string log;
    ASSERT_EQ(Release(Tree("100"), package, "1.0.0", server.url, "", &log), 0) << log;
    const fs::path data = dir.path() / "data";
    const fs::path android = data / "Android";
    const fs::path serverAndroid = fs::path(serverRoot) / "Android";

    // Publishes a release on the server (replacing the earlier one).
    auto publish = [&](const std::string& tag, const std::string& version, const std::string& options) {
        fs::remove_all(serverRoot);
        fs::create_directories(serverRoot);
        std::string out;
        EXPECT_EQ(Release(Tree(tag), serverRoot, version, server.url, options, &out), 0) << out;
    };
    auto signedBy = [&](const std::string& pem, int number) {
        return "--release-signing-key " + pem + " --release-number " + std::to_string(number);
    };

    // A good release: applied, its number stored.
    publish("101", "1.0.1", signedBy(trustedPem, 5));
    RunResult good = Run(package, data);
    ASSERT_NE(good.summary.find("resource update Success"), std::string::npos) << good.output;
    EXPECT_EQ(testsupport::ReadFile((android / "release.number").string()), "5\n");
    const fs::path packageAndroid = fs::path(package) / "Android";
    const auto inForce = InForce(android, packageAndroid);
    EXPECT_EQ(inForce, Files(serverAndroid));
    const std::string versionInForce = testsupport::ReadFile((android / "version.txt").string());

    struct Case {
        std::string what;
        std::function<void()> prepare;
        std::string message;
        // Files of the refused release that may land beside the kept ones: with a signed manifest
        // whose one entry fails, the others pass their own checks (the update still fails).
        bool othersMayLand = false;
    };
    const std::vector<Case> cases = {
        {"an unsigned release", [&] { publish("102", "1.0.2", ""); }, "no files.resbk.sig on the server"},
        {"a manifest signed by another key", [&] { publish("102", "1.0.2", signedBy(otherPem, 6)); },
         "does not verify under \"ReleaseVerifyKey\""},
        {"a truncated signature",
         [&] {
             publish("102", "1.0.2", signedBy(trustedPem, 6));
             fs::resize_file(serverAndroid / "files.resbk.sig", 40);
         },
         "files.resbk.sig is 40 bytes, not 64"},
        {"a release number going backwards", [&] { publish("102", "1.0.2", signedBy(trustedPem, 4)); },
         "release number 4 is lower than 5"},
        {"a file whose SHA-256 differs from its signed entry",
         [&] {
             // The release key signs a manifest whose hash of one file is wrong: CRC and size
             // agree, only the hash tells.
             publish("102", "1.0.2", signedBy(trustedPem, 6));
             std::string error;
             const std::string manifestPath = (serverAndroid / "files.resbk").string();
             auto manifest = ResUpdate::ManifestBuilder::Scan(serverAndroid.string(), "1.0.2", {}, error);
             ASSERT_TRUE(manifest) << error;
             for (auto& f : manifest->files) {
                 auto sha = ReleaseSignature::FileSha256((serverAndroid / f.fileName).string(), error);
                 ASSERT_TRUE(sha) << error;
                 f.sha256 = f.fileName == "lz4/level.resbk" ? std::string(64, '0') : *sha;
             }
             manifest->release = ResUpdate::ReleaseRecord{"1.0.2", "2027-01-01T00:00:00Z", 6};
             ASSERT_TRUE(ResUpdate::ManifestBuilder::Write(*manifest, manifestPath, error)) << error;
             const std::string bytes = testsupport::ReadFile(manifestPath);
             auto sig = trusted.SignMessage(
                 ReleaseSignature::SignedMessage(std::vector<uint8_t>(bytes.begin(), bytes.end())));
             ASSERT_TRUE(sig);
             std::ofstream(serverAndroid / "files.resbk.sig", std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(sig->data()), static_cast<std::streamsize>(sig->size()));
         },
         "SHA-256 mismatch: lz4/level.resbk", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        RunResult bad = Run(package, data);
        EXPECT_EQ(bad.summary.find("resource update Success"), std::string::npos) << bad.output;
        EXPECT_NE(bad.output.find(c.message), std::string::npos) << bad.output;
        EXPECT_NE(bad.code, 0);
        // Nothing in force is lost: the files, the version and the stored number are the good release's.
        const auto now = InForce(android, packageAndroid);
        if (c.othersMayLand) EXPECT_EQ(now.at("lz4/level.resbk"), inForce.at("lz4/level.resbk"));
        else EXPECT_EQ(now, inForce);
        EXPECT_EQ(testsupport::ReadFile((android / "version.txt").string()), versionInForce);
        EXPECT_EQ(testsupport::ReadFile((android / "release.number").string()), "5\n");
    }

    // The same number again (a re-release) and then a higher one are applied.
    publish("103", "1.0.3", signedBy(trustedPem, 7));
    RunResult next = Run(package, data);
    ASSERT_NE(next.summary.find("resource update Success"), std::string::npos) << next.output;
    EXPECT_EQ(testsupport::ReadFile((android / "release.number").string()), "7\n");
    EXPECT_EQ(InForce(android, packageAndroid), Files(serverAndroid));
}

// Scripts of one release only: the script bundle of release 6 planted beside the manifest of
// release 5 (what a resource server or a half-finished copy could leave) is refused with a line
// naming it, while the package's own scripts load; a shell without the release key runs the
// planted bundle as before.
TEST_F(SignedReleaseTest, AScriptBundleOfAnotherReleaseBesideTheManifestInForceIsRefused) {
    const std::string demo = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
    auto demoRelease = [&](const fs::path& src, const std::string& out, const std::string& version, int number) {
        testsupport::ReleaseArgs release(src.string(), out, version);
        release.subChannel = "sign";
        release.extra = "--release-signing-key " + trustedPem + " --release-number " + std::to_string(number);
        std::string log;
        EXPECT_EQ(testsupport::RunCaptured(testsupport::ReleaseCommand(release), dir.str() + "/demo-release.log", log), 0)
            << log;
    };
    const std::string package = (dir.path() / "package").string();
    demoRelease(demo, package, "1.0.0", 5);
    // Release 6: one script changed, so its script bundle differs.
    const fs::path src6 = dir.path() / "src-6";
    fs::copy(demo, src6, fs::copy_options::recursive);
    {
        const fs::path game = src6 / "Lua/Logic/Game.lua";
        std::string text = testsupport::ReadFile(game.string());
        const std::string line = "Game = Game or {}\n";
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + line.size(), "Game.version = \"planted\"\n");
        std::ofstream(game, std::ios::binary | std::ios::trunc) << text;
    }
    const std::string release6 = (dir.path() / "release-6").string();
    demoRelease(src6, release6, "1.0.1", 6);
    const fs::path planted = fs::path(release6) / "Android/lzma/luabytes.resbk";
    ASSERT_NE(ResUpdate::FileToCRC32::GetFileCRC32(planted.string()),
              ResUpdate::FileToCRC32::GetFileCRC32(package + "/Android/lzma/luabytes.resbk"));

    // A run of the package on a data directory; Finish() waits for its end.
    struct ScriptRun {
        fs::path data;
        std::unique_ptr<Child> child;
        RunResult Finish() {
            RunResult r;
            r.code = child->Wait();
            r.output = child->Output() + testsupport::ReadFile((data / "kvbshell.log").string());
            r.summary = child->LastLineWith("kvbshell: ");
            return r;
        }
    };
    auto start = [&](const fs::path& data, const std::string& settingsFile) {
        fs::remove(data / "kvbshell.log");  // this run's lines only
        return ScriptRun{data, std::make_unique<Child>(std::vector<std::string>{
                                   BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data.string(), "--is-update",
                                   "false", "--seconds", kScriptSeconds, "--quit-when-scripts-start", "--quiet",
                                   "--build-settings", settingsFile})};
    };
    const std::string refused = "[LuaLoader] script refused, not of the release in force: ";
    auto plantInto = [&](const fs::path& data) {
        fs::create_directories(data / "Android/lzma");
        fs::copy_file(planted, data / "Android/lzma/luabytes.resbk", fs::copy_options::overwrite_existing);
    };
    // The runs on their own data directories go at once; the planted directory's runs follow one
    // another, each on what the one before left.
    ScriptRun ownRun = start(dir.path() / "data-own", settings);
    const fs::path loose = dir.path() / "data-no-key";
    plantInto(loose);
    ScriptRun uncheckedRun = start(loose, std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json");

    // Planted beside the package's manifest (no downloaded one in the data directory).
    const fs::path data = dir.path() / "data-planted";
    plantInto(data);
    const RunResult mixed = start(data, settings).Finish();
    EXPECT_NE(mixed.output.find(refused), std::string::npos) << mixed.output;
    EXPECT_NE(mixed.output.find("lzma/luabytes.resbk has sha256 "), std::string::npos) << mixed.output;
    EXPECT_NE(mixed.output.find("(a bundle of another release)"), std::string::npos) << mixed.output;
    EXPECT_EQ(mixed.output.find("[Demo] Main: scripts running"), std::string::npos) << mixed.output;
    EXPECT_NE(mixed.summary.find("game scripts not started"), std::string::npos) << mixed.summary;
    EXPECT_NE(mixed.code, 0);

    // Release 5's manifest copied into the data directory beside the planted bundle: still refused.
    fs::copy_file(fs::path(package) / "Android/files.resbk", data / "Android/files.resbk",
                  fs::copy_options::overwrite_existing);
    const RunResult mixedCopy = start(data, settings).Finish();
    EXPECT_NE(mixedCopy.output.find(refused), std::string::npos) << mixedCopy.output;
    EXPECT_EQ(mixedCopy.output.find("[Demo] Main: scripts running"), std::string::npos) << mixedCopy.output;

    // With release 6's own manifest beside it, the bundle is of the release in force and runs.
    fs::copy_file(fs::path(release6) / "Android/files.resbk", data / "Android/files.resbk",
                  fs::copy_options::overwrite_existing);
    const RunResult matched = start(data, settings).Finish();
    EXPECT_EQ(matched.output.find(refused), std::string::npos) << matched.output;
    EXPECT_NE(matched.output.find("[Demo] Main: scripts running"), std::string::npos) << matched.output;

    // The package's own scripts verify against its own manifest.
    const RunResult own = ownRun.Finish();
    EXPECT_NE(own.output.find("[Demo] Main: scripts running"), std::string::npos) << own.output;
    EXPECT_EQ(own.output.find(refused), std::string::npos) << own.output;
    EXPECT_EQ(own.summary.find("game scripts not started"), std::string::npos) << own.summary;

    // Without a release key nothing is compared: the planted bundle runs, as it always did.
    const RunResult unchecked = uncheckedRun.Finish();
    EXPECT_EQ(unchecked.output.find(refused), std::string::npos) << unchecked.output;
    EXPECT_NE(unchecked.output.find("[Demo] Main: scripts running"), std::string::npos) << unchecked.output;
}

// A damaged number file is never taken for "no release applied yet": the check refuses and the file
// stays as it is.
TEST(ReleaseNumberStore, ADamagedNumberFileIsRefusedAndKept) {
    testsupport::TempDir dir;
    const std::string root = dir.str() + "/";
    std::string error;
    auto none = ReleaseSignature::ReadHighestRelease(root, error);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0);
    for (const std::string text : {"", "abc\n", "-3\n", "12 13\n", "99999999999999999999999\n"}) {
        dir.Write("release.number", text);
        error.clear();
        EXPECT_FALSE(ReleaseSignature::ReadHighestRelease(root, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(testsupport::ReadFile(root + "release.number"), text);
    }
    ASSERT_TRUE(ReleaseSignature::WriteHighestRelease(root, 42, error)) << error;
    auto read = ReleaseSignature::ReadHighestRelease(root, error);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 42);
}

TEST(ReleaseManifestFields, ShaAndReleaseRecordAreReadAndBadOnesRefused) {
    struct Case {
        const char* json;
        bool ok;
    };
    const std::string sha(64, 'a');
    const std::vector<Case> cases = {
        {R"({"files":[{"fileName":"a","crc":"1"}]})", true},
        {R"({"files":[{"fileName":"a","crc":"1","sha256":"SHA"}]})", true},
        {R"({"files":[{"fileName":"a","crc":"1","sha256":"abc"}]})", false},
        {R"({"files":[{"fileName":"a","crc":"1","sha256":"UPPER"}]})", false},
        {R"({"files":[{"fileName":"a","crc":"1","sha256":5}]})", false},
        {R"({"files":[],"release":{"version":"1","time":"t","number":3}})", true},
        {R"({"files":[],"release":{"version":"1","time":"t","number":-3}})", false},
        {R"({"files":[],"release":{"version":"1","number":3}})", false},
        {R"({"files":[],"release":{"version":"1","time":"t","number":"3"}})", false},
        {R"({"files":[],"release":[1]})", false},
    };
    for (const auto& c : cases) {
        std::string text = c.json;
        if (auto at = text.find("SHA"); at != std::string::npos) text.replace(at, 3, sha);
        if (auto at = text.find("UPPER"); at != std::string::npos) text.replace(at, 5, std::string(64, 'A'));
        std::string error;
        auto read = ResUpdate::ResourceFiles::FromJson(nlohmann::json::parse(text), error);
        EXPECT_EQ(read.has_value(), c.ok) << text << ": " << error;
        if (read) {
            // Written back, it reads the same.
            auto again = ResUpdate::ResourceFiles::FromJson(read->ToJson(), error);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->files, read->files);
            EXPECT_EQ(again->release, read->release);
        }
    }
}

}  // namespace
