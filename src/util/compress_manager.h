#pragma once
// Picture compression for scripts; the shell itself never calls it.
#include "base/singleton.h"

class CompressManager : public GameCore::ComponentSingleton<CompressManager> {};
