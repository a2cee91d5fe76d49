/*
 * Opens bundles, loads named assets from them and caches the objects until unload. An open fills a
 * BundleOpenJob, in place or on a worker, and Adopt turns its result into a listed bundle. A
 * synchronous load goes through LoadResolved, which reads the bytes, to Finish, which decodes,
 * derives the requested type and caches both. An asynchronous load reads on a worker and reaches
 * the same Finish when the request is polled. Workers publish results by storing done with release
 * order, and HandOver takes them after an acquire load sees it.
 */
#include "engine/bundle/asset_bundle.h"

#include <algorithm>
#include <filesystem>

#include "engine/assets/asset_registry.h"
#include "engine/assets/resources.h"
#include "engine/bundle/bundle_source.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"

namespace engine {

namespace {

constexpr const char* kMemoryPath = "<memory>";
// Derivations and prefab references nest only this deep (a reference cycle ends here).
constexpr int kMaxLoadDepth = 8;

// Main thread only (see the thread rule in the header).
std::vector<std::shared_ptr<AssetBundle>>& LoadedBundles() {
    // Allocated once and not deleted, so static destruction at exit does not tear down bundles
    // still in the list.
    static auto* list = new std::vector<std::shared_ptr<AssetBundle>>;
    return *list;
}

// The type is part of the key because one asset can be loaded as several kinds: "Icon" stored as
// Texture2D and also requested as Sprite gets the keys "Texture2D\nIcon" and "Sprite\nIcon", each
// with its own object.
std::string CacheKey(std::string_view typeTag, const std::string& assetName) {
    std::string key(typeTag);
    key += '\n';
    key += assetName;
    return key;
}

void LogOpenFailure(const std::string& path, const std::string& reason) {
    if (path == kMemoryPath) Debug::LogError("AssetBundle.LoadFromMemory failed: " + reason);
    else Debug::LogError("AssetBundle.LoadFromFile failed for '" + path + "': " + reason);
}

const char* kAlreadyOpen = "another AssetBundle from the same file is already loaded";

// Marks an object and, for a scene-object template, everything in its tree.
void MarkDestroyedTree(Object& object) {
    // Marking does not free anything: other owners keep their pointers. An object that is not a
    // GameObject has no tree, so the work ends after this mark.
    object.MarkDestroyed();
    auto* go = dynamic_cast<GameObject*>(&object);
    if (!go) return;
    for (auto& c : go->components()) c->MarkDestroyed();
    for (int i = 0; i < go->transform().childCount(); ++i) MarkDestroyedTree(go->transform().GetChild(i)->gameObject());
}

std::shared_ptr<detail::BundleOpenJob> StartOpen(std::shared_ptr<detail::BundleOpenJob> job) {
    // The lambda holds its own share of the job, so the job outlives a request that is dropped
    // while the worker runs.
    detail::RunOnBundleWorkers([job] {
        job->progress.store(0.1f, std::memory_order_relaxed);
        job->result = job->fromMemory ? detail::OpenBundleMemory(std::move(job->memory), job->crc)
                                      : detail::OpenBundleFile(job->path, job->crc, job->offset);
        job->progress.store(1.0f, std::memory_order_relaxed);
        // Must stay the last store: release order makes the result written above visible to a
        // thread that sees done with an acquire load.
        job->done.store(true, std::memory_order_release);
    });
    return job;
}

}  // namespace

// ---- opening ----

AssetBundle::AssetBundle(std::string name, std::string sourcePath, std::shared_ptr<const detail::BundleSource> source,
                         std::unique_ptr<detail::OpenFileClaim> claim)
    : Object(std::move(name)), sourcePath_(std::move(sourcePath)), source_(std::move(source)), claim_(std::move(claim)) {}

// Defined here because the header only forward-declares OpenFileClaim, and unique_ptr needs the
// complete type to delete it.
AssetBundle::~AssetBundle() = default;

// Last step of every open. It moves the source and the claim out of the job, so a job can be
// adopted once; on failure the claim stays behind and goes away with the job.
std::shared_ptr<AssetBundle> AssetBundle::Adopt(std::shared_ptr<detail::BundleOpenJob> job) {
    if (!job->result.source) {
        LogOpenFailure(job->path, job->result.error);
        return nullptr;
    }
    std::string name = job->result.source->toc.bundleName;
    // A bundle without a stored name takes its file name, extension included: "data/ui.bin" gives
    // "ui.bin". A memory bundle stays unnamed.
    if (name.empty() && !job->fromMemory) name = std::filesystem::path(job->path).filename().string();
    auto bundle = std::make_shared<AssetBundle>(std::move(name), job->path, std::move(job->result.source),
                                                std::move(job->claim));
    LoadedBundles().push_back(bundle);
    return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, uint32_t crc, uint64_t offset) {
    auto job = std::make_shared<detail::BundleOpenJob>();
    job->path = path;
    // Claimed before reading, so a file that is already open is refused without being read again.
    job->claim = detail::OpenFileClaim::Acquire(path);
    if (!job->claim) {
        LogOpenFailure(path, kAlreadyOpen);
        return nullptr;
    }
    job->result = detail::OpenBundleFile(path, crc, offset);
    return Adopt(std::move(job));
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes, uint32_t crc) {
    auto job = std::make_shared<detail::BundleOpenJob>();
    job->path = kMemoryPath;
    job->fromMemory = true;
    job->result = detail::OpenBundleMemory(std::move(bytes), crc);
    return Adopt(std::move(job));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path, uint32_t crc,
                                                                         uint64_t offset) {
    auto job = std::make_shared<detail::BundleOpenJob>();
    job->path = path;
    job->crc = crc;
    job->offset = offset;
    // Claimed on the calling thread, not in the worker, so a second open of the same file is
    // refused even while the first is still running.
    job->claim = detail::OpenFileClaim::Acquire(path);
    if (!job->claim) {
        // Reported when the request is observed, like every other asynchronous failure.
        job->result.error = kAlreadyOpen;
        // No worker starts on this path. The job is complete at once with no source, so the first
        // poll runs Adopt, which logs the error and yields no bundle.
        job->progress = 1.0f;
        job->done = true;
        return std::make_shared<AssetBundleCreateRequest>(std::move(job));
    }
    return std::make_shared<AssetBundleCreateRequest>(StartOpen(std::move(job)));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<uint8_t> bytes, uint32_t crc) {
    auto job = std::make_shared<detail::BundleOpenJob>();
    job->path = kMemoryPath;
    job->fromMemory = true;
    job->crc = crc;
    // The job owns the bytes until the worker moves them on into the opened source.
    job->memory = std::move(bytes);
    return std::make_shared<AssetBundleCreateRequest>(StartOpen(std::move(job)));
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() { return LoadedBundles(); }

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // Iterates over a copy because Unload erases from the list itself, which would invalidate the
    // loop's iterators. The copy also keeps each bundle alive through its turn.
    auto snapshot = LoadedBundles();
    for (auto& b : snapshot) b->Unload(unloadAllObjects);
}

// ---- contents ----

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    if (!source_) return names;
    names.reserve(source_->toc.entries.size());
    for (const auto& e : source_->toc.entries) names.push_back(e.name);
    return names;
}

bool AssetBundle::Contains(const std::string& assetName) const {
    return source_ && source_->toc.Find(assetName) != nullptr;
}

std::string AssetBundle::GetAssetTypeTag(const std::string& assetName) const {
    // The source is gone after Unload, so an unloaded bundle answers as if the asset were absent.
    const BundleTocEntry* e = source_ ? source_->toc.Find(assetName) : nullptr;
    return e ? e->typeTag : std::string();
}

std::shared_ptr<Object> AssetBundle::CachedAsset(const std::string& assetName, std::string_view typeTag) const {
    auto it = loaded_.find(CacheKey(typeTag, assetName));
    return it == loaded_.end() ? nullptr : it->second;
}

void AssetBundle::Keep(const std::string& assetName, std::string_view typeTag, const std::shared_ptr<Object>& object) {
    // The first object kept under a key wins; emplace leaves an existing entry alone, and the
    // order list grows only with the map. A stored object and one derived from it are separate
    // entries.
    if (loaded_.emplace(CacheKey(typeTag, assetName), object).second) loadOrder_.push_back(object);
}

std::shared_ptr<Object> AssetBundle::LoadAsset(const std::string& assetName, std::string_view typeTag) {
    if (unloaded_) {
        Debug::LogError("AssetBundle '" + name() + "' has been unloaded; cannot load '" + assetName + "'");
        return nullptr;
    }
    return LoadResolved(assetName, typeTag, 0);
}

// Takes one of three inputs: an object decoded by a worker, raw bytes still to decode, or neither.
// Neither means that the stored object should already be cached or that the load failed, and then
// workerError gives the reason.
std::shared_ptr<Object> AssetBundle::Finish(const std::string& assetName, const BundleTocEntry& entry,
                                            std::string_view requestedTag, std::shared_ptr<Object> decoded,
                                            std::vector<uint8_t>* raw, const std::string& workerError, int depth) {
    auto& registry = AssetRegistry::Instance();
    const std::string_view storedTag = entry.typeTag;
    // Looked up again because another load of the same asset may have finished while the worker
    // ran. The cached object then wins and the worker's copy is dropped, which keeps one object
    // per name and type.
    std::shared_ptr<Object> stored = CachedAsset(assetName, storedTag);
    if (!stored) {
        if (!decoded && !raw) {
            Debug::LogError("AssetBundle '" + name() + "': cannot load asset '" + assetName + "': " + workerError);
            return nullptr;
        }
        // The top load has depth 0 and each nested load adds one, so siblings load down to depth
        // 8, and an asset at depth 8 gets none. This ends a cycle such as two prefabs that refer
        // to each other.
        AssetSiblingLoader siblings = [this, depth](const std::string& sibling, std::string_view tag) {
            return unloaded_ || depth >= kMaxLoadDepth ? nullptr : LoadResolved(sibling, tag, depth + 1);
        };
        std::string error;
        if (decoded) {
            // Decoding on a worker had no access to siblings, so the kind's finish step, if it has
            // one, receives them here. The raw-bytes branch passes them straight to Decode.
            if (auto kind = registry.Find(storedTag); kind && kind->finish) kind->finish(*decoded, siblings);
            stored = std::move(decoded);
        } else {
            stored = registry.Decode(assetName, storedTag, *raw, siblings, error);
        }
        if (!stored) {
            Debug::LogError("AssetBundle '" + name() + "': cannot load asset '" + assetName + "': " + error);
            return nullptr;
        }
        // Kept before any derivation, so a failed derivation still leaves the stored object cached
        // and the next request need not read the bytes again.
        Keep(assetName, storedTag, stored);
    }
    if (requestedTag.empty() || requestedTag == storedTag) return stored;

    if (auto cached = CachedAsset(assetName, requestedTag)) return cached;
    auto derive = registry.FindDerived(requestedTag, storedTag);
    std::shared_ptr<Object> derived = derive ? derive(stored) : nullptr;
    // A missing or failed derivation returns none without an error line from here.
    if (!derived) return nullptr;
    derived->setName(assetName);
    Keep(assetName, requestedTag, derived);
    return derived;
}

// Shared by direct loads and sibling loads. It looks for the requested kind, then the stored kind,
// and reads the bundle only when neither is cached.
std::shared_ptr<Object> AssetBundle::LoadResolved(const std::string& assetName, std::string_view typeTag, int depth) {
    const BundleTocEntry* entry = source_ ? source_->toc.Find(assetName) : nullptr;
    if (!entry || !AssetRegistry::Instance().Serves(typeTag, entry->typeTag)) return nullptr;
    // An empty tag stands for the stored type, so untyped and exactly typed loads share one cache
    // entry.
    if (auto cached = CachedAsset(assetName, typeTag.empty() ? std::string_view(entry->typeTag) : typeTag)) return cached;
    if (!CachedAsset(assetName, entry->typeTag)) {
        std::vector<uint8_t> raw;
        std::string error;
        if (!source_->ReadAsset(*entry, raw, error)) {
            Debug::LogError("AssetBundle '" + name() + "': asset '" + assetName + "' is corrupt: " + error);
            return nullptr;
        }
        return Finish(assetName, *entry, typeTag, nullptr, &raw, {}, depth);
    }
    // With neither object nor bytes, Finish uses the stored object found in the cache and only
    // derives from it.
    return Finish(assetName, *entry, typeTag, nullptr, nullptr, {}, depth);
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(std::string_view typeTag) {
    std::vector<std::shared_ptr<Object>> out;
    // Must come before the loop, since Unload resets source_.
    if (unloaded_) {
        Debug::LogError("AssetBundle '" + name() + "' has been unloaded; cannot load its assets");
        return out;
    }
    auto& registry = AssetRegistry::Instance();
    for (const auto& e : source_->toc.entries) {
        if (!registry.Serves(typeTag, e.typeTag)) continue;
        if (auto o = LoadResolved(e.name, typeTag, 0)) out.push_back(std::move(o));
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& assetName, std::string_view typeTag) {
    // Requires the bundle to be owned by a shared_ptr, as Adopt arranges. The request itself keeps
    // only a weak reference.
    auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
    // A null job marks the request as handed over from construction, so it reports done at the
    // first poll, with or without an object.
    auto ready = [&](std::shared_ptr<Object> object) {
        return std::make_shared<AssetBundleRequest>(self, assetName, std::string(typeTag), nullptr, std::move(object));
    };
    if (unloaded_) {
        Debug::LogError("AssetBundle '" + name() + "' has been unloaded; cannot load '" + assetName + "'");
        return ready(nullptr);
    }
    const BundleTocEntry* entry = source_->toc.Find(assetName);
    if (!entry || !AssetRegistry::Instance().Serves(typeTag, entry->typeTag)) return ready(nullptr);
    if (auto cached = CachedAsset(assetName, typeTag.empty() ? std::string_view(entry->typeTag) : typeTag))
        return ready(cached);
    // The stored kind is already loaded; only a derivation remains, which is cheap and main-thread work.
    if (CachedAsset(assetName, entry->typeTag)) return ready(LoadResolved(assetName, typeTag, 0));

    auto job = std::make_shared<detail::AssetLoadJob>();
    // The job shares the source and copies the entry, so Unload can drop the bundle's own share
    // while the worker is still reading.
    job->source = source_;
    job->entry = *entry;
    auto kind = AssetRegistry::Instance().Find(entry->typeTag);
    // Kinds not marked workerSafe are only read on the worker; their raw bytes are decoded in
    // Finish at hand-over.
    job->decodeOnWorker = kind && kind->workerSafe;
    detail::RunOnBundleWorkers([job, kind] {
        if (job->source->ReadAsset(job->entry, job->raw, job->error)) {
            // HandOver takes an empty error as proof that the bytes are usable, so text left by a
            // successful read must not remain.
            job->error.clear();
            job->progress.store(0.5f, std::memory_order_relaxed);
            if (job->decodeOnWorker) {
                AssetDecodeInput in{job->entry.name, job->entry.typeTag, job->raw};
                job->object = kind->decode(in, job->error);
                // Gives Finish a reason to log when the decoder failed without one.
                if (!job->object && job->error.empty()) job->error = "cannot decode " + job->entry.typeTag;
            }
        } else {
            job->error = "asset is corrupt: " + job->error;
        }
        job->progress.store(1.0f, std::memory_order_relaxed);
        job->done.store(true, std::memory_order_release);
    });
    return std::make_shared<AssetBundleRequest>(self, assetName, std::string(typeTag), std::move(job), nullptr);
}

// ---- unloading ----

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (unloaded_) return;
    auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());  // the list may hold the last owner
    unloaded_ = true;
    auto& list = LoadedBundles();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    if (unloadAllLoadedObjects) {
        // Covers stored and derived objects alike, since Keep records both.
        for (auto& o : loadOrder_) MarkDestroyedTree(*o);
    } else {
        // Passed by value, so the store has its own owning pointers before the list is cleared
        // below.
        Resources::AdoptOrphans(loadOrder_);
    }
    loaded_.clear();
    loadOrder_.clear();
    source_.reset();
    claim_.reset();
    MarkDestroyed();
}

// ---- requests ----

AssetBundleCreateRequest::AssetBundleCreateRequest(std::shared_ptr<detail::BundleOpenJob> job)
    : job_(std::move(job)), mainThread_(std::this_thread::get_id()) {}

AssetBundleCreateRequest::~AssetBundleCreateRequest() = default;

// Const because the polling accessors call it; the members it changes are mutable. Adoption
// happens once, on the thread that created the request.
bool AssetBundleCreateRequest::HandOver() const {
    if (handedOver_) return true;
    if (std::this_thread::get_id() != mainThread_ || !job_->done.load(std::memory_order_acquire)) return false;
    handedOver_ = true;
    bundle_ = AssetBundle::Adopt(job_);
    job_.reset();
    return true;
}

bool AssetBundleCreateRequest::isDone() const { return HandOver(); }

float AssetBundleCreateRequest::progress() const {
    // HandOver must run first: it releases job_, which the line below reads only while the job is
    // still pending.
    if (HandOver()) return 1.0f;
    // Below 1 until handed over, so progress never claims done while isDone() says otherwise.
    return std::min(job_->progress.load(std::memory_order_relaxed), 0.9f);
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() const {
    // Polls by itself, so a caller need not ask isDone() first.
    HandOver();
    return bundle_;
}

// handedOver_ reads job_, which works because job_ is declared earlier in the class and is
// therefore initialised first.
AssetBundleRequest::AssetBundleRequest(std::weak_ptr<AssetBundle> bundle, std::string assetName, std::string typeTag,
                                       std::shared_ptr<detail::AssetLoadJob> job, std::shared_ptr<Object> ready)
    : bundle_(std::move(bundle)),
      assetName_(std::move(assetName)),
      typeTag_(std::move(typeTag)),
      job_(std::move(job)),
      mainThread_(std::this_thread::get_id()),
      handedOver_(job_ == nullptr),
      asset_(std::move(ready)) {}

bool AssetBundleRequest::HandOver() const {
    if (handedOver_) return true;
    if (std::this_thread::get_id() != mainThread_ || !job_->done.load(std::memory_order_acquire)) return false;
    handedOver_ = true;
    auto job = std::move(job_);
    // The weak reference means a pending request does not keep its bundle alive.
    auto bundle = bundle_.lock();
    // A bundle unloaded meanwhile hands over nothing.
    if (!bundle || bundle->isUnloaded()) return true;
    // Bytes are passed on only when the read succeeded and the worker did not decode. Otherwise
    // Finish gets the object, or the error text if there is none.
    const bool haveBytes = job->error.empty() && !job->decodeOnWorker;
    asset_ = bundle->Finish(assetName_, job->entry, typeTag_, std::move(job->object), haveBytes ? &job->raw : nullptr,
                            job->error, 0);
    return true;
}

bool AssetBundleRequest::isDone() const { return HandOver(); }

float AssetBundleRequest::progress() const {
    if (HandOver()) return 1.0f;
    // After the read this shows 0.5; once the worker stores 1.0, a poll from another thread still
    // shows 0.9.
    return std::min(job_->progress.load(std::memory_order_relaxed), 0.9f);
}

std::shared_ptr<Object> AssetBundleRequest::asset() const {
    HandOver();
    return asset_;
}

}  // namespace engine
