#pragma once
// SDK results queued from any thread and handed to Lua one per frame.
#include "base/singleton.h"

namespace SDK {

class SDKManager : public GameCore::ComponentSingleton<SDKManager> {
public:
    // Drops what belongs to the Lua state that is about to close.
    virtual void PrepareForLuaRestart() {}
};

}  // namespace SDK
