// Sorting and background components for scripts: GameLogic.SortLayer, UIEffect, RendererCompare,
// UIDepthAdapter, UIBgAdaptive; the sorting order of Engine.Canvas (with overrideSorting) and of the
// effect renderers (Engine.ParticleSystemRenderer, Engine.TrailRenderer); and the Util members on
// particle effects and renderers. Components are reached with go:GetComponent("SortLayer") and so on
// and held by weak handle.
#include <memory>
#include <string>
#include <vector>

#include "engine/particles/particle_system.h"
#include "engine/particles/trail_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/lua_util.h"
#include "util/util_particles.h"
#include "visual/sorting/renderer_order.h"
#include "visual/sorting/sorting_adapters.h"

namespace GameLogic::bindings {

namespace {

using engine::Canvas;
using engine::Component;
using engine::GameObject;

// ---- Canvas sorting
int CanvasOrder(const Canvas& c) { return c.sortingOrder; }
void SetCanvasOrder(Canvas& c, int o) { c.sortingOrder = o; }
bool CanvasOverride(const Canvas& c) { return c.overrideSorting; }
void SetCanvasOverride(Canvas& c, bool v) { c.overrideSorting = v; }

// ---- effect renderers
template <class G>
int EffectOrder(const G& g) {
    return g.sortingOrder();
}
template <class G>
void SetEffectOrder(G& g, int o) {
    g.setSortingOrder(o);
}

// ---- SortLayer
int LayerOrder(const SortLayer& s) { return s.LayerOrder; }
void SetLayerOrder(SortLayer& s, int v) { s.LayerOrder = v; }
int LastOrder(const SortLayer& s) { return s._lastOrder; }
bool IsUI(const SortLayer& s) { return s.IsUI; }
void SetIsUI(SortLayer& s, bool v) { s.IsUI = v; }
bool AllChild(const SortLayer& s) { return s.IsSetAllChild; }
void SetAllChild(SortLayer& s, bool v) { s.IsSetAllChild = v; }
bool AddedCanvas(const SortLayer& s) { return s.isAddCanvas; }
void ResetSortLayer(SortLayer& s, int order) { s.ResetSortLayer(order); }

// ---- UIEffect
int EffOffset(const UIEffect& e) { return e.offset; }
void SetEffOffset(UIEffect& e, int v) { e.SetOffset(v); }
void EffSetOffset(UIEffect& e, int v) { e.SetOffset(v); }
Canvas* EffCanvas(const UIEffect& e) { return e.canvas(); }
std::vector<Component*> EffList(const UIEffect& e) { return e.list(); }

// ---- RendererCompare
RendererCompare& CompareInstance() { return RendererCompare::Instance(); }
int Compare(const RendererCompare& c, Component* a, Component* b) { return c.Compare(a, b); }

// ---- UIDepthAdapter
Canvas* Target(const UIDepthAdapter& d) { return d.targetCanvas.get(); }
void SetTarget(UIDepthAdapter& d, Canvas* c) { d.targetCanvas = engine::Ref<Canvas>::FromRaw(c); }
int DepthOffset(const UIDepthAdapter& d) { return d.offset; }
void SetDepthOffset(UIDepthAdapter& d, int v) { d.offset = v; }
Canvas* DepthCanvas(const UIDepthAdapter& d) { return d.canvas(); }
engine::GraphicRaycaster* DepthRaycaster(const UIDepthAdapter& d) { return d.graphicRaycaster(); }

// ---- UIBgAdaptive
std::vector<GameObject*> BgList(const UIBgAdaptive& b) {
    std::vector<GameObject*> out;
    for (const auto& r : b.bgList) out.push_back(r.get());
    return out;
}
void AddBg(UIBgAdaptive& b, GameObject* go) { b.bgList.push_back(engine::Ref<GameObject>::FromRaw(go)); }
void ClearBg(UIBgAdaptive& b) { b.bgList.clear(); }
bool BgFit(UIBgAdaptive& b) { return b.Fit(); }

// ---- Util
void AddSortLayer(GameObject* go, int layer) { UtilLib::AddParticleSortLayer(go, layer); }
void SetSortLayer(GameObject* go, int layer) { UtilLib::SetParticleSortLayer(go, layer); }
void SetScale(GameObject* go, float scale) { UtilLib::SetParticleScale(go, scale); }
void ClearTrails(GameObject* go) { UtilLib::ClearTrailRender(go); }

}  // namespace

void RegisterSorting(lua_State* L) {
    binder::Class<Canvas>(L, "Engine.Canvas")
        .Property<&CanvasOrder, &SetCanvasOrder>("sortingOrder")
        .Property<&CanvasOverride, &SetCanvasOverride>("overrideSorting");
    binder::Class<engine::GraphicRaycaster>(L, "Engine.GraphicRaycaster").Base<Component>();
    binder::Class<engine::ParticleSystemRenderer>(L, "Engine.ParticleSystemRenderer")
        .Base<Component>()
        .Property<&EffectOrder<engine::ParticleSystemRenderer>, &SetEffectOrder<engine::ParticleSystemRenderer>>("sortingOrder");
    binder::Class<engine::TrailRenderer>(L, "Engine.TrailRenderer")
        .Property<&EffectOrder<engine::TrailRenderer>, &SetEffectOrder<engine::TrailRenderer>>("sortingOrder");

    binder::Class<SortLayer>(L, "GameLogic.SortLayer")
        .Base<Component>()
        .Method<&ResetSortLayer>("ResetSortLayer")
        .Property<&LayerOrder, &SetLayerOrder>("LayerOrder")
        .Getter<&LastOrder>("_lastOrder")
        .Property<&IsUI, &SetIsUI>("IsUI")
        .Property<&AllChild, &SetAllChild>("IsSetAllChild")
        .Getter<&AddedCanvas>("isAddCanvas");
    binder::Class<UIEffect>(L, "GameLogic.UIEffect")
        .Base<Component>()
        .Method<&EffSetOffset>("SetOffset")
        .Property<&EffOffset, &SetEffOffset>("offset")
        .Getter<&EffCanvas>("canvas")
        .Getter<&EffList>("list");
    binder::Class<RendererCompare>(L, "GameLogic.RendererCompare")
        .Accessor<&CompareInstance>()
        .Method<&Compare>("Compare");
    binder::Class<UIDepthAdapter>(L, "GameLogic.UIDepthAdapter")
        .Base<Component>()
        .Property<&Target, &SetTarget>("targetCanvas")
        .Property<&DepthOffset, &SetDepthOffset>("offset")
        .Getter<&DepthCanvas>("canvas")
        .Getter<&DepthRaycaster>("graphicRaycaster");
    binder::Class<UIBgAdaptive>(L, "GameLogic.UIBgAdaptive")
        .Base<Component>()
        .Method<&BgFit>("Fit")
        .Method<&AddBg>("AddBg")
        .Method<&ClearBg>("ClearBg")
        .Getter<&BgList>("bgList");

    binder::Class<Util>(L, "GameLogic.Util")
        .Static<&AddSortLayer>("AddParticleSortLayer")
        .Static<&SetSortLayer>("SetParticleSortLayer")
        .Static<&SetScale>("SetParticleScale")
        .Static<&ClearTrails>("ClearTrailRender");
}

}  // namespace GameLogic::bindings
