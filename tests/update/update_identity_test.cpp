// Identity and address reconciliation: which channel and game-server address are in force after
// the server's version file was read, and the warning each row promises.
#include "update/update_manager.h"
#include "update_fixture.h"

namespace updatetest {
namespace {

using engine::LogType;

// All rows run the whole update against one server whose published version file changes per row,
// then read back the channel, sub-channel and address in force.
TEST_F(UpdateTest, IdentityAndAddressReconciliation) {
    struct Case {
        const char* name;
        // The package's version file.
        std::string packageServerUrl;
        // An absent value and an empty one are separate inputs here, and the rows expect both to
        // count as missing.
        std::optional<std::string> packageChannel, packageSubChannel;
        std::string effectiveServerUrl;  // set before the update ("" keeps the package's)
        // The server's version file.
        std::optional<std::string> serverChannel, serverSubChannel, serverUrl;
        // In force afterwards.
        std::string channel, subChannel, resultServerUrl;
        // An empty warning is itself a check: no line with the [ResUpdate] prefix may appear. An
        // empty diag only means that the row does not look at that line.
        std::string warning;  // "" when none is promised
        std::string diag;
    };
    const Case cases[] = {
        {"local package keeps its addresses", "http://192.168.1.20:8080/", "official", "cn", "", "other", "tw",
         "http://login2.example/", "official", "cn", "http://192.168.1.20:8080/",
         "[ResUpdate] 本地联调包：保留包内地址，忽略服务器下发 [包内 serverUrl=http://192.168.1.20:8080/, 服务器 "
         "serverUrl=http://login2.example/, 包内 channel/subChannel=official/cn]",
         "[DIAG-Update] localPack=True serverUrl 包内=http://192.168.1.20:8080/ 服务器=http://login2.example/ "
         "生效=http://192.168.1.20:8080/"},
        {"missing package channel takes the server's", "http://login.example/", std::nullopt, "cn", "", "other", "tw",
         "http://login2.example/", "other", "tw", "http://login2.example/",
         "[ResUpdate] 包内 channel/subChannel 缺失，用服务器下发值兜底: other/tw",
         "[DIAG-Update] localPack=False serverUrl 包内=http://login.example/ 服务器=http://login2.example/ "
         "生效=http://login2.example/"},
        {"empty package sub-channel takes the server's", "http://login.example/", "official", "", "", "other", "tw",
         "http://login2.example/", "other", "tw", "http://login2.example/",
         "[ResUpdate] 包内 channel/subChannel 缺失，用服务器下发值兜底: other/tw", ""},
        {"conflicting channel keeps the package's", "http://login.example/", "official", "cn", "", "other", "cn",
         "http://login2.example/", "official", "cn", "http://login2.example/",
         "[ResUpdate] 包身份冲突，保留包内 channel/subChannel=official/cn，忽略服务器下发 other/cn（资源线共享，覆盖会串区服）", ""},
        {"same channel, server address taken", "http://login.example/", "official", "cn", "", "official", "cn",
         "http://login2.example/", "official", "cn", "http://login2.example/", "",
         "[DIAG-Update] localPack=False serverUrl 包内=http://login.example/ 服务器=http://login2.example/ "
         "生效=http://login2.example/"},
        {"private package address vs public server address kept", "", "official", "cn", "http://10.0.0.5:9000/", "official",
         "cn", "http://login2.example/", "official", "cn", "http://10.0.0.5:9000/",
         "[ResUpdate] 包内 serverUrl 是本机/内网地址(http://10.0.0.5:9000/)，服务器配置给的是公网(http://login2.example/)，保留包内值不覆盖",
         "[DIAG-Update] localPack=False serverUrl 包内=http://10.0.0.5:9000/ 服务器=http://login2.example/ "
         "生效=http://10.0.0.5:9000/"},
        // A resource line's version file that names no game server must not blank the address.
        {"server names no address keeps the one in force", "http://login.example/", "official", "cn", "", "official", "cn",
         std::nullopt, "official", "cn", "http://login.example/", "",
         "[DIAG-Update] localPack=False serverUrl 包内=http://login.example/ 服务器= 生效=http://login.example/"},
        {"private package address vs private server address taken", "", "official", "cn", "http://10.0.0.5:9000/",
         "official", "cn", "http://10.0.0.6:9000/", "official", "cn", "http://10.0.0.6:9000/", "", ""},
    };
    auto& server = Serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager holds the identity the previous row ended with, so it is dropped before the
        // next package is set up.
        GameLogic::VersionManager::ResetForTesting();
        Release r;
        r.version = "1.0.0";  // no version change: the update ends after the reconciliation
        r.channel = c.serverChannel;
        r.subChannel = c.serverSubChannel;
        r.serverUrl = c.serverUrl;
        Publish(r);
        InitPackage("1.0.0", c.packageServerUrl, c.packageChannel, c.packageSubChannel);
        UseResUrl(server.url());
        // This comes after InitPackage so that it replaces the address the package brought, giving
        // a private address in force without a private one in the package.
        if (!c.effectiveServerUrl.empty()) GameLogic::VersionManager::Instance().SetInfo("serverUrl", c.effectiveServerUrl);
        // Cleared after the setup, so the warnings collected below come from this row's update
        // alone.
        log->Clear();

        Begin("1.0.0");
        RunToFinish();
        // The short sequence shows that the reconciliation also happens when the versions are
        // equal and no manifest is read.
        EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::Success}));
        EXPECT_EQ(Effective("channel"), c.channel);
        EXPECT_EQ(Effective("subChannel"), c.subChannel);
        EXPECT_EQ(Effective("serverUrl"), c.resultServerUrl);
        const auto warnings = log->texts(LogType::Warning);
        // Other parts may log warnings of their own, so only those with the update's prefix are
        // compared.
        std::vector<std::string> resUpdateWarnings;
        for (const auto& w : warnings)
            if (w.starts_with("[ResUpdate]")) resUpdateWarnings.push_back(w);
        // The call to front() is evaluated only when the expectation fails, and then the list has
        // at least one entry. In the other branch the whole list is compared, so a second or
        // repeated warning fails too.
        if (c.warning.empty()) EXPECT_TRUE(resUpdateWarnings.empty()) << resUpdateWarnings.front();
        else EXPECT_EQ(resUpdateWarnings, std::vector<std::string>{c.warning});
        if (!c.diag.empty()) { EXPECT_TRUE(Logged(LogType::Log, c.diag)) << c.diag; }
    }
}

}  // namespace
}  // namespace updatetest
