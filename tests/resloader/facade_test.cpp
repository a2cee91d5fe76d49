// The facade's side services (packaged files, on-demand downloads) and the global preload.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "app/app.h"
#include "config/version.h"
#include "lua/lua_manager.h"
#include "update/update_manager.h"
#include "config/version_manager.h"
#include "engine/assets/text_asset.h"
#include "engine/prefs/player_prefs.h"
#include "platform/desktop/reachability.h"
#include "res/global_res_loader.h"
#include "resloader/resloader_fixture.h"
#include "support/local_servers.h"
#include "update/update_configs.h"

namespace {

using namespace resloadertest;
using GameLogic::AppConst;
using GameLogic::GlobalResLoader;

// Adds nothing to the base fixture; the separate type gives these tests their own suite name and
// PreLoadTest something to extend.
class FacadeTest : public ResLoaderTest {};

TEST_F(FacadeTest, LoadStreamingTextReadsPackagedFilesAndReportsMissingOnesAsFalse) {
    fs::create_directories(root.path() / "package" / "Res");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // facade looks for it.
    std::ofstream(root.path() / "package" / "Res" / "PackConfig.txt") << "channel=7";
    struct Case {
        std::string name;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"PackConfig", true, "channel=7"},
        {"Missing", false, ""},
        {"../package/Res/PackConfig", false, ""},  // a script name never leaves the folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int nativeCalls = 0, scriptCalls = 0;
        // Each result starts at a value the row does not expect, so a callback that leaves it
        // untouched fails the checks.
        bool ok = !c.ok;
        std::string text = "unset";
        std::optional<std::string> scriptResult = "unset";
        // The parameters of the lambda pick the overload: native callers get a flag and a text,
        // scripts get an optional that is empty on failure. Both write into locals of this
        // iteration, so the wait stays inside the loop.
        Facade().LoadStreamingText(c.name, [&](bool k, const std::string& t) { ++nativeCalls; ok = k; text = t; });
        Facade().LoadStreamingText(c.name, [&](const std::optional<std::string>& r) { ++scriptCalls; scriptResult = r; });
        ASSERT_TRUE(StepUntil([&] { return nativeCalls == 1 && scriptCalls == 1; }));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(scriptResult.has_value(), c.ok);
        if (c.ok) { EXPECT_EQ(*scriptResult, c.text); }
    }
}

TEST_F(FacadeTest, LoadStreamingTextureMakesASpriteOverTheWholePicture) {
    fs::create_directories(root.path() / "package" / "Res");
    engine::Texture2D t(3, 2);
    auto png = t.EncodeToPNG();
    // Binary mode keeps the PNG bytes from being altered where text streams translate line ends.
    std::ofstream(root.path() / "package" / "Res" / "logo.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    std::shared_ptr<engine::Sprite> sprite;
    int calls = 0;
    Facade().LoadStreamingTexture("logo", [&](std::shared_ptr<engine::Sprite> s) { ++calls; sprite = s; });
    bool missingNone = false;
    // A missing picture still answers, with a null sprite. The flag starts false, so it turns true
    // only if that callback runs, and the wait needs both answers.
    Facade().LoadStreamingTexture("nothing", [&](std::shared_ptr<engine::Sprite> s) { ++calls; missingNone = !s; });
    ASSERT_TRUE(StepUntil([&] { return calls == 2; }));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 3, 2}));
    EXPECT_EQ(sprite->pivot().x, 0);
    EXPECT_EQ(sprite->pivot().y, 0);
    EXPECT_TRUE(missingNone);
}

// Serves one file from a local HTTP server and points the version's resource address at it. The
// handler counts requests, which is how the tests tell a real download from an answer given out of
// local state.
class PreLoadTest : public FacadeTest {
protected:
    // The address is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
    static void SetResUrl(const std::string& url) {
        GameLogic::VersionManager::Instance().VersionInfo =
            std::make_shared<GameLogic::Version>(std::string("{\"version\": \"1.0.0\", \"resUrl\": \"") + url + "\"}");
    }
    PreLoadTest() {
        // Fixes the reported network state so the result does not depend on the host; the
        // destructor lifts the override again.
        platform::desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
        // The resource address ends at the server's root, yet the file is requested under
        // "/Android/": the loader adds that folder itself.
        server.server().Get("/Android/extra.bin", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("payload", "application/octet-stream");
        });
        server.Start();
        SetResUrl(server.url("/"));
    }
    ~PreLoadTest() override { platform::desktop::SetReachabilityOverride(std::nullopt); }
    std::string localPath() const { return AppConst::PersistentDataPath + "extra.bin"; }
    // Starts all requests before stepping, so they overlap, then waits until each has answered.
    // The callbacks write into a local vector, which is why the wait has to finish before the
    // return.
    std::vector<bool> Preload(int requests = 1) {
        std::vector<bool> results;
        for (int i = 0; i < requests; ++i) Facade().PreLoadAssetAsync("extra.bin", [&results](bool ok) { results.push_back(ok); });
        EXPECT_TRUE(StepUntil([&] { return static_cast<int>(results.size()) == requests; }, 6000));
        return results;
    }
    testsupport::LocalHttpServer server;
    // Atomic because the server handles requests on its own thread while the test reads the count.
    std::atomic<int> hits{0};
};

TEST_F(PreLoadTest, FetchesOnceThenAnswersFromTheFileAndThePreference) {
    EXPECT_EQ(Preload(2), (std::vector<bool>{true, true})) << "a second request joins the running download";
    EXPECT_EQ(hits.load(), 1);
    std::string body;
    std::ifstream(localPath()) >> body;
    EXPECT_EQ(body, "payload");
    EXPECT_EQ(engine::PlayerPrefs::GetInt("extra.bin_IsPreLoad"), 1);

    bool answered = false;
    // No step runs between the call and the check, so the answer has to come before
    // PreLoadAssetAsync returns.
    Facade().PreLoadAssetAsync("extra.bin", [&](bool ok) { answered = ok; });
    EXPECT_TRUE(answered) << "file and preference present: answered during the call";
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(PreLoadTest, FilePresentWithoutThePreferenceDownloadsAgain) {
    // A file alone does not prove a finished download. Without the preference it is fetched again,
    // and "payload" must replace "stale".
    std::ofstream(localPath()) << "stale";
    EXPECT_EQ(Preload(), std::vector<bool>{true});
    EXPECT_EQ(hits.load(), 1);
    std::string body;
    std::ifstream(localPath()) >> body;
    EXPECT_EQ(body, "payload");
}

TEST_F(PreLoadTest, AFailedFetchIsNotRememberedAndUnsafeNamesAreRefused) {
    // The server has no route under this address, so the fetch fails and the preference must stay
    // unset, leaving a later request free to try again.
    SetResUrl(server.url("/missing/"));
    EXPECT_EQ(Preload(), std::vector<bool>{false});
    EXPECT_EQ(engine::PlayerPrefs::GetInt("extra.bin_IsPreLoad", 0), 0);

    bool refused = true;
    Facade().PreLoadAssetAsync("../escape.bin", [&](bool ok) { refused = !ok; });
    EXPECT_TRUE(refused);
    EXPECT_FALSE(fs::exists(root.path() / "data" / "escape.bin"));
}

// ---- global preloading

class GlobalPreloadTest : public ResLoaderTest {
protected:
    // Takes the text of a JSON array and embeds it as "Configs" in the list asset. Tests call
    // WriteTable afterwards, before creating a loader.
    void WithList(const std::string& namesJson) {
        AddBundle("lz4/global.resbk", {{"InitResConfig", "", false, "StringArrayConfig", "{\"Configs\": " + namesJson + "}"}});
        AddBundle("lz4/fonts.resbk", {{"FontA", "a"}, {"FontB", "b"}});
    }
};

TEST_F(GlobalPreloadTest, NamesMissingFromTheTableCompleteDuringTheCallAndTheActionRunsOnce) {
    WithList(R"(["FontA", "NotThere", "FontB", "AlsoMissing"])");
    WriteTable();
    GlobalResLoader loader;
    int actions = 0;
    loader.LoadGlobalRes([&] { ++actions; });
    // Two of the four names are not in the table and count as done at once, giving 2/4; the fonts
    // need steps to arrive.
    EXPECT_FLOAT_EQ(loader.Progress(), 0.5f);
    EXPECT_FALSE(loader.IsLoadFinish());
    EXPECT_EQ(loader.TotalCount(), 4);
    EXPECT_TRUE(log->Contains("[DIAG-Global] 开始加载全局资源, totalCount=4, 列表: FontA,NotThere,FontB,AlsoMissing"));
    // "NotThere" is second in the list but first to complete, since "FontA" is still loading;
    // hence 1/4.
    EXPECT_TRUE(log->Contains("[DIAG-Global] 加载完成: NotThere, 进度: 1/4, Progress=0.25"));
    EXPECT_FALSE(Record("InitResConfig")) << "the list asset is released once read";
    ASSERT_TRUE(StepUntil([&] { return loader.IsLoadFinish(); }));
    EXPECT_FLOAT_EQ(loader.Progress(), 1.0f);
    EXPECT_EQ(actions, 1);
    // Further steps after the finish would expose a second run of the action.
    StepSeconds(1);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(Record("FontA")->RefCount, 1) << "held for the whole run";

    // Every name keeps a slot, so the size is 4 although only the two fonts hold an asset.
    ASSERT_EQ(loader.List().size(), 4u);
    loader.UnLoadAll();  // two entries are none and are skipped
    EXPECT_TRUE(loader.List().empty());
    EXPECT_FALSE(Record("FontA"));
    EXPECT_FALSE(Record("FontB"));
}

TEST_F(GlobalPreloadTest, AllDeliveredDuringTheCallStillCallsTheActionOnce) {
    WithList(R"(["Nope1", "Nope2"])");
    WriteTable();
    GlobalResLoader loader;
    int actions = 0;
    loader.LoadGlobalRes([&] { ++actions; });
    // Both names complete before LoadGlobalRes returns, so the count reaches 2/2 with no step
    // taken, and the action must not be lost.
    EXPECT_TRUE(loader.IsLoadFinish());
    EXPECT_EQ(actions, 1);
}

TEST_F(GlobalPreloadTest, EmptyOrMissingListFinishesAtOnceWithoutTheAction) {
    WithList("[]");
    WriteTable();
    {
        GlobalResLoader loader;
        int actions = 0;
        loader.LoadGlobalRes([&] { ++actions; });
        EXPECT_TRUE(loader.IsLoadFinish());
        // With a total of zero, progress has to read as complete instead of dividing by zero.
        EXPECT_FLOAT_EQ(loader.Progress(), 1.0f);
        EXPECT_EQ(actions, 0);
    }
    // With the entries cleared, the rewritten table no longer knows the list asset itself. That
    // failure also ends as finished, and a null action is accepted.
    entries.clear();
    WriteTable();
    GlobalResLoader loader;
    loader.LoadGlobalRes(nullptr);
    EXPECT_TRUE(loader.IsLoadFinish());
    EXPECT_TRUE(log->Contains("[DIAG-Global] InitResConfig 加载失败"));
}

TEST_F(GlobalPreloadTest, ALoaderDestroyedWhileLoadsArePendingIsNeverCalled) {
    WithList(R"(["FontA"])");
    WriteTable();
    auto loader = std::make_unique<GlobalResLoader>();
    loader->LoadGlobalRes(nullptr);
    // Destroyed with "FontA" still on its way: the load is not cancelled, so its completion must
    // cope with the loader being gone.
    loader.reset();
    // The completion arrives and finds nobody.
    ASSERT_TRUE(StepUntil([&] { return Record("FontA") && Record("FontA")->IsFinish; }));
    EXPECT_EQ(Record("FontA")->RefCount, 1);
}

}  // namespace
