#include "lua/shell_bindings.h"

#include <string>
#include <utility>
#include <vector>

#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/events/text_effects.h"

namespace GameLogic {

namespace bindings {
namespace {
std::vector<std::pair<std::string, Module>>& Modules() {
    static std::vector<std::pair<std::string, Module>> modules;
    return modules;
}
}  // namespace

void AddModule(const char* name, Module registerFn) {
    for (auto& [n, fn] : Modules())
        if (n == name) {
            fn = registerFn;
            return;
        }
    Modules().emplace_back(name, registerFn);
}
}  // namespace bindings

void RegisterShellBindings(lua_State* L) {
    binder::LifeOf(L);
    // Bases before the classes that derive from them: members are copied down at registration.
    bindings::RegisterEngine(L);
    bindings::RegisterAppConst(L);
    bindings::RegisterLog(L);
    bindings::RegisterUtil(L);
    // GameLogic.Util is built by several builders; each adds to what the earlier ones registered.
    bindings::RegisterUtilControls(L);
    bindings::RegisterUtilScript(L);
    bindings::RegisterConfig(L);
    bindings::RegisterResources(L);
    bindings::RegisterPools(L);
    bindings::RegisterDevice(L);
    bindings::RegisterLuaManager(L);
    bindings::RegisterNet(L);
    bindings::RegisterSound(L);
    bindings::RegisterEvents(L);
    bindings::RegisterWWW(L);
    bindings::RegisterWidgets(L);
    bindings::RegisterUiControls(L);
    bindings::RegisterPrefs(L);
    bindings::RegisterRender(L);
    bindings::RegisterAnim(L);
    bindings::RegisterRoles(L);
    bindings::RegisterSorting(L);  // after Engine.Canvas (render) and Engine.TrailRenderer (anim)
    // After the sound, event and render classes, to which it adds members.
    bindings::RegisterUtilAssets(L);
    for (const auto& [name, fn] : bindings::Modules()) fn(L);
    // After every binding: it adds to the GameLogic.Util table they made.
    TextEffectLuaBinder::Register(L);
}

void PushBoundObject(lua_State* L, const LuaObjectRef& ref) {
    const binder::ClassInfo* cls = ref.object ? binder::FindClass(ref.type) : nullptr;
    if (!cls) {
        lua_pushnil(L);
        return;
    }
    binder::Box b;
    b.cls = cls;
    b.ptr = ref.object.get();
    if (cls->toObject) {
        // An engine object: held as given, still read as gone once it is destroyed, and pushed as
        // its most derived bound class.
        b.obj = cls->toObject(ref.object.get());
        if (b.obj->isDestroyed()) {
            lua_pushnil(L);
            return;
        }
        if (const binder::ClassInfo* dyn = binder::FindClass(typeid(*b.obj));
            dyn && dyn != cls && dyn->fromObject && binder::IsA(dyn, cls)) {
            b.cls = dyn;
            b.ptr = dyn->fromObject(b.obj);
        }
    }
    b.owner = ref.object;
    b.kind = binder::Box::Shared;
    binder::PushBox(L, std::move(b));
}

}  // namespace GameLogic
