/*
 * Holds an object's local placement and its place in the tree, and works out world positions by
 * walking up the parents. Each parent link is kept in two lists: raw pointers in the parent
 * transform's children_, and owning pointers in the parent object's children_. SetParent changes
 * both together, so their order stays the same. It also passes the object between parent and root
 * ownership, and refreshes its active state once the links are in place.
 */
#include "engine/core/float_narrow.h"
#include "engine/scene/transform.h"

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"

namespace engine {

namespace {
nlohmann::json ToArray(const Vector3& v) { return {v.x, v.y, v.z}; }
// All or nothing: one bad element gives the whole fallback. The range is checked before the cast,
// since converting a double beyond float's range is undefined.
Vector3 FromArray(const nlohmann::json& j, Vector3 fallback) {
    if (!j.is_array() || j.size() != 3) return fallback;
    for (auto& e : j)
        if (!e.is_number() || !FitsFloat(e.get<double>())) return fallback;
    return {static_cast<float>(j[0].get<double>()), static_cast<float>(j[1].get<double>()), static_cast<float>(j[2].get<double>())};
}
}  // namespace

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[index];
}

// Takes one path part per turn and follows the first live child of that name, without going back.
// If two siblings are named A and only the second holds B, "A/B" finds nothing. An empty path
// gives this transform, and inactive objects are found too.
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* child : current->children_)
            if (child->gameObject().name() == part && !child->gameObject().isDestroyed()) { next = child; break; }
        if (!next) return nullptr;
        current = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Transform*>(current);
}

// Leaves the ancestor's own name out, so the result can be given to the ancestor's Find. For Title
// under Panel under Canvas, the path from Canvas is "Panel/Title"; from null it is
// "Canvas/Panel/Title".
std::string Transform::PathFrom(const Transform* ancestor) const {
    std::string path;
    for (const Transform* t = this; t && t != ancestor; t = t->parent_)
        path = path.empty() ? t->gameObject().name() : t->gameObject().name() + "/" + path;
    return path;
}

Vector3 Transform::position() const {
    Vector3 p = localPosition;
    // Nearest parent first, scale before offset. Local x = 2 under a parent at 10 with scale 3
    // gives 16; a grandparent at 1 with scale 2 then gives 33.
    for (const Transform* t = parent_; t; t = t->parent_) {
        p = {p.x * t->localScale.x, p.y * t->localScale.y, p.z * t->localScale.z};
        p = p + t->localPosition;
    }
    return p;
}

// The inverse of position(), so the two must change together. For world x = 33 in the example
// there, the parent is at 21 and the scales multiply to 6, so local x = 12 / 6 = 2.
void Transform::setPosition(const Vector3& world) {
    if (!parent_) { localPosition = world; return; }
    Vector3 parentPos = parent_->position();
    Vector3 scale = Vector3::one();
    for (const Transform* t = parent_; t; t = t->parent_)
        scale = {scale.x * t->localScale.x, scale.y * t->localScale.y, scale.z * t->localScale.z};
    Vector3 d = world - parentPos;
    // On an axis with zero scale no local value can move the object, so 0 is stored instead of
    // dividing by zero.
    localPosition = {scale.x != 0 ? d.x / scale.x : 0, scale.y != 0 ? d.y / scale.y : 0, scale.z != 0 ? d.z / scale.z : 0};
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    // Starts at newParent itself, so making an object its own parent is refused as well.
    for (Transform* t = newParent; t; t = t->parent_)
        if (t == this) return;  // would make a cycle
    GameObject& self = gameObject();
    if (newParent) {
        GameObject& target = newParent->gameObject();
        // A destroyed (or dying) parent goes at the end of the frame and would take the child along
        // while the engine still runs it; a template (or another engine's object) does not belong to
        // this scene, so a scene object under it would be owned by something its engine does not know.
        const char* refused = target.isDestroyed() || target.destroying_ ? "it is destroyed or being destroyed"
                              : !self.engine() || target.engine() == self.engine() ? nullptr
                              : !target.engine()                                   ? "it is a template outside the scene"
                                                                                   : "it belongs to another engine's scene";
        if (refused) {
            Debug::LogError("Cannot set the parent of '" + self.name() + "' to '" + target.name() + "': " + refused);
            return;
        }
    }
    // Must be read while parent_ still names the old parent.
    Vector3 world = position();
    // Erasing the object from its old owner may drop the last owning reference; this one keeps it,
    // and this transform, alive until the new owner has it.
    std::shared_ptr<GameObject> keep = self.shared();

    if (parent_) {
        auto& owned = parent_->gameObject().children_;
        std::erase_if(owned, [&](const std::shared_ptr<GameObject>& g) { return g.get() == &self; });
        std::erase(parent_->children_, this);
    } else if (self.engine()) {
        self.engine()->RemoveRoot(&self);
    }

    parent_ = newParent;
    if (newParent) {
        newParent->children_.push_back(this);
        newParent->gameObject().children_.push_back(keep);
    }
    // Runs after parent_ is set, because setPosition converts through the new chain of parents.
    if (worldPositionStays) setPosition(world);

    // A template detached from its parent has no engine and stays outside the scene. AttachTree is
    // only for objects entering a scene, not for those moving within one.
    Engine* target = newParent ? newParent->gameObject().engine() : self.engine();
    if (!newParent && target) target->AddRoot(keep);
    else if (newParent && target && !self.engine()) target->AttachTree(self);
    self.UpdateActiveInHierarchy();
}

void Transform::Serialize(nlohmann::json& out) const {
    out["localPosition"] = ToArray(localPosition);
    out["localScale"] = ToArray(localScale);
    out["localRotation"] = {localRotation.x, localRotation.y, localRotation.z, localRotation.w};
}

// Each field stands alone: a missing or malformed one keeps its present value. The rotation is
// replaced only when all four numbers are usable, in the x, y, z, w order that Serialize writes.
void Transform::Deserialize(const nlohmann::json& in) {
    if (auto it = in.find("localPosition"); it != in.end()) localPosition = FromArray(*it, localPosition);
    if (auto it = in.find("localScale"); it != in.end()) localScale = FromArray(*it, localScale);
    if (auto it = in.find("localRotation"); it != in.end() && it->is_array() && it->size() == 4) {
        bool numbers = true;
        for (auto& e : *it) numbers = numbers && e.is_number() && FitsFloat(e.get<double>());
        if (numbers)
            localRotation = {static_cast<float>((*it)[0].get<double>()), static_cast<float>((*it)[1].get<double>()),
                             static_cast<float>((*it)[2].get<double>()), static_cast<float>((*it)[3].get<double>())};
    }
}

}  // namespace engine
