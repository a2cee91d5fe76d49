#pragma once
// The resources facade used by scripts and the shell (asset loads by name with reference counts).
#include "base/singleton.h"

namespace GameLogic {

class ResourcesManager : public GameCore::Singleton<ResourcesManager> {
public:
    virtual ~ResourcesManager() = default;
    // Unloads every loaded asset and bundle.
    virtual void UnLoadAll() {}
};

}  // namespace GameLogic
