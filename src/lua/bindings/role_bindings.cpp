// Role cards for scripts: GameLogic.RoleRenderManager (component singleton: Instance) and
// GameLogic.RoleProperty. Slots and ids count from 1.
#include <optional>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/bindings/render_enums.h"
#include "visual/role_property.h"
#include "visual/role_render_manager.h"

namespace GameLogic::bindings {

namespace {

using M = RoleRenderManager;
bool Init(M& m, engine::Camera* cam) { return m.Init(cam); }
void UpdateCMD(M& m) { m.UpdateCMD(); }
std::shared_ptr<engine::Material> SetCard(M& m, int pos, engine::GameObject* go) { return m.SetCardRender(pos, go); }
std::shared_ptr<engine::Material> GetCard(const M& m, int pos) { return m.GetCardRender(pos); }
void Clear(M& m, int pos) { m.ClearRender(pos); }
void ClearAll(M& m) { m.ClearAllRender(); }
engine::Camera* UiCam(const M& m) { return m.uiCam.get(); }
void SetUiCam(M& m, engine::Camera* c) { m.uiCam = engine::Ref<engine::Camera>::FromRaw(c); }
engine::Camera* RoleCam(const M& m) { return m.roleCam.get(); }
void SetRoleCam(M& m, engine::Camera* c) { m.roleCam = engine::Ref<engine::Camera>::FromRaw(c); }
int CamEvent(const M& m) { return static_cast<int>(m.camEvent); }
void SetCamEvent(M& m, int s) { m.camEvent = kCameraStages.Check(s, 2); }
int Width(const M& m) { return m.width; }
void SetWidth(M& m, int w) {
    if (w <= 0 || w > engine::RenderTexture::kMaxDimension) throw binder::ArgError{2, "a width of 1 to 8192 pixels", std::to_string(w)};
    m.width = w;
}
int Height(const M& m) { return m.height; }
void SetHeight(M& m, int h) {
    if (h <= 0 || h > engine::RenderTexture::kMaxDimension) throw binder::ArgError{2, "a height of 1 to 8192 pixels", std::to_string(h)};
    m.height = h;
}
engine::GameObject* Root(const M& m) { return m.root.get(); }
void SetRoot(M& m, engine::GameObject* g) { m.root = engine::Ref<engine::GameObject>::FromRaw(g); }
// The six slots as an array (nil where empty).
std::vector<engine::MeshRenderer*> Renderers(const M& m) {
    std::vector<engine::MeshRenderer*> out;
    for (auto& r : m.roleRenderer) out.push_back(r.get());
    return out;
}
engine::MeshRenderer* Renderer(const M& m, int pos) { return m.GetRoleRenderer(pos); }
std::shared_ptr<engine::CommandBuffer> Cmd(const M& m) { return m.cmd; }

using P = RoleProperty;
bool Add(P& p, int id, float v) { return p.AddProperty(id, v); }
bool Set(P& p, int id, float v) { return p.SetValue(id, v); }
std::optional<float> Get(const P& p, const std::string& n) { return p.GetValue(n); }
std::vector<std::string> Names(const P& p) { return p.GetNames(); }
double Uid(const P& p) { return static_cast<double>(p.uid); }
void SetUid(P& p, double v) { p.uid = static_cast<long long>(v); }
std::vector<std::string> AllNames() { return {P::ERoleProperty.begin(), P::ERoleProperty.end()}; }
std::string Dir() { return P::BattleRecordDir(); }

}  // namespace

void RegisterRoles(lua_State* L) {
    binder::Class<M>(L, "GameLogic.RoleRenderManager")
        .Base<engine::Component>()
        .Method<&Init>("Init")
        .Method<&UpdateCMD>("UpdateCMD")
        .Method<&SetCard>("SetCardRender")
        .Method<&GetCard>("GetCardRender")
        .Method<&Clear>("ClearRender")
        .Method<&ClearAll>("ClearAllRender")
        .Method<&Renderer>("GetRoleRenderer")
        .Property<&UiCam, &SetUiCam>("uiCam")
        .Property<&RoleCam, &SetRoleCam>("roleCam")
        .Property<&CamEvent, &SetCamEvent>("camEvent")
        .Property<&Width, &SetWidth>("width")
        .Property<&Height, &SetHeight>("height")
        .Property<&Root, &SetRoot>("root")
        .Getter<&Renderers>("roleRenderer")
        .Getter<&Cmd>("cmd");

    binder::Class<P>(L, "GameLogic.RoleProperty")
        .Base<engine::Component>()
        .Method<&Add>("AddProperty")
        .Method<&Set>("SetValue")
        .Method<&Get>("GetValue")
        .Method<&Names>("GetNames")
        .Property<&Uid, &SetUid>("uid")
        .StaticGetter<&AllNames>("ERoleProperty")
        .StaticGetter<&Dir>("BattleRecordDir");
}

}  // namespace GameLogic::bindings
