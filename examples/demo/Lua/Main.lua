-- The game's entry: the shell runs this file, tells it where its scripts came from, then calls Main.

local updaterInfo = {}

function LuaUpdater_SetResUrl(url)
    updaterInfo.resUrl = url
    print("[Demo] resource url: " .. tostring(url))
end

function LuaUpdater_SetLuaBytesInfo(label, persistent, serverCrc, deviceCrc, gameVersion)
    updaterInfo.label = label
    updaterInfo.persistent = persistent
    updaterInfo.serverCrc = serverCrc
    updaterInfo.deviceCrc = deviceCrc
    updaterInfo.gameVersion = gameVersion
    print(string.format("[Demo] scripts from %s (writable copy: %s), server crc %s, device crc %s, game version %s",
        tostring(label), tostring(persistent), tostring(serverCrc), tostring(deviceCrc), tostring(gameVersion)))
end

-- The resource server's address the shell gave (nil when it gave none).
function ResourceUrl()
    return updaterInfo.resUrl
end

function Main()
    print("[Demo] Main: scripts running, game version " .. tostring(updaterInfo.gameVersion))
end
