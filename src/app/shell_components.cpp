#include "app/shell_components.h"

#include "app/delay.h"
#include "base/game_settings.h"
#include "app/game_start.h"
#include "config/language_manager.h"
#include "engine/scene/component_registry.h"

namespace GameLogic {

void RegisterShellComponents() {
    auto& r = engine::ComponentRegistry::Instance();
    r.Register<Delay>("Delay");
    r.Register<GameStart>("GameStart");
    r.Register<GameSettings>("GameLogic.GameSettings");
    r.Register<LanguageText>("LanguageText");
}

}  // namespace GameLogic
