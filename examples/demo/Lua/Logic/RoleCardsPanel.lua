-- Two role cards beside the lobby: each role is a small coloured mesh (bundle lz4/rolecards,
-- KnightMesh / MageMesh, under the prefab "CardRendererRoot2") that GameLogic.RoleRenderManager
-- renders every frame into its own role target, at the interface camera's stage, and publishes as
-- the global texture "_RoleTex<slot - 1>". The cards are RawImages whose materials "R0" and "R1" read
-- those globals. The panel brings the interface camera (layer 5) whose stage runs the role list; its
-- canvas is a screen overlay like the lobby and widgets screens (those draw over every camera's
-- canvases), at sorting order 450, so it reads the targets drawn earlier in the same frame. The
-- roles sit on layer 8, which no screen camera sees, so they appear only on their cards. The sparks
-- over the knight's card are a nested canvas sorted above the cards (451).
--
-- Show() is called with the lobby screen, after the log-in.

RoleCardsPanel = RoleCardsPanel or {}
local M = RoleCardsPanel

M.PrefabName = "RoleCardsPanel"
-- slot, role object below the root "CardRendererRoot2", card below the panel's canvas. (Built by a
-- function: a table constructor of constants with several names is dumped in hash order, which
-- would make the compiled script differ from one packing to the next.)
local function role(slot, model, card) return {slot = slot, model = model, card = card} end
M.Roles = {
    role(1, "Stage/Knight", "Canvas/Card1"),
    role(2, "Stage/Mage", "Canvas/Card2"),
}
-- How long after Show() the panel checks that the role targets were drawn.
M.CheckSeconds = 1

local function checkDrawn()
    coroutine.start(function()
        coroutine.wait(M.CheckSeconds)
        local drawn = {}
        for _, role in ipairs(M.Roles) do
            local tex = Engine.Shader.GetGlobalTexture("_RoleTex" .. (role.slot - 1))
            if tex then drawn[#drawn + 1] = string.format("_RoleTex%d %dx%d", role.slot - 1, tex.width, tex.height) end
        end
        if #drawn == #M.Roles then
            print("[Demo] RoleCardsPanel: role targets drawn: " .. table.concat(drawn, ", "))
        else
            print("[Demo] RoleCardsPanel: role targets not drawn (no frames are drawn in a headless run)")
        end
    end)
end

function M.Show()
    if M.instance then return end
    local resources = GameLogic.ResourcesManager.Instance
    local prefab = resources:HaveAsset(M.PrefabName) and resources:LoadAsset(M.PrefabName)
    if not prefab then
        print("[Demo] RoleCardsPanel: no " .. M.PrefabName .. " in this release")
        return
    end
    M.instance = Engine.GameObject.Instantiate(prefab)
    local camera = M.instance.transform:Find("UICamera").gameObject:GetComponent("Camera")
    local manager = GameLogic.RoleRenderManager.Instance
    if not manager:Init(camera) then
        print("[Demo] RoleCardsPanel: the role renderer could not be set up")
        return
    end
    local shown = {}
    for _, role in ipairs(M.Roles) do
        local model = manager.root.transform:Find(role.model)
        local material = model and manager:SetCardRender(role.slot, model.gameObject)
        if material then
            shown[#shown + 1] = model.gameObject.name .. " -> " .. material.name
        else
            print("[Demo] RoleCardsPanel: no role " .. role.model .. " for slot " .. role.slot)
        end
    end
    print(string.format("[Demo] RoleCardsPanel: %d role cards (%s), role targets %dx%d", #shown,
        table.concat(shown, ", "), manager.width, manager.height))
    checkDrawn()
end

function M.Close()
    if not M.instance then return end
    local manager = GameLogic.RoleRenderManager.Instance
    for _, role in ipairs(M.Roles) do manager:ClearRender(role.slot) end
    Engine.Object.Destroy(M.instance)
    M.instance = nil
end

return M
