// The pools scripts use: GameLogic.ObjectPoolManager (named pools of scene objects) and
// GameCore.SimplePool (one template, made and owned by the script), and the GameLogic.PoolInfo
// settings record scripts may fill.
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "res/pool/object_pool_manager.h"
#include "res/pool/pool_info.h"
#include "res/pool/simple_pool.h"

namespace GameLogic::bindings {

namespace {

using engine::GameObject;
using GameCore::SimplePool;
using M = ObjectPoolManager;

// The bool is handed to the pool unchanged, and the result is a plain pointer, so this wrapper
// gives the caller no share in owning the object.
GameObject* GetOne(SimplePool& p, bool active) { return p.GetOne(active); }
// Leaves the active state to the pool's own behaviour when none is given; CollectOneAs passes the
// script's choice. CollectAll and CollectAllAs split the same way.
void CollectOne(SimplePool& p, GameObject* go) { p.CollectOne(go); }
void CollectOneAs(SimplePool& p, GameObject* go, bool isActive) { p.CollectOne(go, isActive); }
void CollectAll(SimplePool& p) { p.CollectAll(); }
void CollectAllAs(SimplePool& p, bool isActive) { p.CollectAll(isActive); }
std::shared_ptr<GameObject> Prefab(const SimplePool& p) { return p.prefab(); }
// Assignment replaces the previous hook, so a pool has at most one for each event.
void SetOnGetOne(SimplePool& p, const SimplePool::Hook& hook) { p.OnGetOne = hook; }
void SetOnCollectOne(SimplePool& p, const SimplePool::Hook& hook) { p.OnCollectOne = hook; }

}  // namespace

// The overloaded collect calls share one script name and differ by the trailing bool.
void RegisterPools(lua_State* L) {
    binder::Class<ObjectPoolManager>(L, "GameLogic.ObjectPoolManager")
        .Base<engine::Component>()
        .Method<&M::PoolRootObject>("PoolRootObject")
        .Method<&M::CreatePool>("CreatePool")
        .Method<&M::Get>("Get")
        .Method<&M::Release>("Release")
        .Method<&M::DestoryAllObjectPool>("DestoryAllObjectPool")
        .Method<&M::DestoryAllGameObjectPool>("DestoryAllGameObjectPool")
        .Method<&M::Reset>("Reset");

    // Made without arguments and then filled field by field; the fields are bound directly, so no
    // check runs when a script assigns them.
    binder::Class<PoolInfo>(L, "GameLogic.PoolInfo")
        .Ctor<>()
        .Field<&PoolInfo::poolName>("poolName")
        .Field<&PoolInfo::prefab>("prefab")
        .Field<&PoolInfo::poolSize>("poolSize")
        .Field<&PoolInfo::fixedSize>("fixedSize");

    // The constructor takes the template object. prefab can only be read, so the template stays
    // the one given at creation, at least from scripts. The two hooks can only be set, so a script
    // that needs its hook again has to keep it.
    binder::Class<SimplePool>(L, "GameCore.SimplePool")
        .Ctor<std::shared_ptr<GameObject>>()
        .Method<&GetOne>("GetOne")
        .Method<&CollectOne>("CollectOne")
        .Method<&CollectOneAs>("CollectOne")
        .Method<&CollectAll>("CollectAll")
        .Method<&CollectAllAs>("CollectAll")
        .Method<&SimplePool::HideAllUnUse>("HideAllUnUse")
        .Method<&SimplePool::Dispose>("Dispose")
        .Method<&SimplePool::UseList>("UseList")
        .Method<&SimplePool::UnUseList>("UnUseList")
        .Getter<&Prefab>("prefab")
        .Setter<&SetOnGetOne>("OnGetOne")
        .Setter<&SetOnCollectOne>("OnCollectOne");
}

}  // namespace GameLogic::bindings
