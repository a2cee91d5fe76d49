#pragma once
// Pictures from outside (web downloads, cache files) decoded to textures. Safe on any thread: the
// texture is handed to the main thread afterwards. The header is read first, and a picture that
// announces more pixels than the setting (or than Texture2D accepts) is refused before any pixel
// is decoded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

class Texture2D;

struct PictureLimits {
    // Largest width x height a header may announce; the default is 16384 x 16384.
    static constexpr long long kDefaultMaxPixels = 16384LL * 16384LL;
    static void SetMaxPixels(long long pixels);
    static long long maxPixels();
};

struct DecodedPicture {
    std::shared_ptr<Texture2D> texture;  // null on failure
    std::string error;                   // why, on failure
};

// PNG or JPEG bytes to a texture; the error names the reason ("not a picture", "picture of WxH
// pixels exceeds the limit of N", "picture data is damaged").
DecodedPicture DecodePicture(std::span<const uint8_t> bytes);

// Picture work handed to the picture workers: a small fixed set of threads shared by every picture
// download, so the main thread neither decodes nor starts a thread per picture. The main thread
// polls ready() (a routine waits on it) and then takes the result once. Work that throws ends with
// its message as the error. Work still queued when the process exits is dropped (never ready).
class PictureWork {
public:
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Once ready(): the outcome (moved out; a second call gets an empty one).
    DecodedPicture Take() { return std::move(result_); }

private:
    friend struct PictureWorkAccess;
    std::atomic<bool> ready_{false};
    DecodedPicture result_;
};

// Runs `work` on a picture worker.
std::shared_ptr<PictureWork> RunPictureWork(std::function<DecodedPicture()> work);
// DecodePicture(bytes) on a picture worker.
std::shared_ptr<PictureWork> DecodePictureOnWorker(std::vector<uint8_t> bytes);
// How many picture workers run (fixed at first use).
int PictureWorkerCount();

}  // namespace engine
