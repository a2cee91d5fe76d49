/*
 * Keeps the drawing settings of scene renderers and mesh filters, and moves them in and out of
 * JSON. Descriptions carry names only, for layer, material and mesh, while the loaded Material and
 * Mesh pointers pass from one component to another through CopyRuntimeState. Layer changes are
 * checked against SortingLayer, and a refused one leaves the old layer in place.
 */
#include "engine/render/mesh_renderer.h"

#include <nlohmann/json.hpp>

#include "engine/log/logger.h"
#include "engine/render/camera.h"
#include "engine/render/sorting_layer.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/ui/json_read.h"

namespace engine {

namespace {
// Components only exist attached to an object.
std::string OwnerName(const Component& c) { return c.gameObject().name(); }
}  // namespace

void SceneRenderer::setSortingLayerID(int id) {
    if (!SortingLayer::IsValid(id)) {
        Debug::LogWarning(TypeName() + " on \"" + OwnerName(*this) + "\": unknown sorting layer id " + std::to_string(id) +
                          "; kept \"" + sortingLayerName() + "\"");
        return;
    }
    sortingLayerID_ = id;
}

std::string SceneRenderer::sortingLayerName() const {
    std::string n = SortingLayer::IDToName(sortingLayerID_);
    // An id that has no name reads as the default layer, so Serialize and the warnings have a name
    // to write.
    return n.empty() ? SortingLayer::kDefaultName : n;
}

void SceneRenderer::setSortingLayerName(const std::string& name) {
    auto id = SortingLayer::Find(name);
    if (!id) {
        Debug::LogWarning(TypeName() + " on \"" + OwnerName(*this) + "\": unknown sorting layer \"" + name + "\"; kept \"" +
                          sortingLayerName() + "\"");
        return;
    }
    sortingLayerID_ = *id;
}

void SceneRenderer::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["sortingLayerName"] = sortingLayerName();
    out["sortingOrder"] = sortingOrder;
    if (!materialName.empty()) out["material"] = materialName;
}

void SceneRenderer::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    std::string layer;
    // Goes through the setter, so a name that is not a known layer is logged and the current layer
    // stays.
    if (uijson::Read(in, "sortingLayerName", layer)) setSortingLayerName(layer);
    uijson::Read(in, "sortingOrder", sortingOrder);
    uijson::Read(in, "material", materialName);
}

void SceneRenderer::CopyRuntimeState(const Component& original) {
    if (auto* r = dynamic_cast<const SceneRenderer*>(&original)) {
        // Copies the pointer, so both renderers share one material and a change to it shows on
        // both. An original of another type is ignored.
        sharedMaterial = r->sharedMaterial;
        sortingLayerID_ = r->sortingLayerID_;
    }
}

void MeshFilter::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    if (!meshName.empty()) out["mesh"] = meshName;
}
void MeshFilter::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uijson::Read(in, "mesh", meshName);
}
void MeshFilter::CopyRuntimeState(const Component& original) {
    if (auto* f = dynamic_cast<const MeshFilter*>(&original)) sharedMesh = f->sharedMesh;
}

// Looks the filter up at each call, so a swapped mesh is seen at once. The pointer does not own
// the mesh; it holds only while something, such as the filter, keeps it alive.
Mesh* MeshRenderer::mesh() const {
    auto* f = gameObject().GetComponent<MeshFilter>();
    return f && f->sharedMesh ? f->sharedMesh.get() : nullptr;
}

void RegisterRenderComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<Camera>("Camera");
    r.Register<MeshFilter>("MeshFilter");
    r.Register<MeshRenderer>("MeshRenderer");
}

}  // namespace engine
