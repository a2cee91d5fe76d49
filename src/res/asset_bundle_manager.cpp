/*
 * Shares one loader per lower-case bundle path and closes bundles that stay unused. A request
 * looks in failedMap, then bundleMap, and only then takes a loader from the pool, linking it to
 * its dependencies so that they stay loaded as long as it does. A timer counts down the life of
 * free loaders and queues the expired ones in unLoadList, which Update works off at one unload per
 * frame. Unloading returns the loader to the pool, so waits and queues must check that a loader
 * pointer still serves the same load.
 */
#include "res/asset_bundle_manager.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/log/base_logger.h"
#include "engine/engine.h"
#include "engine/scene/component_registry.h"
#include "res/path/path_helper.h"
#include "res/path/resource_path_config.h"
#include "res/pool/list_pool.h"
#include "res/pool/simple_pool.h"

namespace ResMgr {

namespace {
using LoaderList = GameCore::ListPool<AssetBundleLoader*>;
// A loader waited on, with the release count it had when the wait began.
using Waited = std::pair<AssetBundleLoader*, uint64_t>;
using WaitList = GameCore::ListPool<Waited>;

// Makes "UI/Main" and "ui/main" the same key. The unsigned char parameter matters: std::tolower is
// undefined for negative char values, which bytes above 127 can give.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A pooled list that goes back to its pool however the routine holding it ends (stopped included).
template <class Pool>
struct PooledList {
    std::shared_ptr<typename Pool::List> list = Pool::Get();
    ~PooledList() { Pool::Release(std::move(list)); }
    typename Pool::List* operator->() const { return list.get(); }
    typename Pool::List& operator*() const { return *list; }
};

// Copies the loaders out of the map, so that a loop over them may unload, which erases map
// entries.
PooledList<LoaderList> Snapshot(const std::map<std::string, AssetBundleLoader*>& map) {
    PooledList<LoaderList> out;
    for (auto& [key, loader] : map) out->push_back(loader);
    return out;
}
}  // namespace

AssetBundleManager::AssetBundleManager() {
    // Pool copies are made through the registry; registering twice is harmless.
    engine::ComponentRegistry::Instance().Register<AssetBundleLoader>("ResMgr.AssetBundleLoader");
}

AssetBundleManager::~AssetBundleManager() = default;

void AssetBundleManager::Awake() { EnsureNodes(); }

void AssetBundleManager::EnsureNodes() {
    // The pool doubles as the "already built" mark. GetLoader calls this too, so a load requested
    // before Awake finds its nodes.
    if (loaderPool) return;
    auto child = [this](const char* name) {
        auto go = engine::GameObject::Create(name);
        go->transform().SetParent(&transform(), false);
        return go;
    };
    // Plain pointers to scene objects that can be destroyed separately, hence the IsAlive tests
    // wherever they are used as parents.
    ab = child("ab").get();
    abRelease = child("abRelease").get();
    abLoadFailed = child("abLoadFailed").get();
    auto templateObject = child("Loader");
    templateObject->AddComponent<AssetBundleLoader>();
    // The template itself never loads: only its copies do.
    templateObject->SetActive(false);
    loaderPool = std::make_unique<GameCore::SimplePool>(templateObject);
    loaderPool->OnGetOne = [this](engine::GameObject* go) {
        if (engine::IsAlive(ab)) go->transform().SetParent(&ab->transform(), false);
    };
    loaderPool->OnCollectOne = [this](engine::GameObject* go) {
        if (engine::IsAlive(abRelease)) go->transform().SetParent(&abRelease->transform(), false);
    };
}

void AssetBundleManager::Init() {
    engine::Engine* e = engine::Engine::Current();
    if (!e) return;
    // A repeated Init replaces the timer, otherwise loaders would lose two lives per second. An id
    // is cancelled only on the engine that issued it.
    if (timerId_ != 0 && timerEngine_ == e) e->CancelTimer(static_cast<int>(timerId_));
    // The timer may outlive this component (the engine keeps it): it calls through a handle. Real
    // seconds: a paused game (time scale 0) still lets idle bundles go.
    auto self = engine::Ref<AssetBundleManager>::FromRaw(this);
    timerId_ = static_cast<uint64_t>(e->CallEvery(
        1.0, [self] {
            if (auto* manager = self.get()) manager->UpdateAssetBundles();
        },
        /*unscaled=*/true));
    timerEngine_ = e;
}

void AssetBundleManager::OnDestroy() {
    // The stored engine is compared with the current one before it is dereferenced, since it may
    // be gone by now.
    if (timerId_ != 0 && timerEngine_ && timerEngine_ == engine::Engine::Current())
        timerEngine_->CancelTimer(static_cast<int>(timerId_));
    timerId_ = 0;
    timerEngine_ = nullptr;
    // The loaders go with their objects (each closes its own bundle); forget them here.
    bundleMap.clear();
    failedMap.clear();
    unLoadList.clear();
}

AssetBundleLoader* AssetBundleManager::GetLoader(const std::string& path) {
    EnsureNodes();
    // An unresolved path becomes an empty full path, which both load methods take as the sign to
    // call MarkFailed.
    const std::string fullPath = PathHelper::GetFullPathChecked(path).value_or(std::string());
    AssetBundleLoader* loader = loaderPool->GetOne<AssetBundleLoader>(true);
    if (!loader) {
        GameCore::BaseLogger::LogError("AssetBundleManager: no loader for " + path);
        return nullptr;
    }
    loader->gameObject().setName(path);
    loader->Init(path, fullPath);
    return loader;
}

void AssetBundleManager::MarkFailed(AssetBundleLoader* loader) {
    // Recorded before EndLoad, so a listener that asks for the same path again gets this failed
    // loader instead of starting another. It stays out of bundleMap and so is never counted down;
    // ClearFailedMap removes it.
    failedMap[loader->Path()] = loader;
    if (engine::IsAlive(abLoadFailed)) loader->transform().SetParent(&abLoadFailed->transform(), false);
    loader->EndLoad(false);
}

AssetBundleLoader* AssetBundleManager::LoadAssetBundle(const std::string& rawPath, const ResourcePathConfig* manifest) {
    const std::string path = Lower(rawPath);
    // A path that could not be resolved is not retried until ClearFailedMap has run.
    if (auto it = failedMap.find(path); it != failedMap.end()) return it->second;

    AssetBundleLoader* loader = nullptr;
    if (auto it = bundleMap.find(path); it != bundleMap.end()) {
        // Returned in whatever state it is: a loader still opening asynchronously is handed back
        // unfinished.
        loader = it->second;
    } else {
        loader = GetLoader(path);
        if (!loader) return nullptr;
        if (loader->FullPath().empty()) {
            MarkFailed(loader);
        } else {
            // Entered before the dependencies are visited. If A needs B and B needs A, the inner
            // request for A finds this entry and the recursion ends.
            bundleMap[path] = loader;
            loader->LoadAssetBundle();
            if (manifest) {
                for (const std::string& dependencyKey : manifest->GetAllDependencies(path)) {
                    // A bundle listed as its own dependency would hold itself forever.
                    if (Lower(dependencyKey) == path) continue;
                    AssetBundleLoader* dependency = LoadAssetBundle(dependencyKey, manifest);
                    // Null means only that the pool gave no loader. A dependency that failed to
                    // load is still linked.
                    if (!dependency) continue;
                    dependency->AddRefBundle(loader);
                    loader->AddDependence(dependency);
                }
            }
        }
    }
    // Each request restarts the countdown, for reused loaders as well as new ones.
    loader->SetLifeTime(kLifeTicks);
    return loader;
}

AssetBundleLoader* AssetBundleManager::LoadAssetBundleAsyn(const std::string& rawPath, ABLoaderAction action,
                                                           const ResourcePathConfig* manifest) {
    const std::string path = Lower(rawPath);
    if (auto it = failedMap.find(path); it != failedMap.end()) {
        if (action) action(it->second);
        return it->second;
    }

    AssetBundleLoader* loader = nullptr;
    if (auto it = bundleMap.find(path); it != bundleMap.end()) {
        loader = it->second;
        // Finished includes a failed open, so the action has to check the loader's state.
        if (loader->IsLoadFinish()) {
            if (action) action(loader);
        } else {
            loader->AddListener(std::move(action));
        }
    } else {
        loader = GetLoader(path);
        if (!loader) return nullptr;
        // Added before the load starts, because MarkFailed below, or a routine that ends at once,
        // fires the listeners before this method returns.
        loader->AddListener(std::move(action));
        if (loader->FullPath().empty()) {
            MarkFailed(loader);
            return loader;
        }
        bundleMap[path] = loader;
        StartCoroutine(LoadDependencies(loader, manifest));
        // The routine may have ended the load already (and a listener may have unloaded it).
        if (loader->AbLoaderState() == ABLoaderState::Release) return loader;
    }
    loader->SetLifeTime(kLifeTicks);
    return loader;
}

// Starts all dependencies, waits for them, then opens the bundle itself. It runs on the manager,
// so releasing the loader does not stop it; it compares generations after each step that may have
// released the loader.
engine::Routine AssetBundleManager::LoadDependencies(AssetBundleLoader* loader, const ResourcePathConfig* manifest) {
    const uint64_t generation = loader->Generation();
    PooledList<WaitList> waitList;
    if (manifest) {
        const std::string path = loader->Path();
        for (const std::string& dependencyKey : manifest->GetAllDependencies(path)) {
            if (Lower(dependencyKey) == path) continue;
            AssetBundleLoader* dependency = LoadAssetBundleAsyn(dependencyKey, {}, manifest);
            if (!dependency) continue;
            // Starting a dependency can run listeners, and one of them may have released this
            // loader. Linking it now would attach the dependency to a load that is over.
            if (loader->Generation() != generation) co_return;
            dependency->AddRefBundle(loader);
            loader->AddDependence(dependency);
            waitList->emplace_back(dependency, dependency->Generation());
        }
    }
    while (!waitList->empty()) {
        // Only the front is examined, as all must finish anyway. With three dependencies already
        // finished, all three are removed without waiting a frame. A failed one counts as
        // finished, so the bundle is still opened.
        auto [first, firstGeneration] = waitList->front();
        // A dependency released meanwhile will never finish under this wait; count it as done.
        if (first->Generation() == firstGeneration && !first->IsLoadFinish()) {
            co_await engine::NextFrame();
            if (loader->Generation() != generation) co_return;
            continue;
        }
        waitList->erase(waitList->begin());
    }
    // The load may have been ended by other means during the wait; opening now would end it a
    // second time.
    if (loader->IsLoadFinish()) co_return;
    // On the loader, so that releasing it stops the open.
    co_await engine::WaitForRoutine(loader->StartCoroutine(loader->LoadAssetBundleAsyn()));
}

void AssetBundleManager::UpdateAssetBundles() {
    auto snapshot = Snapshot(bundleMap);
    for (AssetBundleLoader* loader : *snapshot) {
        // Loaders that are loading, global or in use keep their remaining life: the count pauses
        // and is not reset.
        if (!loader->IsLoadFinish() || loader->IsGlobal() || !loader->IsFree()) continue;
        // With a life of 2, the first tick leaves 1 and the second leaves 0 and queues the loader.
        loader->SetLifeTime(loader->LifeTime() - 1);
        if (loader->LifeTime() <= 0 && std::find(unLoadList.begin(), unLoadList.end(), loader) == unLoadList.end())
            unLoadList.push_back(loader);
    }
}

// Expires all free bundles at once but leaves the closing to Update. Dependencies of a queued
// bundle are still referenced by it, so they are not taken in this pass.
void AssetBundleManager::UnLoadUnUseAssetBundles() {
    auto snapshot = Snapshot(bundleMap);
    for (AssetBundleLoader* loader : *snapshot) {
        if (!loader->IsLoadFinish() || loader->IsGlobal() || !loader->IsFree()) continue;
        loader->SetLifeTime(0);
        unLoadList.push_back(loader);
    }
}

void AssetBundleManager::Update() {
    while (!unLoadList.empty()) {
        AssetBundleLoader* loader = unLoadList.front();
        unLoadList.erase(unLoadList.begin());
        auto it = bundleMap.find(loader->Path());
        // The entry counts only if the map still holds this very loader under its path.
        if (it == bundleMap.end() || it->second != loader) continue;
        // Checked again because the bundle may have been requested or referenced since it was
        // queued. Such an entry is dropped, and a later tick can queue it anew. Dropped entries do
        // not use up the frame's single unload.
        if (loader->IsFree() && loader->LifeTime() <= 0) {
            UnLoadAssetBundle(loader->Path(), true);
            break;
        }
    }
}

void AssetBundleManager::UnLoadAssetBundle(const std::string& rawPath, bool isForce) {
    auto it = bundleMap.find(Lower(rawPath));
    if (it == bundleMap.end()) return;
    AssetBundleLoader* loader = it->second;
    // Removed from the map first, so the path no longer leads to a loader that is being taken
    // apart.
    bundleMap.erase(it);
    // Its queue entries go too: the pool may hand the loader to another key before they come up.
    std::erase(unLoadList, loader);
    loader->UnLoad(isForce);
    // Last step, since a collected loader can be given out again for another path.
    loaderPool->CollectOne(&loader->gameObject(), false);
}

void AssetBundleManager::UnLoadAll() {
    // Pending dependency routines end here: their bundles never open, their listeners never run.
    StopAllCoroutines();
    auto snapshot = Snapshot(bundleMap);
    // Ignores references, life time and the global flag. Loaders in failedMap are not touched.
    for (AssetBundleLoader* loader : *snapshot) UnLoadAssetBundle(loader->Path(), true);
    unLoadList.clear();
}

void AssetBundleManager::ClearFailedMap() {
    auto snapshot = Snapshot(failedMap);
    // Once emptied, these paths can be tried again. UnLoad also removes each failed loader from
    // the bundles that listed it as a dependency.
    failedMap.clear();
    for (AssetBundleLoader* loader : *snapshot) {
        loader->UnLoad(true);
        loaderPool->CollectOne(&loader->gameObject(), false);
    }
}

}  // namespace ResMgr
