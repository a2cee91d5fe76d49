// The bundle manager on real bundle files: loaders per key, dependencies, the idle countdown, the
// per-frame unloader, failures, and the pooled loader objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "bundle_manager_fixture.h"
#include "engine/assets/text_asset.h"
#include "res/pool/simple_pool.h"

namespace bundlemgr {
namespace {

using ResMgr::ABLoaderState;
using ResMgr::AssetBundleLoader;

// The three grouping nodes mirror where a loader can be: in use under "ab", given back under
// "abRelease", refused under "abLoadFailed". "Loader" is the template object that carries the
// loader component. Later tests look these nodes up by the same names, so renaming one breaks them
// too.
TEST_F(BundleManagerTest, CreatesGroupingNodesAndTemplateUnderItself) {
    auto& t = mgr->transform();
    ASSERT_NE(t.Find("ab"), nullptr);
    ASSERT_NE(t.Find("abRelease"), nullptr);
    ASSERT_NE(t.Find("abLoadFailed"), nullptr);
    auto* tmpl = t.Find("Loader");
    ASSERT_NE(tmpl, nullptr);
    EXPECT_NE(tmpl->gameObject().GetComponent<AssetBundleLoader>(), nullptr);

    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    EXPECT_EQ(loader->gameObject().name(), kAlone);
    EXPECT_EQ(&loader->transform().parent()->gameObject(), &t.Find("ab")->gameObject());
    EXPECT_TRUE(loader->gameObject().activeSelf());
}

// All three spellings must lower-case to the one key kAlone, or the map would hold several loaders
// for one file. The synchronous load comes first, so the asynchronous call meets a finished loader
// and the state is Success without a frame being run.
TEST_F(BundleManagerTest, MixedCaseKeysShareOneLoader) {
    AssetBundleLoader* upper = mgr->LoadAssetBundle("LZ4/Alone.RESBK", table.get());
    AssetBundleLoader* lower = mgr->LoadAssetBundle(kAlone, table.get());
    AssetBundleLoader* async = mgr->LoadAssetBundleAsyn("Lz4/ALONE.resbk", {}, table.get());
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(upper, async);
    EXPECT_EQ(upper->Path(), kAlone);
    EXPECT_EQ(upper->FullPath(), PackagePath(kAlone));
    EXPECT_EQ(upper->AbLoaderState(), ABLoaderState::Success);
    EXPECT_EQ(mgr->BundleMap().size(), 1u);
}

// The same key exists under both roots with different text. Checking the path as well as the
// content shows that the copy under PersistentDataPath was both chosen and read.
TEST_F(BundleManagerTest, WritableCopyWinsOverPackageCopy) {
    WriteBundle(kAlone, {{"alone", "updated"}}, /*dataRoot=*/true);
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    EXPECT_EQ(loader->FullPath(), ResMgr::ResConfig::PersistentDataPath + kAlone);
    EXPECT_EQ(TextOf(loader->LoadAsset<engine::TextAsset>("alone")), "updated");
}

// A synchronous load opens the requested bundle first and its dependency second, the reverse of
// the asynchronous order checked in the next test. Both are open when the call returns.
TEST_F(BundleManagerTest, SyncLoadOpensMainBundleBeforeItsDependency) {
    GameLogic::AppConst::enableABLoaderLog = true;
    AssetBundleLoader* main = mgr->LoadAssetBundle(kMain, table.get());
    ASSERT_EQ(main->AbLoaderState(), ABLoaderState::Success);
    AssetBundleLoader* common = mgr->BundleMap().at(kCommon);
    EXPECT_EQ(common->AbLoaderState(), ABLoaderState::Success);
    // The link is stored at both ends: main lists common in Dependences, and common lists main in
    // RefBundles. That back reference keeps common from being free, while main, which nothing
    // refers to, is free at once.
    EXPECT_EQ(main->Dependences(), std::vector<AssetBundleLoader*>{common});
    EXPECT_EQ(common->RefBundles(), std::vector<AssetBundleLoader*>{main});
    EXPECT_FALSE(common->IsFree());
    EXPECT_TRUE(main->IsFree());

    // The green colour tag marks the lines logged for opening a bundle. Asset loads use yellow and
    // unloads red, so filtering on this prefix leaves the order of opens.
    std::vector<std::string> opens;
    for (auto& l : log->lines())
        if (l.text.starts_with("<color=#00FF00>")) opens.push_back(l.text);
    EXPECT_EQ(opens, (std::vector<std::string>{"<color=#00FF00>LoadAssetBundle:lz4/ui/main.resbk</color>",
                                               "<color=#00FF00>LoadAssetBundle:lzma/common.resbk</color>"}));
}

TEST_F(BundleManagerTest, AsyncLoadOpensDependencyFirstAndCallsBackOnce) {
    GameLogic::AppConst::enableABLoaderLog = true;
    int calls = 0;
    AssetBundleLoader* seen = nullptr;
    // Holding the workers keeps the open of common from finishing before Release, so the states
    // read three frames later do not depend on how fast the machine is.
    WorkerHold hold(root.str());
    AssetBundleLoader* main = mgr->LoadAssetBundleAsyn(kMain, [&](AssetBundleLoader* l) { ++calls; seen = l; }, table.get());
    EXPECT_EQ(calls, 0);
    AssetBundleLoader* common = mgr->BundleMap().at(kCommon);
    // The dependency's open starts at once; the main bundle waits for it.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(common->AbLoaderState(), ABLoaderState::Loading);
    EXPECT_EQ(main->AbLoaderState(), ABLoaderState::Wait);
    hold.Release();
    ASSERT_TRUE(FramesUntil([&] { return main->IsLoadFinish(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, main);
    EXPECT_EQ(main->AbLoaderState(), ABLoaderState::Success);
    EXPECT_EQ(main->Progress(), 1.0f);
    EXPECT_EQ(common->RefBundles(), std::vector<AssetBundleLoader*>{main});
    // A few more frames after the finish would expose a listener that is kept and called a second
    // time.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(calls, 1);

    std::vector<std::string> opens;
    for (auto& l : log->lines())
        if (l.text.starts_with("<color=#00FF00>")) opens.push_back(l.text);
    EXPECT_EQ(opens, (std::vector<std::string>{"<color=#00FF00>LoadAssetBundleAsyn:lzma/common.resbk</color>",
                                               "<color=#00FF00>LoadAssetBundleAsyn:lz4/ui/main.resbk</color>"}));
}

// For a finished key the listener runs inside the call, before the loader is returned. Callers
// must therefore have everything the listener uses ready before they make the request.
TEST_F(BundleManagerTest, AsyncRequestOfFinishedKeyCallsBackBeforeReturning) {
    AssetBundleLoader* loaded = mgr->LoadAssetBundle(kAlone, table.get());
    AssetBundleLoader* seen = nullptr;
    AssetBundleLoader* returned = mgr->LoadAssetBundleAsyn(kAlone, [&](AssetBundleLoader* l) { seen = l; }, table.get());
    EXPECT_EQ(seen, loaded);
    EXPECT_EQ(returned, loaded);
}

// A synchronous request does not wait for an open already under way, nor does it start a second
// one. It returns the loader still in Loading, so callers must look at the state: until the open
// ends, LoadAsset gives null and logs a warning naming the asset.
TEST_F(BundleManagerTest, SyncRequestWhileLoadingReturnsTheLoadingLoader) {
    int calls = 0;
    WorkerHold hold(root.str());
    AssetBundleLoader* async = mgr->LoadAssetBundleAsyn(kAlone, [&](AssetBundleLoader*) { ++calls; }, table.get());
    ASSERT_EQ(async->AbLoaderState(), ABLoaderState::Loading);
    AssetBundleLoader* sync = mgr->LoadAssetBundle(kAlone, table.get());
    EXPECT_EQ(sync, async);
    EXPECT_EQ(sync->AbLoaderState(), ABLoaderState::Loading);
    EXPECT_EQ(sync->LoadAsset<engine::TextAsset>("alone"), nullptr);
    EXPECT_EQ(log->texts(engine::LogType::Warning), std::vector<std::string>{"LoadAB:alone, Failed"});
    // A second listener added while loading is called once too.
    mgr->LoadAssetBundleAsyn(kAlone, [&](AssetBundleLoader*) { ++calls; }, table.get());
    EXPECT_EQ(calls, 0);
    hold.Release();
    ASSERT_TRUE(FramesUntil([&] { return async->IsLoadFinish(); }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(TextOf(sync->LoadAsset<engine::TextAsset>("alone")), "alone text");
}

// LifeTime starts at 5 and each idle tick takes one away: 4 ticks leave 1, and the fifth leaves 0
// and puts the loader in UnLoadList. Queuing closes nothing yet; the bundle is still open and in
// the map until the unloader runs in the next frame.
TEST_F(BundleManagerTest, FreeBundleSurvivesFiveTicksThenClosesOnTheNextFrame) {
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    // The handle is taken while the loader is live, so that the bundle can still be asked whether
    // it was unloaded after the loader has let go of it.
    auto bundle = loader->assetBundleHandle();
    Tick(4);
    EXPECT_EQ(loader->LifeTime(), 1);
    EXPECT_TRUE(mgr->UnLoadList().empty());
    Tick();  // the fifth tick queues it; the unloader already ran in this frame
    EXPECT_EQ(loader->LifeTime(), 0);
    EXPECT_EQ(mgr->UnLoadList(), std::vector<AssetBundleLoader*>{loader});
    EXPECT_TRUE(InMap(kAlone));
    EXPECT_FALSE(bundle->isUnloaded());
    Frame();
    EXPECT_FALSE(InMap(kAlone));
    EXPECT_TRUE(bundle->isUnloaded());
    // The loader pointer stays usable after the unload because the object is not destroyed: it is
    // deactivated and parked under "abRelease" for reuse.
    EXPECT_EQ(loader->AbLoaderState(), ABLoaderState::Release);
    EXPECT_FALSE(loader->gameObject().activeSelf());
    EXPECT_EQ(loader->transform().parent(), mgr->transform().Find("abRelease"));
}

// Three ticks bring LifeTime to 2, and the request puts it back to 5. Four more ticks leave 1, so
// the loader is still there after seven ticks in total, which it would not be without the restart.
TEST_F(BundleManagerTest, NewRequestRestartsTheCountdown) {
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    Tick(3);
    EXPECT_EQ(mgr->LoadAssetBundleAsyn(kAlone, {}, table.get()), loader);
    EXPECT_EQ(loader->LifeTime(), 5);
    Tick(4);
    EXPECT_TRUE(InMap(kAlone));
    EXPECT_TRUE(mgr->UnLoadList().empty());
    Tick();
    Frame();
    EXPECT_FALSE(InMap(kAlone));
}

// Being in UnLoadList is not a final decision. The request between the fifth tick and the next
// frame makes the loader wanted again, and the unloader then removes the entry while leaving the
// bundle open.
TEST_F(BundleManagerTest, RequestAfterQueuingDropsTheQueueEntryWithoutUnloading) {
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    Tick(5);
    ASSERT_EQ(mgr->UnLoadList().size(), 1u);
    mgr->LoadAssetBundle(kAlone, table.get());
    Frame();
    EXPECT_TRUE(mgr->UnLoadList().empty());
    EXPECT_TRUE(InMap(kAlone));
    EXPECT_EQ(loader->AbLoaderState(), ABLoaderState::Success);
}

// References are counted per add, even for the same name: two adds need two removes. With one
// still left, ten ticks, twice the normal lifetime, do not move LifeTime from 5, and the countdown
// begins from the full value once the count reaches 0.
TEST_F(BundleManagerTest, ResourceReferencesHoldTheCountdown) {
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    loader->AddRefResData("alone");
    loader->AddRefResData("alone");
    Tick(10);
    EXPECT_EQ(loader->LifeTime(), 5);
    loader->RemoveRefResData("alone");
    Tick(10);
    EXPECT_EQ(loader->LifeTime(), 5);
    loader->RemoveRefResData("alone");
    EXPECT_TRUE(loader->IsFree());
    Tick(5);
    Frame();
    EXPECT_FALSE(InMap(kAlone));
}

// The global flag has to hold against both ways out: eight ticks are more than the five a loader
// normally gets, and the explicit sweep ignores LifeTime altogether.
TEST_F(BundleManagerTest, GlobalLoaderIsNeverIdle) {
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    loader->SetIsGlobal(true);
    Tick(8);
    mgr->UnLoadUnUseAssetBundles();
    Frame();
    EXPECT_TRUE(InMap(kAlone));
    EXPECT_EQ(loader->LifeTime(), 5);
}

// Traced by map size: 3 bundles at first, 2 after one frame, 1 after the next. While one dependent
// is left, common is still referenced and its LifeTime stays at 5. It starts counting when the
// second dependent goes, so the whole chain takes two rounds of five ticks.
TEST_F(BundleManagerTest, SharedDependencyFreesOnlyAfterBothDependentsThenFiveTicksLater) {
    AssetBundleLoader* main = mgr->LoadAssetBundle(kMain, table.get());
    AssetBundleLoader* other = mgr->LoadAssetBundle(kOther, table.get());
    AssetBundleLoader* common = mgr->BundleMap().at(kCommon);
    EXPECT_EQ(common->RefBundles(), (std::vector<AssetBundleLoader*>{main, other}));
    Tick(5);  // both dependents queued
    EXPECT_EQ(common->LifeTime(), 5);
    Frame();  // one unload per frame
    EXPECT_EQ(mgr->BundleMap().size(), 2u);
    EXPECT_FALSE(common->IsFree());
    Frame();
    EXPECT_EQ(mgr->BundleMap().size(), 1u);
    ASSERT_TRUE(InMap(kCommon));
    EXPECT_TRUE(common->IsFree());
    Tick(4);
    EXPECT_TRUE(InMap(kCommon));
    EXPECT_EQ(common->LifeTime(), 1);
    Tick();
    Frame();
    EXPECT_TRUE(mgr->BundleMap().empty());
}

// The sweep queues what is free at the moment of the call, whatever its LifeTime. Of the four
// bundles, main, alone and other qualify, and the map shrinks from 4 to 3, 2 and 1 over three
// frames. A bundle freed during those frames is not added to the queue by that sweep.
TEST_F(BundleManagerTest, IdleSweepClosesOneBundlePerFrame) {
    mgr->LoadAssetBundle(kMain, table.get());  // and common, held by main
    mgr->LoadAssetBundle(kAlone, table.get());
    mgr->LoadAssetBundle(kOther, table.get());  // common now held twice
    ASSERT_EQ(mgr->BundleMap().size(), 4u);
    mgr->UnLoadUnUseAssetBundles();
    EXPECT_EQ(mgr->UnLoadList().size(), 3u);  // common is referenced
    for (size_t expected : {3u, 2u, 1u}) {
        Frame();
        EXPECT_EQ(mgr->BundleMap().size(), expected);
    }
    EXPECT_TRUE(mgr->UnLoadList().empty());
    EXPECT_TRUE(InMap(kCommon));
    // common became free on the way; a second sweep takes it.
    mgr->UnLoadUnUseAssetBundles();
    Frame();
    EXPECT_TRUE(mgr->BundleMap().empty());
}

// The queue does not filter duplicates, so two sweeps leave two entries for one loader. What
// matters is that the entry left over does no harm once its loader object serves another key.
TEST_F(BundleManagerTest, SweepTwiceQueuesTwiceButClosesOnce) {
    AssetBundleLoader* alone = mgr->LoadAssetBundle(kAlone, table.get());
    mgr->UnLoadUnUseAssetBundles();
    mgr->UnLoadUnUseAssetBundles();
    EXPECT_EQ(mgr->UnLoadList().size(), 2u);
    Frame();
    EXPECT_FALSE(InMap(kAlone));
    // The pool hands the same object to the next key; the stale second entry must not touch it.
    AssetBundleLoader* reused = mgr->LoadAssetBundle(kOther, table.get());
    EXPECT_EQ(reused, alone);
    alone = nullptr;
    // With LifeTime at 0 the reused loader looks idle, so a fresh lifetime cannot be what protects
    // it here. The leftover entry has to be ignored for some other reason.
    reused->SetLifeTime(0);
    Frame();
    EXPECT_TRUE(InMap(kOther));
    EXPECT_EQ(reused->AbLoaderState(), ABLoaderState::Success);
}

// Both dependents wait for the same held open of common when everything is unloaded. Afterwards
// neither routine may go on to open its own bundle or call its listener.
TEST_F(BundleManagerTest, UnLoadAllStopsWaitingDependencyRoutines) {
    GameLogic::AppConst::enableABLoaderLog = true;
    int calls = 0;
    WorkerHold hold(root.str());
    AssetBundleLoader* main = mgr->LoadAssetBundleAsyn(kMain, [&](AssetBundleLoader*) { ++calls; }, table.get());
    AssetBundleLoader* other = mgr->LoadAssetBundleAsyn(kOther, [&](AssetBundleLoader*) { ++calls; }, table.get());
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_EQ(main->AbLoaderState(), ABLoaderState::Wait);
    ASSERT_EQ(other->AbLoaderState(), ABLoaderState::Wait);
    // The order matters: UnLoadAll comes before Release, so the open of common ends when nobody is
    // waiting for it any more. The other way round, the routines could finish normally and the
    // test would prove nothing.
    mgr->UnLoadAll();
    hold.Release();
    EXPECT_TRUE(mgr->BundleMap().empty());
    EXPECT_TRUE(mgr->UnLoadList().empty());
    // Many frames are run so that a routine that survived would have time to resume and give
    // itself away through a callback or an open line in the log.
    for (int i = 0; i < 200; ++i) Frame();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(log->Contains("LoadAssetBundleAsyn:lz4/ui/main.resbk"));
    EXPECT_FALSE(log->Contains("LoadAssetBundleAsyn:lz4/ui/other.resbk"));
    for (auto* l : {main, other}) {
        EXPECT_EQ(l->AbLoaderState(), ABLoaderState::Release);
        EXPECT_FALSE(l->gameObject().activeSelf());
    }
    EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
    // Everything can be loaded again afterwards (once the workers have dropped the abandoned open of
    // common, which keeps the file claimed until it has run).
    FramesUntil([] { return false; }, 50);
    AssetBundleLoader* again = mgr->LoadAssetBundle(kMain, table.get());
    EXPECT_EQ(again->AbLoaderState(), ABLoaderState::Success);
    EXPECT_EQ(mgr->BundleMap().at(kCommon)->AbLoaderState(), ABLoaderState::Success);
}

// One key is refused and one loads with its dependency. UnLoadAll empties the map of live bundles
// but leaves the refused loader remembered; clearing that is the separate job of ClearFailedMap.
TEST_F(BundleManagerTest, UnLoadAllClosesOpenBundlesAndKeepsFailedMap) {
    mgr->LoadAssetBundle(kMain, table.get());
    AssetBundleLoader* refused = mgr->LoadAssetBundle("../outside.resbk", table.get());
    mgr->UnLoadAll();
    EXPECT_TRUE(mgr->BundleMap().empty());
    EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
    ASSERT_EQ(mgr->FailedMap().size(), 1u);
    EXPECT_EQ(mgr->FailedMap().begin()->second, refused);
}

// A key refused for its form never gets a full path and goes to FailedMap, unlike a file that
// fails to open, which stays in BundleMap. The three keys cover a step up out of the root, an
// absolute path and an empty path segment.
TEST_F(BundleManagerTest, UnsafeKeyGoesToFailedMapUntilCleared) {
    for (const char* key : {"../outside.resbk", "/etc/passwd", "lz4//x.resbk"}) {
        SCOPED_TRACE(key);
        AssetBundleLoader* seen = nullptr;
        AssetBundleLoader* first = mgr->LoadAssetBundleAsyn(key, [&](AssetBundleLoader* l) { seen = l; }, table.get());
        EXPECT_EQ(seen, first);
        EXPECT_EQ(first->AbLoaderState(), ABLoaderState::Failed);
        EXPECT_TRUE(first->FullPath().empty());
        EXPECT_EQ(first->transform().parent(), mgr->transform().Find("abLoadFailed"));
        EXPECT_EQ(mgr->LoadAssetBundle(key, table.get()), first);
        // Cleared so that the next check proves the second request also called its listener, and
        // does not pass on the value left by the first.
        seen = nullptr;
        EXPECT_EQ(mgr->LoadAssetBundleAsyn(key, [&](AssetBundleLoader* l) { seen = l; }, table.get()), first);
        EXPECT_EQ(seen, first);
    }
    EXPECT_EQ(mgr->FailedMap().size(), 3u);
    EXPECT_TRUE(mgr->BundleMap().empty());
    Tick(10);
    EXPECT_EQ(mgr->FailedMap().size(), 3u);  // the idle countdown never looks at them
    mgr->ClearFailedMap();
    EXPECT_TRUE(mgr->FailedMap().empty());
    auto* release = mgr->transform().Find("abRelease");
    // All three refused loaders went back to the release node, where the pool can hand them out
    // again.
    EXPECT_EQ(release->childCount(), 3);
}

// A bundle file that cannot be opened: stays in bundleMap as Failed and is handed back for every
// request until it idled out, then the file is tried again.
struct BrokenFile {
    // Becomes the last part of the test name through the generator at the instantiation, so it
    // must be unique there and hold only letters, digits and underscores.
    const char* name;
    // Damages the file at the given package path before the first load. It receives the running
    // test as well, so that a case can use fixture helpers such as WriteBundle.
    std::function<void(BundleManagerTest&, const std::string& path)> spoil;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct. It has to stay in the same namespace as BrokenFile.
void PrintTo(const BrokenFile& f, std::ostream* os) { *os << f.name; }

// Joins the fixture with the parameter interface, so that the bodies below can use both the
// manager helpers and GetParam.
class FailedBundleTest : public BundleManagerTest, public ::testing::WithParamInterface<BrokenFile> {};

// The steps build on each other: fail once, repair the file on disk, show that the remembered
// failure is still returned, let it idle out, then load again. Tick(3) stays below the five ticks
// a loader gets, and Tick(5) is enough even when the requests in between have restarted the
// countdown.
TEST_P(FailedBundleTest, ReturnedUntilIdleThenRetried) {
    GameLogic::AppConst::enableABLoaderLog = true;
    const std::string path = PackagePath(kAlone);
    GetParam().spoil(*this, path);

    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    EXPECT_EQ(loader->AbLoaderState(), ABLoaderState::Failed);
    EXPECT_TRUE(loader->IsLoadFinish());
    EXPECT_TRUE(InMap(kAlone));
    EXPECT_TRUE(mgr->FailedMap().empty());
    EXPECT_EQ(Count("同步加载失败:AssetBundle:lz4/alone.resbk"), 1);
    EXPECT_EQ(Count("StreamingAssets 路径资源丢失，请重新打包包内资源!"), 1);
    EXPECT_EQ(loader->LoadAsset<engine::TextAsset>("alone"), nullptr);
    EXPECT_EQ(Count("LoadAB:alone, Failed"), 1);
    EXPECT_TRUE(loader->LoadAllAsset().empty());
    // Starts out non-null on purpose: finding null afterwards shows that the callback really ran
    // and delivered null.
    std::shared_ptr<engine::Object> asyncAsset = std::make_shared<engine::TextAsset>("x", "y");
    loader->LoadAssetAsyn<engine::TextAsset>("alone", [&](std::shared_ptr<engine::TextAsset> t) { asyncAsset = t; });
    EXPECT_EQ(asyncAsset, nullptr);  // in the same call

    // Repaired on disk: still the failed loader while it is remembered.
    WriteBundle(kAlone, {{"alone", "repaired"}});
    Tick(3);
    AssetBundleLoader* seen = nullptr;
    EXPECT_EQ(mgr->LoadAssetBundleAsyn(kAlone, [&](AssetBundleLoader* l) { seen = l; }, table.get()), loader);
    EXPECT_EQ(seen, loader);
    EXPECT_EQ(mgr->LoadAssetBundle(kAlone, table.get()), loader);
    EXPECT_EQ(loader->AbLoaderState(), ABLoaderState::Failed);
    EXPECT_EQ(Count("同步加载失败:AssetBundle:lz4/alone.resbk"), 1);  // no second open attempt

    Tick(5);
    Frame();
    EXPECT_FALSE(InMap(kAlone));
    // The key has left the map, so this request opens the file anew and finds the repaired
    // content.
    AssetBundleLoader* retried = mgr->LoadAssetBundle(kAlone, table.get());
    EXPECT_EQ(retried->AbLoaderState(), ABLoaderState::Success);
    EXPECT_EQ(TextOf(retried->LoadAsset<engine::TextAsset>("alone")), "repaired");
}

TEST_P(FailedBundleTest, AsyncOpenFailsWithItsErrorLine) {
    GameLogic::AppConst::enableABLoaderLog = true;
    GetParam().spoil(*this, PackagePath(kAlone));
    // Starts as Wait and is set inside the listener, which shows that the loader is already marked
    // Failed when listeners run. A listener that is never called would leave Wait and fail the
    // check.
    ABLoaderState seen = ABLoaderState::Wait;
    AssetBundleLoader* loader =
        mgr->LoadAssetBundleAsyn(kAlone, [&](AssetBundleLoader* l) { seen = l->AbLoaderState(); }, table.get());
    ASSERT_TRUE(FramesUntil([&] { return loader->IsLoadFinish(); }));
    EXPECT_EQ(seen, ABLoaderState::Failed);
    EXPECT_EQ(Count("异步加载AB失败!,AssetBundle:lz4/alone.resbk"), 1);
    EXPECT_TRUE(InMap(kAlone));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedBundleTest,
    ::testing::Values(
        BrokenFile{"Missing", [](BundleManagerTest&, const std::string& p) { std::filesystem::remove(p); }},
        BrokenFile{"Truncated",
                   [](BundleManagerTest&, const std::string& p) {
                       // Keeps the first half of the file, so the beginning is intact and the end
                       // is missing.
                       std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
                   }},
        BrokenFile{"Corrupt",
                   [](BundleManagerTest&, const std::string& p) {
                       // Replaces the whole content with one repeated byte, so the file exists and
                       // can be read but holds no bundle.
                       std::ofstream(p, std::ios::binary | std::ios::trunc) << std::string(4096, '\x5a');
                   }},
        BrokenFile{"NoHeader",
                   [](BundleManagerTest& t, const std::string& p) {
                       std::filesystem::remove(p);
                       // Writes the same asset text that loads normally in other tests, again in
                       // the package root, so the open fails because of the last argument and not
                       // because of the content. WriteBundle and kAlone have to be public, as this
                       // lambda is outside the fixture class.
                       t.WriteBundle(BundleManagerTest::kAlone, {{"alone", "alone text"}}, false, 0);
                   }}),
    [](const ::testing::TestParamInfo<BrokenFile>& info) { return std::string(info.param.name); });

// The listener releases the very loader that is calling it. The manager must cope with the loader
// being reset and returned to the pool during the callback, without calling it again afterwards.
TEST_F(BundleManagerTest, ListenerMayUnloadTheBundleItWasHanded) {
    int calls = 0;
    AssetBundleLoader* main = mgr->LoadAssetBundleAsyn(
        kMain,
        [&](AssetBundleLoader* l) {
            ++calls;
            mgr->UnLoadAssetBundle(l->Path(), true);
        },
        table.get());
    // Waits on the counter instead of IsLoadFinish: the listener has already released the loader
    // by the time the frame is over, and a released loader reports that it is not finished.
    ASSERT_TRUE(FramesUntil([&] { return calls == 1; }));
    EXPECT_FALSE(InMap(kMain));
    EXPECT_EQ(main->AbLoaderState(), ABLoaderState::Release);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(calls, 1);
    AssetBundleLoader* common = mgr->BundleMap().at(kCommon);
    EXPECT_TRUE(common->IsFree());  // the unloaded dependent let go of it
    EXPECT_EQ(mgr->LoadAssetBundle(kMain, table.get())->AbLoaderState(), ABLoaderState::Success);
}

// Each bundle names the other as its dependency, so if each waited for the other to finish,
// neither would ever open. The frame limit turns such a deadlock into a failed check instead of a
// hang.
TEST_F(BundleManagerTest, DependencyCycleStillLoadsAsynchronously) {
    std::string error;
    auto cyclic = ResMgr::ResourcePathConfig::FromJson(
        nlohmann::json::parse(R"({"resPathList": ["Assets"], "resAbNameList": ["lz4/alone", "lz4/ui/other"],
            "resInfoList": [],
            "assetBundleList": [{"assetBundleName": "lz4/alone.resbk", "dependences": ["lz4/ui/other.resbk"]},
                                {"assetBundleName": "lz4/ui/other.resbk", "dependences": ["lz4/alone.resbk"]}]})"),
        error);
    ASSERT_TRUE(cyclic) << error;
    // The dependency list of alone holds just the other bundle: following the cycle back does not
    // add the bundle to its own list.
    ASSERT_EQ(cyclic->GetAllDependencies(kAlone).size(), 1u);
    int calls = 0;
    AssetBundleLoader* alone = mgr->LoadAssetBundleAsyn(kAlone, [&](AssetBundleLoader*) { ++calls; }, cyclic.get());
    ASSERT_TRUE(FramesUntil([&] { return calls == 1; }, 2000));
    EXPECT_EQ(alone->AbLoaderState(), ABLoaderState::Success);
    ASSERT_TRUE(FramesUntil([&] { return mgr->BundleMap().at(kOther)->IsLoadFinish(); }, 2000));
    EXPECT_EQ(mgr->BundleMap().at(kOther)->AbLoaderState(), ABLoaderState::Success);
}

// An asset is matched by name and type together: "hello" exists, but asking for it as Texture2D
// gives null. The main bundle holds two text assets, hence the counts of 2 with and without the
// matching type filter.
TEST_F(BundleManagerTest, AssetLoadsSyncAsyncAndAll) {
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kMain, table.get());
    EXPECT_EQ(TextOf(loader->LoadAsset<engine::TextAsset>("hello")), "main text");
    EXPECT_EQ(loader->LoadAsset<engine::TextAsset>("missing"), nullptr);
    EXPECT_EQ(loader->LoadAsset("hello", "Texture2D"), nullptr);  // another type
    EXPECT_EQ(loader->LoadAllAsset().size(), 2u);
    EXPECT_EQ(loader->LoadAllAsset(engine::TextAsset::kTypeTag).size(), 2u);
    EXPECT_TRUE(loader->LoadAllAsset("Texture2D").empty());

    std::shared_ptr<engine::TextAsset> got;
    // Separate flags are needed because null is a valid result here. The pointers alone could not
    // tell a callback that delivered null from one that has not run yet.
    bool called = false, wrongTypeCalled = false;
    std::shared_ptr<engine::Object> wrongType = std::make_shared<engine::TextAsset>("x", "y");
    loader->LoadAssetAsyn<engine::TextAsset>("second", [&](std::shared_ptr<engine::TextAsset> t) { got = t; called = true; });
    loader->LoadAssetAsyn("second", "Texture2D", [&](std::shared_ptr<engine::Object> o) { wrongType = o; wrongTypeCalled = true; });
    ASSERT_TRUE(FramesUntil([&] { return called && wrongTypeCalled; }));
    EXPECT_EQ(TextOf(got), "main 2");
    EXPECT_EQ(wrongType, nullptr);
}

// The forced unload takes effect within the call, without a frame, and destroys assets that a
// caller still holds. The key is lower-cased here as it is for loading.
TEST_F(BundleManagerTest, ForcedUnloadDestroysLoadedAssets) {
    AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
    auto asset = loader->LoadAsset<engine::TextAsset>("alone");
    ASSERT_TRUE(asset);
    mgr->UnLoadAssetBundle("LZ4/ALONE.resbk", true);
    EXPECT_TRUE(asset->isDestroyed());
    EXPECT_FALSE(InMap(kAlone));
}

TEST_F(BundleManagerTest, ABLoaderLogLinesOnlyWhenEnabled) {
    // The texts are compared exactly and in order. Adding a reference logs the count after "->>"
    // and removing one logs it after "->", with the counts running 1, 2, 1, 0.
    const std::vector<std::string> expected = {
        "<color=#00FF00>LoadAssetBundle:lz4/alone.resbk</color>",
        "<color=#FFFF00>LoadAsset:alone</color>",
        "<color=#FFFF00>LoadAssetAsyn:alone</color>",
        "AddRefResData:alone--path:->lz4/alone.resbk--count:->>1",
        "AddRefResData:alone--path:->lz4/alone.resbk--count:->>2",
        "RemoveRefResData:alone--path:->lz4/alone.resbk--count:->1",
        "RemoveRefResData:alone--path:->lz4/alone.resbk--count:->0",
        "<color=#FF0000>UnLoadAssetBundle:lz4/alone.resbk</color>",
    };
    // The same sequence runs with the switch off and then on. Each pass ends with a forced unload,
    // so the second one opens the bundle afresh and logs the full list.
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        GameLogic::AppConst::enableABLoaderLog = enabled;
        log->Clear();
        AssetBundleLoader* loader = mgr->LoadAssetBundle(kAlone, table.get());
        loader->LoadAsset<engine::TextAsset>("alone");
        bool done = false;
        loader->LoadAssetAsyn<engine::TextAsset>("alone", [&](std::shared_ptr<engine::TextAsset>) { done = true; });
        ASSERT_TRUE(FramesUntil([&] { return done; }));
        loader->AddRefResData("alone");
        loader->AddRefResData("alone");
        loader->RemoveRefResData("alone");
        loader->RemoveRefResData("alone");
        mgr->UnLoadAssetBundle(kAlone, true);
        // Takes the plain log level, so warnings and errors are not part of this comparison.
        std::vector<std::string> infos = log->texts(engine::LogType::Log);
        EXPECT_EQ(infos, enabled ? expected : std::vector<std::string>{});
    }
}

// Release must reset what a loader reports, here progress and the finished flag, or the next key
// to get the object would appear loaded before its open has begun.
TEST_F(BundleManagerTest, PoolReusesReleasedLoaderObjects) {
    AssetBundleLoader* first = mgr->LoadAssetBundle(kAlone, table.get());
    mgr->UnLoadAssetBundle(kAlone, true);
    EXPECT_EQ(first->AbLoaderState(), ABLoaderState::Release);
    EXPECT_EQ(first->Progress(), 0.0f);
    EXPECT_FALSE(first->IsLoadFinish());
    AssetBundleLoader* second = mgr->LoadAssetBundleAsyn(kMain, {}, table.get());
    // Two loaders needed (main and common): the released one and one fresh copy.
    AssetBundleLoader* common = mgr->BundleMap().at(kCommon);
    // Which of the two loaders gets the reused object depends on the order in which they are
    // created, so either is accepted. The next check shows that the object was renamed to its new
    // key.
    EXPECT_TRUE(second == first || common == first);
    EXPECT_EQ(first->gameObject().name(), first->Path());
    ASSERT_TRUE(FramesUntil([&] { return second->IsLoadFinish(); }));
    EXPECT_EQ(second->AbLoaderState(), ABLoaderState::Success);
}

}  // namespace
}  // namespace bundlemgr

namespace bundlemgr {
namespace {

// A restart (UnLoadAll) may come at any frame of a burst of asynchronous opens: whatever it catches
// (opens on the workers, opens finished and waiting for the frame's hand-over budget, bundles handed
// out), no bundle stays open afterwards and every file opens again.
TEST_F(BundleManagerTest, RestartAtEveryFrameOfAnOpenBurstLeavesNoBundleOpen) {
    constexpr int kBundles = 300;
    std::vector<std::string> keys;
    for (int i = 0; i < kBundles; ++i) {
        keys.push_back("lz4/burst/b" + std::to_string(i) + ".resbk");
        WriteBundle(keys.back(), {{"t" + std::to_string(i), "burst text"}});
    }
    int finished = 0;
    // Callers that take a moment with what they are handed, so the budget spreads a burst over frames.
    auto listener = [&](AssetBundleLoader*) {
        ++finished;
        // Spins instead of sleeping, because a sleep can last much longer than asked. At 50
        // microseconds for each of 300 bundles, the listeners take at least 15 ms per burst.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    auto burst = [&] {
        finished = 0;
        // The null table means these keys load without dependencies. A failed ASSERT_TRUE leaves
        // this lambda and not the test that called it.
        for (const auto& key : keys) ASSERT_TRUE(mgr->LoadAssetBundleAsyn(key, listener, nullptr));
    };

    // Uninterrupted, to learn how many frames a burst spans.
    burst();
    int span = 0;
    // The comma expression adds one to span at each check that finds the burst unfinished and then
    // yields false, so the wait goes on while the frames are counted.
    ASSERT_TRUE(FramesUntil([&] { return finished == kBundles || (++span, false); }));
    ASSERT_GT(span, 1) << "the burst must spread over frames for the restart to fall inside it";
    for (const auto& key : keys) ASSERT_EQ(mgr->BundleMap().at(key)->AbLoaderState(), ABLoaderState::Success) << key;
    mgr->UnLoadAll();
    ASSERT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());

    // Offset 0 restarts before any frame has run, and the last offset lies beyond the length
    // measured above. With a span of 4 the offsets run from 0 to 5, which makes six restarts.
    for (int offset = 0; offset <= span + 1; ++offset) {
        SCOPED_TRACE("restart after " + std::to_string(offset) + " frames");
        burst();
        for (int i = 0; i < offset; ++i) {
            Frame();
            // Gives the worker threads some real time between frames, so that restarts find opens
            // in different stages.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        mgr->UnLoadAll();
        // Opens still on the workers end unhanded; once both workers are free, they all have.
        WorkerHold().Release();
        for (int i = 0; i < 3; ++i) Frame();
        for (auto& b : engine::AssetBundle::GetAllLoadedAssetBundles()) ADD_FAILURE() << "left open for good: " << b->name();
        int failed = 0;
        for (const auto& key : keys) {
            AssetBundleLoader* again = mgr->LoadAssetBundle(key, nullptr);
            // Counts failures rather than checking each key, so a bad offset gives one message and
            // not up to 300. The null test comes first and keeps the state from being read through
            // a null loader.
            failed += !again || again->AbLoaderState() != ABLoaderState::Success;
        }
        EXPECT_EQ(failed, 0) << "reloads refused";
        mgr->UnLoadAll();
        // UnLoadAll leaves FailedMap as it is, so it is cleared separately. Otherwise a loader
        // remembered there could be returned in the next round and blamed on the wrong offset.
        mgr->ClearFailedMap();
        ASSERT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
    }
}

}  // namespace
}  // namespace bundlemgr
