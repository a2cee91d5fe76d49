-- The game module the shell drives: Initialize once the scripts and the network are up, then the
-- application's focus, pause and quit events.

Game = Game or {}

local focused = true
local paused = false

function Game.Initialize()
    print("[Demo] Game.Initialize")
end

function Game.OnApplicationFocus(hasFocus)
    focused = hasFocus and true or false
    print("[Demo] Game.OnApplicationFocus " .. tostring(focused))
end

function Game.OnApplicationPause(pauseStatus)
    paused = pauseStatus and true or false
    print("[Demo] Game.OnApplicationPause " .. tostring(paused))
end

function Game.OnApplicationQuit()
    print("[Demo] Game.OnApplicationQuit")
end

return Game
