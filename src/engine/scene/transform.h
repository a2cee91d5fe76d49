#pragma once
// Position in the object tree. Children are owned by their parent object; the parent link is plain.
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace engine {

class Transform : public Component {
public:
    std::string TypeName() const override { return "Transform"; }
    bool isBehaviour() const override { return false; }

    Transform* parent() const { return parent_; }
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    // Path of child names separated by "/", relative to this transform.
    Transform* Find(std::string_view path) const;
    std::string PathFrom(const Transform* ancestor) const;

    Vector3 localPosition, localScale = Vector3::one();
    Quaternion localRotation;
    Vector3 position() const;
    void setPosition(const Vector3& world);

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    friend class GameObject;
    friend class Engine;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
};

}  // namespace engine
