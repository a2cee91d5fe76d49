-- The widgets screen: a carousel of three pages (it pages itself every 5 s; drag to page), a radar
-- chart, a joystick, a triangle-shaped picture, a name field (12 width units, CJK characters count
-- two) and a quality drop-down. Opened by Game.Initialize; prints what the joystick, the field and
-- the drop-down hear.

WidgetsPanel = WidgetsPanel or {}
local M = WidgetsPanel

M.PrefabName = "WidgetsPanel"
M.Weights = {0.9, 0.6, 0.8, 0.45, 0.7, 0.55}
M.Qualities = {"低 Low", "中 Medium", "高 High"}

local function fmt(args)
    return string.format("%.2f %.2f", args.x, args.y)
end

function M.Open()
    local resources = GameLogic and GameLogic.ResourcesManager and GameLogic.ResourcesManager.Instance
    if not resources or M.root then return end
    -- A release without the widgets bundle simply has no such screen.
    local prefab = resources:HaveAsset(M.PrefabName) and resources:LoadAsset(M.PrefabName)
    if not prefab then
        print("[Demo] widgets screen: no " .. M.PrefabName .. " in this release")
        return
    end
    M.root = Engine.GameObject.Instantiate(prefab)
    local panel = M.root.transform:Find("Canvas/Panel")
    local chart = panel:Find("Radar/Chart").gameObject:GetComponent("RadarChart")
    chart:SetEdges(M.Weights)
    M.carousel = panel:Find("ScrollView").gameObject:GetComponent("UUICenterOnChild")
    local stick = GameLogic.JoyStick.Inst()
    if stick then
        stick:RigisterJoyStickHandler(
            function(sender, args) print("[Demo] joystick begin " .. fmt(args)) end,
            function(sender, args) M.lastMove = args end,
            function(sender, args) print("[Demo] joystick end " .. fmt(args)) end)
    end
    local U = GameLogic.Util
    U.AddInputField_OnEndEdit(panel:Find("NameInput").gameObject, function(text) print("[Demo] name: " .. text) end)
    local quality = panel:Find("Quality").gameObject
    for _, q in ipairs(M.Qualities) do U.AddDropDownOption(quality, q) end
    U.AddDropDownOptionEvent(quality, function(i) print("[Demo] quality: " .. M.Qualities[i + 1]) end)
    print(string.format("[Demo] widgets screen: %d pages, radar of %d axes", M.carousel:GetTotalPages(), chart.EdgeCount))
end

function M.Close()
    if not M.root then return end
    Engine.Object.Destroy(M.root)
    M.root = nil
    local resources = GameLogic.ResourcesManager.Instance
    resources:UnLoadAsset(M.PrefabName)
end

return M
