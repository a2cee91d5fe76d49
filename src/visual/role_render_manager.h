#pragma once
// Renders role cards for the interface.
#include "app/singleton.h"

class RoleRenderManager : public GameCore::ComponentSingleton<RoleRenderManager> {};
