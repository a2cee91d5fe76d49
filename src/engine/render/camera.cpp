/*
 * Turns camera settings into view and projection matrices, keeps shared command buffers in one
 * list per stage, and stores the settings as JSON. Both matrices are computed afresh on each call
 * from the current transform and fields, so nothing needs invalidating after a change. Unusable
 * projection values are corrected on use, not in the fields.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/json_read.h"

namespace engine {

namespace {
constexpr const char* kStageNames[kCameraStageCount] = {"BeforeOpaque",     "AfterOpaque",    "BeforeTransparent", "AfterTransparent",
                                                        "BeforeInterface", "AfterInterface", "AfterEverything"};
// Indexed by the CameraClearFlags value, and also the text Serialize stores, so a renamed entry no
// longer matches saved data.
constexpr const char* kClearNames[] = {"SolidColor", "Depth", "Nothing"};
}  // namespace

const char* CameraStageName(CameraStage s) { return kStageNames[static_cast<size_t>(s)]; }

// Each parent multiplies from the left, so a point passes through the nearest parent first and the
// root last. An unrotated child at x 1 under a parent at x 10 with scale 2 ends at 12.
render::Matrix4 LocalToWorld(const Transform& t) {
    render::Matrix4 m = render::Matrix4::TRS(t.localPosition, t.localRotation, t.localScale);
    for (const Transform* p = t.parent(); p; p = p->parent())
        m = render::Matrix4::TRS(p->localPosition, p->localRotation, p->localScale) * m;
    return m;
}

render::Matrix4 Camera::worldToCameraMatrix() const {
    // Without scale: a camera's object scale does not stretch the view.
    render::Matrix4 m = render::Matrix4::TRS(transform().localPosition, transform().localRotation, Vector3::one());
    for (const Transform* p = transform().parent(); p; p = p->parent())
        m = render::Matrix4::TRS(p->localPosition, p->localRotation, p->localScale) * m;
    // The inverse takes world points into the camera object's space, where ahead is +z; the flip
    // makes ahead -z. For an unrotated, unparented camera at z -10, the origin goes to 10, then
    // -10.
    return render::Matrix4::Scale({1, 1, -1}) * m.Inverse();
}

render::Matrix4 Camera::projectionMatrix(float aspect) const {
    // The negated test catches NaN along with zero and negative values.
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
    float n = nearClipPlane, f = farClipPlane;
    if (!(f > n)) f = n + 1;
    if (orthographic) {
        float h = orthographicSize > 0 ? orthographicSize : 1;
        return render::Matrix4::Ortho(-h * aspect, h * aspect, -h, h, n, f);
    }
    if (!(n > 0)) n = 0.01f;
    float fov = std::clamp(fieldOfView, 1.0f, 179.0f);
    return render::Matrix4::Perspective(fov, aspect, n, f);
}

void Camera::AddCommandBuffer(CameraStage stage, std::shared_ptr<CommandBuffer> buffer) {
    if (!buffer) return;
    auto& list = buffers_[static_cast<size_t>(stage)];
    // Duplicates are looked for in this stage only, so one buffer may sit in several stages.
    if (std::find(list.begin(), list.end(), buffer) == list.end()) list.push_back(std::move(buffer));
}

void Camera::RemoveCommandBuffer(CameraStage stage, const std::shared_ptr<CommandBuffer>& buffer) {
    std::erase(buffers_[static_cast<size_t>(stage)], buffer);
}

void Camera::RemoveCommandBuffers(CameraStage stage) { buffers_[static_cast<size_t>(stage)].clear(); }

void Camera::RemoveAllCommandBuffers() {
    for (auto& l : buffers_) l.clear();
}

int Camera::commandBufferCount() const {
    int n = 0;
    for (auto& l : buffers_) n += static_cast<int>(l.size());
    return n;
}

void Camera::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["orthographic"] = orthographic;
    out["orthographicSize"] = orthographicSize;
    out["fieldOfView"] = fieldOfView;
    out["nearClipPlane"] = nearClipPlane;
    out["farClipPlane"] = farClipPlane;
    out["depth"] = depth;
    out["cullingMask"] = cullingMask;
    out["clearFlags"] = kClearNames[static_cast<size_t>(clearFlags)];
    out["backgroundColor"] = uijson::Write(backgroundColor);
    out["rect"] = uijson::Write(rect);
}

void Camera::Deserialize(const nlohmann::json& in) {
    using uijson::Read;
    Component::Deserialize(in);
    Read(in, "orthographic", orthographic);
    Read(in, "orthographicSize", orthographicSize);
    Read(in, "fieldOfView", fieldOfView);
    Read(in, "nearClipPlane", nearClipPlane);
    Read(in, "farClipPlane", farClipPlane);
    Read(in, "depth", depth);
    if (auto it = in.find("cullingMask"); it != in.end()) {
        // Compared as long long so that both -1, meaning all layers, and 4294967295, the full mask
        // as Serialize writes it, fit. Other numbers leave the mask unchanged.
        if (it->is_number_integer() && it->get<long long>() >= -1 && it->get<long long>() <= 0xffffffffLL)
            cullingMask = it->get<long long>() == -1 ? 0xffffffffu : static_cast<unsigned>(it->get<long long>());
        else if (it->is_array()) {  // layer numbers
            // Layers [0, 3] give 1 + 8 = 9. Entries outside 0 to 31 are skipped because the shift
            // would be undefined; an empty array selects no layer.
            unsigned mask = 0;
            for (auto& l : *it)
                if (l.is_number_integer() && l.get<long long>() >= 0 && l.get<long long>() <= 31) mask |= 1u << l.get<int>();
            cullingMask = mask;
        }
    }
    if (auto it = in.find("clearFlags"); it != in.end() && it->is_string())
        for (size_t i = 0; i < 3; ++i)
            if (*it == kClearNames[i]) clearFlags = static_cast<CameraClearFlags>(i);
    Read(in, "backgroundColor", backgroundColor);
    Rect r;
    if (Read(in, "rect", r)) {
        // Kept inside the target; an empty rectangle draws nothing.
        r.x = std::clamp(r.x, 0.0f, 1.0f);
        r.y = std::clamp(r.y, 0.0f, 1.0f);
        // Uses the x already clamped: x 0.75 with width 0.5 leaves 0.25. Without that step the
        // upper bound could fall below zero, which std::clamp does not allow.
        r.width = std::clamp(r.width, 0.0f, 1.0f - r.x);
        r.height = std::clamp(r.height, 0.0f, 1.0f - r.y);
        rect = r;
    }
}

void Camera::CopyRuntimeState(const Component& original) {
    // Command lists stay with the camera they were added to.
    if (auto* c = dynamic_cast<const Camera*>(&original)) targetTexture = c->targetTexture;
}

}  // namespace engine
