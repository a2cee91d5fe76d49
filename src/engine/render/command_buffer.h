#pragma once
// A command list that a camera runs at one of its stages (Camera::AddCommandBuffer): set a render
// target, clear it, draw renderers, take and release temporary targets, publish global textures,
// and set the view and projection the following draws use. Recording only stores the commands;
// the frame composer checks and runs them each frame the camera draws, so a list stays valid while
// what it names comes and goes: a destroyed renderer or a temporary never taken is skipped with a
// log line (once per command), never a crash.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/assets/material.h"
#include "engine/core/object.h"
#include "engine/render/matrix.h"
#include "engine/render/render_texture.h"

namespace engine {

class SceneRenderer;

// Where a command list draws: the camera's own target, a temporary taken by property id, or a
// render texture.
struct RenderTargetIdentifier {
    enum class Kind { CameraTarget, Temporary, Texture };
    Kind kind = Kind::CameraTarget;
    int nameId = 0;
    std::shared_ptr<RenderTexture> texture;

    static RenderTargetIdentifier CameraTarget() { return {}; }
    static RenderTargetIdentifier Temporary(int nameId) { return {Kind::Temporary, nameId, nullptr}; }
    static RenderTargetIdentifier Of(std::shared_ptr<RenderTexture> rt) { return {Kind::Texture, 0, std::move(rt)}; }
};

class CommandBuffer : public Object {
public:
    struct GetTemporaryCmd {
        int nameId;
        int width, height, depth;
        RenderTextureFormat format;
    };
    struct ReleaseTemporaryCmd {
        int nameId;
    };
    struct SetTargetCmd {
        RenderTargetIdentifier target;
    };
    struct ClearTargetCmd {
        bool depth, color;
        Color background;
    };
    struct DrawRendererCmd {
        Ref<SceneRenderer> renderer;
        std::shared_ptr<Material> material;  // none: the renderer's own
        std::string rendererName;           // for the log line once it is gone
    };
    struct SetGlobalCmd {
        int nameId;
        RenderTargetIdentifier texture;
    };
    struct SetMatricesCmd {
        std::optional<render::Matrix4> view, projection;
    };
    using Command = std::variant<GetTemporaryCmd, ReleaseTemporaryCmd, SetTargetCmd, ClearTargetCmd, DrawRendererCmd, SetGlobalCmd, SetMatricesCmd>;

    CommandBuffer() { setName("Unnamed command buffer"); }
    explicit CommandBuffer(std::string name) { setName(std::move(name)); }

    void Clear();
    // A zero or negative size is refused with a log line (nothing is recorded).
    void GetTemporaryRT(int nameId, int width, int height, int depthBits = 0,
                        RenderTextureFormat format = RenderTextureFormat::ARGB32);
    void ReleaseTemporaryRT(int nameId);
    void SetRenderTarget(const RenderTargetIdentifier& target);
    void ClearRenderTarget(bool clearDepth, bool clearColor, const Color& background);
    // A null renderer is refused with a log line.
    void DrawRenderer(SceneRenderer* renderer, std::shared_ptr<Material> material = nullptr);
    void SetGlobalTexture(int nameId, const RenderTargetIdentifier& texture);
    void SetViewMatrix(const render::Matrix4& view);
    void SetProjectionMatrix(const render::Matrix4& projection);
    void SetViewProjectionMatrices(const render::Matrix4& view, const render::Matrix4& projection);

    const std::vector<Command>& commands() const { return commands_; }
    size_t sizeInCommands() const { return commands_.size(); }
    // Grows by one on every change.
    std::uint64_t version() const { return version_; }
    // Per command: whether its fault was logged already (the frame composer logs once).
    std::vector<bool>& logged() { return logged_; }

private:
    void Push(Command c);
    std::vector<Command> commands_;
    std::vector<bool> logged_;
    std::uint64_t version_ = 0;
};

}  // namespace engine
