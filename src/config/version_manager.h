#pragma once
// The version and endpoints in force (package, cache, developer override).
#include "base/singleton.h"
#include "engine/routine/routine.h"

namespace GameLogic {

class VersionManager : public GameCore::Singleton<VersionManager> {
public:
    virtual ~VersionManager() = default;
    engine::Routine Initialize();
};

}  // namespace GameLogic
