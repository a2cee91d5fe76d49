-- The screen after the log-in: a panel with a picture fetched from the resource server and a start
-- button.
--
-- Show() loads the prefab "LobbyPanel" (bundle lz4/lobbypanel) and instantiates it. Its object
-- "LobbyPanel" (below the canvas) carries a GameLogic.LuaBehaviour, which calls LobbyPanel.Awake(go)
-- with that object: Awake wires the button through the behaviour and asks the picture manager for
-- "<resource url>web/LobbyPicture.png". The title stays grey (Util.SetGray, the material
-- "UI-DefaultGray" of lz4/common) until the picture has come. The behaviour gives the prefab's
-- reference back when the screen goes. The panel's "face" is a sprite sheet animated by an
-- Engine.Animator (clip FaceBlink: the material's texture offset steps through the sheet's cells);
-- its AnimatorEventHandler calls LobbyPanel.OnFaceBlink when the eyes close. "sparks" is an
-- Engine.ParticleSystem.

LobbyPanel = LobbyPanel or {}
local M = LobbyPanel

M.PrefabName = "LobbyPanel"
M.PicturePath = "web/LobbyPicture.png"
-- How long Awake waits for the picture before it says it did not come.
M.PictureWaitSeconds = 5

M.clicks = M.clicks or 0

local function pictureUrl()
    local base = ResourceUrl and ResourceUrl()
    if type(base) ~= "string" or base == "" then return nil end
    if base:sub(-1) ~= "/" then base = base .. "/" end
    return base .. M.PicturePath
end

function M.Show()
    if M.instance then return end
    local resources = GameLogic.ResourcesManager.Instance
    local prefab = resources:LoadAsset(M.PrefabName)
    if not prefab then
        print("[Demo] LobbyPanel: the prefab " .. M.PrefabName .. " is missing")
        return
    end
    M.instance = Engine.GameObject.Instantiate(prefab)
    print("[Demo] LobbyPanel shown")
end

local function waitForPicture(url, title)
    local manager = App.ImageDownloadMgr
    coroutine.start(function()
        local waited = 0
        while not manager:HasImage(url) do
            if waited >= M.PictureWaitSeconds then
                print("[Demo] LobbyPanel: no picture from " .. url)
                return
            end
            coroutine.wait(0.1)
            waited = waited + 0.1
        end
        M.pictureArrived = true
        GameLogic.Util.SetGray(title, false)
        print("[Demo] LobbyPanel: picture arrived from " .. url)
    end)
end

M.blinks = M.blinks or 0

-- Called by the face's AnimatorEventHandler at the point of its state where the eyes close.
function M.OnFaceBlink(what)
    M.blinks = M.blinks + 1
    if M.blinks == 1 or M.blinks % 5 == 0 then
        print(string.format("[Demo] LobbyPanel: face animation event (%s), %d so far", tostring(what), M.blinks))
    end
end

local function reportEffects(go)
    local face = go.transform:Find("face")
    local sparks = go.transform:Find("sparks")
    local animator = face and face.gameObject:GetComponent("Animator")
    local particles = sparks and sparks.gameObject:GetComponent("ParticleSystem")
    if not animator or not particles then
        print("[Demo] LobbyPanel: the face animator or the sparks are missing")
        return
    end
    coroutine.start(function()
        coroutine.wait(1)
        local info = animator:GetCurrentAnimatorStateInfo(0)
        print(string.format("[Demo] LobbyPanel: face state Base.Blink=%s at %.2f, sparks playing=%s with %d particles",
            tostring(info:IsName("Base.Blink")), info.normalizedTime, tostring(particles.isPlaying), particles.particleCount))
    end)
end

function M.Awake(go)
    reportEffects(go)
    M.behaviour = go:GetComponent("GameLogic.LuaBehaviour")
    M.behaviour:AddClickToChild(go, "startButton", function(button)
        M.clicks = M.clicks + 1
        print(string.format("[Demo] LobbyPanel: %s clicked (%d), picture %s", button and button.name or "button",
            M.clicks, M.pictureArrived and "shown" or "not yet here"))
        if Game and Game.PlayClick then Game.PlayClick() end
    end)
    local url = pictureUrl()
    if not url then
        print("[Demo] LobbyPanel: no resource url, no picture")
        return
    end
    local picture = go.transform:Find("picture")
    local title = GameLogic.Util.GetGameObject(go, "title")
    GameLogic.Util.SetGray(title, true)
    print("[Demo] LobbyPanel: title grey until the picture comes")
    App.ImageDownloadMgr:SetImage_GameObject(url, picture.gameObject)
    waitForPicture(url, title)
end

return M
