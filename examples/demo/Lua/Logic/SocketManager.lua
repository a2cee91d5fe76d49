-- The socket side of the game. The shell starts it once the network manager is ready and unloads
-- it on the way out; the message handlers come with the networking.

SocketManager = SocketManager or {}

local started = false

function SocketManager.Start()
    started = true
    print("[Demo] SocketManager.Start")
end

function SocketManager.Unload()
    if started then print("[Demo] SocketManager.Unload") end
    started = false
end

return SocketManager
