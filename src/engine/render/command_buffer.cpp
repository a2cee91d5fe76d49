/*
 * Records rendering commands as plain values for later execution; nothing is drawn here. The
 * recording methods all go through Push, which keeps the command list, the logged flags and the
 * version in step. Bad sizes and missing renderers are refused before Push, so they leave all
 * three untouched.
 */
#include "engine/render/command_buffer.h"

#include "engine/log/logger.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/game_object.h"

namespace engine {

// Adds one flag per command, so logged_ can be indexed by command position.
void CommandBuffer::Push(Command c) {
    commands_.push_back(std::move(c));
    logged_.push_back(false);
    ++version_;
}

// The version keeps growing instead of restarting, so a cleared and refilled list cannot repeat an
// earlier number.
void CommandBuffer::Clear() {
    commands_.clear();
    logged_.clear();
    ++version_;
}

void CommandBuffer::GetTemporaryRT(int nameId, int width, int height, int depthBits, RenderTextureFormat format) {
    if (width <= 0 || height <= 0 || width > RenderTexture::kMaxDimension || height > RenderTexture::kMaxDimension) {
        Debug::LogError("CommandBuffer \"" + name() + "\": GetTemporaryRT of " + std::to_string(width) + "x" +
                        std::to_string(height) + " for \"" + Material::PropertyName(nameId) + "\" refused (each side 1 to " +
                        std::to_string(RenderTexture::kMaxDimension) + " pixels)");
        return;
    }
    Push(GetTemporaryCmd{nameId, width, height, depthBits, format});
}

void CommandBuffer::ReleaseTemporaryRT(int nameId) { Push(ReleaseTemporaryCmd{nameId}); }
void CommandBuffer::SetRenderTarget(const RenderTargetIdentifier& target) { Push(SetTargetCmd{target}); }
void CommandBuffer::ClearRenderTarget(bool clearDepth, bool clearColor, const Color& background) {
    Push(ClearTargetCmd{clearDepth, clearColor, background});
}

void CommandBuffer::DrawRenderer(SceneRenderer* renderer, std::shared_ptr<Material> material) {
    if (!renderer || renderer->isDestroyed()) {
        Debug::LogError("CommandBuffer \"" + name() + "\": DrawRenderer without a renderer; nothing recorded");
        return;
    }
    // The name is copied now because the renderer may be destroyed before the list runs.
    Push(DrawRendererCmd{Ref<SceneRenderer>::FromRaw(renderer), std::move(material), renderer->gameObject().name()});
}

void CommandBuffer::SetGlobalTexture(int nameId, const RenderTargetIdentifier& texture) { Push(SetGlobalCmd{nameId, texture}); }
// The empty optional marks the projection as not given, which keeps this distinct from setting
// both matrices.
void CommandBuffer::SetViewMatrix(const render::Matrix4& view) { Push(SetMatricesCmd{view, std::nullopt}); }
void CommandBuffer::SetProjectionMatrix(const render::Matrix4& projection) { Push(SetMatricesCmd{std::nullopt, projection}); }
void CommandBuffer::SetViewProjectionMatrices(const render::Matrix4& view, const render::Matrix4& projection) {
    Push(SetMatricesCmd{view, projection});
}

}  // namespace engine
