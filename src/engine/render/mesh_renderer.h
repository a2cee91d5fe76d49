#pragma once
// Scene renderers: components that cameras draw, in sorting order (sorting layer, then order in the
// layer, then the material's render queue, then the object tree). A MeshRenderer draws the mesh of
// the MeshFilter on its object with its material (the material's main texture, or the global of
// the same name, times its main colour and the mesh's vertex colours; the texture's scale and
// offset apply to the uvs).
#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/scene/component.h"

namespace engine {

// The base of everything a camera draws. (Scripts know it as Engine.Renderer.)
class SceneRenderer : public Component {
public:
    std::shared_ptr<Material> sharedMaterial;
    // Asset name of the material in a prefab description; resolved by whoever loads the prefab.
    std::string materialName;

    int sortingLayerID() const { return sortingLayerID_; }
    // An unknown id logs a line and the renderer stays in its layer.
    void setSortingLayerID(int id);
    std::string sortingLayerName() const;
    // An unknown name logs a line and the renderer stays in its layer.
    void setSortingLayerName(const std::string& name);
    int sortingOrder = 0;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;

private:
    int sortingLayerID_ = 0;
};

class MeshFilter : public Component {
public:
    std::string TypeName() const override { return "MeshFilter"; }
    std::shared_ptr<Mesh> sharedMesh;
    std::string meshName;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

class MeshRenderer : public SceneRenderer {
public:
    std::string TypeName() const override { return "MeshRenderer"; }
    // The mesh of the MeshFilter on the same object (none when there is no filter or mesh).
    Mesh* mesh() const;
};

void RegisterRenderComponents();

}  // namespace engine
