#pragma once
// Language selection and the language table.
#include "base/singleton.h"
#include "engine/routine/routine.h"

namespace GameLogic {

class SLanguageMoreLanguageMgr : public GameCore::Singleton<SLanguageMoreLanguageMgr> {
public:
    virtual ~SLanguageMoreLanguageMgr() = default;
    engine::Routine InitData();
};

}  // namespace GameLogic
