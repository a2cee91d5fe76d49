#include <chrono>
#include <filesystem>
#include <future>

#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "engine/assets/picture_decode.h"
#include "engine/assets/texture2d.h"
#include "engine/io/file_io.h"
#include "engine/net/web_request.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "net/image_download_manager.h"

namespace GameLogic {

namespace {

// A picture over the whole texture with its pivot at the lower left corner.
std::shared_ptr<engine::Sprite> SpriteOf(std::shared_ptr<engine::Texture2D> tex) {
    const engine::Rect rect{0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
    return engine::Sprite::Create(std::move(tex), rect, engine::Vector2{0, 0});
}

// Decodes on a worker thread; the routine polls the result each frame.
std::future<engine::DecodedPicture> DecodeAsync(std::vector<uint8_t> bytes) {
    return std::async(std::launch::async, [b = std::move(bytes)] { return engine::DecodePicture(b); });
}
bool Ready(const std::future<engine::DecodedPicture>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Clears the one-download flag however the routine ends (finished, failed, stopped).
struct DownloadingFlag {
    DownloadingFlag() { ImageDownloadManager::isDownloading = true; }
    ~DownloadingFlag() { ImageDownloadManager::isDownloading = false; }
    DownloadingFlag(const DownloadingFlag&) = delete;
    DownloadingFlag& operator=(const DownloadingFlag&) = delete;
};

}  // namespace

int32_t PictureAddressHash(const std::string& address) {
    uint32_t h = 2166136261u;
    for (unsigned char c : address) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<int32_t>(h);
}

bool IsPictureAddress(const std::string& address) {
    auto lower = address.substr(0, 8);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// ---------------------------------------------------------------- ImageDownloadManager

void ImageDownloadManager::SetImage_Image(const std::string& url, engine::Image* image, bool isSelfImg) {
    if (url.empty()) {
        GameCore::BaseLogger::LogWarning("ImageDownload  Url is Empty");
        return;
    }
    if (!image) {
        GameCore::BaseLogger::LogWarning("ImageDownload  image is Empty");
        return;
    }
    if (const ImageDownloader* cached = GetImage(PictureAddressHash(url))) {
        image->sprite = cached->sprite;
        return;
    }
    request.push_back({url, engine::Ref<engine::Image>::FromRaw(image), isSelfImg});
}

void ImageDownloadManager::SetImage_GameObject(const std::string& url, engine::GameObject* obj, bool isSelf) {
    if (url.empty()) {
        GameCore::BaseLogger::LogWarning("ImageDownload  Url is Empty");
        return;
    }
    if (!obj) {
        GameCore::BaseLogger::LogWarning("ImageDownload  GameObject is Empty");
        return;
    }
    if (auto* image = obj->GetComponent<engine::Image>()) SetImage_Image(url, image, isSelf);
}

void ImageDownloadManager::Reset() {
    StopAllCoroutines();
    selfImage = {};
    picList.clear();
    isDownloading = false;
    request.clear();
}

const ImageDownloader* ImageDownloadManager::GetImage(int32_t code) const {
    if (selfImage.sprite && selfImage.code == code) return &selfImage;
    for (const auto& d : picList)
        if (d.code == code) return &d;
    return nullptr;
}

void ImageDownloadManager::Update() {
    if (isDownloading || request.empty()) return;
    ImageDownloadRequest req = std::move(request.front());
    request.pop_front();
    if (static_cast<int>(picList.size()) >= maxCacheSpriteCount) picList.erase(picList.begin());
    const int32_t code = PictureAddressHash(req.address);
    StartCoroutine(Download(std::move(req), code));
}

engine::Routine ImageDownloadManager::Download(ImageDownloadRequest req, int32_t code) {
    while (isDownloading) co_await engine::WaitForSecondsRealtime(0.1);
    DownloadingFlag flag;
    GameCore::BaseLogger::LogWarning("Image Download Url:   " + req.address);
    auto fail = [&req](const std::string& error) {
        GameCore::BaseLogger::LogWarning(req.address + " Image Download Error:  " + error);
    };
    if (!IsPictureAddress(req.address)) {
        fail("only http and https addresses are fetched");
        co_return;
    }
    auto web = engine::WebRequest::Get(req.address);
    co_await engine::WaitForOperation(web->SendWebRequest());
    if (web->result() != engine::WebRequestResult::Success || web->responseCode() < 200 || web->responseCode() > 299) {
        fail(web->error().empty() ? "HTTP " + std::to_string(web->responseCode()) : web->error());
        co_return;
    }
    auto decoding = DecodeAsync(web->data());
    co_await engine::WaitUntil([&decoding] { return Ready(decoding); });
    engine::DecodedPicture picture = decoding.get();
    if (!picture.texture) {
        fail(picture.error);
        co_return;
    }
    auto sprite = SpriteOf(std::move(picture.texture));
    if (auto* image = req.imgTarget.get()) image->sprite = sprite;
    if (req.isSelf) selfImage = {code, sprite};
    else picList.push_back({code, sprite});
}

// ---------------------------------------------------------------- AsyncImageDownload

AsyncImageDownload* AsyncImageDownload::Instance() {
    if (auto* live = instance_.get(); live && !live->isDestroyed()) return live;
    auto go = engine::GameObject::Create("AsyncImageDownload");
    auto* c = go->AddComponent<AsyncImageDownload>();
    engine::DontDestroyOnLoad(go.get());
    std::error_code ec;
    std::filesystem::create_directories(CacheDirectory(), ec);
    if (ec) GameCore::BaseLogger::LogError("AsyncImageDownload: cannot create " + CacheDirectory() + ": " + ec.message());
    instance_ = engine::Ref<AsyncImageDownload>::FromRaw(c);
    return c;
}

std::string AsyncImageDownload::CacheDirectory() { return engine::Application::persistentDataPath() + "/ImageCache/"; }

std::string AsyncImageDownload::CachePath(const std::string& url) {
    // The name is the decimal hash only: it never leaves the cache folder.
    return CacheDirectory() + std::to_string(PictureAddressHash(url));
}

void AsyncImageDownload::SetAsyncImage(const std::string& url, engine::Image* image) {
    if (myWXPic) {
        if (image) image->sprite = myWXPic;
        return;
    }
    auto target = engine::Ref<engine::Image>::FromRaw(image);
    std::error_code ec;
    if (std::filesystem::is_regular_file(CachePath(url), ec)) StartCoroutine(LoadLocal(url, target));
    else StartCoroutine(Download(url, target));
}

engine::Routine AsyncImageDownload::LoadLocal(std::string url, engine::Ref<engine::Image> image) {
    const std::string path = CachePath(url);
    auto loading = std::async(std::launch::async, [path] {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!engine::io::ReadFileBytes(path, bytes, error)) return engine::DecodedPicture{nullptr, error};
        return engine::DecodePicture(bytes);
    });
    co_await engine::WaitUntil([&loading] { return Ready(loading); });
    engine::DecodedPicture picture = loading.get();
    if (!picture.texture) {
        // A damaged cache file is dropped and the picture fetched again.
        GameCore::BaseLogger::LogWarning("AsyncImageDownload: cache file " + path + " unreadable (" + picture.error + "), fetching again");
        std::error_code ec;
        std::filesystem::remove(path, ec);
        StartCoroutine(Download(std::move(url), std::move(image)));
        co_return;
    }
    if (auto* img = image.get()) img->sprite = SpriteOf(std::move(picture.texture));
}

engine::Routine AsyncImageDownload::Download(std::string url, engine::Ref<engine::Image> image) {
    if (!IsPictureAddress(url)) {
        GameCore::BaseLogger::LogWarning("AsyncImageDownload: not fetched, only http and https addresses: " + url);
        co_return;
    }
    auto web = engine::WebRequest::Get(url);
    co_await engine::WaitForOperation(web->SendWebRequest());
    if (web->result() != engine::WebRequestResult::Success || web->responseCode() < 200 || web->responseCode() > 299) {
        GameCore::BaseLogger::LogWarning("AsyncImageDownload: " + url + " failed: " + web->error());
        co_return;
    }
    const std::string path = CachePath(url);
    // Decoded, encoded as PNG and written (temporary name, then renamed) off the main thread.
    auto working = std::async(std::launch::async, [bytes = web->data(), path] {
        engine::DecodedPicture picture = engine::DecodePicture(bytes);
        if (!picture.texture) return picture;
        const auto png = picture.texture->EncodeToPNG();
        std::string error;
        if (png.empty() || !engine::io::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error))
            GameCore::BaseLogger::LogWarning("AsyncImageDownload: cache file " + path + " not written: " + error);
        return picture;
    });
    co_await engine::WaitUntil([&working] { return Ready(working); });
    engine::DecodedPicture picture = working.get();
    if (!picture.texture) {
        GameCore::BaseLogger::LogWarning("AsyncImageDownload: " + url + " is not usable: " + picture.error);
        co_return;
    }
    if (auto* img = image.get()) img->sprite = SpriteOf(std::move(picture.texture));
}

void SetInternetPic::SetInternetPicture(const std::string& str, engine::Image* image) {
    AsyncImageDownload::Instance()->SetAsyncImage(str, image);
}

void RegisterPictureComponents() {
    auto& r = engine::ComponentRegistry::Instance();
    r.Register<ImageDownloadManager>("GameLogic.ImageDownloadManager");
    r.Register<AsyncImageDownload>("AsyncImageDownload");
}

}  // namespace GameLogic
