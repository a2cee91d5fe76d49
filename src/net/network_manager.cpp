#include "net/network_manager.h"

#include "lua/lua_util.h"

namespace GameLogic {

void NetworkManager::OnInit() { Util::CallMethod("SocketManager", "Start", {}); }

void NetworkManager::Unload() { Util::CallMethod("SocketManager", "Unload", {}); }

}  // namespace GameLogic
