#include "lua/shell_bindings.h"

// Replaced by the binding layer's registrations.
namespace GameLogic {
void RegisterShellBindings(lua_State*) {}
}  // namespace GameLogic
