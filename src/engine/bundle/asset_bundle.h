#pragma once
// Bundles: files of named, typed, compressed assets (format: engine/bundle/bundle_format.h and
// docs/formats/bundle.md), opened from a file at a byte offset or from memory.
//
// Thread rule: AssetBundle objects and the assets taken from them are created and used on the main
// thread only. The asynchronous calls read, decompress and check bytes on a shared pool of two worker
// threads; the bundle or asset object itself is made on the main thread at the moment the main thread
// first observes the request as done (isDone(), progress(), assetBundle() or asset()). So a request
// polled from a routine or a frame hook hands its result over in that frame; a request polled from any
// other thread never reports done.
//
// Ownership: every open bundle is kept alive by the engine's list of loaded bundles until Unload()
// (as in the engine: dropping the last pointer does not close it). A bundle holds the objects loaded
// from it, so loading the same asset twice returns the same object until the bundle is unloaded.
// Unload(true) marks every such object destroyed (Ref<> handles then read none); Unload(false) hands
// them to the built-in store, which frees those nobody references on Resources::UnloadUnusedAssets().
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_type.h"
#include "engine/bundle/bundle_format.h"
#include "engine/core/async_operation.h"
#include "engine/core/object.h"

namespace engine {

class AssetBundle;
class AssetBundleCreateRequest;
class AssetBundleRequest;

namespace detail {
struct BundleSource;
struct BundleOpenJob;
struct AssetLoadJob;
class OpenFileClaim;
}  // namespace detail

class AssetBundle : public Object {
public:
    // Opens the bundle whose data starts `offset` bytes into the file. `crc` != 0 also checks the
    // CRC-32 of the whole bundle data (offset to end of file; kvbpack prints it). None on failure,
    // with one error line naming the path. A file already open as a bundle is refused.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, uint32_t crc = 0, uint64_t offset = 0);
    // The bytes are the bundle data (no header in front). They are kept by the bundle.
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t> bytes, uint32_t crc = 0);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path, uint32_t crc = 0,
                                                                       uint64_t offset = 0);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::vector<uint8_t> bytes, uint32_t crc = 0);

    // Every bundle opened and not yet unloaded, in opening order.
    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    ~AssetBundle() override;

    // The asset of that name whose type matches `typeTag` (empty: any type). None when the bundle has
    // no such asset, the type does not match, or the bytes are corrupt (then with an error line).
    std::shared_ptr<Object> LoadAsset(const std::string& assetName, std::string_view typeTag = {});
    template <class T>
    std::shared_ptr<T> LoadAsset(const std::string& assetName) {
        return std::dynamic_pointer_cast<T>(LoadAsset(assetName, AssetTypeTag<T>()));
    }

    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& assetName, std::string_view typeTag = {});
    template <class T>
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& assetName) {
        return LoadAssetAsync(assetName, AssetTypeTag<T>());
    }

    // Every asset (of a matching type), in table-of-contents order; corrupt ones are left out.
    std::vector<std::shared_ptr<Object>> LoadAllAssets(std::string_view typeTag = {});
    template <class T>
    std::vector<std::shared_ptr<T>> LoadAllAssets() {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : LoadAllAssets(AssetTypeTag<T>()))
            if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
        return out;
    }

    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(const std::string& assetName) const;
    // The type tag the table of contents gives the asset; empty when absent.
    std::string GetAssetTypeTag(const std::string& assetName) const;
    // Where the bundle came from: the file path, or "<memory>".
    const std::string& sourcePath() const { return sourcePath_; }
    bool isUnloaded() const { return unloaded_; }

    // Closes the bundle. Loads already running on the pool finish, but hand over nothing.
    void Unload(bool unloadAllLoadedObjects);

    // Internal: made by the open calls on the main thread.
    AssetBundle(std::string name, std::string sourcePath, std::shared_ptr<const detail::BundleSource> source,
                std::unique_ptr<detail::OpenFileClaim> claim);

private:
    friend class AssetBundleRequest;
    friend class AssetBundleCreateRequest;
    static std::shared_ptr<AssetBundle> Adopt(std::shared_ptr<detail::BundleOpenJob> job);
    std::shared_ptr<Object> CachedAsset(const std::string& assetName, std::string_view typeTag) const;
    std::shared_ptr<Object> LoadResolved(const std::string& assetName, std::string_view typeTag, int depth);
    // Turns a stored entry's decoded object (or its raw bytes) into the requested kind, caching both.
    std::shared_ptr<Object> Finish(const std::string& assetName, const BundleTocEntry& entry, std::string_view requestedTag,
                                   std::shared_ptr<Object> decoded, std::vector<uint8_t>* raw,
                                   const std::string& workerError, int depth);
    void Keep(const std::string& assetName, std::string_view typeTag, const std::shared_ptr<Object>& object);

    std::string sourcePath_;
    std::shared_ptr<const detail::BundleSource> source_;
    std::unique_ptr<detail::OpenFileClaim> claim_;
    // Loaded objects by "type tag" + '\n' + "asset name"; the bundle owns them until Unload.
    std::unordered_map<std::string, std::shared_ptr<Object>> loaded_;
    std::vector<std::shared_ptr<Object>> loadOrder_;
    bool unloaded_ = false;
};

// An asynchronous open. Polled on the main thread (see the thread rule above).
class AssetBundleCreateRequest : public AsyncOperation {
public:
    bool isDone() const override;
    float progress() const override;
    // The bundle, or none while running and when the open failed.
    std::shared_ptr<AssetBundle> assetBundle() const;

    // Internal.
    explicit AssetBundleCreateRequest(std::shared_ptr<detail::BundleOpenJob> job);
    ~AssetBundleCreateRequest() override;

private:
    bool HandOver() const;

    mutable std::shared_ptr<detail::BundleOpenJob> job_;
    std::thread::id mainThread_;
    mutable bool handedOver_ = false;
    mutable std::shared_ptr<AssetBundle> bundle_;
};

// An asynchronous asset load. Polled on the main thread (see the thread rule above).
class AssetBundleRequest : public AsyncOperation {
public:
    bool isDone() const override;
    float progress() const override;
    // The asset, or none while running and when the load failed or the type did not match.
    std::shared_ptr<Object> asset() const;
    template <class T>
    std::shared_ptr<T> asset() const { return std::dynamic_pointer_cast<T>(asset()); }

    // Internal.
    AssetBundleRequest(std::weak_ptr<AssetBundle> bundle, std::string assetName, std::string typeTag,
                       std::shared_ptr<detail::AssetLoadJob> job, std::shared_ptr<Object> ready);

private:
    bool HandOver() const;

    std::weak_ptr<AssetBundle> bundle_;
    std::string assetName_;
    std::string typeTag_;
    mutable std::shared_ptr<detail::AssetLoadJob> job_;
    std::thread::id mainThread_;
    mutable bool handedOver_ = false;
    mutable std::shared_ptr<Object> asset_;
};

}  // namespace engine
