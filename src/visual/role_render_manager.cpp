/*
 * Records one command list that draws the occupied role slots into temporary textures, and hands
 * it to the interface camera, which runs it. Init has to come first, as it finds the role camera,
 * creates the list and fills the shared materials; until then the slot calls only store
 * references, because UpdateCMD returns when there is no list. Afterwards a slot change records
 * the whole list anew, with the camera matrices and target size read at that moment. Disabling
 * detaches and empties the list, enabling attaches and records it again, and destroying drops it.
 */
#include "visual/role_render_manager.h"

#include <algorithm>

#include "engine/app/application.h"
#include "engine/log/logger.h"
#include "engine/render/render_texture.h"
#include "res/resources_manager.h"

// Static, so the loaded materials stay held after the component is destroyed; an entry is null
// until Init has loaded it.
std::array<std::shared_ptr<engine::Material>, RoleRenderManager::kSlots> RoleRenderManager::TargetMaterial;

namespace {
// Index 2 with the suffix "_RT" gives the id of "_RoleTex2_RT"; the numbers in the names start at
// 0, while script slots start at 1.
std::array<int, RoleRenderManager::kSlots> Ids(const char* suffix) {
    std::array<int, RoleRenderManager::kSlots> ids{};
    for (int i = 0; i < RoleRenderManager::kSlots; ++i)
        ids[static_cast<size_t>(i)] = engine::Material::PropertyToID("_RoleTex" + std::to_string(i) + suffix);
    return ids;
}
}  // namespace

// Built on the first call and kept, so the names are not turned into ids again at each rebuild.
const std::array<int, RoleRenderManager::kSlots>& RoleRenderManager::RoleRTId() {
    static const auto ids = Ids("_RT");
    return ids;
}

const std::array<int, RoleRenderManager::kSlots>& RoleRenderManager::RoleTexId() {
    static const auto ids = Ids("");
    return ids;
}

bool RoleRenderManager::Init(engine::Camera* uiCamera) {
    auto& resources = GameLogic::ResourcesManager::Instance();
    bool complete = true;
    // A root that is still there is kept, so a repeated Init does not instantiate a second copy.
    if (!root) {
        auto prefab = resources.LoadAsset<engine::GameObject>(kRootAsset);
        if (prefab) {
            auto instance = engine::Instantiate(*prefab, &transform());
            root = instance;
            resources.UnLoadAsset(kRootAsset);
        } else {
            engine::Debug::LogError(std::string("RoleRenderManager: the prefab \"") + kRootAsset +
                                    "\" cannot be loaded; role cards are not drawn");
            complete = false;
        }
    }
    if (root) {
        std::vector<engine::Camera*> cams;
        root->GetComponentsInChildren(cams, true);
        if (!cams.empty()) {
            roleCam = engine::Ref<engine::Camera>::FromRaw(cams.front());
            // UpdateCMD needs only the matrices of this camera; left enabled, it would also draw
            // the models by itself.
            if (cams.front()->enabled()) cams.front()->setEnabled(false);
        } else {
            engine::Debug::LogError(std::string("RoleRenderManager: \"") + kRootAsset + "\" holds no camera; role cards are not drawn");
            complete = false;
        }
    }
    // A second Init with another camera moves the list rather than leaving it on the old one too.
    if (engine::Camera* old = uiCam.get(); old && old != uiCamera && cmd) old->RemoveCommandBuffer(camEvent, cmd);
    uiCam = engine::Ref<engine::Camera>::FromRaw(uiCamera);
    if (uiCamera) {
        if (!cmd) cmd = std::make_shared<engine::CommandBuffer>("RoleRender");
        uiCamera->AddCommandBuffer(camEvent, cmd);
    }
    for (int i = 0; i < kSlots; ++i) {
        engine::Debug::Log("加载材质：");
        const std::string name = "R" + std::to_string(i);
        auto material = resources.LoadAsset<engine::Material>(name);
        if (!material) {
            engine::Debug::LogError("RoleRenderManager: the card material \"" + name + "\" is missing or not a material");
            complete = false;
            // The loop goes on, so one run logs all the missing materials; this entry keeps what
            // it held before.
            continue;
        }
        engine::Debug::Log("目标材质：" + material->name());
        TargetMaterial[static_cast<size_t>(i)] = material;
    }
    // An inactive manager is left for OnEnable to record. After an incomplete set-up nothing is
    // recorded here, but a later slot change still can, since UpdateCMD asks only for the list,
    // the role camera and a valid size.
    if (complete && isActiveAndEnabled()) UpdateCMD();
    return complete;
}

void RoleRenderManager::UpdateCMD() {
    if (!cmd) return;
    // Emptied before the checks below, so a missing role camera or a bad size leaves an empty list
    // rather than stale draw commands.
    cmd->Clear();
    engine::Camera* role = roleCam.get();
    if (!role) {
        engine::Debug::LogWarning("RoleRenderManager: no role camera; the role targets are not drawn");
        return;
    }
    if (width <= 0 || height <= 0) {
        engine::Debug::LogError("RoleRenderManager: role targets of " + std::to_string(width) + "x" + std::to_string(height) +
                                " cannot be made");
        return;
    }
    const size_t n = std::min(RoleRTId().size(), roleRenderer.size());
    // The aspect is that of the target, not of the screen: 640 by 960 gives 0.667, which keeps the
    // models from being stretched in the texture.
    cmd->SetViewProjectionMatrices(role->worldToCameraMatrix(),
                                   role->projectionMatrix(static_cast<float>(width) / static_cast<float>(height)));
    for (size_t i = 0; i < n; ++i) {
        const int rt = RoleRTId()[i];
        cmd->GetTemporaryRT(rt, width, height, 0, engine::RenderTextureFormat::ARGB32);
        cmd->SetRenderTarget(engine::RenderTargetIdentifier::Temporary(rt));
        // Runs before the slot is looked at, so an empty slot publishes a fully transparent
        // picture instead of whatever the pooled texture held.
        cmd->ClearRenderTarget(false, true, {0, 0, 0, 0});
        if (engine::MeshRenderer* r = roleRenderer[i].get()) cmd->DrawRenderer(r, r->sharedMaterial);
        cmd->SetGlobalTexture(RoleTexId()[i], engine::RenderTargetIdentifier::Temporary(rt));
    }
    // The role matrices would otherwise stay in force for what the interface camera draws after
    // this stage. A screen height of 0 takes an aspect of 1 to avoid dividing by zero.
    if (engine::Camera* ui = uiCam.get()) {
        const float aspect = engine::Screen::height() > 0
                                 ? static_cast<float>(engine::Screen::width()) / static_cast<float>(engine::Screen::height())
                                 : 1.0f;
        cmd->SetViewProjectionMatrices(ui->worldToCameraMatrix(), ui->projectionMatrix(aspect));
    }
    // Without this, later drawing would go into the last role texture.
    cmd->SetRenderTarget(engine::RenderTargetIdentifier::CameraTarget());
}

// `what` names the calling operation in the log line. Callers subtract 1 only after this check has
// passed, so slot 6 becomes index 5.
bool RoleRenderManager::SlotOk(int pos, const char* what) const {
    if (pos >= 1 && pos <= kSlots) return true;
    engine::Debug::LogWarning(std::string("RoleRenderManager.") + what + ": slot " + std::to_string(pos) + " is not 1 to " +
                              std::to_string(kSlots));
    return false;
}

std::shared_ptr<engine::Material> RoleRenderManager::SetCardRender(int pos, engine::GameObject* renderLive) {
    if (!SlotOk(pos, "SetCardRender")) return nullptr;
    auto& slot = roleRenderer[static_cast<size_t>(pos - 1)];
    // Emptied first, so a null or destroyed object, or one without a mesh renderer, leaves the
    // slot clear instead of keeping the former role.
    slot.reset();
    if (renderLive && !renderLive->isDestroyed()) {
        auto* r = renderLive->GetComponent<engine::MeshRenderer>();
        if (!r) r = renderLive->GetComponentInChildren<engine::MeshRenderer>(true);
        if (r) slot = engine::Ref<engine::MeshRenderer>::FromRaw(r);
        else engine::Debug::LogWarning("RoleRenderManager.SetCardRender: \"" + renderLive->name() + "\" has no mesh renderer");
    }
    UpdateCMD();
    // Null for a valid slot too, when its material has not been loaded.
    return TargetMaterial[static_cast<size_t>(pos - 1)];
}

std::shared_ptr<engine::Material> RoleRenderManager::GetCardRender(int pos) const {
    if (!SlotOk(pos, "GetCardRender")) return nullptr;
    return TargetMaterial[static_cast<size_t>(pos - 1)];
}

engine::MeshRenderer* RoleRenderManager::GetRoleRenderer(int pos) const {
    if (!SlotOk(pos, "roleRenderer")) return nullptr;
    return roleRenderer[static_cast<size_t>(pos - 1)].get();
}

void RoleRenderManager::ClearRender(int pos) {
    if (!SlotOk(pos, "ClearRender")) return;
    roleRenderer[static_cast<size_t>(pos - 1)].reset();
    UpdateCMD();
}

void RoleRenderManager::ClearAllRender() {
    for (auto& r : roleRenderer) r.reset();
    UpdateCMD();
}

void RoleRenderManager::OnEnable() {
    if (!uiCam || !roleCam || !cmd) return;
    uiCam->AddCommandBuffer(camEvent, cmd);
    // OnDisable emptied the list, so attaching it alone would draw nothing; the slot references
    // have survived and are recorded afresh.
    UpdateCMD();
}

void RoleRenderManager::OnDisable() {
    if (!cmd) return;
    if (engine::Camera* ui = uiCam.get()) ui->RemoveCommandBuffer(camEvent, cmd);
    cmd->Clear();
}

// The camera may outlive this component, so the list is detached here as well; once it is dropped,
// UpdateCMD returns at once.
void RoleRenderManager::OnDestroy() {
    if (!cmd) return;
    if (engine::Camera* ui = uiCam.get()) ui->RemoveCommandBuffer(camEvent, cmd);
    cmd->Clear();
    cmd.reset();
}
