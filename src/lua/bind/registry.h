#pragma once
// The binder's registry: the classes bound in this process (ClassInfo, one per C++ type) and
// the boxes Lua holds instances in. Part of binder.h; include that.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <atomic>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/singleton.h"
#include "engine/core/object.h"
#include "lua/bind/global_names.h"
#include "lua/lua_value.h"

namespace binder {

// ---------------------------------------------------------------- errors raised by conversions

// A wrong argument. `index` is the stack slot; the boundary turns it into the script's numbering.
struct ArgError {
    int index;
    std::string expected;
    std::string got;
};
// A method called on a destroyed engine object (or a manager that is gone).
struct DeadError {
    std::string className;
};
// A Lua error raised by a Lua function that C++ called (message with traceback).
class LuaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of the Lua type at `idx` for messages; bound objects are named by their class.
std::string TypeNameAt(lua_State* L, int idx);

// ---------------------------------------------------------------- classes and boxes

struct ClassInfo {
    std::string name;  // "Engine.GameObject"; empty until registered
    std::type_index type = typeid(void);
    const ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;              // this class's pointer -> the base's pointer
    void* (*fromObject)(engine::Object*) = nullptr;  // engine types: the object as this class
    engine::Object* (*toObject)(void*) = nullptr;    // and back
    void* (*accessor)() = nullptr;                 // managers: the instance, on every use (may throw)
    void* (*accessorOrNull)() = nullptr;           // the same, null instead of throwing
};

template <class T>
ClassInfo& InfoOf() {
    static ClassInfo info;
    return info;
}

// The registered class of a C++ type (process-wide; filled by registration), or null.
const ClassInfo* FindClass(std::type_index type);
void RememberClass(const ClassInfo* info);

struct Box {
    enum Kind : uint8_t { Shared, Weak, Accessor };
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;             // typed as cls
    engine::Object* obj = nullptr;   // engine objects
    std::shared_ptr<void> owner;     // Shared
    std::weak_ptr<engine::Object> weak;  // Weak
    Kind kind = Shared;
};

// The live object of a box, or null when it is gone (destroyed, freed, no instance).
inline void* Resolve(const Box* b) {
    switch (b->kind) {
        case Box::Shared: return (b->obj && b->obj->isDestroyed()) ? nullptr : b->ptr;
        case Box::Weak: return (b->weak.expired() || b->obj->isDestroyed()) ? nullptr : b->ptr;
        case Box::Accessor: return b->cls->accessorOrNull();
    }
    return nullptr;
}

// The metatable slot that names the class of a userdata; only our metatables have it.
inline constexpr int kClassSlot = 1;

// Our box at `idx`, or null for anything else (other userdata included).
inline Box* ToBox(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    lua_rawgeti(L, -1, kClassSlot);
    const void* cls = lua_touserdata(L, -1);
    lua_pop(L, 2);
    Box* b = static_cast<Box*>(lua_touserdata(L, idx));
    return (cls && cls == b->cls) ? b : nullptr;
}

inline bool IsA(const ClassInfo* from, const ClassInfo* to) {
    for (; from; from = from->base)
        if (from == to) return true;
    return false;
}
inline void* Upcast(const ClassInfo* from, void* p, const ClassInfo* to) {
    for (; from && from != to; from = from->base) p = from->toBase ? from->toBase(p) : p;
    return p;
}

// Pushes a box for `p` of class `cls` (its metatable must be registered in this state; nil if not).
void PushBox(lua_State* L, Box&& box);

template <class T>
void PushObject(lua_State* L, T* p);
template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p);
// Pushes a C++ value (a plain value, or a bound object); returns the number of Lua values.
template <class T>
int PushReturn(lua_State* L, T&& v);

}  // namespace binder
