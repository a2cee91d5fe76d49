/*
 * Decodes picture bytes into textures, either on the calling thread or on a small pool of workers.
 * A job is queued together with a shared PictureWork; a worker runs it outside the lock, stores
 * the outcome and raises the ready flag that the caller polls. Exceptions end up as error text in
 * the outcome. The pool starts at its first use and is joined at process exit.
 */
#include "engine/assets/picture_decode.h"

#include <pthread.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <stb/stb_image.h>

#include "engine/assets/texture2d.h"

namespace engine {

namespace {
std::atomic<long long> g_maxPixels{PictureLimits::kDefaultMaxPixels};
}

// Zero or a negative value restores the default. The setting is atomic because workers read it
// while another thread may change it.
void PictureLimits::SetMaxPixels(long long pixels) { g_maxPixels.store(pixels > 0 ? pixels : kDefaultMaxPixels); }
long long PictureLimits::maxPixels() { return g_maxPixels.load(); }

DecodedPicture DecodePicture(std::span<const uint8_t> bytes) {
    DecodedPicture out;
    int w = 0, h = 0, channels = 0;
    // This check comes before stb parses anything. Empty input skips it and is reported below as
    // not a picture.
    if (!bytes.empty() && !Texture2D::HeadersAreSound(bytes)) {
        out.error = "picture data is damaged";
        return out;
    }
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX) ||
        !stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        out.error = "not a picture";
        return out;
    }
    // Widened before multiplying: 65536 x 65536 is 2^32, which overflows an int.
    const long long pixels = static_cast<long long>(w) * h;
    const long long limit = std::min(PictureLimits::maxPixels(), Texture2D::kMaxPixels);
    if (w <= 0 || h <= 0 || w > Texture2D::kMaxDimension || h > Texture2D::kMaxDimension || pixels > limit) {
        out.error = "picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels exceeds the limit of " +
                    std::to_string(limit);
        return out;
    }
    auto tex = std::make_shared<Texture2D>();
    if (!tex->LoadImage(bytes)) {
        out.error = "picture data is damaged";
        return out;
    }
    out.texture = std::move(tex);
    return out;
}

struct PictureWorkAccess {
    // An exception leaving a thread's function would end the process, so whatever the work throws
    // becomes an error result here.
    static void Run(PictureWork& w, const std::function<DecodedPicture()>& work) {
        try {
            w.result_ = work();
        } catch (const std::exception& e) {
            w.result_ = DecodedPicture{nullptr, e.what()};
        } catch (...) {
            w.result_ = DecodedPicture{nullptr, "picture work failed"};
        }
        // Must come after result_ is written: the release pairs with the acquire in ready(), so a
        // caller that sees true also sees the whole result.
        w.ready_.store(true, std::memory_order_release);
    }
};

namespace {

class PictureWorkers {
public:
    PictureWorkers() {
        const int hw = static_cast<int>(std::thread::hardware_concurrency());
        // 8 hardware threads give 2 workers, 12 give 3, and 16 or more give 4. An unknown count is
        // reported as 0 and gives 2.
        const int n = std::clamp(hw / 4, 2, 4);
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                pthread_setname_np(pthread_self(), "kvb-picture");  // named in profiles and the frame cost
                Loop();
            });
    }
    // Queued jobs are dropped, but a job already running is finished first, because join waits for
    // it.
    ~PictureWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    PictureWorkers(const PictureWorkers&) = delete;
    PictureWorkers& operator=(const PictureWorkers&) = delete;

    void Post(std::shared_ptr<PictureWork> w, std::function<DecodedPicture()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(std::move(w), std::move(work));
        }
        wake_.notify_one();
    }
    int count() const { return static_cast<int>(threads_.size()); }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // The predicate is tested before sleeping, so a worker coming back from a job takes
            // the next one without needing a new notify.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            auto job = std::move(queue_.front());
            queue_.pop_front();
            // Decoding runs unlocked, so Post and the other workers are not held up. The job's
            // shared pointer keeps the PictureWork alive even if the caller has let go of it.
            lock.unlock();
            PictureWorkAccess::Run(*job.first, job.second);
            job = {};  // the work's captures (the downloaded bytes) go before the lock is taken again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::shared_ptr<PictureWork>, std::function<DecodedPicture()>>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

PictureWorkers& Workers() {
    static PictureWorkers workers;
    return workers;
}

}  // namespace

std::shared_ptr<PictureWork> RunPictureWork(std::function<DecodedPicture()> work) {
    auto w = std::make_shared<PictureWork>();
    Workers().Post(w, std::move(work));
    return w;
}

// The closure owns the bytes, since DecodePicture only views them through a span and runs after
// this call may have returned.
std::shared_ptr<PictureWork> DecodePictureOnWorker(std::vector<uint8_t> bytes) {
    return RunPictureWork([b = std::move(bytes)] { return DecodePicture(b); });
}

int PictureWorkerCount() { return Workers().count(); }

}  // namespace engine
