// GameLogic.Util members on interface controls and graphics: wiring controls to Lua functions,
// setting control values without echo, and colour shortcuts.
#include <algorithm>
#include <tuple>

#include "engine/assets/resources.h"
#include "engine/scene/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "lua/bind/binder.h"
#include "lua/bind/lua_function.h"
#include "lua/bindings/bindings.h"
#include "lua/events/event_trigger_listener.h"
#include "lua/lua_util.h"

namespace GameLogic::bindings {

namespace {

using binder::LuaFunction;
using engine::Component;
using engine::GameObject;

// The listener reaches the object through a weak handle: a destroyed object is never handed to Lua.
engine::Ref<GameObject> Weak(GameObject* go) { return engine::Ref<GameObject>::FromRaw(go); }

// Listeners add up: calling this twice with the same function makes one click run it twice.
// AddOnceClick is the form that replaces. An object without a Button, or a nil function, changes
// nothing.
void AddClick(GameObject* go, LuaFunction fn) {
    auto* b = go ? go->GetComponent<engine::Button>() : nullptr;
    if (!b || !fn) return;
    // The listener lives on the button after this call returns, so it owns a copy of fn and looks
    // the object up again at each click.
    b->onClick.AddListener([w = Weak(go), fn] {
        if (GameObject* g = w.get()) fn.Call(g);
    });
}
// Not a one-shot handler: the function runs on every later click. What happens once is the
// registration, as earlier listeners are dropped first, so a panel that wires its buttons each
// time it opens does not pile them up.
void AddOnceClick(GameObject* go, LuaFunction fn) {
    auto* b = go ? go->GetComponent<engine::Button>() : nullptr;
    // Tested here as well as in AddClick, so that a nil function leaves the existing listeners in
    // place instead of clearing them.
    if (!b || !fn) return;
    b->onClick.RemoveAllListeners();
    AddClick(go, std::move(fn));
}
void AddToggle(GameObject* go, LuaFunction fn) {
    auto* t = go ? go->GetComponent<engine::Toggle>() : nullptr;
    if (!t || !fn) return;
    // Passes only the new state and not the object, so no weak handle is needed, unlike the button
    // and slider listeners.
    t->onValueChanged.AddListener([fn](bool on) { fn.Call(on); });
}
void AddSlider(GameObject* go, LuaFunction fn) {
    auto* s = go ? go->GetComponent<engine::Slider>() : nullptr;
    if (!s || !fn) return;
    s->onValueChanged.AddListener([w = Weak(go), fn](float v) {
        if (GameObject* g = w.get()) fn.Call(g, static_cast<double>(v));
    });
}
// Accepts the slider itself or a sibling component on the same object; the cast comes first so a
// slider passed directly is the one used.
engine::Slider* SliderOf(Component* c) {
    if (!c) return nullptr;
    if (auto* s = dynamic_cast<engine::Slider*>(c)) return s;
    return c->gameObject().GetComponent<engine::Slider>();
}
engine::Toggle* ToggleOf(Component* c) {
    if (!c) return nullptr;
    if (auto* t = dynamic_cast<engine::Toggle*>(c)) return t;
    return c->gameObject().GetComponent<engine::Toggle>();
}
// Skips onValueChanged, so a function wired with AddSlider may set the slider's value from inside
// itself without being called again. ToggleSet does the same for AddToggle.
void SliderSet(Component* c, float v) {
    if (auto* s = SliderOf(c)) s->SetValueWithoutNotify(v);
}
void ToggleSet(Component* c, bool on) {
    if (auto* t = ToggleOf(c)) t->SetIsOnWithoutNotify(on);
}

engine::Graphic* GraphicOf(Component* c) {
    if (!c) return nullptr;
    if (auto* g = dynamic_cast<engine::Graphic*>(c)) return g;
    return c->gameObject().GetComponent<engine::Graphic>();
}
// Takes channels as fractions, stored as given: half red is 0.5, not 128. GetFloatColor converts
// from the 0 to 255 scale.
void SetColorGraphic(Component* c, float r, float g, float b, float a) {
    if (auto* gr = GraphicOf(c)) gr->color = {r, g, b, a};
}
// Every image below the object, inactive ones included.
void SetColorObject(GameObject* go, float r, float g, float b, float a) {
    if (!go) return;
    std::vector<engine::Image*> images;
    go->GetComponentsInChildren(images, true);
    // Only Image components are coloured; other kinds of Graphic under the object keep their
    // colour.
    for (auto* i : images) i->color = {r, g, b, a};
}
void SetColorAlpha_Float(Component* c, float a) {
    if (auto* gr = GraphicOf(c)) gr->color.a = a;
}
// Alpha on the 0 to 255 scale, despite the float parameter: 255 gives 1.0 and 51 gives 0.2.
// SetColorAlpha_Float stores its argument unscaled.
void SetColorAlpha_Int(Component* c, float a) {
    if (auto* gr = GraphicOf(c)) gr->color.a = a / 255.0f;
}
// For example (255, 51, 0) gives (1.0, 0.2, 0.0, 1.0). Alpha is fixed at 1, and inputs above 255
// are not clamped.
std::tuple<float, float, float, float> GetFloatColor(float r, float g, float b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }
void DoColor(Component* c, float sr, float sg, float sb, float sa, float er, float eg, float eb, float ea, double duration) {
    auto* gr = GraphicOf(c);
    if (!gr) return;
    // Has to precede the new start colour: a tween still running on this graphic would overwrite
    // it and then compete with the new one.
    engine::TweenManager::Current().Kill(gr);
    gr->color = {sr, sg, sb, sa};
    engine::DOColor(gr, {er, eg, eb, ea}, duration);
}
void DoColor_Alpha(Component* c, float startAlpha, float endAlpha, double duration) {
    auto* gr = GraphicOf(c);
    if (!gr) return;
    // Kill is given the graphic, not a kind of tween, so a fade started here also ends a DoColor
    // still running on it, leaving red, green and blue where that tween had brought them.
    engine::TweenManager::Current().Kill(gr);
    gr->color.a = startAlpha;
    engine::DOFade(gr, endAlpha, duration);
}

EventTriggerListener* GetEventTriggerListener(GameObject* go) { return go ? EventTriggerListener::Get(go) : nullptr; }
// A plain lookup: nil when the object has no listener attached.
EventTriggerListener* GetEventTriggerListenerWithNil(GameObject* go) {
    return go ? go->GetComponent<EventTriggerListener>() : nullptr;
}

// Both corner offsets to zero: the rectangle fills its anchors (its whole parent when they stretch).
void ResetRectTransform(GameObject* go) {
    auto* rt = go ? go->GetComponent<engine::RectTransform>() : nullptr;
    if (!rt) return;
    // sizeDelta is added to the span of the anchors. With anchors stretched over an 800 by 600
    // parent, zero gives 800 by 600; with both anchors at one point it gives an empty rectangle.
    rt->sizeDelta = {0, 0};
    rt->setAnchoredPosition({0, 0});
}
// A full Lua collection, then the engine assets nothing references.
void ClearMemory(lua_State* L) {
    // The collection goes first because script values can hold the last reference to an asset. In
    // the opposite order those assets would still count as used and would stay loaded until the
    // next call.
    lua_gc(L, LUA_GCCOLLECT, 0);
    engine::Resources::UnloadUnusedAssets();
}

}  // namespace

// SetColor is registered for a component, which colours one graphic, and for an object, which
// colours every Image beneath it.
void RegisterUtilControls(lua_State* L) {
    binder::Class<Util>(L, "GameLogic.Util")
        .Static<&GetEventTriggerListener>("GetEventTriggerListener")
        .Static<&GetEventTriggerListenerWithNil>("GetEventTriggerListenerWithNil")
        .Static<&ResetRectTransform>("ResetRectTransform")
        .Static<&ClearMemory>("ClearMemory")
        .Static<&AddClick>("AddClick")
        .Static<&AddOnceClick>("AddOnceClick")
        .Static<&AddToggle>("AddToggle")
        .Static<&AddSlider>("AddSlider")
        .Static<&SliderSet>("SliderSet")
        .Static<&ToggleSet>("ToggleSet")
        .Static<&SetColorGraphic>("SetColor")
        .Static<&SetColorObject>("SetColor")
        .Static<&SetColorAlpha_Float>("SetColorAlpha_Float")
        .Static<&SetColorAlpha_Int>("SetColorAlpha_Int")
        .Static<&GetFloatColor>("GetFloatColor")
        .Static<&DoColor>("DoColor")
        .Static<&DoColor_Alpha>("DoColor_Alpha");
}

}  // namespace GameLogic::bindings
