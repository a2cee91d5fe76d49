/*
 * Opens one bundle, blocking or as a routine, and passes both outcomes through EndLoad, which
 * fixes the state and then runs the waiting listeners. Assets are handed out only while the stored
 * bundle is open. Dependencies are kept as two mirrored lists of plain pointers, one in each
 * loader, and UnLoad removes this loader from both sides before Release resets it for reuse. A
 * generation counter, raised by Release, tells a suspended open that the loader is no longer its
 * own.
 */
#include "res/asset_bundle_loader.h"

#include <algorithm>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "engine/bundle/asset_bundle.h"
#include "res/hand_over_budget.h"
#include "res/mencypt_util.h"
#include "res/path/res_config.h"
#include "res/pool/list_pool.h"

namespace ResMgr {

using GameCore::BaseLogger;
using GameLogic::AppConst;
using LoaderList = GameCore::ListPool<AssetBundleLoader*>;

namespace {
// A non-null handle is not enough: the bundle is shared, so it may have been unloaded while this
// loader still holds it.
bool IsOpen(const std::shared_ptr<engine::AssetBundle>& bundle) { return bundle && !bundle->isUnloaded(); }

// Takes out one entry at most, so an entry added twice needs two removals; a loader that is not in
// the list changes nothing.
void RemoveFirst(std::vector<AssetBundleLoader*>& list, AssetBundleLoader* loader) {
    if (auto it = std::find(list.begin(), list.end(), loader); it != list.end()) list.erase(it);
}

const std::vector<AssetBundleLoader*>& OrEmpty(const std::shared_ptr<std::vector<AssetBundleLoader*>>& list) {
    static const std::vector<AssetBundleLoader*> empty;
    return list ? *list : empty;
}
}  // namespace

AssetBundleLoader::AssetBundleLoader() : dependences(LoaderList::Get()), refBundles(LoaderList::Get()) {}

AssetBundleLoader::~AssetBundleLoader() {
    LoaderList::Release(std::move(dependences));
    LoaderList::Release(std::move(refBundles));
}

// The request is moved to a local first, so the member is already empty whatever happens next. The
// comparison with assetBundle leaves a bundle that was already stored to the code that closes that
// one, which is why callers run this before they reset assetBundle.
void AssetBundleLoader::DropOpenRequest() {
    auto request = std::move(openRequest_);
    openRequest_.reset();
    if (!request || !request->isDone()) return;  // still on a worker: dropped unopened
    if (auto bundle = request->assetBundle(); IsOpen(bundle) && bundle != assetBundle) bundle->Unload(true);
}

void AssetBundleLoader::OnDestroy() {
    DropOpenRequest();
    if (IsOpen(assetBundle)) assetBundle->Unload(true);
    assetBundle.reset();
    onLoadFinish.clear();
}

// Sets only the paths and the state. The finish flag, progress and listeners of an earlier use are
// put back by Release, not here.
void AssetBundleLoader::Init(const std::string& newPath, const std::string& newFullPath) {
    path = newPath;
    fullPath = newFullPath;
    abLoaderState = ABLoaderState::Wait;
}

// Listeners run inside EndLoad, so they have been called by the time this returns, on failure too.
bool AssetBundleLoader::LoadAssetBundle() {
    if (AppConst::enableABLoaderLog) BaseLogger::Log(util::CsFormat("<color=#00FF00>LoadAssetBundle:{0}</color>", path));
    assetBundle = GameLogic::MEncyptUtil::LoadAssetBundle(fullPath, AppConst::EncyptKey, AppConst::EncyptBytesLength);
    if (assetBundle) {
        EndLoad(true);
        return true;
    }
    if (AppConst::enableABLoaderLog) BaseLogger::LogError("同步加载失败:AssetBundle:" + path);
    // An empty StreamPath is a prefix of every string, so without the first test each failure
    // would be reported as a missing packaged file.
    if (!ResConfig::StreamPath.empty() && fullPath.starts_with(ResConfig::StreamPath))
        BaseLogger::LogError("StreamingAssets 路径资源丢失，请重新打包包内资源!");
    EndLoad(false);
    return false;
}

engine::Routine AssetBundleLoader::LoadAssetBundleAsyn() {
    if (AppConst::enableABLoaderLog)
        BaseLogger::Log(util::CsFormat("<color=#00FF00>LoadAssetBundleAsyn:{0}</color>", path));
    // Taken before the first suspension. If it is 3 here and Release runs during a wait,
    // generation_ becomes 4 and the routine leaves without touching the loader again.
    const uint64_t generation = generation_;
    abLoaderState = ABLoaderState::Loading;
    auto request = GameLogic::MEncyptUtil::LoadAssetBundleAsync(fullPath, AppConst::EncyptKey, AppConst::EncyptBytesLength);
    // Also kept in the member so that Release and OnDestroy can reach the open while this routine
    // is suspended.
    openRequest_ = request;
    // Checked on the frame of the call first, then once per frame.
    while (generation == generation_ && request && !request->isDone()) {
        progress = request->progress();
        co_await engine::NextFrame();
    }
    if (generation != generation_) co_return;  // released meanwhile: the request is dropped unopened
    // The engine has opened the bundle once the request is done: it is stored at once, so that a
    // release during the wait for the hand-over budget below closes it (UnLoad closes what is stored).
    assetBundle = request ? request->assetBundle() : nullptr;
    openRequest_.reset();
    while (generation == generation_ && !HandOverBudget::Left()) co_await engine::NextFrame();
    // The budget wait may span frames, so a release can have happened since the previous check;
    // ending the load now would mark a reused loader as finished.
    if (generation != generation_) co_return;
    if (assetBundle) {
        EndLoad(true);
    } else {
        if (AppConst::enableABLoaderLog) BaseLogger::LogError("异步加载AB失败!,AssetBundle:" + path);
        EndLoad(false);
    }
}

// State is complete before any listener runs. Progress becomes 1 on failure as well, so only the
// state tells the outcome.
void AssetBundleLoader::EndLoad(bool success) {
    isLoadFinish = true;
    progress = 1;
    abLoaderState = success ? ABLoaderState::Success : ABLoaderState::Failed;
    // One-shot: the listeners are taken out before any runs, so one that asks for this loader again
    // (and is handed it finished) is not called twice, and one added meanwhile waits for the next load.
    std::vector<ABLoaderAction> listeners;
    listeners.swap(onLoadFinish);
    for (auto& listener : listeners) listener(this);
}

std::shared_ptr<engine::Object> AssetBundleLoader::LoadAsset(const std::string& assetName, std::string_view typeTag) {
    if (AppConst::enableABLoaderLog) BaseLogger::Log(util::CsFormat("<color=#FFFF00>LoadAsset:{0}</color>", assetName));
    if (IsOpen(assetBundle)) return assetBundle->LoadAsset(assetName, typeTag);
    BaseLogger::LogWarning("LoadAB:" + assetName + ", Failed");
    return nullptr;
}

// A member, not a free function: clang 14's function-type check cannot assemble a free coroutine.
engine::Routine AssetBundleLoader::LoadAssetRoutine(std::shared_ptr<engine::AssetBundleRequest> request,
                                                    std::function<void(std::shared_ptr<engine::Object>)> action) {
    co_await engine::WaitForOperation(request);
    while (!HandOverBudget::Left()) co_await engine::NextFrame();
    if (action) action(request->asset());
}

// The action can run before this returns, when the bundle is not open or the routine does not
// start. If the loader is released during the wait, the routine is stopped and the action is not
// called.
void AssetBundleLoader::LoadAssetAsyn(const std::string& assetName, std::string_view typeTag,
                                      std::function<void(std::shared_ptr<engine::Object>)> action) {
    if (AppConst::enableABLoaderLog)
        BaseLogger::Log(util::CsFormat("<color=#FFFF00>LoadAssetAsyn:{0}</color>", assetName));
    if (!IsOpen(assetBundle)) {
        if (action) action(nullptr);
        return;
    }
    auto request = assetBundle->LoadAssetAsync(assetName, typeTag);
    // Hosted here, so a release of the loader (which closes the bundle) also ends the wait.
    engine::Coroutine started = StartCoroutine(LoadAssetRoutine(std::move(request), action));
    // The routine was given a copy of action, so it is still usable here to answer the caller.
    if (!started && action) action(nullptr);
}

std::vector<std::shared_ptr<engine::Object>> AssetBundleLoader::LoadAllAsset(std::string_view typeTag) {
    if (!IsOpen(assetBundle)) return {};
    return assetBundle->LoadAllAssets(typeTag);
}

// Empty actions are refused because EndLoad calls each entry unchecked, and calling an empty
// std::function throws.
void AssetBundleLoader::AddListener(ABLoaderAction action) {
    if (action) onLoadFinish.push_back(std::move(action));
}

// Records one direction only. The dependency needs a matching AddRefBundle with this loader, or it
// may count as free while still in use.
void AssetBundleLoader::AddDependence(AssetBundleLoader* loader) {
    if (loader) dependences->push_back(loader);
}

void AssetBundleLoader::AddRefBundle(AssetBundleLoader* loader) {
    if (loader) refBundles->push_back(loader);
}

void AssetBundleLoader::RemoveRefBundle(AssetBundleLoader* loader) { RemoveFirst(*refBundles, loader); }

// Duplicates are kept on purpose as a count: two records with the same name give two entries, and
// one RemoveRefResData leaves one, so the loader is still not free.
void AssetBundleLoader::AddRefResData(const std::string& resName) {
    refResDatas.push_back(resName);
    if (AppConst::enableABLoaderLog)
        BaseLogger::Log(util::CsFormat("AddRefResData:{0}--path:->{1}--count:->>{2}", resName, path,
                                       static_cast<long long>(refResDatas.size())));
}

void AssetBundleLoader::RemoveRefResData(const std::string& resName) {
    if (auto it = std::find(refResDatas.begin(), refResDatas.end(), resName); it != refResDatas.end())
        refResDatas.erase(it);
    if (AppConst::enableABLoaderLog)
        BaseLogger::Log(util::CsFormat("RemoveRefResData:{0}--path:->{1}--count:->{2}", resName, path,
                                       static_cast<long long>(refResDatas.size())));
}

void AssetBundleLoader::UnLoad(bool isForce) {
    if (AppConst::enableABLoaderLog) BaseLogger::Log(util::CsFormat("<color=#FF0000>UnLoadAssetBundle:{0}</color>", path));
    // Each call edits the dependency's refBundles, not the list being walked. Both loops must come
    // before Release, which clears the two lists.
    for (AssetBundleLoader* dependency : *dependences) dependency->RemoveRefBundle(this);
    // A dependent unloaded after this one (a forced unload) must not reach back into a loader that
    // may already serve another key.
    for (AssetBundleLoader* dependent : *refBundles) RemoveFirst(*dependent->dependences, this);
    if (IsOpen(assetBundle)) assetBundle->Unload(isForce);
    Release();
}

// Drops the bundle handle without closing it; UnLoad closes it first. Listeners still waiting are
// discarded uncalled.
void AssetBundleLoader::Release() {
    ++generation_;
    StopAllCoroutines();
    DropOpenRequest();
    priority = 0;
    progress = 0;
    isLoadFinish = false;
    onLoadFinish.clear();
    assetBundle.reset();
    abLoaderState = ABLoaderState::Release;
    dependences->clear();
    refBundles->clear();
    isGlobal = false;
}

// A loader's own dependences do not hold it. If A depends on B, B stays in use until A unloads and
// leaves B's refBundles, while A can already be free.
bool AssetBundleLoader::IsFree() const { return refResDatas.empty() && refBundles->empty(); }

// Refers to the live list, which UnLoad and Release change, so copy it before unloading loaders
// while walking it.
const std::vector<AssetBundleLoader*>& AssetBundleLoader::Dependences() const { return OrEmpty(dependences); }
const std::vector<AssetBundleLoader*>& AssetBundleLoader::RefBundles() const { return OrEmpty(refBundles); }

}  // namespace ResMgr
