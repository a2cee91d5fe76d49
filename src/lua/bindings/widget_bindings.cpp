// GameLogic.JoyStick, UUICenterOnChild, RadarChart, PolygonImage: the interface widgets as scripts
// reach them (go:GetComponent("JoyStick") and so on). Scripts hold them by weak handle.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/scene/game_object.h"
#include "lua/bind/arrays.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "visual/widgets/center_on_child.h"
#include "visual/widgets/joystick.h"
#include "visual/widgets/polygon_image.h"
#include "visual/widgets/radar_chart.h"

namespace GameLogic::bindings {
// A Lua array of numbers (the radar chart's weights).
using NumberList = binder::ArrayOf<float, 4096>;

namespace {

using binder::LuaFunction;

// ---- joystick

// The handlers a script registered, per joystick, by the Lua function: unregistering the same
// function removes the handler it made.
struct ScriptHandler {
    // Lets a record outlive its joystick without keeping it: once this handle reads as empty, the
    // sweep in HandlerFor drops the record.
    engine::Ref<JoyStick> stick;
    LuaFunction fn;
    // The very object handed to the joystick. HandlerFor makes a new one on each call, so it
    // cannot be rebuilt from fn and has to be kept for unregistering.
    JoyStickHandler handler;
};
// One list serves all joysticks and is made on first use. It has no lock, so registering and
// unregistering must stay on one thread.
std::vector<ScriptHandler>& ScriptHandlers() {
    static std::vector<ScriptHandler> v;
    return v;
}
// Two LuaFunction values may be separate references to one Lua function, so both are pushed and
// the Lua values themselves compared. Functions of different states are never equal, and neither
// is one that cannot be pushed. Each way out leaves the stack as it was.
bool SameFunction(const LuaFunction& a, const LuaFunction& b) {
    lua_State* L = a.state();
    if (!L || L != b.state()) return false;
    if (!a.Push()) return false;
    if (!b.Push()) {
        lua_pop(L, 1);
        return false;
    }
    // The raw comparison goes by identity and runs no metamethod: two closures made from the same
    // source text still count as different.
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}
// Makes the joystick's handler for a Lua function and records the pair for TakeHandler. Nothing is
// merged: registering one function twice on a joystick leaves two records, and each TakeHandler
// call gives back one of them.
JoyStickHandler HandlerFor(JoyStick& s, const LuaFunction& fn) {
    if (!fn) return nullptr;
    auto& all = ScriptHandlers();
    // Records of any joystick are swept here, not just those of s. Without this, records whose
    // joystick went away before unregistering would pile up.
    std::erase_if(all, [](const ScriptHandler& h) { return !h.stick || !h.fn; });
    // The closure holds its own copy of fn, and the arguments are copied into a shared object, so
    // a script may keep them after the callback has returned.
    auto h = std::make_shared<const JoyStickHandlerFn>([fn](JoyStick* sender, const JoyStickArgs& args) {
        fn.Call(sender, std::make_shared<JoyStickArgs>(args));
    });
    all.push_back({engine::Ref<JoyStick>::FromRaw(&s), fn, h});
    return h;
}
// The reverse of HandlerFor: finds the oldest record with this joystick and this function, removes
// it and returns its handler. The result is null when the function is empty or was not registered
// on s.
JoyStickHandler TakeHandler(JoyStick& s, const LuaFunction& fn) {
    if (!fn) return nullptr;
    auto& all = ScriptHandlers();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->stick.get() == &s && SameFunction(it->fn, fn)) {
            // Copied out first, since erasing the record destroys the handler pointer stored in
            // it.
            JoyStickHandler h = it->handler;
            all.erase(it);
            return h;
        }
    return nullptr;
}
// Each phase gets its own handler; an empty function puts a null handler in its slot.
void Rigister(JoyStick& s, LuaFunction onBegin, LuaFunction onMove, LuaFunction onEnd) {
    s.RigisterJoyStickHandler(HandlerFor(s, onBegin), HandlerFor(s, onMove), HandlerFor(s, onEnd));
}
// Scripts must pass the same function values they registered. A newly written closure with the
// same body finds no record and gives a null handler.
void UnRigister(JoyStick& s, LuaFunction onBegin, LuaFunction onMove, LuaFunction onEnd) {
    s.UnRigisterJoyStickHandler(TakeHandler(s, onBegin), TakeHandler(s, onMove), TakeHandler(s, onEnd));
}
JoyStick* Inst() { return JoyStick::Inst(); }
float Radius(const JoyStick& s) { return s.radius; }
bool HasMoving(const JoyStick& s) { return s.hasMoving; }
std::tuple<float, float, float> Offset(const JoyStick& s) { return {s.offset.x, s.offset.y, s.offset.z}; }
// The direction as an array {x, y, z}.
std::vector<float> Dir(const JoyStickArgs& a) { return {a.dir.x, a.dir.y, a.dir.z}; }
float DirX(const JoyStickArgs& a) { return a.dir.x; }
float DirY(const JoyStickArgs& a) { return a.dir.y; }
float DirZ(const JoyStickArgs& a) { return a.dir.z; }

// ---- carousel

void ToLeft(UUICenterOnChild& c) { c.ToLeft(); }
void ToRight(UUICenterOnChild& c) { c.ToRight(); }
int GetCurrentPageIndex(const UUICenterOnChild& c) { return c.GetCurrentPageIndex(); }
void SetCurrentPageIndex(UUICenterOnChild& c, int index) { c.SetCurrentPageIndex(index); }
int GetTotalPages(const UUICenterOnChild& c) { return c.GetTotalPages(); }

// ---- radar chart and polygon image

void SetEdges(RadarChart& r, const NumberList& edges) { r.SetEdges(edges.values); }
int EdgeCount(const RadarChart& r) { return r.EdgeCount(); }
std::vector<float> Weights(const RadarChart& r) { return r.Weights(); }
// Screen space: the camera argument is accepted and not needed.
bool RadarHit(const RadarChart& r, float x, float y, const LuaArgs&) { return r.IsRaycastLocationValid(engine::Vector2{x, y}); }
// Takes and ignores trailing arguments as RadarHit does, so both shapes can be called alike.
bool PolygonHit(const PolygonImage& p, float x, float y, const LuaArgs&) { return p.IsRaycastLocationValid(engine::Vector2{x, y}); }

}  // namespace

// The strings are the names scripts use, odd spellings included, so changing one breaks the
// scripts that call it.
void RegisterWidgets(lua_State* L) {
    // Has no component base: these objects are the copies made by the closure in HandlerFor, not
    // parts of a scene object.
    binder::Class<JoyStickArgs>(L, "GameLogic.JoyStickArgs")
        .Getter<&Dir>("dir")
        .Getter<&DirX>("x")
        .Getter<&DirY>("y")
        .Getter<&DirZ>("z");
    // radius, hasMoving and offset are bound with getters alone; this table gives scripts no
    // setter for them.
    binder::Class<JoyStick>(L, "GameLogic.JoyStick")
        .Base<engine::Component>()
        .Static<&Inst>("Inst")
        .Method<&Rigister>("RigisterJoyStickHandler")
        .Method<&UnRigister>("UnRigisterJoyStickHandler")
        .Getter<&Radius>("radius")
        .Getter<&HasMoving>("hasMoving")
        .Getter<&Offset>("offset");
    binder::Class<UUICenterOnChild>(L, "GameLogic.UUICenterOnChild")
        .Base<engine::Component>()
        .Method<&ToLeft>("ToLeft")
        .Method<&ToRight>("ToRight")
        .Method<&GetCurrentPageIndex>("GetCurrentPageIndex")
        .Method<&SetCurrentPageIndex>("SetCurrentPageIndex")
        .Method<&GetTotalPages>("GetTotalPages");
    binder::Class<RadarChart>(L, "GameLogic.RadarChart")
        .Base<engine::Component>()
        .Method<&SetEdges>("SetEdges")
        .Getter<&EdgeCount>("EdgeCount")
        .Getter<&Weights>("Weights")
        .Method<&RadarHit>("IsRaycastLocationValid");
    binder::Class<PolygonImage>(L, "GameLogic.PolygonImage")
        .Base<engine::Component>()
        .Method<&PolygonHit>("IsRaycastLocationValid");
}

}  // namespace GameLogic::bindings
