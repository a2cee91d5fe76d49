#include "config/language_manager.h"

namespace GameLogic {

engine::Routine SLanguageMoreLanguageMgr::InitData() { co_return; }

}  // namespace GameLogic
