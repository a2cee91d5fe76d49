#pragma once
// A trail behind a moving interface element: each LateUpdate records where the object is (its world
// position, once it has moved `minVertexDistance` from the last point) and drops points older than
// `time`; the trail is drawn as a strip through the points, `startWidth` wide and `startColor` at
// the object fading to `endWidth` and `endColor` at the oldest point. Points are kept relative to
// the object's world position, so the trail follows movement by position (anchored position, tweens)
// under parents of unit scale; at most kMaxPoints are kept.
#include <deque>
#include <string>

#include "engine/core/math.h"
#include "engine/particles/sorted_mesh_graphic.h"

namespace engine {

class TrailRenderer : public SortedMeshGraphic {
public:
    std::string TypeName() const override { return "TrailRenderer"; }
    static constexpr size_t kMaxPoints = 1024;
    TrailRenderer() { raycastTarget = false; }

    float time() const { return time_; }
    bool setTime(float seconds);           // > 0
    float startWidth() const { return startWidth_; }
    bool setStartWidth(float width);       // >= 0
    float endWidth() const { return endWidth_; }
    bool setEndWidth(float width);         // >= 0
    float minVertexDistance() const { return minVertexDistance_; }
    bool setMinVertexDistance(float d);    // >= 0
    Color startColor;
    Color endColor{1, 1, 1, 0};
    bool emitting = true;

    void Clear() { points_.clear(); }
    int positionCount() const { return static_cast<int>(points_.size()); }
    // A point's position relative to the object's current world position, and its age in seconds.
    Vector3 GetPosition(int index) const;

    void LateUpdate() override;
    void PopulateMesh(const Rect& rect, UiMesh& out) const override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    struct Point {
        Vector3 world;
        double at;
    };
    bool Refuse(const char* field, double value) const;
    float time_ = 0.5f, startWidth_ = 10, endWidth_ = 0, minVertexDistance_ = 1;
    std::deque<Point> points_;
};

void RegisterTrailComponents();

}  // namespace engine
