/*
 * Looks up component factories by name and names by type in one shared instance, built on first
 * use; an unknown name yields null.
 */
#include "engine/scene/component_registry.h"

namespace engine {

ComponentRegistry& ComponentRegistry::Instance() {
    static ComponentRegistry registry;
    return registry;
}

std::shared_ptr<Component> ComponentRegistry::Create(const std::string& typeName) const {
    auto it = factories_.find(typeName);
    if (it == factories_.end()) return nullptr;
    return it->second();
}

std::string ComponentRegistry::NameOf(const Component& c) const {
    // typeid on a reference gives the object's most derived type, not Component.
    auto it = names_.find(std::type_index(typeid(c)));
    return it == names_.end() ? c.TypeName() : it->second;
}

}  // namespace engine
