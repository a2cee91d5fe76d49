-- The game module the shell drives: Initialize once the scripts and the network are up, then the
-- application's focus, pause and quit events.

Game = Game or {}

local focused = true
local paused = false

-- Sound: the music (bundle lz4/sound, DemoMusic.ogg) cross-fades in and loops; a click
-- (Click.wav) plays now and once logged in to the game server (SocketManager).
Game.MusicName = "DemoMusic"
Game.ClickName = "Click"

-- The sound manager, or nil where the scripts run without the shell's classes (kvbpack's probe).
local function soundManager()
    return GameLogic and GameLogic.SoundManager and GameLogic.SoundManager.Instance
end

function Game.PlayClick()
    local sound = soundManager()
    if sound then sound:PlayAudio(Game.ClickName) end
end

-- Prints a clip's length (one extra load, given back at once).
local function reportClip(name)
    local resources = GameLogic.ResourcesManager and GameLogic.ResourcesManager.Instance
    if not resources then return end
    resources:LoadAssetAsync(name, function(assetName, clip)
        if clip then
            print(string.format("[Demo] sound clip %s: %.2f s, %d Hz, %d channel(s)", assetName, clip.length, clip.frequency, clip.channels))
        else
            print("[Demo] sound clip " .. name .. " is missing")
        end
        resources:UnLoadAsset(name)
    end)
end

function Game.Initialize()
    print("[Demo] Game.Initialize")
    local sound = soundManager()
    if not sound then
        print("[Demo] no sound manager: the game runs silent")
        return
    end
    sound:PlayMusic(Game.MusicName)
    Game.PlayClick()
    reportClip(Game.MusicName)
    reportClip(Game.ClickName)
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
