#pragma once
// Object references inside a window's own tree, as prefab descriptions carry them: a path of child
// names from the component's transform ("" = none, "." = the transform itself). A reference to
// something outside the tree is not described (clones get none; scripts set it again).
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"

namespace GameLogic::uiref {

inline std::string PathOf(const engine::Transform& from, const engine::Transform* to) {
    if (!to) return "";
    if (to == &from) return ".";
    for (const engine::Transform* t = to->parent(); t; t = t->parent())
        if (t == &from) return to->PathFrom(&from);
    return "";
}

inline engine::Transform* Resolve(const engine::Transform& from, const nlohmann::json& in, const char* key) {
    auto it = in.find(key);
    if (it == in.end() || !it->is_string()) return nullptr;
    const std::string& path = it->get_ref<const std::string&>();
    if (path.empty()) return nullptr;
    if (path == ".") return const_cast<engine::Transform*>(&from);
    return from.Find(path);
}

template <class T>
engine::Ref<T> ResolveComponent(const engine::Transform& from, const nlohmann::json& in, const char* key) {
    engine::Transform* t = Resolve(from, in, key);
    return t ? engine::Ref<T>::FromRaw(t->gameObject().template GetComponent<T>()) : engine::Ref<T>();
}

}  // namespace GameLogic::uiref
