/*
 * Checks the runtime asset loader through its facade, using real bundle files on disk and a
 * stepped engine. SetUp writes the bundles and collects the table entries; a test then calls Init
 * to write the path table and start the facade, so entries must be added before that. Game time
 * moves only when a test steps the engine, while bundles open on worker threads, so several async
 * tests hold the workers to fix a pending state, release them, and step until the callbacks
 * arrive. Results are read from the asset's record by name, the bundle's loader by lower-case key,
 * the failed map and the log.
 */
#include <gtest/gtest.h>

#include "support/bundle_worker_hold.h"

#include <fstream>

#include "engine/assets/text_asset.h"
#include "engine/scene/game_object.h"
#include "resloader/resloader_fixture.h"

namespace {

using namespace resloadertest;
using engine::LogType;
using engine::TextAsset;

// The tests share this set: one bundle with two texts, two hero bundles depending on a common one,
// a prefab bundle, and a table entry with no asset behind it.
class RuntimeLoaderTest : public ResLoaderTest {
protected:
    void SetUp() override {
        // The table keeps this mixed-case key while the file is written as lz4/ui/main.resbk, so
        // loaders are looked up by the lower-case form. The order of the two assets matters too:
        // the icon's blob comes last in the file, which the corrupt-blob test relies on.
        AddBundle("lz4/UI/Main.resbk", {{"MainPanel", "main"}, {"MainIcon", "icon"}});
        AddBundle("lz4/common.resbk", {{"Shared", "shared"}});
        // The dependency list is what brings the common bundle in when only a hero is requested.
        AddBundle("lz4/heroA.resbk", {{"HeroA", "a"}}, {"lz4/common.resbk"});
        AddBundle("lz4/heroB.resbk", {{"HeroB", "b"}}, {"lz4/common.resbk"});
        // The third field makes this a prefab, so the empty text is not used.
        AddBundle("lzma/prefabs.resbk", {{"Dialog", "", true}});
        AddTableOnly("Ghost", "lz4/UI/Main.resbk");  // listed, but its bundle does not hold it
    }
    int ErrorsContaining(const std::string& text) const { return LinesContaining(LogType::Error, text); }
    // The steps of a load that goes well are information lines, never errors (-1 when one was).
    int ProgressLinesContaining(const std::string& text) const {
        // A count is never -1, so a test expecting one progress line fails if the same text was
        // also logged as an error, even when the information line is present.
        return ErrorsContaining(text) ? -1 : LinesContaining(LogType::Log, text);
    }
    int LinesContaining(LogType type, const std::string& text) const {
        // Counts lines, not occurrences, and matches substrings, so an expected text may be just
        // part of a longer line.
        int n = 0;
        for (const auto& line : log->texts(type))
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
};

TEST_F(RuntimeLoaderTest, TableIsReadFromThePackageBundleAndAnswersHaveAsset) {
    Init();
    // These lines trace the lookup order: the built-in store has no table, so the loader falls
    // back to the file under StreamPath and succeeds there.
    EXPECT_TRUE(log->Contains("[InitResPathConfig] Resources.LoadAll 没找到 ResourcePathConfig, 回退到 LoadFromFile"));
    EXPECT_TRUE(log->Contains("[InitResPathConfig] 2. 读 persistent: " + GameLogic::AppConst::StreamPath + "lzma/resconfigs.resbk"));
    EXPECT_TRUE(log->Contains("[InitResPathConfig] PersistentDataPath LoadFromFile 成功"));
    EXPECT_TRUE(Facade().HaveAsset("MainPanel"));
    // Ghost counts as present because the answer comes from the table alone; whether the bundle
    // really holds the asset shows only on loading.
    EXPECT_TRUE(Facade().HaveAsset("Ghost"));
    EXPECT_FALSE(Facade().HaveAsset("Nowhere"));
    EXPECT_TRUE(Bundles().BundleMap().empty()) << "HaveAsset loads nothing";
}

TEST_F(RuntimeLoaderTest, BuiltInTableWinsAndAMissingTableFailsEveryLookup) {
    {
        // The built-in store's table names only "Builtin" (in the main bundle).
        std::string error;
        // Init still writes the package table, which lists MainPanel but not Builtin, so the two
        // lookups below tell which table was read.
        auto table = ResMgr::PathTableBuilder::Build({{"Builtin", ".txt", "Assets", "lz4/UI/Main.resbk", {}}}, error);
        ASSERT_TRUE(table) << error;
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before Init looks for it.
        std::ofstream(root.path() / "builtin" / "ResourcePathConfig.ResourcePathConfig.json") << table->ToJsonText();
        Init();
        EXPECT_FALSE(log->Contains("回退到 LoadFromFile"));
        EXPECT_TRUE(Facade().HaveAsset("Builtin"));
        EXPECT_FALSE(Facade().HaveAsset("MainPanel"));
    }
    // Both sources have to go, or the second start would still find a table.
    fs::remove(root.path() / "builtin" / "ResourcePathConfig.ResourcePathConfig.json");
    fs::remove(GameLogic::AppConst::StreamPath + "lzma/resconfigs.resbk");
    log->Clear();
    // Initialize is called directly because Init would write the package table again.
    Facade().Initialize(true);
    EXPECT_TRUE(log->Contains("[InitResPathConfig] PersistentDataPath LoadFromFile 失败, 首次启动或 jar 路径, 走 Resources.LoadAll 兜底"));
    EXPECT_EQ(ErrorsContaining("[DIAG-ResLoader] 加载 ResourcePathConfig 失败, ResPathConfig 为 null!"), 1);
    EXPECT_EQ(Facade().LoadAsset("MainPanel"), nullptr);
    bool called = false;
    // No frame is stepped before the check, so the callback has to run inside the call, with no
    // asset.
    Facade().LoadAssetAsync("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { called = !a; });
    EXPECT_TRUE(called);
    EXPECT_EQ(ErrorsContaining("RunttimeResLoader LoadAssetAsync path err path: MainPanel"), 1);
}

TEST_F(RuntimeLoaderTest, ThreeLoadsAndTwoReleasesKeepTheAssetTheThirdUnloadsIt) {
    Init();
    auto first = Facade().LoadAsset<TextAsset>("MainPanel");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "main");
    // Repeated loads hand out the same object and add one reference each, which gives the count of
    // 3 below.
    EXPECT_EQ(Facade().LoadAsset<TextAsset>("MainPanel"), first);
    EXPECT_EQ(Facade().LoadAsset<TextAsset>("MainPanel"), first);
    ASSERT_TRUE(Record("MainPanel"));
    EXPECT_EQ(Record("MainPanel")->RefCount, 3);
    auto* loader = LoaderOf("lz4/ui/main.resbk");
    ASSERT_TRUE(loader) << "mixed-case table keys reach the lower-case bundle";
    EXPECT_EQ(loader->RefResDatas(), std::vector<std::string>{"MainPanel"}) << "registered once, not per load";

    Facade().UnLoadAsset("MainPanel");
    Facade().UnLoadAsset("MainPanel");
    ASSERT_TRUE(Record("MainPanel"));
    EXPECT_EQ(Record("MainPanel")->RefCount, 1);
    // Ten seconds is about twice the idle countdown of five ticks, so a bundle that nobody held
    // would be gone by now.
    StepSeconds(10);
    EXPECT_EQ(LoaderOf("lz4/ui/main.resbk"), loader) << "a held bundle never idles out";

    // The third release takes the count from 1 to 0, which drops the record and its entry in the
    // bundle's loader at once. The loader itself stays until frames are stepped, so the pointer
    // can still be read on the next lines.
    Facade().UnLoadAsset("MainPanel");
    EXPECT_FALSE(Record("MainPanel"));
    EXPECT_TRUE(loader->RefResDatas().empty());
    StepSeconds(10);
    EXPECT_FALSE(LoaderOf("lz4/ui/main.resbk")) << "the free bundle closes after its countdown";
}

TEST_F(RuntimeLoaderTest, ReleasingMoreThanTheCountUnloadsAndLaterReleasesAreIgnored) {
    Init();
    ASSERT_TRUE(Facade().LoadAsset("MainPanel"));
    ASSERT_TRUE(Facade().LoadAsset("MainPanel"));
    // Two references against a release of five: going below zero counts as released, and no
    // negative count stays behind to swallow later loads.
    Facade().UnLoadAsset("MainPanel", 5);
    EXPECT_FALSE(Record("MainPanel"));
    EXPECT_TRUE(LoaderOf("lz4/ui/main.resbk")->RefResDatas().empty());
    Facade().UnLoadAsset("MainPanel");  // not in the map any more: nothing happens
    Facade().UnLoadAsset("Nowhere");
    EXPECT_TRUE(Runtime().ResMap().empty());
}

TEST_F(RuntimeLoaderTest, UnbalancedReleasesNeverFreeABundleAnotherRecordHolds) {
    Init();
    auto panel = Facade().LoadAsset<TextAsset>("MainPanel");
    auto icon = Facade().LoadAsset<TextAsset>("MainIcon");
    ASSERT_TRUE(panel && icon);
    // One load, four releases: the first removes the record and the other three find none. They
    // must not take away the icon's entry on the same bundle.
    for (int i = 0; i < 4; ++i) Facade().UnLoadAsset("MainPanel");
    auto* loader = LoaderOf("lz4/ui/main.resbk");
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->RefResDatas(), std::vector<std::string>{"MainIcon"});
    // Tries both ways a bundle can close, first the idle countdown and then the explicit sweep,
    // with a second of frames afterwards because swept bundles close during later frames.
    StepSeconds(10);
    Facade().UnLoadUnUseAssetAndAssetBundle();
    StepSeconds(1);
    ASSERT_EQ(LoaderOf("lz4/ui/main.resbk"), loader) << "the icon's record still holds the bundle";
    EXPECT_EQ(loader->AbLoaderState(), ResMgr::ABLoaderState::Success);
    EXPECT_EQ(Facade().LoadAsset<TextAsset>("MainIcon"), icon);
    EXPECT_FALSE(icon->isDestroyed());
}

TEST_F(RuntimeLoaderTest, TwoDependentsKeepTheirCommonBundleUntilBothAreGone) {
    Init();
    ASSERT_TRUE(Facade().LoadAsset("HeroA"));
    ASSERT_TRUE(Facade().LoadAsset("HeroB"));
    // No asset of the common bundle was requested; it is open only as a dependency of the heroes.
    ASSERT_TRUE(LoaderOf("lz4/common.resbk"));
    Facade().UnLoadAsset("HeroA");
    StepSeconds(10);
    EXPECT_FALSE(LoaderOf("lz4/heroa.resbk"));
    EXPECT_TRUE(LoaderOf("lz4/common.resbk")) << "heroB still depends on it";
    Facade().UnLoadAsset("HeroB");
    // Twice the usual wait leaves room for heroB's countdown and then for the common bundle's own.
    StepSeconds(20);
    EXPECT_FALSE(LoaderOf("lz4/herob.resbk"));
    EXPECT_FALSE(LoaderOf("lz4/common.resbk"));
}

TEST_F(RuntimeLoaderTest, TwoAsyncWaitersAreCalledInRequestOrder) {
    Init();
    testsupport::WorkerHold hold(root.str());  // the open cannot end inside the requests
    std::vector<std::string> calls;
    std::shared_ptr<engine::Object> got[2];
    Facade().LoadAssetAsync("HeroA", [&](const std::string& n, std::shared_ptr<engine::Object> a) { calls.push_back("1:" + n); got[0] = a; });
    Facade().LoadAssetAsync("HeroA", [&](const std::string& n, std::shared_ptr<engine::Object> a) { calls.push_back("2:" + n); got[1] = a; });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ProgressLinesContaining("RunttimeResLoader LoadAssetAsync ab name: HeroA  resData not Finish!"), 1);
    // Released before stepping, since the open cannot finish while the workers are held and
    // StepUntil would run through all its frames.
    hold.Release();
    ASSERT_TRUE(StepUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"1:HeroA", "2:HeroA"}));
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0], got[1]);
    // Each waiter owns a reference, yet the bundle's loader lists the record once, as the last
    // check shows.
    EXPECT_EQ(Record("HeroA")->RefCount, 2);
    EXPECT_EQ(ProgressLinesContaining("RunttimeResLoader LoadAssetAsync tmpAsset!=null ab name: HeroA"), 1);
    EXPECT_EQ(ProgressLinesContaining("RunttimeResLoader LoadAssetAsync ab name: HeroA  resData.IsFinish 3!"), 1);
    EXPECT_EQ(ProgressLinesContaining("RunttimeResLoader LoadAssetAsync ab name: HeroA  resData.IsFinish 2!"), 1);
    EXPECT_EQ(LoaderOf("lz4/heroa.resbk")->RefResDatas(), std::vector<std::string>{"HeroA"});
}

TEST_F(RuntimeLoaderTest, ASlowAssetLoadIsNeverCutOffByItsBundleIdlingOut) {
    Init();
    // Each frame is a whole second of game time: the idle countdown (five ticks) runs out long
    // before the pool has decoded the assets, so only the pending records' holds keep the bundles.
    // Whether a frame falls between a bundle's arrival and its asset's is up to the worker threads,
    // so the round is repeated until one did (each round must lose nothing either way).
    const std::vector<std::string> names = {"MainPanel", "MainIcon", "HeroA", "HeroB", "Shared"};
    bool sawPending = false;
    for (int round = 0; round < 20 && !sawPending; ++round) {
        SCOPED_TRACE(round);
        Facade().UnLoadAll();
        // Keyed by name, so its size reaches five only when each asset has been answered, whether
        // with an object or with none.
        std::map<std::string, bool> got;
        for (const auto& n : names)
            Facade().LoadAssetAsync(n, [&](const std::string& name, std::shared_ptr<engine::Object> a) { got[name] = a != nullptr; });
        for (int i = 0; i < 3000 && got.size() < names.size(); ++i) {
            engine->Step(1.0);
            // Bundle open, asset still on its way: the record already holds the bundle.
            auto* main = LoaderOf("lz4/ui/main.resbk");
            // Catches the window between the bundle's arrival and the asset's. IsFree must be
            // false there, or the countdown could close the bundle under the decode.
            if (main && main->AbLoaderState() == ResMgr::ABLoaderState::Success && Record("MainPanel") &&
                !Record("MainPanel")->IsFinish) {
                sawPending = true;
                EXPECT_FALSE(main->IsFree());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The callbacks write to this round's map by reference, so none may still be waiting when
        // the round ends and the map goes away.
        ASSERT_EQ(got.size(), names.size()) << "a load was lost";
        for (const auto& n : names) EXPECT_TRUE(got[n]) << n;
        EXPECT_EQ(LoaderOf("lz4/ui/main.resbk")->RefResDatas().size(), 2u) << "the hold became the registration, not a second entry";
    }
    EXPECT_TRUE(sawPending) << "in no round did the asset arrive a frame after its bundle";
}

TEST_F(RuntimeLoaderTest, SyncRequestOfALoadingKeyReturnsNoneButCounts) {
    Init();
    testsupport::WorkerHold hold(root.str());
    std::shared_ptr<engine::Object> delivered;
    int calls = 0;
    Facade().LoadAssetAsync("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { ++calls; delivered = a; });
    // The synchronous call does not wait for the pending load and returns none, but it still adds
    // a reference, so this caller owes a release as well.
    EXPECT_EQ(Facade().LoadAsset("MainPanel"), nullptr);
    EXPECT_EQ(Record("MainPanel")->RefCount, 2);
    hold.Release();
    ASSERT_TRUE(StepUntil([&] { return calls == 1; }));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(Facade().LoadAsset("MainPanel"), delivered);
    // Two references from the time of loading plus this last load make 3.
    EXPECT_EQ(Record("MainPanel")->RefCount, 3);
}

TEST_F(RuntimeLoaderTest, AsyncRequestOfAFinishedKeyCallsBackBeforeReturning) {
    Init();
    auto asset = Facade().LoadAsset<TextAsset>("MainPanel");
    ASSERT_TRUE(asset);
    bool called = false;
    // The flag is checked without stepping a frame, so a finished record must answer inside the
    // call, and with the very same object.
    Facade().LoadAssetAsync("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { called = (a == asset); });
    EXPECT_TRUE(called);
    EXPECT_EQ(ProgressLinesContaining("RunttimeResLoader LoadAssetAsync ab name: MainPanel  resData.IsFinish!"), 1);
    EXPECT_EQ(Record("MainPanel")->RefCount, 2);
    // The typed form answers none for another type, and counts no reference the caller never got.
    bool none = false;
    Facade().LoadAssetAsync<engine::GameObject>("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { none = !a; });
    EXPECT_TRUE(none);
    EXPECT_EQ(Facade().LoadAsset<engine::GameObject>("MainPanel"), nullptr);
    // Still 2, one from the synchronous load and one from the untyped async request; the two
    // requests for a GameObject added nothing.
    EXPECT_EQ(Record("MainPanel")->RefCount, 2);
}

TEST_F(RuntimeLoaderTest, RequestsOfAnotherTypeHoldNothingSoTheBundleStillUnloads) {
    Init();
    auto asset = Facade().LoadAsset<TextAsset>("MainPanel");
    ASSERT_TRUE(asset);
    auto* loader = LoaderOf("lz4/ui/main.resbk");
    ASSERT_TRUE(loader);
    // Six mismatched requests in all. If each kept a reference the count would be 7 instead of 1,
    // and the single release below would leave the bundle held.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Facade().LoadAsset<engine::GameObject>("MainPanel"), nullptr);
        bool none = false;
        Facade().LoadAssetAsync<engine::GameObject>("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { none = !a; });
        EXPECT_TRUE(none);
    }
    ASSERT_TRUE(Record("MainPanel"));
    EXPECT_EQ(Record("MainPanel")->RefCount, 1);
    // The one reference handed out is released once: the record goes and the bundle closes.
    Facade().UnLoadAsset("MainPanel");
    EXPECT_FALSE(Record("MainPanel"));
    EXPECT_TRUE(loader->RefResDatas().empty());
    StepSeconds(10);
    EXPECT_FALSE(LoaderOf("lz4/ui/main.resbk"));
}

TEST_F(RuntimeLoaderTest, WaitersOfAnotherTypeGiveTheirReferenceBackWhenTheAssetArrives) {
    Init();
    testsupport::WorkerHold hold(root.str());
    std::shared_ptr<engine::Object> text;
    int calls = 0, none = 0;
    // The text request starts the load; two requests for another type join it while it is pending.
    Facade().LoadAssetAsync<TextAsset>("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { ++calls; text = a; });
    // Adding !a counts the callbacks that received no asset.
    Facade().LoadAssetAsync<engine::GameObject>("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { ++calls; none += !a; });
    Facade().LoadAssetAsync<engine::GameObject>("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object> a) { ++calls; none += !a; });
    // While the asset is pending its type is not yet known, so all three waiters are counted; the
    // two mismatched ones give theirs back on arrival, leaving 3 - 2 = 1.
    EXPECT_EQ(Record("MainPanel")->RefCount, 3);
    hold.Release();
    ASSERT_TRUE(StepUntil([&] { return calls == 3; }));
    EXPECT_EQ(none, 2);
    ASSERT_TRUE(text);
    ASSERT_TRUE(Record("MainPanel"));
    EXPECT_EQ(Record("MainPanel")->RefCount, 1) << "only the text waiter holds a reference";
    Facade().UnLoadAsset("MainPanel");
    EXPECT_FALSE(Record("MainPanel"));
    StepSeconds(10);
    EXPECT_FALSE(LoaderOf("lz4/ui/main.resbk"));
}

TEST_F(RuntimeLoaderTest, AFailedAssetFailsAtOnceUntilTheFailedMapIsCleared) {
    Init();
    // The first attempt opens the bundle, misses the asset, drops the record and puts the name in
    // the failed map. Later requests are answered from that map without touching the bundle.
    EXPECT_EQ(Facade().LoadAsset("Ghost"), nullptr);
    EXPECT_EQ(ErrorsContaining("LoadAsset failed, asset is null: Ghost"), 1);
    EXPECT_FALSE(Record("Ghost"));
    EXPECT_EQ(Runtime().ResFailedMap().count("Ghost"), 1u);

    EXPECT_EQ(Facade().LoadAsset("Ghost"), nullptr);
    EXPECT_EQ(ErrorsContaining("LoadAsset:Ghost, resFailedMap"), 1);
    bool calledNone = false;
    Facade().LoadAssetAsync("Ghost", [&](const std::string&, std::shared_ptr<engine::Object> a) { calledNone = !a; });
    EXPECT_TRUE(calledNone);
    EXPECT_EQ(ErrorsContaining("RunttimeResLoader LoadAssetAsync ab name: Ghost  in resFailedMap!"), 1);
    EXPECT_EQ(ErrorsContaining("LoadAsset failed, asset is null: Ghost"), 1) << "no second attempt while failed";
    EXPECT_TRUE(Facade().LoadAsset("MainIcon")) << "the bundle itself opened; only the asset is missing";

    // Clearing the map is what allows another attempt, so the error count below goes from 1 to 2.
    Facade().ClearFailedMap();
    EXPECT_TRUE(Runtime().ResFailedMap().empty());
    EXPECT_EQ(Facade().LoadAsset("Ghost"), nullptr);
    EXPECT_EQ(ErrorsContaining("LoadAsset failed, asset is null: Ghost"), 2) << "tried again after clearing";

    Facade().UnLoadUnUseAssetAndAssetBundle();
    EXPECT_TRUE(Runtime().ResFailedMap().empty()) << "the sweep empties the failed map too";
}

TEST_F(RuntimeLoaderTest, AsyncLoadOfAnAssetMissingFromItsBundleFailsTheRecord) {
    Init();
    std::vector<int> calls;
    Facade().LoadAssetAsync("Ghost", [&](const std::string&, std::shared_ptr<engine::Object> a) { calls.push_back(a ? 1 : 0); });
    Facade().LoadAssetAsync("Ghost", [&](const std::string&, std::shared_ptr<engine::Object> a) { calls.push_back(a ? 1 : 0); });
    ASSERT_TRUE(StepUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<int>{0, 0}));
    // One failure line for two waiters: the failure is logged per load, while each waiter still
    // gets its callback.
    EXPECT_EQ(ErrorsContaining("RunttimeResLoader LoadAssetAsync tmpAsset==null ab name: Ghost"), 1);
    EXPECT_FALSE(Record("Ghost"));
    EXPECT_EQ(Runtime().ResFailedMap().count("Ghost"), 1u);
    EXPECT_TRUE(LoaderOf("lz4/ui/main.resbk")->RefResDatas().empty()) << "a failed record is never registered";
}

TEST_F(RuntimeLoaderTest, TemplatesAreLeftToTheirBundle) {
    Init();
    auto dialog = Facade().LoadAsset<engine::GameObject>("Dialog");
    ASSERT_TRUE(dialog);
    Facade().UnLoadAsset("Dialog");
    EXPECT_FALSE(Record("Dialog"));
    // The test's own pointer keeps the object readable, so isDestroyed reports the engine's state
    // and not the memory's lifetime.
    EXPECT_FALSE(dialog->isDestroyed()) << "unloading the record leaves the template alone";
    Facade().UnLoadAll();
    EXPECT_TRUE(dialog->isDestroyed()) << "closing the bundle frees it";
}

TEST_F(RuntimeLoaderTest, UnLoadAllWhileLoadsWaitDropsThemAndLaterLoadsWork) {
    Init();
    testsupport::WorkerHold hold(root.str());
    int staleCalls = 0;
    Facade().LoadAssetAsync("HeroA", [&](const std::string&, std::shared_ptr<engine::Object>) { ++staleCalls; });
    Facade().LoadAssetAsync("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object>) { ++staleCalls; });
    Facade().UnLoadAll();
    EXPECT_TRUE(Runtime().ResMap().empty());
    hold.Release();
    // Gives the released opens time to finish, so a late result would show up as a stale call or a
    // record.
    StepSeconds(2);
    EXPECT_EQ(staleCalls, 0) << "records handed back to the pool take their listeners with them";
    EXPECT_TRUE(Runtime().ResMap().empty()) << "a stale load never fills a reused record";

    std::shared_ptr<engine::Object> fresh;
    Facade().LoadAssetAsync("HeroA", [&](const std::string&, std::shared_ptr<engine::Object> a) { fresh = a; });
    ASSERT_TRUE(StepUntil([&] { return fresh != nullptr; }));
    EXPECT_EQ(Record("HeroA")->RefCount, 1);
    // Checked again after loading the same name, since the old listener must not have been
    // attached to the new record.
    EXPECT_EQ(staleCalls, 0);
}

TEST_F(RuntimeLoaderTest, ReleaseWhileLoadingThenReloadNeverMixesRecords) {
    Init();
    testsupport::WorkerHold hold(root.str());
    int staleCalls = 0;
    Facade().LoadAssetAsync("MainPanel", [&](const std::string&, std::shared_ptr<engine::Object>) { ++staleCalls; });
    // Takes the count from 1 to 0 while the open is still pending, so the record leaves the map
    // without waiting for the load.
    Facade().UnLoadAsset("MainPanel");  // the only holder lets go while the bundle opens
    EXPECT_FALSE(Record("MainPanel"));
    // The pooled record is reused at once for another name.
    std::shared_ptr<engine::Object> icon;
    Facade().LoadAssetAsync("MainIcon", [&](const std::string&, std::shared_ptr<engine::Object> a) { icon = a; });
    hold.Release();
    ASSERT_TRUE(StepUntil([&] { return icon != nullptr; }));
    // Thirty more frames in which a late MainPanel result could still fire its callback or land in
    // the reused record.
    StepSeconds(0.5);
    EXPECT_EQ(staleCalls, 0);
    EXPECT_FALSE(Record("MainPanel"));
    EXPECT_EQ(Record("MainIcon")->Asset, icon);
    EXPECT_EQ(LoaderOf("lz4/ui/main.resbk")->RefResDatas(), std::vector<std::string>{"MainIcon"});
}

TEST_F(RuntimeLoaderTest, UnLoadUnUseAssetFreesOnlyFinishedUnreferencedRecords) {
    Init();
    ASSERT_TRUE(Facade().LoadAsset("MainPanel"));
    Facade().UnLoadUnUseAssetAndAssetBundle();
    EXPECT_TRUE(Record("MainPanel")) << "still referenced";
    Facade().UnLoadAll();
    EXPECT_TRUE(Runtime().ResMap().empty());
    // No frame is stepped in between, unlike the sweep, which closes one bundle per frame.
    EXPECT_TRUE(Bundles().BundleMap().empty()) << "UnLoadAll closes every bundle at once";
}

// Damaged bundle files: every asset of the bundle fails, with the loader Failed.
struct DamageCase {
    const char* label;
    // Receives the full path of a bundle already written and changes that file in place.
    std::function<void(const std::string& path)> damage;
};

// The parameter is an index into kDamage. SetUp is inherited, so each case starts from freshly
// written bundles.
class DamagedBundleTest : public RuntimeLoaderTest, public ::testing::WithParamInterface<int> {};

// The cases cut the file in half, leave only the shell's header, keep the size but spoil the first
// bytes after that header, and leave nothing at all.
const DamageCase kDamage[] = {
    {"truncated", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
    {"header only", [](const std::string& p) { fs::resize_file(p, GameLogic::AppConst::EncyptBytesLength); }},
    {"wrong magic",
     [](const std::string& p) {
         // Opening for both reading and writing keeps the existing contents; output mode alone
         // would truncate the file.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         // The bundle's own data begins behind the shell's header, so the write skips
         // EncyptBytesLength bytes.
         f.seekp(static_cast<std::streamoff>(GameLogic::AppConst::EncyptBytesLength));
         f.write("NOPE", 4);
     }},
    {"empty", [](const std::string& p) { fs::resize_file(p, 0); }},
};

TEST_P(DamagedBundleTest, EndsAsAFailedLoaderAndNoneForEveryAsset) {
    const auto& c = kDamage[GetParam()];
    SCOPED_TRACE(c.label);
    Init();
    // Damaged after Init, which writes only the table and opens no asset bundle, so the load below
    // is the first to read this file.
    c.damage(GameLogic::AppConst::StreamPath + "lz4/ui/main.resbk");
    std::vector<std::string> results;
    Facade().LoadAssetAsync("MainPanel", [&](const std::string& n, std::shared_ptr<engine::Object> a) { results.push_back(n + (a ? "+" : "-")); });
    ASSERT_TRUE(StepUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(ErrorsContaining("RunttimeResLoader LoadAssetAsync ABLoaderState.Failed ab name: MainPanel"), 1);
    // A second asset of the same bundle must fail too, this time through the synchronous path.
    // That makes two names in the failed map, and the earlier callback is not called again.
    EXPECT_EQ(Facade().LoadAsset("MainIcon"), nullptr);
    EXPECT_EQ(ErrorsContaining("LoadAsset failed, asset is null: MainIcon"), 1);
    EXPECT_EQ(results, std::vector<std::string>{"MainPanel-"});
    EXPECT_EQ(Runtime().ResFailedMap().size(), 2u);
    EXPECT_TRUE(Runtime().ResMap().empty());
}

TEST_F(RuntimeLoaderTest, ReleasedBundlesCountDownRestartWhenAskedAgainAndCloseOnePerFrame) {
    Init();
    ASSERT_TRUE(Facade().LoadAsset("MainPanel"));
    ASSERT_TRUE(Facade().LoadAsset("Shared"));
    Facade().UnLoadAsset("MainPanel");
    Facade().UnLoadAsset("Shared");
    // Short of the five-tick countdown, so both bundles are still open though nobody holds them.
    StepSeconds(3.5);
    EXPECT_TRUE(LoaderOf("lz4/ui/main.resbk"));
    EXPECT_TRUE(LoaderOf("lz4/common.resbk"));
    ASSERT_TRUE(Facade().LoadAsset("MainPanel"));  // asked again: its countdown starts over
    Facade().UnLoadAsset("MainPanel");
    // The common bundle has now been idle for about 5.5 seconds and is closed, while the main one
    // restarted and has only 2 behind it.
    StepSeconds(2);
    EXPECT_FALSE(LoaderOf("lz4/common.resbk"));
    EXPECT_TRUE(LoaderOf("lz4/ui/main.resbk"));
    // Brings the main bundle to about 6 seconds since its last release, past the countdown.
    StepSeconds(4);
    EXPECT_FALSE(LoaderOf("lz4/ui/main.resbk"));

    ASSERT_TRUE(Facade().LoadAsset("MainPanel"));
    ASSERT_TRUE(Facade().LoadAsset("Shared"));
    Facade().UnLoadAsset("MainPanel");
    Facade().UnLoadAsset("Shared");
    // The sweep does not wait for the countdown, but the closing is spread over frames: two free
    // bundles, one left after the first step, none after the second.
    Facade().UnLoadUnUseAssetAndAssetBundle();
    engine->Step(1.0 / 60.0);
    EXPECT_EQ(Bundles().BundleMap().size(), 1u) << "one bundle per frame";
    engine->Step(1.0 / 60.0);
    EXPECT_TRUE(Bundles().BundleMap().empty());
}

TEST_F(RuntimeLoaderTest, AFailedBundleIsRetriedOnlyAfterItIdledOut) {
    Init();
    const std::string path = GameLogic::AppConst::StreamPath + "lz4/ui/main.resbk";
    const std::string good = path + ".good";
    fs::copy_file(path, good);
    fs::resize_file(path, 10);
    EXPECT_EQ(Facade().LoadAsset("MainPanel"), nullptr);
    // The failed loader stays in the bundle map, which is why repairing the file does not help
    // until it is closed.
    ASSERT_TRUE(LoaderOf("lz4/ui/main.resbk"));
    EXPECT_EQ(LoaderOf("lz4/ui/main.resbk")->AbLoaderState(), ResMgr::ABLoaderState::Failed);

    fs::copy_file(good, path, fs::copy_options::overwrite_existing);  // repaired on disk
    // Without this the failed map would answer first and the request would never reach the
    // bundle's loader.
    Facade().ClearFailedMap();
    EXPECT_EQ(Facade().LoadAsset("MainPanel"), nullptr) << "the failed loader answers until it idles out";
    // The attempt just made put the name back in the failed map, so it has to be cleared again
    // before the final load.
    Facade().ClearFailedMap();
    // Longer than the countdown, so the failed loader is closed and the next request reads the
    // repaired file.
    StepSeconds(7);
    EXPECT_FALSE(LoaderOf("lz4/ui/main.resbk"));
    auto panel = Facade().LoadAsset<TextAsset>("MainPanel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->text(), "main");
}

TEST_F(RuntimeLoaderTest, ACorruptBlobFailsOnlyItsAsset) {
    Init();
    // The last blob is the icon's: its CRC no longer matches, the panel's still does.
    const std::string path = GameLogic::AppConst::StreamPath + "lz4/ui/main.resbk";
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the file's last four bytes and keeps its length, so the bundle still opens
        // and only the blob at the end is damaged.
        f.seekp(static_cast<std::streamoff>(fs::file_size(path) - 4));
        f.write("XXXX", 4);
    }
    // Starts as a real object so that the wait below ends only when the callback delivers none.
    std::shared_ptr<engine::Object> icon = std::make_shared<engine::Object>("unset");
    Facade().LoadAssetAsync("MainIcon", [&](const std::string&, std::shared_ptr<engine::Object> a) { icon = a; });
    ASSERT_TRUE(StepUntil([&] { return icon == nullptr; }));
    EXPECT_EQ(ErrorsContaining("RunttimeResLoader LoadAssetAsync tmpAsset==null ab name: MainIcon"), 1);
    EXPECT_TRUE(Facade().LoadAsset("MainPanel"));
    EXPECT_EQ(Runtime().ResFailedMap().count("MainIcon"), 1u);
}

// Range excludes its end, so the four cases run as 0 to 3, and an entry added to kDamage is picked
// up without a change here.
INSTANTIATE_TEST_SUITE_P(Files, DamagedBundleTest, ::testing::Range(0, static_cast<int>(std::size(kDamage))));

}  // namespace
