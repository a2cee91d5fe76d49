-- The game module the shell drives: Initialize once the scripts and the network are up, then the
-- application's focus, pause and quit events.

Game = Game or {}

local focused = true
local paused = false

-- With --is-sdk-login true the player logs in through the publisher SDK (on the desktop, the
-- development SDK answering from --sdk-profile), then buys one item. The SDK's answers arrive one
-- per frame through the callbacks set here. The login answer carries a token: it is handed to the
-- game server, never printed.
local function SdkLogin()
    local cjson = require("cjson.safe")
    local sdk = SDK.SDKManager.Instance
    sdk.onInitLaunchCallback = function(data)
        print("[Demo] SDK init: " .. tostring(data))
        if data == "1" then sdk:Login() end
    end
    sdk.onLoginCallback = function(data)
        local answer = cjson.decode(data) or {}
        print("[Demo] SDK login: uid " .. tostring(answer.uid))
        -- A crash report names the player.
        GameLogic.BuglyManager.SetUserId(tostring(answer.uid))
        local order = SDK.SDKPayArgs.New()
        order.productId = "gem60"
        order.productName = "60 gems"
        order.price = 6
        order.ratio = 10
        order.buyNum = 1
        order.coinNum = 60
        order.serverID = "1"
        order.roleID = tostring(answer.uid)
        order.roleName = "Demo"
        order.roleLevel = 1
        order.extension = "demo-order"
        sdk:Pay(order)
    end
    sdk.onPayCallback = function(data)
        local answer = cjson.decode(data) or {}
        print("[Demo] SDK payment: order " .. tostring(answer.order) .. " " .. tostring(answer.status))
    end
    sdk.onLogoutCallback = function(data) print("[Demo] SDK logout") end
    sdk.onExitCallback = function(action) print("[Demo] SDK exit: " .. tostring(action)) end
    sdk:Initialize()
end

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
    -- Outside the shell (a bare Lua state checking the scripts) there are no bindings.
    local appConst = GameLogic and GameLogic.AppConst
    -- The crash reporter: a fatal fault leaves a report under <data>/crashes/.
    if App and App.BuglyMgr then App.BuglyMgr:Init() end
    if appConst and appConst.isSDKLogin and SDK then SdkLogin() end
    if GameLogic and GameLogic.LuaManager then GameLogic.LuaManager.Instance:DoFile("Logic/WidgetsPanel"); WidgetsPanel.Open() end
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
