/*
 * Makes render targets that get their back end texture only when BackendId is first called, and
 * recycles temporary ones through a pool shared by the whole program. A temporary goes from
 * GetTemporary to its user, back through ReleaseTemporary, and is then reused or freed by
 * CollectTemporaries. The pool holds targets in use as well as free ones, told apart by inPool_.
 */
#include "engine/render/render_texture.h"

#include <algorithm>

#include "engine/log/logger.h"

namespace engine {

const char* RenderTextureFormatName(RenderTextureFormat f) {
    switch (f) {
    case RenderTextureFormat::ARGB32: return "ARGB32";
    case RenderTextureFormat::ARGBHalf: return "ARGBHalf";
    case RenderTextureFormat::RGB565: return "RGB565";
    }
    return "ARGB32";
}

struct TemporaryPool {
    std::vector<std::shared_ptr<RenderTexture>> all;  // in use and free
    long long frame = 0;
};
namespace {
TemporaryPool& Pool() {
    static TemporaryPool pool;
    return pool;
}
bool GoodSize(int w, int h, const char* what) {
    if (w > 0 && h > 0 && w <= RenderTexture::kMaxDimension && h <= RenderTexture::kMaxDimension) return true;
    Debug::LogError(std::string(what) + ": a render target of " + std::to_string(w) + "x" + std::to_string(h) +
                    " cannot be made (each side 1 to " + std::to_string(RenderTexture::kMaxDimension) + " pixels)");
    return false;
}
}  // namespace

// Clamps the depth but takes the size as given, so callers run GoodSize first.
RenderTexture::RenderTexture(int width, int height, int depth, RenderTextureFormat format)
    : width_(width), height_(height), depth_(std::clamp(depth, 0, 32)), format_(format) {}

std::shared_ptr<RenderTexture> RenderTexture::Create(int width, int height, int depthBits, RenderTextureFormat format) {
    if (!GoodSize(width, height, "RenderTexture")) return nullptr;
    auto rt = std::shared_ptr<RenderTexture>(new RenderTexture(width, height, depthBits, format));
    rt->setName("RenderTexture " + std::to_string(width) + "x" + std::to_string(height));
    return rt;
}

RenderTexture::~RenderTexture() { Release(); }

render::TextureId RenderTexture::BackendId(render::Renderer& backend) const {
    // The token from lifetime() expires with its back end, so an id is not reused when a new back
    // end happens to sit at the old address.
    if (id_ && backend_ == &backend && !backendAlive_.expired()) return id_;
    // Reached when the target moves to another live back end: the old texture is freed there
    // first. Its pixels are not carried over.
    if (id_ && !backendAlive_.expired() && backend_) backend_->DestroyTexture(id_);
    id_ = backend.CreateRenderTarget(width_, height_, static_cast<int>(format_));
    backend_ = &backend;
    backendAlive_ = backend.lifetime();
    return id_;
}

// Can be called repeatedly, as the id is cleared. If the back end is already gone, nothing is
// called on it and the id is just forgotten.
void RenderTexture::Release() {
    if (id_ && backend_ && !backendAlive_.expired()) backend_->DestroyTexture(id_);
    id_ = 0;
    backend_ = nullptr;
    backendAlive_.reset();
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depthBits, RenderTextureFormat format) {
    if (!GoodSize(width, height, "RenderTexture.GetTemporary")) return nullptr;
    auto& pool = Pool();
    // Stored depths are clamped, so the request must be too: 40 is kept as 32 and would otherwise
    // never match a pooled target.
    depthBits = std::clamp(depthBits, 0, 32);
    for (auto& rt : pool.all)
        if (rt->inPool_ && rt->width_ == width && rt->height_ == height && rt->depth_ == depthBits && rt->format_ == format) {
            // Handed out without clearing, so it may still show what its last user drew.
            rt->inPool_ = false;
            return rt;
        }
    auto rt = std::shared_ptr<RenderTexture>(new RenderTexture(width, height, depthBits, format));
    rt->temporary_ = true;
    rt->setName("TempBuffer " + std::to_string(pool.all.size() + 1) + " " + std::to_string(width) + "x" + std::to_string(height));
    pool.all.push_back(rt);
    return rt;
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt) {
    if (!rt) return;
    if (!rt->temporary_) {
        Debug::LogWarning("RenderTexture.ReleaseTemporary: \"" + rt->name() + "\" is not a temporary render target; left as it is");
        return;
    }
    if (rt->inPool_) {
        Debug::LogWarning("RenderTexture.ReleaseTemporary: \"" + rt->name() + "\" was already released");
        return;
    }
    rt->inPool_ = true;
    // The time is the frame last given to CollectTemporaries, or 0 before its first call.
    rt->releasedFrame_ = Pool().frame;
}

void RenderTexture::CollectTemporaries(long long frame, long long unusedFrames) {
    auto& pool = Pool();
    pool.frame = frame;
    std::erase_if(pool.all, [&](const std::shared_ptr<RenderTexture>& rt) {
        // With the default of 15, a target released in frame 5 is still kept in frame 20 and freed
        // in frame 21.
        if (!rt->inPool_ || frame - rt->releasedFrame_ <= unusedFrames) return false;
        rt->Release();
        rt->temporary_ = false;  // a holder that kept it sees an ordinary target now
        rt->inPool_ = false;
        return true;
    });
}

RenderTexture::PoolStats RenderTexture::TemporaryStats() {
    PoolStats s;
    for (auto& rt : Pool().all) (rt->inPool_ ? s.free : s.inUse)++;
    return s;
}

// Takes targets in use as well. Their holders keep valid objects, now ordinary targets, which get
// a new back end texture on next use.
void RenderTexture::ClearTemporaries() {
    for (auto& rt : Pool().all) {
        rt->Release();
        rt->temporary_ = false;
        rt->inPool_ = false;
    }
    Pool().all.clear();
}

}  // namespace engine
