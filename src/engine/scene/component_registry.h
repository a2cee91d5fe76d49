#pragma once
// Component types known by name, so prefab descriptions and clones can create them.
// A new component kind is one Register call, not an edit of a switch.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "engine/scene/component.h"

namespace engine {

class ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<Component>()>;
    static ComponentRegistry& Instance();

    template <class T>
    void Register(const std::string& typeName) {
        factories_[typeName] = [] {
            auto c = std::make_shared<T>();
            c->hookMask = Component::HookMaskOf<T>();
            return c;
        };
        names_[std::type_index(typeid(T))] = typeName;
    }
    // The registered name of a component's type, or its full type name when unregistered.
    std::string NameOf(const Component& c) const;
    std::shared_ptr<Component> Create(const std::string& typeName) const;
    bool Has(const std::string& typeName) const { return factories_.count(typeName) != 0; }

private:
    std::unordered_map<std::string, Factory> factories_;
    std::unordered_map<std::type_index, std::string> names_;
};

}  // namespace engine
