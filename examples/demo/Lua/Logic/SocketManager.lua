-- The sample game's connection to its game server.
--
-- Start() reads the server's address from the package setting "GameServer" ("host:port", IPv6 as
-- "[addr]:port"; kvbpack release --setting GameServer@0=127.0.0.1:7000), connects, logs in and keeps
-- the connection alive with a heartbeat. Every push the server sends after the login is printed
-- and kept in SocketManager.pushes (the socket client acknowledges each one itself). A lost
-- connection is retried with growing pauses until it is back or Unload() is called.
--
-- Message ids are those of the development game server (kvbdev game): 1101 login (answered with
-- 1102, then the pushes), 3001 push (payload: its index, a big-endian int).

SocketManager = SocketManager or {}
local M = SocketManager

M.LOGIN = 1101
M.LOGIN_REPLY = 1102
M.PUSH = 3001
-- The login asks the server for this many pushes.
M.PushCount = M.PushCount or 3
M.HeartbeatSeconds = M.HeartbeatSeconds or 5
-- Heartbeats sent without any reply before the connection counts as dead.
M.HeartbeatMisses = M.HeartbeatMisses or 3
-- Pauses before the reconnect attempts; the last one repeats.
M.Backoff = M.Backoff or {1, 2, 4, 8, 15}

local Util = GameLogic.Util

local function log(text) Util.Log("[SocketManager] " .. text) end
local function warn(text) Util.LogWarning("[SocketManager] " .. text) end

-- Each connection (and each Unload) starts a new generation; routines of an older one end at
-- their next wake-up, so nothing has to stop a routine from inside a callback.
local generation = 0
local retrying = false
local attempt = 0
local unanswered = 0

-- "host:port" -> host, port; nil and a reason when it is not usable.
function M.ParseAddress(text)
    if type(text) ~= "string" or text == "" then return nil, "no address" end
    local host, port = text:match("^%[([^%]]+)%]:(%d+)$")
    if not host then host, port = text:match("^([^:]+):(%d+)$") end
    if not host then return nil, "expected host:port, got '" .. text .. "'" end
    port = tonumber(port)
    if not port or port < 1 or port > 65535 then return nil, "port out of range in '" .. text .. "'" end
    return host, port
end

function M.ServerAddress()
    local ok, value = pcall(function() return GameLogic.ConfigManager.Instance:GetSettingValue("GameServer") end)
    if ok then return value end
    return nil
end

local function resetCounters()
    M.pushes = {}
    M.loggedIn = false
    M.heartbeatReplies = 0
end

local function login(client)
    local body = GameLogic.ByteBuffer.New()
    body:WriteIntToByte(M.PushCount)
    client:SendMessageWithCallBack(M.LOGIN, M.LOGIN_REPLY, body, function(reply)
        M.loggedIn = true
        local asked = reply:ReadIntToByte()
        log("logged in, " .. asked .. " pushes to come")
        print("[Demo] logged in to the game server")
        if Game and Game.PlayClick then Game.PlayClick() end
        -- The screen after the log-in (Logic/LobbyPanel.lua; absent where only this module is loaded).
        local found, lobby = pcall(require, "Logic/LobbyPanel")
        if found then lobby.Show() else warn("no lobby screen: " .. tostring(lobby)) end
    end)
end

local function onPush(buffer)
    local index = buffer:ReadIntToByte()
    M.pushes[#M.pushes + 1] = index
    log("push " .. index)
    print("[Demo] push " .. index)
end

local function heartbeat(client, gen)
    coroutine.start(function()
        while gen == generation and client:IsConnected() do
            if unanswered >= M.HeartbeatMisses then
                warn("no heartbeat reply for " .. unanswered .. " beats")
                client:Disconnect("heartbeat")
                return
            end
            unanswered = unanswered + 1
            client:SendHeartBeat()
            coroutine.wait(M.HeartbeatSeconds)
        end
    end)
end

-- Reconnect attempts until one succeeds: a pause from M.Backoff, TryReconnect, then a wait as long
-- as the client's own connect time-out (an attempt that times out reports nothing).
local function scheduleReconnect(client)
    if retrying or M.client ~= client then return end
    retrying = true
    local gen = generation
    coroutine.start(function()
        while gen == generation and not client:IsConnected() do
            attempt = attempt + 1
            local pause = M.Backoff[math.min(attempt, #M.Backoff)]
            log("reconnect attempt " .. attempt .. " in " .. pause .. " s")
            coroutine.wait(pause)
            if gen ~= generation then break end
            client:TryReconnect()
            coroutine.wait(GameLogic.AppConst.ConnectTimeout + 0.5)
        end
        if gen == generation then retrying = false end
    end)
end

local function connected(client, how)
    M.connects = (M.connects or 0) + 1
    log(how .. " " .. client.IpAddress .. ":" .. client.Port)
    -- A new connection starts without handlers; a live one announced again keeps its own, so the
    -- old one goes first (a second would see every push twice).
    client:UnregistNetMessage(M.PUSH)
    client:RegistNetMessage(M.PUSH, onPush)
    if M.loggedIn then return end  -- the same session, announced again: heartbeat and login run
    generation = generation + 1
    retrying = false
    attempt = 0
    unanswered = 0
    heartbeat(client, generation)
    login(client)
end

function M.Start()
    M.Unload()
    resetCounters()
    M.connects = 0
    local host, port = M.ParseAddress(M.ServerAddress())
    if not host then
        warn("no game server: setting GameServer " .. tostring(port))
        return
    end
    local net = GameLogic.NetworkManager.Instance
    local client = net:AddSocket(host, port)
    client:SetIpAddress(host, port)
    M.client = client
    log("connecting to " .. host .. ":" .. port)
    client:TryConnect()
end

function M.Unload()
    M.loggedIn = false
    generation = generation + 1
    retrying = false
    local client = M.client
    M.client = nil
    if client then
        client:Close()
        log("closed")
    end
end

function M.OnConnect(client) connected(client, "connected to") end
function M.OnReconnect(client) connected(client, "reconnected to") end

function M.OnConnectFail(client)
    warn("connect failed")
    scheduleReconnect(client)
end

function M.OnReconnectFail(client)
    warn("reconnect failed")
    scheduleReconnect(client)
end

function M.OnDisconnect(client, reason)
    M.loggedIn = false
    generation = generation + 1
    retrying = false
    warn("disconnected:" .. tostring(reason))
    scheduleReconnect(client)
end

function M.ReceiveClientHeartBeat(client, buffer)
    unanswered = 0
    M.heartbeatReplies = (M.heartbeatReplies or 0) + 1
end

function M.ReceiveErrorInfo(client, buffer)
    local ok, code = pcall(buffer.ReadIntToByte, buffer)
    warn("error from the server: " .. (ok and tostring(code) or "(no code)"))
end

resetCounters()
return M
