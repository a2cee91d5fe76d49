// AssetBundle: opening at an offset, the checks at open, identity of loaded assets, unloading, and
// the asynchronous requests driven by a stepped engine.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "bundle_test_util.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/resources.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/engine.h"
#include "engine/ui/graphic.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;
using bundletest::StepUntilDone;

namespace {

// Each test gets a fresh engine, temporary directory and log capture. Most tests write the sample
// bundle into the directory, open it at offset 128 and compare the captured error lines word for
// word, so a changed message in the engine needs a change here.
class AssetBundleTest : public ::testing::Test {
protected:
    // Loaded bundles are tracked in a list that is reached through static calls and so is not tied
    // to one test. Emptying it here keeps a bundle from leaking into the next test, and it happens
    // while the engine, directory and log members still exist.
    void TearDown() override { AssetBundle::UnloadAllAssetBundles(true); }

    // A bundle with text, a picture and a prefab using the picture, behind a 128-byte header.
    std::string WriteSample(const std::string& file = "sample.resbk", uint32_t* crc = nullptr) {
        // Tests rely on these five assets, their names and their order: the name list, the count
        // of three texts and the total of five all follow from the calls below.
        BundleWriter w("lz4/sample.resbk", BundleCodec::LZ4);
        w.AddText("greeting", "hello bundle");
        w.AddText("other", "second");
        w.Add("pic", Texture2D::kTypeTag, bundletest::GradientPng(4, 3));
        w.AddConfig("InitResConfig", "StringArrayConfig", {{"Configs", {"a", "b"}}});
        // The description calls its root "SomethingElse" while the asset is "Panel", which lets
        // the prefab test tell which of the two names wins. In the nested braces, a list of pairs
        // that start with a string becomes a JSON object, so "children" is an array with one
        // object, Icon.
        w.AddPrefab("Panel", {{"name", "SomethingElse"},
                              {"children", {{{"name", "Icon"}, {"components", {{{"type", "Image"}, {"sprite", "pic"}}}}}}}});
        std::string path = (dir.path() / file).string();
        std::string error;
        // EXPECT is used because the gtest ASSERT macros return without a value and do not compile
        // in a function that returns a string. The optional crc receives the checksum that
        // LoadFromFile can be given later.
        EXPECT_TRUE(w.WriteFile(path, 128, error, crc)) << error;
        return path;
    }

    Engine engine{true};
    testsupport::TempDir dir;
    testsupport::LogCapture log;
};

// ---- opening ----

TEST_F(AssetBundleTest, OpensOnlyAtTheStartOfTheBundleData) {
    const std::string path = WriteSample();
    const auto fileSize = std::filesystem::file_size(path);
    // The bundle starts at byte 128, so 127 and 129 miss it by one on either side and 0 lands in
    // the leading header. Starting at fileSize - 10 leaves 10 bytes, too few for a bundle header.
    // A null reason marks the case whose message contains the file size and so is built at run
    // time.
    struct Case {
        uint64_t offset;
        const char* reason;
    } cases[] = {
        {0, "not a bundle (bad magic; wrong start offset?)"},
        {127, "not a bundle (bad magic; wrong start offset?)"},
        {129, "not a bundle (bad magic; wrong start offset?)"},
        {fileSize - 10, "truncated: 10 bytes is shorter than the bundle header"},
        {fileSize + 1, nullptr},
    };
    for (const auto& c : cases) {
        // Clearing per case makes the count of one below mean one error line for this offset.
        log.Clear();
        EXPECT_FALSE(AssetBundle::LoadFromFile(path, 0, c.offset)) << c.offset;
        auto errors = log.texts(LogType::Error);
        // An ASSERT guards the errors[0] access that follows; with an empty list an EXPECT would
        // go on and read past the end.
        ASSERT_EQ(errors.size(), 1u) << c.offset;
        if (c.reason) EXPECT_EQ(errors[0], "AssetBundle.LoadFromFile failed for '" + path + "': " + c.reason);
        else EXPECT_EQ(errors[0], "AssetBundle.LoadFromFile failed for '" + path + "': start offset " +
                                      std::to_string(fileSize + 1) + " is past the end of the " +
                                      std::to_string(fileSize) + "-byte file");
    }
    auto bundle = AssetBundle::LoadFromFile(path, 0, 128);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "lz4/sample.resbk");
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("greeting")->text(), "hello bundle");
}

TEST_F(AssetBundleTest, MissingFileAndDirectoryFailWithThePath) {
    const std::string missing = (dir.path() / "nope.resbk").string();
    EXPECT_FALSE(AssetBundle::LoadFromFile(missing));
    // A directory does exist, so it gets a different message from the missing path. The two errors
    // are expected in the order of the calls.
    EXPECT_FALSE(AssetBundle::LoadFromFile(dir.str()));
    auto errors = log.texts(LogType::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "AssetBundle.LoadFromFile failed for '" + missing + "': cannot open the file: No such file or directory");
    EXPECT_EQ(errors[1], "AssetBundle.LoadFromFile failed for '" + dir.str() + "': not a regular file");
}

TEST_F(AssetBundleTest, CrcArgumentChecksTheWholeBundleData) {
    uint32_t crc = 0;
    const std::string path = WriteSample("c.resbk", &crc);
    // Other tests pass 0 for this argument and still open the same sample, so 0 means no check. A
    // computed checksum of 0 would therefore leave nothing to compare in the last call.
    ASSERT_NE(crc, 0u);
    // One more than the real checksum is certain to differ from it, and the message must report
    // both numbers.
    EXPECT_FALSE(AssetBundle::LoadFromFile(path, crc + 1, 128));
    auto errors = log.texts(LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "AssetBundle.LoadFromFile failed for '" + path + "': CRC mismatch: expected " +
                             std::to_string(crc + 1) + ", computed " + std::to_string(crc) + " from the bundle data");
    // With the right checksum the same path opens, which also shows that the failed attempt did
    // not leave the file marked as loaded.
    EXPECT_TRUE(AssetBundle::LoadFromFile(path, crc, 128));
}

TEST_F(AssetBundleTest, TheSameFileIsNotOpenedTwiceAtOnce) {
    const std::string path = WriteSample();
    auto first = AssetBundle::LoadFromFile(path, 0, 128);
    ASSERT_TRUE(first);
    // Joining "." keeps it in the path, giving <dir>/./sample.resbk, so comparing the path strings
    // alone would miss that both name one file.
    const std::string other = (dir.path() / "." / "sample.resbk").string();  // another spelling of the file
    EXPECT_FALSE(AssetBundle::LoadFromFile(other, 0, 128));
    auto async = AssetBundle::LoadFromFileAsync(path, 0, 128);
    ASSERT_TRUE(StepUntilDone(engine, *async));
    EXPECT_FALSE(async->assetBundle());
    // Each message quotes the path as the caller spelled it, first from the synchronous open and
    // then from the asynchronous one, which uses the same wording.
    EXPECT_EQ(log.texts(LogType::Error),
              (std::vector<std::string>{
                  "AssetBundle.LoadFromFile failed for '" + other + "': another AssetBundle from the same file is already loaded",
                  "AssetBundle.LoadFromFile failed for '" + path + "': another AssetBundle from the same file is already loaded"}));
    // A link (symbolic or hard) names the same file too.
    std::filesystem::create_symlink(path, dir.path() / "symlinked.resbk");
    // A hard link has no target path to resolve. Only the identity of the file itself can show
    // that it is the same one, so resolving paths would not be enough to pass this test.
    std::filesystem::create_hard_link(path, dir.path() / "hardlinked.resbk");
    for (const char* alias : {"symlinked.resbk", "hardlinked.resbk"})
        EXPECT_FALSE(AssetBundle::LoadFromFile((dir.path() / alias).string(), 0, 128)) << alias;

    // Unload(false) leaves loaded assets alone but must still give up the claim on the file, or
    // the open below would be refused.
    first->Unload(false);
    EXPECT_TRUE(AssetBundle::LoadFromFile(path, 0, 128)) << "unloading releases the file";
}

TEST_F(AssetBundleTest, LoadedBundlesAreListedUntilUnloaded) {
    auto a = AssetBundle::LoadFromFile(WriteSample("a.resbk"), 0, 128);
    // Both files carry the same bundle name, lz4/sample.resbk, and still load side by side: what
    // must be unique is the file, not the name.
    auto b = AssetBundle::LoadFromFile(WriteSample("b.resbk"), 0, 128);
    // The list is compared in order, so bundles have to appear in the order in which they were
    // opened.
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), (std::vector<std::shared_ptr<AssetBundle>>{a, b}));
    Ref<AssetBundle> weakA = a;
    a->Unload(false);
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), (std::vector<std::shared_ptr<AssetBundle>>{b}));
    // The shared pointer a still owns the object here. The Ref reads as none because the bundle
    // was unloaded, not because its memory is gone.
    EXPECT_FALSE(weakA) << "an unloaded bundle reads as none";
    a->Unload(true);  // a second unload is harmless
}

// ---- assets ----

TEST_F(AssetBundleTest, AssetsAreFoundByNameAndType) {
    auto bundle = AssetBundle::LoadFromFile(WriteSample(), 0, 128);
    ASSERT_TRUE(bundle);
    // Names come back in the order they were written, not sorted.
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"greeting", "other", "pic", "InitResConfig", "Panel"}));
    EXPECT_TRUE(bundle->Contains("pic"));
    // Lookup is case-sensitive.
    EXPECT_FALSE(bundle->Contains("Pic"));

    auto text = bundle->LoadAsset<TextAsset>("greeting");
    ASSERT_TRUE(text);
    EXPECT_EQ(text, bundle->LoadAsset<TextAsset>("greeting")) << "same object while loaded";
    EXPECT_EQ(text, bundle->LoadAsset("greeting")) << "an untyped load finds the same object";
    // A wrong type and a missing name both give an empty result without an error line; the check
    // at the end of this test depends on that.
    EXPECT_FALSE(bundle->LoadAsset<Texture2D>("greeting")) << "wrong type";
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("missing"));

    // A picture answers as a texture and as a sprite over that same texture.
    auto texture = bundle->LoadAsset<Texture2D>("pic");
    auto sprite = bundle->LoadAsset<Sprite>("pic");
    ASSERT_TRUE(texture && sprite);
    EXPECT_EQ(sprite->texture(), texture);
    // The sprite covers the whole 4 by 3 picture, starting at 0,0.
    EXPECT_EQ(sprite->rect(), (Rect{0, 0, 4, 3}));
    EXPECT_EQ(sprite, bundle->LoadAsset<Sprite>("pic"));

    auto config = bundle->LoadAsset<ConfigAsset>("InitResConfig");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->configType(), "StringArrayConfig");
    // Two plain strings in braces make a JSON array, not an object, because the elements are not
    // pairs.
    EXPECT_EQ(config->json()["Configs"], nlohmann::json({"a", "b"}));
    // The configuration can also be loaded as text, and parsing that text must give the same JSON
    // as the typed asset.
    EXPECT_EQ(nlohmann::json::parse(bundle->LoadAsset<TextAsset>("InitResConfig")->text()), config->json());

    auto texts = bundle->LoadAllAssets<TextAsset>();
    ASSERT_EQ(texts.size(), 3u) << "two texts and the configuration as text";
    EXPECT_EQ(texts[0], text);
    // An untyped load returns one object per stored asset, so "pic" counts once although it can
    // also be loaded as a sprite.
    EXPECT_EQ(bundle->LoadAllAssets().size(), 5u);
    EXPECT_TRUE(log.texts(LogType::Error).empty());
}

TEST_F(AssetBundleTest, UnloadTrueDestroysEverythingLoadedFromIt) {
    auto bundle = AssetBundle::LoadFromFile(WriteSample(), 0, 128);
    auto text = bundle->LoadAsset<TextAsset>("greeting");
    auto prefab = bundle->LoadAsset<GameObject>("Panel");
    ASSERT_TRUE(text && prefab);
    // The Refs watch the objects without owning them, while text and prefab keep two of them in
    // memory. The test can thus separate being destroyed from being freed.
    Ref<TextAsset> textRef = text;
    // The child was never loaded by name, so it shows that destruction reaches down into the
    // prefab's hierarchy.
    Ref<GameObject> childRef = prefab->transform().GetChild(0)->gameObject().shared();
    Ref<Sprite> spriteRef = bundle->LoadAsset<Sprite>("pic");

    bundle->Unload(true);
    EXPECT_FALSE(textRef) << "handles read none even while someone still holds the object";
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(spriteRef);
    EXPECT_TRUE(bundle->isUnloaded());
    // The bundle object can still be called after unloading. A load then returns nothing and logs
    // one line naming the bundle and the asset.
    EXPECT_FALSE(bundle->LoadAsset("greeting"));
    EXPECT_EQ(log.texts(LogType::Error),
              (std::vector<std::string>{"AssetBundle 'lz4/sample.resbk' has been unloaded; cannot load 'greeting'"}));
}

TEST_F(AssetBundleTest, UnloadFalseKeepsObjectsUntilNobodyUsesThem) {
    auto bundle = AssetBundle::LoadFromFile(WriteSample(), 0, 128);
    // Only a Ref is kept, so nothing in this test owns "greeting", whereas "other" is held by a
    // shared pointer. That difference decides which one survives the cleanup below.
    Ref<TextAsset> unused = bundle->LoadAsset<TextAsset>("greeting");
    auto held = bundle->LoadAsset<TextAsset>("other");
    bundle->Unload(false);
    EXPECT_TRUE(unused) << "kept alive after the bundle closed";
    EXPECT_EQ(held->text(), "second");
    // Unload(false) frees nothing by itself here; unowned assets go only when this call collects
    // them.
    Resources::UnloadUnusedAssets();
    EXPECT_FALSE(unused);
    // Testing held directly would prove little, since a shared pointer stays non-null even when
    // its object was destroyed. Wrapping it in a Ref asks whether the object is still alive.
    EXPECT_TRUE(Ref<TextAsset>(held)) << "still held, so not freed";
}

TEST_F(AssetBundleTest, PrefabIsATemplateThatInstantiatesIntoTheScene) {
    auto bundle = AssetBundle::LoadFromFile(WriteSample(), 0, 128);
    auto prefab = bundle->LoadAsset<GameObject>("Panel");
    ASSERT_TRUE(prefab);
    EXPECT_EQ(prefab->name(), "Panel") << "a prefab root is named after its asset";
    EXPECT_FALSE(prefab->inScene());
    ASSERT_EQ(prefab->transform().childCount(), 1);
    auto* image = prefab->transform().GetChild(0)->gameObject().GetComponent<Image>();
    ASSERT_TRUE(image);
    // Pointers are compared, so the prefab must share the bundle's cached sprite and not build a
    // second one from the same picture.
    EXPECT_EQ(image->sprite, bundle->LoadAsset<Sprite>("pic")) << "the sprite comes from the same bundle";

    auto clone = Instantiate(*prefab);
    EXPECT_EQ(clone->name(), "Panel(Clone)");
    EXPECT_TRUE(clone->inScene());
    // Find has to return the clone's own Icon. The template has a child of that name too, but it
    // is not in the scene.
    EXPECT_EQ(GameObject::Find("Panel(Clone)/Icon"), &clone->transform().GetChild(0)->gameObject());
    EXPECT_FALSE(GameObject::Find("Panel")) << "the template stays out of the scene";
}

TEST_F(AssetBundleTest, BrokenAssetsFailOnTheirOwnWithOneErrorLine) {
    // The payloads do not match their type tags. Writing and opening still succeed, because the
    // faults below come to light only when the single asset is loaded.
    BundleWriter w("stored.resbk");
    w.Add("notpng", Texture2D::kTypeTag, {'n', 'o', 'p', 'e'});
    w.Add("badprefab", "GameObject", {'{', 'x'});
    // "[]" is valid JSON but not an object, so it tests a later check than the prefab's "{x",
    // which does not parse at all.
    w.Add("badconfig", ConfigAsset::kTypeTag, {'[', ']'});
    w.Add("alien", "Hologram", {1, 2, 3});
    w.AddText("fine", "ok");
    auto bundle = AssetBundle::LoadFromFile(bundletest::WriteBundle(w, (dir.path() / "s.resbk").string()));
    ASSERT_TRUE(bundle);
    struct Case {
        const char* asset;
        const char* reason;
    } cases[] = {
        {"notpng", "not a PNG or JPEG image (or larger than the texture limits)"},
        {"badprefab", "prefab description is not JSON"},
        {"badconfig", "configuration is not a JSON object"},
        {"alien", "unknown asset type \"Hologram\""},
    };
    for (const auto& c : cases) {
        log.Clear();
        EXPECT_FALSE(bundle->LoadAsset(c.asset));
        EXPECT_EQ(log.texts(LogType::Error),
                  (std::vector<std::string>{std::string("AssetBundle 'stored.resbk': cannot load asset '") + c.asset +
                                            "': " + c.reason}));
    }
    // Four failed loads must leave the bundle usable for the asset that is intact.
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("fine")->text(), "ok");
}

// ---- asynchronous requests ----

TEST_F(AssetBundleTest, AsyncOpenAndAsyncLoadsCompleteWhileTheEngineSteps) {
    auto request = AssetBundle::LoadFromFileAsync(WriteSample(), 0, 128);
    ASSERT_TRUE(StepUntilDone(engine, *request));
    EXPECT_EQ(request->progress(), 1.0f);
    auto bundle = request->assetBundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), (std::vector<std::shared_ptr<AssetBundle>>{bundle}));

    // One kind decoded on a worker (texture), one on the main thread (prefab), one derived (sprite).
    auto texture = bundle->LoadAssetAsync<Texture2D>("pic");
    auto prefab = bundle->LoadAssetAsync<GameObject>("Panel");
    auto sprite = bundle->LoadAssetAsync<Sprite>("pic");
    // All three requests are started before the first wait, so they are in flight together and may
    // finish in an order other than the one they are waited for.
    for (auto* r : {texture.get(), prefab.get(), sprite.get()}) ASSERT_TRUE(StepUntilDone(engine, *r));
    ASSERT_TRUE(texture->asset<Texture2D>());
    EXPECT_EQ(texture->asset<Texture2D>()->width(), 4);
    // An asynchronous result and a later synchronous load must be the same object, or a picture
    // would exist twice.
    EXPECT_EQ(texture->asset(), bundle->LoadAsset<Texture2D>("pic")) << "hand-over fills the same cache";
    EXPECT_EQ(sprite->asset<Sprite>()->texture(), texture->asset());
    ASSERT_TRUE(prefab->asset<GameObject>());
    EXPECT_EQ(prefab->asset<GameObject>()->name(), "Panel");

    // Already loaded: done at once.
    auto again = bundle->LoadAssetAsync<Texture2D>("pic");
    // No engine step lies between the request and this check, so a cached asset has to complete
    // inside the call itself.
    EXPECT_TRUE(again->isDone());
    EXPECT_EQ(again->asset(), texture->asset());
    auto missing = bundle->LoadAssetAsync<TextAsset>("missing");
    // A missing name also completes at once, with an empty asset and no error line, just as in the
    // synchronous load.
    EXPECT_TRUE(missing->isDone());
    EXPECT_FALSE(missing->asset());
    EXPECT_TRUE(log.texts(LogType::Error).empty());
}

TEST_F(AssetBundleTest, AsyncResultsAreHandedOverOnlyToTheMainThread) {
    auto request = AssetBundle::LoadFromFileAsync(WriteSample(), 0, 128);
    // The flag is written on the other thread, hence the atomic, and it is read after the join.
    std::atomic<bool> sawDone{false};
    std::thread other([&] {
        // Two hundred polls with a pause of 1 ms give the worker at least 200 ms to finish
        // reading. The main thread sits in join and does not step the engine meanwhile, so even a
        // finished read has to look pending from this thread.
        for (int i = 0; i < 200; ++i) {
            if (request->isDone() || request->progress() == 1.0f || request->assetBundle()) sawDone = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    other.join();
    EXPECT_FALSE(sawDone);
    // The bundle must not be listed either until the main thread has taken the result over.
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    ASSERT_TRUE(StepUntilDone(engine, *request));
    EXPECT_TRUE(request->assetBundle());
}

TEST_F(AssetBundleTest, AsyncFailuresAreLoggedWhenObserved) {
    // At 500 bytes the file is long enough to get past the length check that refused 10 bytes in
    // the offset test, so the magic is what fails.
    const std::string path = dir.Write("junk.resbk", std::string(500, 'j'));
    auto request = AssetBundle::LoadFromFileAsync(path, 0, 0);
    ASSERT_TRUE(StepUntilDone(engine, *request));
    EXPECT_FALSE(request->assetBundle());
    EXPECT_EQ(log.texts(LogType::Error),
              (std::vector<std::string>{"AssetBundle.LoadFromFile failed for '" + path +
                                        "': not a bundle (bad magic; wrong start offset?)"}));
    // Asking again after completion must not log the failure a second time.
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(log.texts(LogType::Error).size(), 1u) << "reported once";
}

TEST_F(AssetBundleTest, AsyncLoadFinishingAfterUnloadHandsOverNothing) {
    auto bundle = AssetBundle::LoadFromFile(WriteSample(), 0, 128);
    auto request = bundle->LoadAssetAsync<Texture2D>("pic");
    // The bundle goes away while the request is open and before any engine step. The request must
    // still complete, so that a waiting routine does not hang, but it may not deliver a texture
    // from an unloaded bundle.
    bundle->Unload(true);
    ASSERT_TRUE(StepUntilDone(engine, *request));
    EXPECT_FALSE(request->asset());
}

TEST_F(AssetBundleTest, AsyncOpenFromMemory) {
    // The sample is written with LZ4, so this bundle makes the reader handle LZMA as well.
    BundleWriter w("m", BundleCodec::LZMA);
    w.AddText("t", "from memory");
    std::string error;
    auto request = AssetBundle::LoadFromMemoryAsync(*w.Build(error));
    ASSERT_TRUE(StepUntilDone(engine, *request));
    ASSERT_TRUE(request->assetBundle());
    EXPECT_EQ(request->assetBundle()->LoadAsset<TextAsset>("t")->text(), "from memory");
}

TEST_F(AssetBundleTest, RoutinesAwaitBundleRequests) {
    // Coroutines are started on a component, and an empty one is enough to host this routine.
    struct Host : Component {};
    auto go = GameObject::Create("host");
    auto* host = go->AddComponent<Host>();
    const std::string path = WriteSample();
    std::string seen;
    // The lambda captures nothing and takes its inputs as parameters. A coroutine copies its
    // parameters into its own frame, while captures stay in the closure object and are lost if
    // that dies first. The string behind out is not copied and must outlive the routine.
    auto routine = [](std::string p, std::string* out) -> Routine {
        auto open = AssetBundle::LoadFromFileAsync(p, 0, 128);
        co_await WaitForOperation(open);
        // The wait above is what makes assetBundle() ready to use here; before completion it would
        // be empty.
        auto load = open->assetBundle()->LoadAssetAsync<TextAsset>("greeting");
        co_await WaitForOperation(load);
        *out = load->asset<TextAsset>()->text();
    };
    host->StartCoroutine(routine(path, &seen));
    // The loop ends as soon as the text arrives. Its limit of 20000 rounds at 200 microseconds
    // each allows at least 4 seconds of real time for the workers, since stepping by 1/60 advances
    // only the engine's clock.
    for (int i = 0; i < 20000 && seen.empty(); ++i) {
        engine.Step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(seen, "hello bundle");
}

}  // namespace

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace {

// Something at a bundle path that is not a regular file fails at once, synchronously and
// asynchronously: a FIFO with no writer must block neither the caller nor a bundle worker.
TEST_F(AssetBundleTest, FifoAtABundlePathFailsWithoutBlocking) {
    const std::string fifo = (dir.path() / "pipe.resbk").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should an open block, a writer arriving late (a watchdog, not a measure) frees it: a writer
    // can only open a FIFO that a reader holds, so `freed` says an open waited.
    std::atomic<bool> finished{false}, freed{false};
    std::thread guard([&] {
        // The guard first waits up to 500 times 10 ms, about 5 seconds, and ends early if both
        // opens return in that time, so a passing run never opens the pipe.
        for (int i = 0; i < 500 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The attempts repeat until the test is finished because either of the two opens, the
        // synchronous or the asynchronous one, could be the one that blocks.
        while (!finished.load()) {
            // With O_NONBLOCK a write-only open of a FIFO fails at once when there is no reader,
            // so the guard cannot get stuck itself.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                freed = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_FALSE(AssetBundle::LoadFromFile(fifo));
    auto request = AssetBundle::LoadFromFileAsync(fifo, 0, 0);
    // This must stay an EXPECT. An ASSERT would return while guard is still joinable, and
    // destroying a joinable std::thread terminates the whole program.
    EXPECT_TRUE(StepUntilDone(engine, *request));
    // The flag has to be set before the join, since the guard loops until it sees it.
    finished = true;
    guard.join();
    EXPECT_FALSE(freed.load()) << "an open waited for a writer";
    EXPECT_FALSE(request->assetBundle());
    // The same line is expected twice, once for each open.
    EXPECT_EQ(log.texts(LogType::Error),
              (std::vector<std::string>{"AssetBundle.LoadFromFile failed for '" + fifo + "': not a regular file",
                                        "AssetBundle.LoadFromFile failed for '" + fifo + "': not a regular file"}));
}

}  // namespace
