#include "net/network_manager.h"

#include "base/log/base_logger.h"
#include "lua/lua_util.h"
#include "net/socket/socket_client.h"

namespace GameLogic {

void NetworkManager::OnInit() { Util::CallMethod("SocketManager", "Start", {}); }

void NetworkManager::Unload() { Util::CallMethod("SocketManager", "Unload", {}); }

// ---- socket list

std::shared_ptr<SocketClient> NetworkManager::AddSocket(const std::string& ipAddress, int port) {
    GameCore::BaseLogger::Log("SocketClient AddSocket");
    auto client = SocketClient::Create(ipAddress, port);
    client->setNetMgr(this);
    socketList_.push_back(client);
    return client;
}

std::shared_ptr<SocketClient> NetworkManager::GetSocket(int index) const {
    if (index < 0 || index >= SocketCount()) return nullptr;
    return socketList_[static_cast<size_t>(index)];
}

void NetworkManager::Update() {
    // A copy: a script called from a client's step may add a socket or reset the list.
    auto clients = socketList_;
    for (auto& client : clients) client->Update();
}

void NetworkManager::Reset() { CloseSockets(); }

void NetworkManager::CloseSockets() {
    auto clients = std::move(socketList_);
    socketList_.clear();
    for (auto& client : clients) client->Close();
}

void NetworkManager::OnDestroy() { CloseSockets(); }

void NetworkManager::OnApplicationQuit() { CloseSockets(); }

}  // namespace GameLogic
