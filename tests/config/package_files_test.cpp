// The files kvbpack writes for a package or a resource server, read back by the shell's own readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/wait.h>

#include "config/config_manager.h"
#include "config/package_files.h"
#include "config/version.h"
#include "config_fixture.h"
#include "support/built_tools.h"

namespace pf = GameLogic::packagefiles;

namespace {

class PackageFilesTest : public configtest::ConfigTest {};

TEST_F(PackageFilesTest, SettingSpecs) {
    // name and value are left empty in the refused rows, where they are not compared.
    struct Case { const char* text; bool ok; const char* name; const char* value; std::optional<int> code; };
    // An @ in the part before the equals sign brings a version code of plain digits, at most
    // 2147483647; a sign, a second @ or one more than that is refused. "x:" and "x:3a" do not end
    // in a colon and digits, so they pass as values. A name must not be empty or hold a dot, which
    // the dotted lookup would take for one more level.
    const Case cases[] = {
        {"A=x", true, "A", "x", std::nullopt},
        {"A@30=x", true, "A", "x", 30},
        {"URL=http://h:8080/p", true, "URL", "http://h:8080/p", std::nullopt},
        // A value ending in ":digits" was once split into value and code: refused, whichever was meant.
        {"URL=http://h:8080", false, "", "", std::nullopt},
        {"A=x:30", false, "", "", std::nullopt},
        {"A=:0", false, "", "", std::nullopt},
        // With the code beside the name the value is taken whole.
        {"URL@0=http://h:8080", true, "URL", "http://h:8080", 0},
        {"GameServer@12=127.0.0.1:4000", true, "GameServer", "127.0.0.1:4000", 12},
        {"A@0=", true, "A", "", 0},
        {"A=x:", true, "A", "x:", std::nullopt},
        {"A=x:3a", true, "A", "x:3a", std::nullopt},
        {"A@2147483647=x", true, "A", "x", 2147483647},
        {"A@2147483648=x", false, "", "", std::nullopt},
        {"A@99999999999999999999=x", false, "", "", std::nullopt},
        {"A@=x", false, "", "", std::nullopt},
        {"A@-1=x", false, "", "", std::nullopt},
        {"A@+1=x", false, "", "", std::nullopt},
        {"A@1@2=x", false, "", "", std::nullopt},
        {"A.B=x", false, "", "", std::nullopt},
        {"=x", false, "", "", std::nullopt},
        {"@1=x", false, "", "", std::nullopt},
        {"novalue", false, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto s = pf::ParseSetting(c.text, true, error);
        // Leaves the test when the outcome is wrong, so s is dereferenced below only when it holds
        // a setting.
        ASSERT_EQ(s.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->value, c.value);
        EXPECT_EQ(s->versionCode, c.code);
    }
}

TEST_F(PackageFilesTest, VersionFileValuesAreChecked) {
    using Edit = std::function<void(pf::VersionFileSpec&)>;
    struct Case { const char* name; Edit edit; bool ok; };
    // Each row edits one member of a spec that the first row shows to be accepted, so that member
    // is the cause of a refusal. A quote is refused in channel, which is later spliced as text,
    // where a quote would end the value early. In note it is allowed. A second version member is
    // refused because the file would then name it twice.
    const Case cases[] = {
        {"minimal", [](auto&) {}, true},
        {"bad version", [](auto& s) { s.version = "1.0.x"; }, false},
        {"empty version part", [](auto& s) { s.version = "1..0"; }, false},
        {"bad package version", [](auto& s) { s.packageVersion = "v2"; }, false},
        {"resUrl without scheme", [](auto& s) { s.resUrl = "res.example"; }, false},
        {"serverUrl without scheme", [](auto& s) { s.serverUrl = "ftp://x"; }, false},
        {"quote in a written-back member", [](auto& s) { s.channel = "it's"; }, false},
        {"duplicate member", [](auto& s) { s.extra = {{"version", "2"}}; }, false},
        {"quote outside the write-back set", [](auto& s) { s.extra = {{"note", "say \"hi\""}}; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spec for each row keeps one edit from reaching the next.
        pf::VersionFileSpec spec;
        spec.version = "1.0.3";
        c.edit(spec);
        std::string error;
        auto text = pf::VersionFileText(spec, error);
        EXPECT_EQ(text.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST_F(PackageFilesTest, WrittenFilesReadBackThroughTheShellsReaders) {
    std::string error;
    pf::VersionFileSpec spec;
    spec.version = "1.0.10";
    spec.packageVersion = "1.0.0";
    spec.resUrl = " https://cdn.example/game ";
    spec.serverUrl = "https://login.example/list";
    spec.channel = "official";
    spec.subChannel = "a";
    spec.encyptKey = "k";
    spec.extra = {{"buglyId", "b1"}};
    auto versionText = pf::VersionFileText(spec, error);
    ASSERT_TRUE(versionText) << error;
    GameLogic::Version v{*versionText};
    EXPECT_EQ(v.GetInfo("version"), "1.0.10");
    EXPECT_EQ(v.GetInfo("resUrl"), "https://cdn.example/game/");
    EXPECT_EQ(v.GetInfo("serverUrl"), "https://login.example/list");
    EXPECT_EQ(v.GetInfo("EncyptKey"), "k");
    EXPECT_EQ(v.GetInfo("buglyId"), "b1");
    v.SetInfo("version", "1.0.11");
    ASSERT_TRUE(v.WriteBackIfChanged(Data("version.txt"), false)) << "the write-back finds every member it needs";
    // Reads the file into a new record, so the check covers what is on disk and not the changed
    // record in memory.
    EXPECT_EQ(GameLogic::Version(Read(Data("version.txt"))).GetInfo("version"), "1.0.11");

    // Codes and flags are written as strings, since the lookup takes a number for absent. Off has
    // no version code, and the member is then left out, not written as 0.
    auto configText = pf::ConfigFileText({{"APP_START_USER_AGREE", "1", true, 30}, {"Off", "x", false, std::nullopt}}, error);
    ASSERT_TRUE(configText) << error;
    GameLogic::MConfig c{*configText};
    EXPECT_EQ(c.GetInfo("Setting.APP_START_USER_AGREE.versionCode"), "30");
    EXPECT_EQ(c.GetInfo("Setting.APP_START_USER_AGREE.isActive"), "1");
    EXPECT_EQ(c.GetInfo("Setting.Off.isActive"), "0");
    EXPECT_FALSE(c.GetInfo("Setting.Off.versionCode"));
    EXPECT_FALSE(pf::ConfigFileText({{"A", "1", true, std::nullopt}, {"A", "2", true, std::nullopt}}, error)) << "a setting given twice is refused";
}

// The built tool, end to end; run by hand, it sits one level above this test binary.
TEST_F(PackageFilesTest, KvbpackVersionWritesBothFilesForAPackage) {
    const std::string tool = configtest::BuiltTool("kvbpack");
    // A tool that was not built skips the case, so the rest of the suite can still pass without
    // it.
    if (tool.empty()) GTEST_SKIP() << "kvbpack is not built";
    const std::string out = (root.path() / "out.txt").string();
    // Calls send their output to the same file, so its text is read right after the call it
    // belongs to.
    auto run = [&](const std::string& args) { return configtest::RunTool(tool, "version " + args, out); };
    // Must be the directory that Package() points to, since Init and the reads below look there.
    const std::string pkg = root.str() + "/package";
    // The settings show the plain form, a form with a code, and code 0, which lets the address
    // keep its port and asks for no particular installed version.
    ASSERT_EQ(run("--out " + pkg + " --version 1.0.3 --package-version 1.0.0 --res-url http://127.0.0.1:9/ "
                  "--server-url http://127.0.0.1:9/login --setting LanguagePackager=1 --setting APP_START_USER_AGREE@30=1 "
                  "--setting GameServer@0=127.0.0.1:4000"),
              0)
        << testsupport::ReadFile(out);
    auto& config = GameLogic::ConfigManager::Instance();
    // No stored copy is written in this case, so Init starts from the package copy that the tool
    // has just made.
    Run(config.Init());
    EXPECT_EQ(config.GetConfigInfo("Setting.APP_START_USER_AGREE.versionCode"), "30");
    EXPECT_EQ(config.GetConfigInfo("Setting.APP_START_USER_AGREE.value"), "1");
    EXPECT_EQ(config.GetConfigInfo("Setting.GameServer.value"), "127.0.0.1:4000") << "the port stays in the value";
    EXPECT_EQ(GameLogic::Version(Read(Package("version.txt"))).GetInfo("version"), "1.0.3");

    // 4294967296 is 2 to the power of 32. Squeezed into 32 bits it would become 0 and pass for a
    // code that any installed version reaches, so the range has to be checked before it is
    // narrowed.
    EXPECT_EQ(run("--out " + pkg + " --version 1.0.4 --setting A@4294967296=1"), 1);
    EXPECT_NE(testsupport::ReadFile(out).find("out of range"), std::string::npos);
    // The form an address with a port and a version code both fit is refused, with both readings spelled out.
    EXPECT_EQ(run("--out " + pkg + " --version 1.0.4 --setting A=http://x:8080"), 1);
    EXPECT_NE(testsupport::ReadFile(out).find("write A@8080=http://x for version code 8080, or A@0=http://x:8080 to keep the "
                                              "value whole"),
              std::string::npos)
        << testsupport::ReadFile(out);
    // y:3 ends in a colon and digits, so the rule above holds for settings given as inactive too.
    EXPECT_EQ(run("--out " + pkg + " --version 1.0.4 --inactive-setting B=y:3"), 1);
    // The refused calls above asked for 1.0.4, which is what this would read if one of them had
    // written before checking.
    EXPECT_EQ(GameLogic::Version(Read(Package("version.txt"))).GetInfo("version"), "1.0.3") << "a refused call writes nothing";
    // A platform that climbs to a parent directory is refused with status 1 as well.
    EXPECT_EQ(run("--out " + pkg + " --version 1.0.4 --platform ../x"), 1);
}

}  // namespace
