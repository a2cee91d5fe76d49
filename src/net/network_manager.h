#pragma once
// Owner of the game-server socket clients. The clients arrive with the socket layer; the members
// the start-up backbone calls exist now.
#include "base/singleton.h"

namespace GameLogic {

class NetworkManager : public GameCore::ComponentSingleton<NetworkManager> {
public:
    // Calls Lua SocketManager.Start().
    virtual void OnInit();
    // Closes every socket client and empties the list.
    virtual void Reset() {}
    // Calls Lua SocketManager.Unload().
    virtual void Unload();
};

}  // namespace GameLogic
