#pragma once
// The per-frame driver: forwards the engine's frame beats to the scripts' global hooks, each called
// only when the scripts define it:
//   Update(deltaTime, unscaledDeltaTime)   every frame
//   LateUpdate()                           every frame, after every component's Update
//   FixedUpdate(fixedDeltaTime)            every fixed step of game time
// An error in a hook is logged with its traceback; the next frame calls the hook again.
//
// Thread rule: main thread only.
#include <string>

#include "engine/scene/component.h"

namespace luahost {

class LuaState;

class LuaLooper : public engine::Component {
public:
    std::string TypeName() const override { return "LuaLooper"; }

    // The state the hooks run in; null unbinds (the driver then does nothing).
    void BindState(LuaState* state) { luaState = state; }
    LuaState* luaState = nullptr;

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

private:
    // `context` names the hook in an error's log line (made once, not per call).
    void CallHook(const char* name, const std::string& context, int nargs, const double* args);
};

}  // namespace luahost
