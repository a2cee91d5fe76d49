#pragma once
// Role cards for the interface: up to six role models rendered off-screen, each into a temporary
// render target of width x height, every frame the interface camera draws, and published as the
// global textures "_RoleTex0" ... "_RoleTex5" that the card materials "R0" ... "R5" show. The role
// models come from the prefab "CardRendererRoot2" (its first camera gives the view; it is kept
// disabled); the command list runs at the interface camera's `camEvent` stage.
//
// Slots are 1 to 6 for scripts. A slot out of range returns none and logs a line. Clearing a slot
// rebuilds the command list (a cleared role is not drawn again), enabling the manager re-attaches
// its list, and the temporary targets go back to the pool at the end of each camera.
#include <array>
#include <memory>
#include <string>

#include "base/singleton.h"
#include "engine/assets/material.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/game_object.h"

class RoleRenderManager : public GameCore::ComponentSingleton<RoleRenderManager> {
public:
    static constexpr int kSlots = 6;
    static constexpr const char* kRootAsset = "CardRendererRoot2";

    engine::Ref<engine::Camera> uiCam;
    engine::Ref<engine::Camera> roleCam;
    engine::CameraStage camEvent = engine::CameraStage::BeforeTransparent;
    int width = 640;
    int height = 960;
    std::array<engine::Ref<engine::MeshRenderer>, kSlots> roleRenderer;
    engine::Ref<engine::GameObject> root;
    std::shared_ptr<engine::CommandBuffer> cmd;

    static std::array<std::shared_ptr<engine::Material>, kSlots> TargetMaterial;
    // "_RoleTex0_RT" ... (temporary targets) and "_RoleTex0" ... (global textures).
    static const std::array<int, kSlots>& RoleRTId();
    static const std::array<int, kSlots>& RoleTexId();

    // Loads the root and the six card materials and hooks the command list into the interface
    // camera. False (with an error line naming what is missing) when the set-up cannot complete.
    bool Init(engine::Camera* uiCamera);
    // Rebuilds the command list from the slots.
    void UpdateCMD();
    // Puts the mesh renderer of `renderLive` (on it or below it) into slot `pos` and rebuilds;
    // returns the slot's card material. None (and a log line) for a slot out of range.
    std::shared_ptr<engine::Material> SetCardRender(int pos, engine::GameObject* renderLive);
    std::shared_ptr<engine::Material> GetCardRender(int pos) const;
    void ClearRender(int pos);
    void ClearAllRender();
    // The renderer in slot `pos` (1 to 6), or none.
    engine::MeshRenderer* GetRoleRenderer(int pos) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    bool SlotOk(int pos, const char* what) const;
};
