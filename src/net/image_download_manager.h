#pragma once
// Pictures from web addresses put on interface images.
//
// ImageDownloadManager: requests are taken first in, first out from the frame update and put on
// their images, and into the cache, in the order they were taken; up to maxParallelDownloads
// transfers run at once (over the web requests' reused connections), each decoded on a picture
// worker, and a picture that arrives early waits for the ones taken before it (so the cache order,
// and the picture an image asked for twice ends with, are those of one download at a time; 1 makes
// it exactly that). An in-memory cache of at most 200 pictures (oldest evicted first, one per
// started download once the list and the pictures on their way fill it) plus the player's own.
// AsyncImageDownload: pictures cached as PNG files in <writable data dir>/ImageCache/, each named by
// the hash of its address in decimal (may carry a minus sign), without extension.
//
// Both fetch only http(s) addresses through the engine's web requests, decode on the picture
// workers (engine::RunPictureWork; engine::DecodePicture refuses oversized headers before decoding)
// and hand the texture back to the main thread, which only puts it on the image. Cache files are
// written under a temporary name and renamed; a cache file that does not decode is deleted and the
// picture fetched again. A target image destroyed meanwhile is skipped.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/singleton.h"
#include "engine/assets/sprite.h"
#include "engine/routine/routine.h"
#include "engine/ui/graphic.h"

namespace GameLogic {

// The 32-bit hash of an address text that names cache entries and files (FNV-1a of its bytes).
int32_t PictureAddressHash(const std::string& address);
// Whether an address may be fetched for a picture (http or https).
bool IsPictureAddress(const std::string& address);

struct ImageDownloader {
    int32_t code = 0;
    std::shared_ptr<engine::Sprite> sprite;
};

struct ImageDownloadRequest {
    std::string address;
    engine::Ref<engine::Image> imgTarget;
    bool isSelf = false;
};

class ImageDownloadManager : public GameCore::ComponentSingleton<ImageDownloadManager> {
public:
    static constexpr int kMaxCacheSpriteCount = 200;
    static constexpr int kMaxParallelDownloads = 8;
    ~ImageDownloadManager() override;
    std::string TypeName() const override { return "GameLogic.ImageDownloadManager"; }

    void Update() override;

    void SetImage_Image(const std::string& url, engine::Image* image, bool isSelfImg);
    void SetImage_GameObject(const std::string& url, engine::GameObject* obj, bool isSelf);
    // Stops every download, releases every cached picture, clears the flag, empties the queue.
    virtual void Reset();
    // The player's own entry when its code matches, else the first list entry with it, else null.
    const ImageDownloader* GetImage(int32_t code) const;

    // Set while a started download has not been put on its image yet.
    static inline bool isDownloading = false;
    static inline int maxCacheSpriteCount = kMaxCacheSpriteCount;
    // Transfers at once (read when a download starts; below 1 counts as 1).
    static inline int maxParallelDownloads = kMaxParallelDownloads;

    ImageDownloader selfImage;
    std::vector<ImageDownloader> picList;  // oldest first
    std::deque<ImageDownloadRequest> request;

    // Downloads started and not yet put on their images (the oldest first).
    size_t startedCount() const { return started_.size(); }

private:
    struct Started;
    void StartNext();
    // Puts the finished downloads at the front of the started list on their images, in order.
    void Deliver();
    engine::Routine Download(std::shared_ptr<Started> started);
    std::deque<std::shared_ptr<Started>> started_;
};

class AsyncImageDownload : public engine::Component {
public:
    std::string TypeName() const override { return "AsyncImageDownload"; }
    // The single instance (on an object named "AsyncImageDownload" that survives scene loads).
    static AsyncImageDownload* Instance();
    // <writable data dir>/ImageCache/
    static std::string CacheDirectory();
    // The cache file of an address.
    static std::string CachePath(const std::string& url);

    void SetAsyncImage(const std::string& url, engine::Image* image);

    // When set, put on every image asked for instead of any download.
    std::shared_ptr<engine::Sprite> myWXPic;

private:
    engine::Routine LoadLocal(std::string url, engine::Ref<engine::Image> image);
    engine::Routine Download(std::string url, engine::Ref<engine::Image> image);
    static inline engine::Ref<AsyncImageDownload> instance_;
};

struct SetInternetPic {
    static void SetInternetPicture(const std::string& str, engine::Image* image);
};

void RegisterPictureComponents();

}  // namespace GameLogic
