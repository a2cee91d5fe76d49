/*
 * Collects 2D geometry into batched draw commands, answers requests for frame pixels, and provides
 * a back end that draws nothing but records what it was given. The Add methods of DrawList append
 * vertices and indices under the command that CommandFor picks, and a renderer then takes the
 * finished list. Capture callbacks wait in captures_ until AnswerCaptures or FailCaptures empties
 * it. FrameRenderer falls back to the recording back end while no other is installed.
 */
#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {
std::uint8_t Byte(float v) {
    // Written as a negation so that NaN also becomes 0. In between, values round to the nearest
    // step: 0.5 gives 127.5 and so 128.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}
}  // namespace

// Leaves width and height as they are.
void DrawList::Clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
}

// Joins only with the last command, never an earlier one, since that would change which shape is
// drawn on top. A new command starts at the current end of indices, so the caller must append its
// indices right away and raise indexCount. The reference holds until another command is added.
DrawCommand& DrawList::CommandFor(TextureId texture, std::uint32_t material, bool clipped, const Rect& clip) {
    if (!commands.empty()) {
        DrawCommand& last = commands.back();
        if (last.texture == texture && last.material == material && last.clipped == clipped && (!clipped || last.clip == clip))
            return last;
    }
    DrawCommand c;
    c.texture = texture;
    c.material = material;
    c.clipped = clipped;
    c.clip = clipped ? clip : Rect{};
    c.firstIndex = static_cast<std::uint32_t>(indices.size());
    commands.push_back(c);
    return commands.back();
}

void DrawList::AddQuad(const Vector2 (&pos)[4], const Vector2 (&uv)[4], const Color& color, TextureId texture,
                       std::uint32_t material, bool clipped, const Rect& clip) {
    DrawCommand& cmd = CommandFor(texture, material, clipped, clip);
    auto base = static_cast<std::uint32_t>(vertices.size());
    for (int i = 0; i < 4; ++i)
        vertices.push_back({pos[i].x, pos[i].y, uv[i].x, uv[i].y, Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a)});
    // Two triangles sharing the diagonal from corner 0 to corner 2, so the corners must go round
    // the quad in order. With base 8 the indices are 8, 9, 10, 8, 10, 11.
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
    cmd.indexCount += 6;
}

void DrawList::AddFan(const std::vector<Vector2>& pos, const std::vector<Vector2>& uv, const Color& color, TextureId texture,
                      std::uint32_t material, bool clipped, const Rect& clip) {
    // Checked before CommandFor, so refused input leaves no empty command behind.
    if (pos.size() < 3 || uv.size() != pos.size()) return;
    DrawCommand& cmd = CommandFor(texture, material, clipped, clip);
    auto base = static_cast<std::uint32_t>(vertices.size());
    for (size_t i = 0; i < pos.size(); ++i)
        vertices.push_back({pos[i].x, pos[i].y, uv[i].x, uv[i].y, Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a)});
    // Each triangle starts at the first point: 5 points give 3 triangles, (0, 1, 2), (0, 2, 3) and
    // (0, 3, 4). This fills the outline correctly when it is convex.
    for (std::uint32_t i = 1; i + 1 < pos.size(); ++i) {
        indices.push_back(base);
        indices.push_back(base + i);
        indices.push_back(base + i + 1);
        cmd.indexCount += 3;
    }
}

void DrawList::AddTriangles(const std::vector<Vertex>& verts, const std::vector<std::uint32_t>& idx, TextureId texture,
                            std::uint32_t material, bool clipped, const Rect& clip) {
    if (idx.size() < 3 || idx.size() % 3 != 0) return;
    // One index out of range refuses the whole list before anything is appended; after the shift
    // by base it could point at another shape's vertices.
    for (std::uint32_t i : idx)
        if (i >= verts.size()) return;
    DrawCommand& cmd = CommandFor(texture, material, clipped, clip);
    auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), verts.begin(), verts.end());
    for (std::uint32_t i : idx) indices.push_back(base + i);
    cmd.indexCount += static_cast<std::uint32_t>(idx.size());
}

// ---------------------------------------------------------------- frame captures

Renderer::~Renderer() { FailCaptures("the renderer was closed before the frame was drawn"); }

void Renderer::CaptureNextFrame(FrameCaptureDone done) {
    if (done) captures_.push_back(std::move(done));
}

void Renderer::AnswerCaptures() {
    if (captures_.empty()) return;
    // Taken first: a callback asking again waits for the next frame.
    std::vector<FrameCaptureDone> waiting = std::move(captures_);
    captures_.clear();
    FrameCapture frame;
    // A successful read must also match its own size, four bytes a pixel: 2x3 needs 24 bytes.
    // Otherwise the callbacks get an error and no pixels.
    if (!ReadPixels(frame.rgba, frame.width, frame.height) || frame.width <= 0 || frame.height <= 0 ||
        frame.rgba.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4) {
        frame = FrameCapture{};
        frame.error = "the frame could not be read back from the " + name() + " back end";
    }
    // Earlier callbacks get copies and the last takes the frame itself; moving it sooner could
    // leave the others without pixels.
    for (size_t i = 0; i < waiting.size(); ++i) waiting[i](i + 1 == waiting.size() ? std::move(frame) : frame);
}

void Renderer::FailCaptures(const std::string& why) {
    // Emptied before the callbacks run, so one that asks again does not change the list being
    // walked.
    std::vector<FrameCaptureDone> waiting = std::move(captures_);
    captures_.clear();
    for (auto& done : waiting) {
        FrameCapture failed;
        failed.error = why;
        done(std::move(failed));
    }
}

namespace {
Renderer*& InstalledFrameRenderer() {
    static Renderer* installed = nullptr;
    return installed;
}
}  // namespace

Renderer& FrameRenderer() {
    static NullRenderer none;
    Renderer* r = InstalledFrameRenderer();
    return r ? *r : none;
}

// The pointer is not owned. Pass null before the renderer is destroyed, or FrameRenderer would
// return a dangling reference.
void SetFrameRenderer(Renderer* renderer) { InstalledFrameRenderer() = renderer; }

// ---------------------------------------------------------------- null back end

void NullRenderer::CaptureNextFrame(FrameCaptureDone done) {
    // Answers within the call instead of queueing, as there will be no pixels to wait for.
    if (!done) return;
    FrameCapture failed;
    failed.error = kNoFramePixels;
    done(std::move(failed));
}

TextureId NullRenderer::CreateTexture(int, int, const std::uint8_t*) {
    ++stats_.texturesLive;
    // Textures and render targets draw from the same counter, so their ids do not clash.
    return next_++;
}

void NullRenderer::DestroyTexture(TextureId id) {
    if (stats_.texturesLive > 0) --stats_.texturesLive;
    // The record stays, marked as not live, so the target's size and format can still be looked
    // up.
    if (auto it = targets_.find(id); it != targets_.end()) it->second.live = false;
}

TextureId NullRenderer::CreateRenderTarget(int width, int height, int format) {
    ++stats_.texturesLive;
    TextureId id = next_++;
    targets_[id] = {width, height, format, true};
    return id;
}

void NullRenderer::RenderToTarget(TextureId target, const DrawList& list, bool clear) {
    // Only a clearing pass starts a new frame; further passes drawn over it are not counted as
    // frames.
    if (target == kFrameTarget && clear) ++stats_.frames;
    Pass p{target, clear, list.width, list.height, {}, static_cast<long long>(list.indices.size() / 3), {}};
    if (!list.indices.empty()) {
        // The bounds start inside out and grow over the vertices that indices use: (10, 20) and
        // (30, 50) give x 10, y 20, width 20, height 30. If no index is in range, x1 stays below
        // x0 and the bounds are left alone.
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (std::uint32_t i : list.indices) {
            if (i >= list.vertices.size()) continue;
            const Vertex& v = list.vertices[i];
            x0 = std::min(x0, v.x);
            y0 = std::min(y0, v.y);
            x1 = std::max(x1, v.x);
            y1 = std::max(y1, v.y);
        }
        if (x1 >= x0) p.bounds = {x0, y0, x1 - x0, y1 - y0};
    }
    for (const auto& c : list.commands)
        if (c.indexCount) p.textures.push_back(c.texture);
    passes_.push_back(std::move(p));
    // Dropping half at a time keeps the costly shift rare: the 4097th pass leaves the newest 2049.
    if (passes_.size() > 4096) passes_.erase(passes_.begin(), passes_.begin() + 2048);  // nobody is reading them
    stats_.drawCalls += static_cast<long long>(list.commands.size());
    stats_.triangles += static_cast<long long>(list.indices.size() / 3);
}

void NullRenderer::Render(const DrawList& list) {
    BeginFrameStats();
    RenderToTarget(kFrameTarget, list, true);
}

}  // namespace engine::render
