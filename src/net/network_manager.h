#pragma once
// Owner of the game-server socket clients. The clients arrive with the socket layer; the members
// the start-up backbone calls exist now.
#include <memory>
#include <string>
#include <vector>

#include "base/singleton.h"

namespace GameLogic {

class SocketClient;

class NetworkManager : public GameCore::ComponentSingleton<NetworkManager> {
public:
    // Calls Lua SocketManager.Start().
    virtual void OnInit();
    // Closes every socket client (silently: no "OnDisconnect") and empties the list.
    virtual void Reset();
    // Calls Lua SocketManager.Unload().
    virtual void Unload();

    // ---- socket list: clients in the order added; only Reset removes them.
    std::shared_ptr<SocketClient> AddSocket(const std::string& ipAddress, int port);
    int SocketCount() const { return static_cast<int>(socketList_.size()); }
    // None for an index outside [0, SocketCount).
    std::shared_ptr<SocketClient> GetSocket(int index) const;
    // Every client's per-frame step, in list order.
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

private:
    // Reset's work, also run when the component goes and when the application quits.
    void CloseSockets();
    std::vector<std::shared_ptr<SocketClient>> socketList_;
};

}  // namespace GameLogic
