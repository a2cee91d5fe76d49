#include <algorithm>
#include <filesystem>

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

bool Ready(const std::shared_ptr<engine::PictureWork>& w) { return w->ready(); }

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

// One started download: filled by its routine, put on the image by Deliver in start order.
struct ImageDownloadManager::Started {
    ImageDownloadRequest req;
    int32_t code = 0;
    bool finished = false;                   // the routine has ended, however it ended
    std::shared_ptr<engine::Sprite> sprite;  // set when the picture arrived and decoded
};

namespace {
// Marks a started download finished however its routine ends (done, failed, stopped).
struct FinishOnExit {
    bool& finished;
    ~FinishOnExit() { finished = true; }
};
}  // namespace

ImageDownloadManager::~ImageDownloadManager() {
    if (!started_.empty()) isDownloading = false;
}

void ImageDownloadManager::Reset() {
    StopAllCoroutines();
    started_.clear();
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
    Deliver();
    const size_t parallel = static_cast<size_t>(std::max(1, maxParallelDownloads));
    while (started_.size() < parallel && !request.empty()) StartNext();
}

void ImageDownloadManager::StartNext() {
    auto s = std::make_shared<Started>();
    s->req = std::move(request.front());
    request.pop_front();
    s->code = PictureAddressHash(s->req.address);
    // The pictures on their way count as listed: the list never grows past the limit.
    size_t coming = 0;
    for (const auto& other : started_) coming += other->req.isSelf ? 0 : 1;
    if (!picList.empty() && picList.size() + coming >= static_cast<size_t>(std::max(0, maxCacheSpriteCount)))
        picList.erase(picList.begin());
    started_.push_back(s);
    isDownloading = true;
    StartCoroutine(Download(std::move(s)));
}

void ImageDownloadManager::Deliver() {
    while (!started_.empty() && started_.front()->finished) {
        std::shared_ptr<Started> s = std::move(started_.front());
        started_.pop_front();
        if (!s->sprite) continue;
        if (auto* image = s->req.imgTarget.get()) image->sprite = s->sprite;
        if (s->req.isSelf) {
            selfImage = {s->code, std::move(s->sprite)};
        } else {
            const size_t limit = static_cast<size_t>(std::max(0, maxCacheSpriteCount));
            while (!picList.empty() && picList.size() >= limit) picList.erase(picList.begin());
            picList.push_back({s->code, std::move(s->sprite)});
        }
    }
    isDownloading = !started_.empty();
}

engine::Routine ImageDownloadManager::Download(std::shared_ptr<Started> s) {
    FinishOnExit finish{s->finished};
    const std::string& address = s->req.address;
    GameCore::BaseLogger::LogWarning("Image Download Url:   " + address);
    auto fail = [&address](const std::string& error) {
        GameCore::BaseLogger::LogWarning(address + " Image Download Error:  " + error);
    };
    if (!IsPictureAddress(address)) {
        fail("only http and https addresses are fetched");
        co_return;
    }
    auto web = engine::WebRequest::Get(address);
    co_await engine::WaitForOperation(web->SendWebRequest());
    if (web->result() != engine::WebRequestResult::Success || web->responseCode() < 200 || web->responseCode() > 299) {
        fail(web->error().empty() ? "HTTP " + std::to_string(web->responseCode()) : web->error());
        co_return;
    }
    auto decoding = engine::DecodePictureOnWorker(web->data());
    web.reset();
    co_await engine::WaitUntil([&decoding] { return Ready(decoding); });
    engine::DecodedPicture picture = decoding->Take();
    if (!picture.texture) {
        fail(picture.error);
        co_return;
    }
    s->sprite = SpriteOf(std::move(picture.texture));
    s->finished = true;
    Deliver();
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
    auto loading = engine::RunPictureWork([path] {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!engine::io::ReadFileBytes(path, bytes, error)) return engine::DecodedPicture{nullptr, error};
        return engine::DecodePicture(bytes);
    });
    co_await engine::WaitUntil([&loading] { return Ready(loading); });
    engine::DecodedPicture picture = loading->Take();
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
    // Decoded, encoded as PNG and written (temporary name, then renamed) on a picture worker; a
    // failed write is told to the main thread, which logs it.
    auto writeError = std::make_shared<std::string>();
    auto working = engine::RunPictureWork([bytes = web->data(), path, writeError] {
        engine::DecodedPicture picture = engine::DecodePicture(bytes);
        if (!picture.texture) return picture;
        const auto png = picture.texture->EncodeToPNG();
        std::string error;
        if (png.empty()) *writeError = "the picture did not encode";
        else if (!engine::io::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error))
            *writeError = error.empty() ? "write failed" : error;
        return picture;
    });
    web.reset();
    co_await engine::WaitUntil([&working] { return Ready(working); });
    if (!writeError->empty())
        GameCore::BaseLogger::LogWarning("AsyncImageDownload: cache file " + path + " not written: " + *writeError);
    engine::DecodedPicture picture = working->Take();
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
