#pragma once
// Off-screen render targets: a camera with a target texture, or a command list, draws into one;
// interface raw images and materials show them as any other texture. The pixels live only on the
// graphics back end, which makes the target the first time a frame draws into or with it.
//
// Temporary targets come from a pool (GetTemporary / ReleaseTemporary): a released target of the
// same size and format is handed out again, and pooled targets unused for a while are freed
// (CollectTemporaries, called once a frame). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/render/renderer.h"

namespace engine {

enum class RenderTextureFormat { ARGB32, ARGBHalf, RGB565 };
const char* RenderTextureFormatName(RenderTextureFormat f);

class RenderTexture : public Texture {
public:
    static constexpr int kMaxDimension = 8192;

    // None (and a log line naming the size) for a zero, negative or too large size.
    static std::shared_ptr<RenderTexture> Create(int width, int height, int depthBits = 0,
                                                 RenderTextureFormat format = RenderTextureFormat::ARGB32);
    ~RenderTexture() override;

    int width() const override { return width_; }
    int height() const override { return height_; }
    int depth() const { return depth_; }
    RenderTextureFormat format() const { return format_; }
    bool isTemporary() const { return temporary_; }

    // The back end's id of the target, made on first use (and again on another back end).
    render::TextureId BackendId(render::Renderer& backend) const;
    // Frees the back end's target (the next use makes a new one).
    void Release();

    // A pooled target; none (and a log line) for a bad size.
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depthBits = 0,
                                                       RenderTextureFormat format = RenderTextureFormat::ARGB32);
    // Hands a temporary back to the pool. A target that is not temporary, or already released,
    // logs a line and is left as it is.
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt);
    // Frees pooled targets released more than `unusedFrames` frames ago; `frame` counts up.
    static void CollectTemporaries(long long frame, long long unusedFrames = 15);
    struct PoolStats {
        int inUse = 0;
        int free = 0;
    };
    static PoolStats TemporaryStats();
    // Empties the pool (tests; the end of a run).
    static void ClearTemporaries();

private:
    RenderTexture(int width, int height, int depth, RenderTextureFormat format);
    int width_, height_, depth_;
    RenderTextureFormat format_;
    bool temporary_ = false;
    bool inPool_ = false;
    long long releasedFrame_ = 0;
    mutable render::TextureId id_ = 0;
    mutable render::Renderer* backend_ = nullptr;
    mutable std::weak_ptr<void> backendAlive_;
    friend struct TemporaryPool;
};

}  // namespace engine
