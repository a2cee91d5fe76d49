#pragma once
// Network status codes the scripts exchange with the socket layer.
namespace GameLogic {

struct Protocal {
    static constexpr int Connect = 101;
    static constexpr int Exception = 102;
    static constexpr int Disconnect = 103;
};

}  // namespace GameLogic
