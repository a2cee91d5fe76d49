#pragma once
// Renders role cards for the interface.
#include "base/singleton.h"

class RoleRenderManager : public GameCore::ComponentSingleton<RoleRenderManager> {};
