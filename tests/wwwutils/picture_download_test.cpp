// Pictures from a real server on 127.0.0.1 onto interface images: the in-memory cache (hit, miss,
// eviction order, the player's own picture), the file cache (name rule, hit, damaged file fetched
// again) and bad pictures to the error path, with the one-download flag always cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/app/application.h"
#include "engine/assets/picture_decode.h"
#include "engine/assets/texture2d.h"
#include "engine/io/file_io.h"
#include "engine/scene/game_object.h"
#include "net/image_download_manager.h"
#include "support/local_servers.h"
#include "support/shell_fixture.h"

namespace {

using GameLogic::AsyncImageDownload;
using GameLogic::ImageDownloadManager;
namespace fs = std::filesystem;

// Encodes an opaque w x h picture of a single red shade. The shade is stored as shade / 255, so
// Shade() can read the same number back from the red channel and tell which address a picture came
// from.
std::string Png(int w, int h, uint8_t shade) {
    engine::Texture2D tex(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) tex.SetPixel(x, y, {shade / 255.0f, 0, 0, 1});
    auto png = tex.EncodeToPNG();
    return std::string(png.begin(), png.end());
}

// A PNG signature and header announcing w x h pixels of `colorType`, and no pixel data.
std::string BombHeader(uint32_t w, uint32_t h, char colorType) {
    // Byte counts are passed along with the literals because a string built from a bare literal
    // ends at its first zero byte; the length field below would come out empty.
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // The chunk length is 13 (0x0d): 4 bytes of width, 4 of height, then depth, colour type and
    // three more single bytes.
    s += std::string("\0\0\0\x0d", 4) + "IHDR";
    // Width and height are written high byte first, as PNG requires: 16000 is 0x3E80 and becomes
    // 00 00 3E 80.
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
    s += '\x08';
    s += colorType;
    s += std::string("\0\0\0", 3);
    // Four zero bytes fill the place of the chunk's checksum; no checksum is computed.
    s += std::string("\0\0\0\0", 4);
    return s;
}

// Runs the picture code against a local server whose answer depends on the path. The test thread
// steps the engine while the handler runs on the server's threads, so hits, ports and opened are
// touched under mu only. Tests read them through Hits() and Connections(), and release held
// answers with Open().
class PictureTest : public testsupport::ShellTest {
public:
    PictureTest() {
        engine::Application::setPersistentDataPath(dataDir());
        http.server().set_keep_alive_timeout(1);
        http.server().set_keep_alive_max_count(1000);  // the connections are the client's to reuse
        // One catch-all route, registered before the server starts. Paths that match no branch get
        // a 404, which is how "/absent" fails.
        http.server().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string path = req.path;
            {
                // Counted before the answer is made, so a test can see that a held request has
                // arrived while its answer is still pending. The lock ends with this block, since
                // the hold branch takes mu again.
                std::lock_guard lock(mu);
                ++hits[path];
                ports.insert(req.remote_port);
            }
            if (path.starts_with("/hold/")) {
                // Answered once the test opens the gate (a safety limit keeps a failed test from
                // hanging the server).
                std::unique_lock lock(mu);
                // Waiting gives mu up, so other requests are still counted while this one is held.
                // The predicate also covers a gate that was opened before the wait began.
                gate.wait_for(lock, std::chrono::seconds(20), [this] { return opened; });
                // Encoding needs none of the shared state, so mu is released before it.
                lock.unlock();
                // The number after the prefix is the red shade, modulo 256: "/hold/5" gives 5, and
                // in the next branch "/pic/900" gives 132.
                res.set_content(Png(4, 2, static_cast<uint8_t>(std::stoi(path.substr(6)) % 256)), "image/png");
            } else if (path.starts_with("/pic/")) res.set_content(Png(4, 2, static_cast<uint8_t>(std::stoi(path.substr(5)) % 256)), "image/png");
            else if (path == "/truncated") res.set_content(Png(64, 64, 7).substr(0, 60), "image/png");
            else if (path == "/notpic") res.set_content("<html>not a picture</html>", "text/html");
            else if (path == "/bomb") res.set_content(BombHeader(16000, 16000, 0), "image/png");
            else if (path == "/giant") res.set_content(BombHeader(20000, 20000, 6), "image/png");
            else if (path == "/big") res.set_content(Png(20, 20, 9), "image/png");
            else res.status = 404;
        });
        http.Start();
        image = MakeImage("Portrait");
    }
    // The gate is opened first so that no handler is still waiting on it when the server member is
    // destroyed. The pixel limit and the parallel limit are static and outlive the fixture, so
    // they are put back for the next test.
    ~PictureTest() override {
        Open();
        if (auto* m = ImageDownloadManager::Existing()) m->Reset();
        engine::PictureLimits::SetMaxPixels(engine::PictureLimits::kDefaultMaxPixels);
        ImageDownloadManager::maxParallelDownloads = ImageDownloadManager::kMaxParallelDownloads;
    }

    // Lets every held answer go.
    void Open() {
        {
            // Set under mu: otherwise a handler that had just found the gate closed, but was not
            // yet asleep, would miss the notification and wait out its 20 seconds.
            std::lock_guard lock(mu);
            opened = true;
        }
        gate.notify_all();
    }
    // The red shade (0..255) of a picture this server made.
    static int Shade(const engine::Image* img) {
        // -1 stands for no picture, which keeps it apart from shade 0, a valid black picture.
        if (!img || !img->sprite) return -1;
        // The half rounds to nearest. Without it a product such as 2.9999 for shade 3 would be cut
        // down to 2.
        return static_cast<int>(img->sprite->texture()->GetPixel(0, 0).r * 255.0f + 0.5f);
    }
    // Counts distinct client ports. A connection that is kept and reused has the same port for
    // each request, so it counts once.
    size_t Connections() {
        std::lock_guard lock(mu);
        return ports.size();
    }

    // The shared pointer in objects keeps the object alive behind the raw pointer returned here.
    // The newest object is at objects.back(), which the destroyed-target test relies on.
    engine::Image* MakeImage(const std::string& name) {
        auto go = engine::GameObject::Create(name);
        objects.push_back(go);
        return go->AddComponent<engine::Image>();
    }
    // Steps the engine until done() holds or the frames run out. Engine time advances 1/60 s a
    // frame whatever the clock says; the short sleep gives server and transfer threads real time,
    // at least 60 s in all at the default count. done() is called once more for the result, so it
    // must bear being repeated.
    bool Run(const std::function<bool()>& done, int frames = 200000) {
        for (int i = 0; i < frames && !done(); ++i) {
            engine->Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return done();
    }
    // Frames until the manager is idle with nothing queued.
    bool Idle(ImageDownloadManager& m) {
        // Both conditions are needed: a started download has already left the request queue, so
        // the queue can be empty while a transfer is still running.
        return Run([&m] { return !ImageDownloadManager::isDownloading && m.request.empty(); });
    }
    std::vector<std::string> Lines(engine::LogType type, const std::string& fragment) const {
        std::vector<std::string> out;
        for (const auto& t : log->texts(type))
            if (t.find(fragment) != std::string::npos) out.push_back(t);
        return out;
    }
    // Indexing the map adds a zero entry for a path not seen yet, so an unrequested path reads as
    // 0.
    int Hits(const std::string& path) {
        std::lock_guard lock(mu);
        return hits[path];
    }

    // What the server's handler touches, declared before the server so that it outlives the
    // server's threads (a transfer may still be answered while the test ends).
    std::mutex mu;
    std::condition_variable gate;
    bool opened = false;
    std::set<int> ports;  // client ports seen: one per connection
    std::map<std::string, int> hits;
    testsupport::LocalHttpServer http;
    std::vector<std::shared_ptr<engine::GameObject>> objects;
    engine::Image* image = nullptr;
};

TEST_F(PictureTest, MissThenHitInTheSameCall) {
    auto& m = *ImageDownloadManager::Instance();
    const std::string url = http.url("/pic/1");
    m.SetImage_Image(url, image, false);
    EXPECT_EQ(image->sprite, nullptr);
    ASSERT_TRUE(Run([this] { return image->sprite != nullptr; }));
    EXPECT_EQ(image->sprite->texture()->width(), 4);
    EXPECT_EQ(image->sprite->pivot(), (engine::Vector2{0, 0}));
    // The queue has to be drained first; only then does an empty queue after the next call show
    // that nothing was added to it.
    ASSERT_TRUE(Idle(m));

    engine::Image* second = MakeImage("Other");
    m.SetImage_Image(url, second, false);
    EXPECT_EQ(second->sprite, image->sprite);  // set in the call, no download
    EXPECT_TRUE(m.request.empty());
    EXPECT_EQ(Hits("/pic/1"), 1);
    // Two calls but one such line: it is logged for a download and not for a cache hit.
    EXPECT_EQ(Lines(engine::LogType::Warning, "Image Download Url:   " + url).size(), 1u);

    // Empty arguments: a warning and nothing queued.
    m.SetImage_Image("", image, false);
    m.SetImage_Image(url, nullptr, false);
    m.SetImage_GameObject(url, nullptr, false);
    EXPECT_EQ(Lines(engine::LogType::Warning, "ImageDownload  Url is Empty").size(), 1u);
    EXPECT_EQ(Lines(engine::LogType::Warning, "ImageDownload  image is Empty").size(), 1u);
    EXPECT_EQ(Lines(engine::LogType::Warning, "ImageDownload  GameObject is Empty").size(), 1u);
    EXPECT_TRUE(m.request.empty());
}

TEST_F(PictureTest, TheTwoHundredFirstPictureEvictsTheFirst) {
    auto& m = *ImageDownloadManager::Instance();
    // One more than the list holds. Addresses 0 to 200 are asked for, so 0 is dropped and 1 to 200
    // remain, oldest at the front.
    for (int i = 0; i < 201; ++i) m.SetImage_Image(http.url("/pic/" + std::to_string(i)), MakeImage("I"), false);
    ASSERT_TRUE(Idle(m));
    ASSERT_EQ(m.picList.size(), 200u);
    EXPECT_EQ(m.GetImage(GameLogic::PictureAddressHash(http.url("/pic/0"))), nullptr);
    EXPECT_EQ(m.picList.front().code, GameLogic::PictureAddressHash(http.url("/pic/1")));
    EXPECT_EQ(m.picList.back().code, GameLogic::PictureAddressHash(http.url("/pic/200")));

    // The player's own picture is kept apart and survives eviction; Reset drops everything.
    m.SetImage_Image(http.url("/pic/900"), image, true);
    ASSERT_TRUE(Idle(m));
    EXPECT_NE(m.GetImage(GameLogic::PictureAddressHash(http.url("/pic/900"))), nullptr);
    // Every started download evicts one list entry once the list is full, the player's own too.
    EXPECT_EQ(m.picList.size(), 199u);
    // The own picture pushed "/pic/1" out but was not added to the list itself: 200 - 1 = 199,
    // with "/pic/2" now in front.
    EXPECT_EQ(m.picList.front().code, GameLogic::PictureAddressHash(http.url("/pic/2")));
    m.Reset();
    EXPECT_TRUE(m.picList.empty());
    EXPECT_EQ(m.GetImage(GameLogic::PictureAddressHash(http.url("/pic/900"))), nullptr);
}

TEST_F(PictureTest, BadPicturesGoToTheErrorPath) {
    auto& m = *ImageDownloadManager::Instance();
    // A sprite already on the image, used as a marker: a failed download has to leave exactly this
    // object in place.
    const auto old = engine::Sprite::Create(std::make_shared<engine::Texture2D>(1, 1));
    struct Case {
        std::string url;
        const char* error;
        long long maxPixels;
    };
    const long long kDefault = engine::PictureLimits::kDefaultMaxPixels;
    const Case cases[] = {
        {http.url("/truncated"), "picture data is damaged", kDefault},
        {http.url("/notpic"), "not a picture", kDefault},
        {http.url("/bomb"), "picture of 16000x16000 pixels exceeds the limit", kDefault},
        {http.url("/giant"), "", kDefault},
        {http.url("/big"), "exceeds the limit of 300", 300},  // a 20 x 20 picture over the setting
        {http.url("/absent"), "", kDefault},
        {"file:///etc/hostname", "only http and https", kDefault},
        {"ftp://127.0.0.1/x.png", "only http and https", kDefault},
    };
    for (const auto& c : cases) {
        // The limit is set before the request so that it is in force when the picture is decoded.
        // The "/big" case has 20 x 20 = 400 pixels against 300; the cases after it put the default
        // back.
        engine::PictureLimits::SetMaxPixels(c.maxPixels);
        image->sprite = old;
        log->Clear();
        m.SetImage_Image(c.url, image, false);
        ASSERT_TRUE(Idle(m)) << c.url;
        EXPECT_EQ(image->sprite, old) << c.url;
        EXPECT_FALSE(ImageDownloadManager::isDownloading) << c.url;
        auto lines = Lines(engine::LogType::Warning, c.url + " Image Download Error:  ");
        // An assertion that stops the test, because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u) << c.url;
        // An empty expected text is found in any string, so "/giant" and "/absent" only require
        // that an error line was logged, whatever its reason.
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    }
    // Failed pictures take no place in the cache list.
    EXPECT_TRUE(m.picList.empty());
    // A good picture afterwards still arrives.
    m.SetImage_Image(http.url("/pic/5"), image, false);
    ASSERT_TRUE(Run([&] { return image->sprite != old; }));
}

TEST_F(PictureTest, ResetMidDownloadClearsTheFlag) {
    auto& m = *ImageDownloadManager::Instance();
    m.SetImage_Image(http.url("/pic/3"), image, false);
    m.SetImage_Image(http.url("/pic/4"), MakeImage("Q"), false);
    // Waits until a download has really begun, so that Reset meets one in progress and not just a
    // queue.
    ASSERT_TRUE(Run([] { return ImageDownloadManager::isDownloading; }));
    m.Reset();
    EXPECT_FALSE(ImageDownloadManager::isDownloading);
    EXPECT_TRUE(m.request.empty());
    // Further frames give an answer that was already on its way the chance to turn up; it must not
    // reach the image after Reset.
    for (int i = 0; i < 30; ++i) engine->Step(1.0 / 60.0);
    EXPECT_EQ(image->sprite, nullptr);
}

TEST_F(PictureTest, FileCacheNamesHitsAndDamagedFiles) {
    const std::string url = http.url("/pic/42");
    const std::string path = AsyncImageDownload::CachePath(url);
    // The file name is the decimal hash of the address, with no extension.
    EXPECT_EQ(path, dataDir() + "/ImageCache/" + std::to_string(GameLogic::PictureAddressHash(url)));
    GameLogic::SetInternetPic::SetInternetPicture(url, image);
    ASSERT_TRUE(Run([this] { return image->sprite != nullptr; }));
    // Waited for separately, since the sprite being set does not show that the file has been
    // written.
    ASSERT_TRUE(Run([&] { return fs::exists(path); }));
    EXPECT_EQ(Hits("/pic/42"), 1);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(AsyncImageDownload::CacheDirectory())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    // A hit: read from the file, no request.
    engine::Image* second = MakeImage("Second");
    GameLogic::SetInternetPic::SetInternetPicture(url, second);
    ASSERT_TRUE(Run([&] { return second->sprite != nullptr; }));
    EXPECT_EQ(second->sprite->texture()->width(), 4);
    EXPECT_EQ(Hits("/pic/42"), 1);

    // A damaged file: deleted, fetched again, replaced by a good one.
    std::string error;
    // Replaces the good file under the same name, so the next request finds a cache file that
    // cannot be decoded.
    ASSERT_TRUE(engine::io::WriteFileAtomic(path, "garbage", error)) << error;
    engine::Image* third = MakeImage("Third");
    GameLogic::SetInternetPic::SetInternetPicture(url, third);
    ASSERT_TRUE(Run([&] { return third->sprite != nullptr; }));
    // Exactly one more request than before: the damaged file did not count as a hit.
    EXPECT_EQ(Hits("/pic/42"), 2);
    // Polls until the file on disk decodes again. A missing or still damaged file makes the
    // condition false for that frame instead of failing the test.
    ASSERT_TRUE(Run([&] {
        auto f = engine::io::ReadFile(path);
        return f && engine::DecodePicture(std::span(reinterpret_cast<const uint8_t*>(f.data.data()), f.data.size())).texture;
    }));

    // Not http(s): nothing fetched, nothing stored.
    engine::Image* fourth = MakeImage("Fourth");
    GameLogic::SetInternetPic::SetInternetPicture("file:///etc/hostname", fourth);
    for (int i = 0; i < 10; ++i) engine->Step(1.0 / 60.0);
    EXPECT_EQ(fourth->sprite, nullptr);
    EXPECT_FALSE(fs::exists(AsyncImageDownload::CachePath("file:///etc/hostname")));
}

TEST_F(PictureTest, ManyPicturesReachTheirOwnImagesInRequestOrderOverReusedConnections) {
    auto& m = *ImageDownloadManager::Instance();
    constexpr int kCount = 60;
    std::vector<engine::Image*> images;
    for (int i = 0; i < kCount; ++i) {
        images.push_back(MakeImage("I" + std::to_string(i)));
        m.SetImage_Image(http.url("/pic/" + std::to_string(i)), images.back(), false);
    }
    ASSERT_TRUE(Idle(m));
    // Each index is below 256, so shade i identifies picture i, and a picture put on the wrong
    // image would show.
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(Shade(images[i]), i) << i;
    ASSERT_EQ(m.picList.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(m.picList[i].code, GameLogic::PictureAddressHash(http.url("/pic/" + std::to_string(i)))) << i;
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(Hits("/pic/" + std::to_string(i)), 1) << i;
    // Transfers run side by side on connections that are kept and reused, not one per picture
    // (about one per parallel transfer; the test server now and then closes a kept connection).
    EXPECT_LE(Connections(), static_cast<size_t>(kCount / 4));
    EXPECT_EQ(m.startedCount(), 0u);
}

TEST_F(PictureTest, TransfersOverlapButPicturesArriveInTheOrderTheyWereAskedFor) {
    auto& m = *ImageDownloadManager::Instance();
    engine::Image* twice = image;
    engine::Image* second = MakeImage("Second");
    // Made last on purpose, so that objects.back() is its object when it is destroyed below.
    engine::Image* gone = MakeImage("Gone");
    m.SetImage_Image(http.url("/hold/1"), twice, false);
    m.SetImage_Image(http.url("/pic/2"), second, false);
    m.SetImage_Image(http.url("/pic/3"), twice, false);  // the same image again: the later picture wins
    m.SetImage_Image(http.url("/pic/4"), gone, false);
    // The later three are fetched while the first is still held by the server...
    ASSERT_TRUE(Run([this] { return Hits("/pic/2") == 1 && Hits("/pic/3") == 1 && Hits("/pic/4") == 1; }));
    // ...but wait for it: nothing is put on an image out of order.
    for (int i = 0; i < 100; ++i) {
        // About 30 ms of real time at least, so the three later answers can come in and would show
        // up if they were applied early.
        engine->Step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(second->sprite, nullptr);
    EXPECT_EQ(twice->sprite, nullptr);
    EXPECT_TRUE(ImageDownloadManager::isDownloading);
    // The cache list keeps request order too, so the finished pictures are not entered while the
    // first is outstanding.
    EXPECT_TRUE(m.picList.empty());
    // A target destroyed while its picture waits: skipped, the picture still cached.
    engine::Destroy(objects.back().get());
    // Drops the test's own reference after Destroy has used it. From here on gone must not be
    // dereferenced.
    objects.pop_back();
    for (int i = 0; i < 3; ++i) engine->Step(1.0 / 60.0);
    Open();
    ASSERT_TRUE(Idle(m));
    // Shade 3, not 1: "/hold/1" was applied first and "/pic/3" replaced it, although its transfer
    // had been answered earlier.
    EXPECT_EQ(Shade(twice), 3);
    EXPECT_EQ(Shade(second), 2);
    ASSERT_EQ(m.picList.size(), 4u);
    const char* order[] = {"/hold/1", "/pic/2", "/pic/3", "/pic/4"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.picList[i].code, GameLogic::PictureAddressHash(http.url(order[i]))) << i;
}

TEST_F(PictureTest, DamagedPicturesAmongGoodOnesFailAloneAndTheRestArrive) {
    auto& m = *ImageDownloadManager::Instance();
    const char* paths[] = {"/pic/10", "/truncated", "/pic/11", "/notpic", "/bomb", "/pic/12", "/absent", "/pic/13"};
    std::vector<engine::Image*> images;
    for (const char* p : paths) {
        images.push_back(MakeImage(p));
        m.SetImage_Image(http.url(p), images.back(), false);
    }
    ASSERT_TRUE(Idle(m));
    // The expected shade for each path in the same order; -1 marks a picture that has to fail and
    // leave its image empty.
    const int shades[] = {10, -1, 11, -1, -1, 12, -1, 13};
    for (size_t i = 0; i < std::size(paths); ++i) {
        EXPECT_EQ(Shade(images[i]), shades[i]) << paths[i];
        // The full address followed by a space and the error text keeps the lines of one address
        // from being counted for another.
        const size_t errors = Lines(engine::LogType::Warning, http.url(paths[i]) + " Image Download Error:  ").size();
        EXPECT_EQ(errors, shades[i] < 0 ? 1u : 0u) << paths[i];
    }
    ASSERT_EQ(m.picList.size(), 4u);
    EXPECT_EQ(m.picList.front().code, GameLogic::PictureAddressHash(http.url("/pic/10")));
    EXPECT_EQ(m.picList.back().code, GameLogic::PictureAddressHash(http.url("/pic/13")));
    EXPECT_FALSE(ImageDownloadManager::isDownloading);
}

TEST_F(PictureTest, OneTransferAtATimeWhenTheSettingSaysOne) {
    // A static setting, changed before anything is requested; the fixture's destructor restores
    // it.
    ImageDownloadManager::maxParallelDownloads = 1;
    auto& m = *ImageDownloadManager::Instance();
    m.SetImage_Image(http.url("/hold/5"), image, false);
    m.SetImage_Image(http.url("/pic/6"), MakeImage("Next"), false);
    // From here the only allowed transfer is occupied by the held answer, so the second request
    // has to stay queued.
    ASSERT_TRUE(Run([this] { return Hits("/hold/5") == 1; }));
    for (int i = 0; i < 100; ++i) {
        engine->Step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(Hits("/pic/6"), 0);
    EXPECT_EQ(m.request.size(), 1u);
    Open();
    ASSERT_TRUE(Idle(m));
    EXPECT_EQ(Hits("/pic/6"), 1);
    EXPECT_EQ(Shade(image), 5);
}

TEST_F(PictureTest, TheListNeverOutgrowsItsLimitWhilePicturesAreOnTheirWay) {
    auto& m = *ImageDownloadManager::Instance();
    ImageDownloadManager::maxCacheSpriteCount = 3;
    // Restores the limit when the test ends, also when a failed assertion returns early. The
    // fixture's destructor does not reset this setting.
    struct Restore {
        ~Restore() { ImageDownloadManager::maxCacheSpriteCount = ImageDownloadManager::kMaxCacheSpriteCount; }
    } restore;
    for (int i = 0; i < 10; ++i) m.SetImage_Image(http.url("/pic/" + std::to_string(100 + i)), MakeImage("I"), false);
    ASSERT_TRUE(Run([&] {
        // Checked on each frame, not just at the end, so a list that outgrows the limit for a
        // moment is noticed as well.
        EXPECT_LE(m.picList.size(), 3u);
        return !ImageDownloadManager::isDownloading && m.request.empty();
    }));
    ASSERT_EQ(m.picList.size(), 3u);
    // Of the addresses 100 to 109 the last three stay, oldest first: 107, 108, 109.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.picList[i].code, GameLogic::PictureAddressHash(http.url("/pic/" + std::to_string(107 + i)))) << i;
    // No limit at all keeps only the newest picture (never an eviction from an empty list).
    ImageDownloadManager::maxCacheSpriteCount = 0;
    // Empties the three entries left from above, so the new limit starts from an empty list.
    m.Reset();
    for (int i = 0; i < 3; ++i) m.SetImage_Image(http.url("/pic/" + std::to_string(120 + i)), MakeImage("J"), false);
    ASSERT_TRUE(Idle(m));
    ASSERT_EQ(m.picList.size(), 1u);
    EXPECT_EQ(m.picList[0].code, GameLogic::PictureAddressHash(http.url("/pic/122")));
}

// Needs neither server nor engine: the jobs run on picture workers and the test collects each
// result. A good job yields a texture; a bad one yields a null texture and an error text.
TEST(PictureWorkers, EveryJobEndsReadyAndAThrowingOneReportsItsMessage) {
    std::vector<std::shared_ptr<engine::PictureWork>> jobs;
    for (int i = 0; i < 64; ++i) {
        // Eight of the 64 jobs throw: 3, 11, 19 and so on up to 59.
        if (i % 8 == 3) {
            // The return type is written out because a body that only throws would otherwise be
            // deduced as void.
            jobs.push_back(engine::RunPictureWork([]() -> engine::DecodedPicture { throw std::runtime_error("disk gone"); }));
        } else {
            // Widths run from 2 to 6 with i % 5, so a result handed to the wrong job is likely to
            // show in its width.
            std::string png = Png(2 + i % 5, 3, static_cast<uint8_t>(i));
            jobs.push_back(engine::DecodePictureOnWorker(std::vector<uint8_t>(png.begin(), png.end())));
        }
    }
    // Two bytes that are no picture, at index 64. The loop below tests for the last index before
    // it looks at i % 8.
    jobs.push_back(engine::DecodePictureOnWorker({'x', 'y'}));
    for (size_t i = 0; i < jobs.size(); ++i) {
        while (!jobs[i]->ready()) std::this_thread::yield();
        // Taken only after ready() has turned true. The exception thrown in a worker arrives here
        // as the error text and is not rethrown.
        engine::DecodedPicture p = jobs[i]->Take();
        if (i == jobs.size() - 1) {
            EXPECT_EQ(p.texture, nullptr);
            EXPECT_EQ(p.error, "not a picture");
        } else if (i % 8 == 3) {
            EXPECT_EQ(p.texture, nullptr);
            EXPECT_EQ(p.error, "disk gone");
        } else {
            ASSERT_NE(p.texture, nullptr) << i << " " << p.error;
            EXPECT_EQ(p.texture->width(), 2 + static_cast<int>(i % 5));
        }
    }
    EXPECT_GE(engine::PictureWorkerCount(), 2);
}

}  // namespace
