#pragma once
// The type tag of an asset class: the key under which the asset registry finds its decoder and the
// tag the bundle table of contents stores. `Object` means "any type".
#include <string_view>
#include <type_traits>

namespace engine {

class Object;
class GameObject;

template <class T>
constexpr std::string_view AssetTypeTag() {
    if constexpr (std::is_same_v<T, Object>) return {};
    else if constexpr (std::is_same_v<T, GameObject>) return "GameObject";  // a prefab: a template object
    else return T::kTypeTag;
}

}  // namespace engine
