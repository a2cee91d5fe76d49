#pragma once
// A camera draws the scene renderers whose object layer its culling mask holds, in sorting order,
// into its target texture or the frame, inside its viewport rectangle. Cameras draw by ascending
// depth. Its stages, in order, are where attached command lists run:
//   BeforeOpaque, (renderers with a render queue below 3000), AfterOpaque,
//   BeforeTransparent, (the other renderers and the screen-space canvases this camera draws,
//   interleaved by sorting layer and order; BeforeInterface runs just before the first canvas and
//   AfterInterface just after the last), AfterTransparent, AfterEverything.
// A camera looks along its object's +z (orthographic: orthographicSize is half the view's height
// in world units; perspective: fieldOfView is the vertical angle in degrees).
#include <array>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/command_buffer.h"
#include "engine/render/matrix.h"
#include "engine/render/render_texture.h"
#include "engine/scene/component.h"

namespace engine {

enum class CameraStage { BeforeOpaque, AfterOpaque, BeforeTransparent, AfterTransparent, BeforeInterface, AfterInterface, AfterEverything };
constexpr int kCameraStageCount = 7;
const char* CameraStageName(CameraStage s);

enum class CameraClearFlags { SolidColor, Depth, Nothing };

class Camera : public Component {
public:
    std::string TypeName() const override { return "Camera"; }

    bool orthographic = true;
    float orthographicSize = 5;
    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    float depth = 0;
    unsigned cullingMask = 0xffffffffu;
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
    // Normalized viewport rectangle in the target (0..1, origin at the bottom-left).
    Rect rect{0, 0, 1, 1};
    std::shared_ptr<RenderTexture> targetTexture;

    // World -> camera space (camera space looks along -z).
    render::Matrix4 worldToCameraMatrix() const;
    // The projection for a viewport of the given aspect (width / height).
    render::Matrix4 projectionMatrix(float aspect) const;
    // Whether a layer (0..31) is drawn.
    bool Culls(int layer) const { return layer < 0 || layer > 31 || (cullingMask & (1u << layer)) == 0; }

    // The same list added twice runs once.
    void AddCommandBuffer(CameraStage stage, std::shared_ptr<CommandBuffer> buffer);
    void RemoveCommandBuffer(CameraStage stage, const std::shared_ptr<CommandBuffer>& buffer);
    void RemoveCommandBuffers(CameraStage stage);
    void RemoveAllCommandBuffers();
    const std::vector<std::shared_ptr<CommandBuffer>>& GetCommandBuffers(CameraStage stage) const {
        return buffers_[static_cast<size_t>(stage)];
    }
    int commandBufferCount() const;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;

private:
    std::array<std::vector<std::shared_ptr<CommandBuffer>>, kCameraStageCount> buffers_;
};

// The world matrix of a transform (parents' TRS applied).
render::Matrix4 LocalToWorld(const Transform& t);

}  // namespace engine
