#pragma once
// Analytics and crash-reporting services (desktop back ends record calls to an event log).
#include "base/singleton.h"

namespace GameLogic {

class ThinkingAnalyticsManager : public GameCore::ComponentSingleton<ThinkingAnalyticsManager> {};
class TapDBManager : public GameCore::ComponentSingleton<TapDBManager> {};
class BuglyManager : public GameCore::ComponentSingleton<BuglyManager> {};

}  // namespace GameLogic
