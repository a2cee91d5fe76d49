#include "net/www/www_utils.h"

#include <random>
#include <set>
#include <stdexcept>

#include <stb/stb_image_write.h>

#include "base/log/base_logger.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/io/file_io.h"
#include "engine/render/renderer.h"
#include "engine/time/time.h"

namespace GameLogic {

namespace {

void Call(const WWWUtils::Handler& h, const LuaArgs& args) {
    if (!h) return;
    try {
        h(args);
    } catch (const std::exception& e) {
        GameCore::BaseLogger::LogError(std::string("[WWWUtils] handler failed: ") + e.what());
    }
}

LuaArg ValueOf(engine::WebRequest& r, WWWUtils::ResultType type) {
    switch (type) {
        case WWWUtils::ResultType::Text:
        case WWWUtils::ResultType::Bytes: return r.text();
        case WWWUtils::ResultType::Texture: return LuaObjectRef::Of(r.texture());
        case WWWUtils::ResultType::Audio: return LuaObjectRef::Of(r.audioClip());
        case WWWUtils::ResultType::Bundle: return LuaObjectRef::Of(r.assetBundle());
    }
    return std::monostate{};
}

std::string PercentEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

engine::Routine Run(std::shared_ptr<engine::WebRequest> request, WWWUtils::ResultType type, WWWUtils::Handler ok,
                    WWWUtils::Handler fail, double timeOut) {
    const double start = engine::Time::realtimeSinceStartup();
    auto op = request->SendWebRequest();
    auto elapsed = [start] { return engine::Time::realtimeSinceStartup() - start; };
    while (!op->isDone()) {
        if (timeOut > 0 && elapsed() > timeOut) {
            request->Abort();
            Call(fail, {std::string("TimeOut"), elapsed()});
            co_return;
        }
        co_await engine::NextFrame();
    }
    const long code = request->responseCode();
    const bool http = request->url().starts_with("http://") || request->url().starts_with("https://");
    if (request->result() != engine::WebRequestResult::Success || (http && (code < 200 || code > 299))) {
        std::string error = request->error();
        if (error.empty()) error = "HTTP " + std::to_string(code);
        Call(fail, {std::string("wwwError"), error});
        co_return;
    }
    if (timeOut > 0 && elapsed() > timeOut) {
        Call(fail, {std::string("TimeOut"), elapsed()});
        co_return;
    }
    Call(ok, {ValueOf(*request, type)});
}

// A header parameter value as browsers quote it.
std::string QuoteParameter(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

void AppendBytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A name that stays inside the folder it is joined to.
bool PlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

engine::Routine ScreenShotRoutine(WWWUtils::ScreenShot shot) {
    // The frame being drawn now, once it is complete (the renderer answers after drawing it).
    auto captured = std::make_shared<std::optional<engine::render::FrameCapture>>();
    engine::render::FrameRenderer().CaptureNextFrame([captured](engine::render::FrameCapture c) { *captured = std::move(c); });
    while (!*captured) co_await engine::NextFrame();
    std::vector<uint8_t> png;
    std::string path;
    try {
        engine::render::FrameCapture frame = std::move(**captured);
        captured->reset();
        if (!frame.error.empty()) throw std::runtime_error("UploadScreenShot: " + frame.error);
        if (!PlainFileName(shot.picName))
            throw std::runtime_error("UploadScreenShot: the picture name \"" + shot.picName + "\" is not a plain file name");
        png = WWWUtils::EncodeScreenRect(frame.rgba, frame.width, frame.height, shot.startPosX, shot.startPosY, shot.picWidth,
                                        shot.picHeight);
        frame = {};  // the frame's pixels go before the upload starts
        WWWUtils::Form fields;
        if (shot.info) fields.emplace_back("info", *shot.info);
        fields.emplace_back("picName", shot.picName);
        const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
        std::string boundary;
        std::string body = WWWUtils::EncodeMultipart(fields, "post", shot.picName, "image/png", bytes, boundary);
        WWWUtils::Start(engine::WebRequest::Post(shot.uploadUrl, std::move(body), "multipart/form-data; boundary=" + boundary),
                        WWWUtils::ResultType::Text, std::move(shot.uploadOk), std::move(shot.uploadFail), shot.timeOut);
        path = shot.storagePath + "/" + shot.picName;
        std::string error;
        if (!engine::io::WriteFileAtomic(path, bytes, error)) throw std::runtime_error("UploadScreenShot: " + error);
    } catch (const std::exception& e) {
        Call(shot.shotFail, {std::string(e.what())});
        co_return;
    }
    Call(shot.shotOk, {path});
}

}  // namespace

std::vector<uint8_t> WWWUtils::EncodeScreenRect(const std::vector<uint8_t>& rgba, int frameWidth, int frameHeight, int x, int y,
                                                int width, int height) {
    const auto fits = [](long long at, long long size, long long limit) { return at >= 0 && size > 0 && at + size <= limit; };
    if (frameWidth <= 0 || frameHeight <= 0 ||
        rgba.size() != static_cast<size_t>(frameWidth) * static_cast<size_t>(frameHeight) * 4)
        throw std::runtime_error("UploadScreenShot: the frame read back is malformed");
    if (!fits(x, width, frameWidth) || !fits(y, height, frameHeight))
        throw std::runtime_error("UploadScreenShot: the rectangle " + std::to_string(width) + "x" + std::to_string(height) + " at (" +
                                 std::to_string(x) + ", " + std::to_string(y) + ") is not inside the " +
                                 std::to_string(frameWidth) + "x" + std::to_string(frameHeight) + " frame");
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t row = 0; row < h; ++row) {
        // The picture's top row is the rectangle's top: screen row y + height - 1, counted from the bottom.
        const size_t frameRow = static_cast<size_t>(frameHeight) - 1 - (static_cast<size_t>(y) + h - 1 - row);
        const uint8_t* src = rgba.data() + (frameRow * static_cast<size_t>(frameWidth) + static_cast<size_t>(x)) * 4;
        uint8_t* dst = rgb.data() + row * w * 3;
        for (size_t i = 0; i < w; ++i) {
            dst[i * 3] = src[i * 4];
            dst[i * 3 + 1] = src[i * 4 + 1];
            dst[i * 3 + 2] = src[i * 4 + 2];
        }
    }
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(AppendBytes, &png, width, height, 3, rgb.data(), width * 3) || png.empty())
        throw std::runtime_error("UploadScreenShot: PNG encoding failed");
    return png;
}

std::string WWWUtils::EncodeMultipart(const Form& fields, const std::string& fileField, const std::string& fileName,
                                      const std::string& fileType, std::string_view file, std::string& boundary) {
    static std::mt19937_64 rng{std::random_device{}()};
    const auto inAnyPart = [&](const std::string& b) {
        if (file.find(b) != std::string_view::npos) return true;
        for (const auto& [k, v] : fields)
            if (k.find(b) != std::string::npos || v.find(b) != std::string::npos) return true;
        return fileName.find(b) != std::string::npos;
    };
    do {
        boundary = "kvbForm" + std::to_string(rng()) + std::to_string(rng());
    } while (inAnyPart(boundary));
    std::string body;
    body.reserve(file.size() + 512);
    for (const auto& [k, v] : fields) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + QuoteParameter(k) + "\"\r\n\r\n";
        body += v;
        body += "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + QuoteParameter(fileField) + "\"; filename=\"" +
            QuoteParameter(fileName) + "\"\r\nContent-Type: " + fileType + "\r\n\r\n";
    body.append(file);
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

engine::Coroutine WWWUtils::UploadScreenShot(ScreenShot shot) {
    return WWWManager::Instance()->StartCoroutine(ScreenShotRoutine(std::move(shot)));
}

WWWUtils::Form WWWUtils::ParseForm(const std::string& postDatas) {
    Form form;
    std::set<std::string> keys;
    size_t pos = 0;
    while (pos <= postDatas.size()) {
        size_t end = postDatas.find(';', pos);
        if (end == std::string::npos) end = postDatas.size();
        const std::string pair = postDatas.substr(pos, end - pos);
        pos = end + 1;
        const size_t colon = pair.find(':');
        if (colon == std::string::npos || pair.find(':', colon + 1) != std::string::npos) continue;
        std::string key = pair.substr(0, colon);
        if (!keys.insert(key).second) throw std::invalid_argument("RequestText: the form key \"" + key + "\" is given twice");
        form.emplace_back(std::move(key), pair.substr(colon + 1));
    }
    return form;
}

std::string WWWUtils::EncodeForm(const Form& form) {
    std::string body;
    for (const auto& [k, v] : form) {
        if (!body.empty()) body += '&';
        body += PercentEncode(k) + "=" + PercentEncode(v);
    }
    return body;
}

engine::Coroutine WWWUtils::Start(std::shared_ptr<engine::WebRequest> request, ResultType type, Handler ok, Handler fail,
                                  double timeOut) {
    return WWWManager::Instance()->StartCoroutine(Run(std::move(request), type, std::move(ok), std::move(fail), timeOut));
}

engine::Coroutine WWWUtils::RequestText(const std::string& url, Handler ok, Handler fail, double timeOut) {
    return Start(engine::WebRequest::Get(url), ResultType::Text, std::move(ok), std::move(fail), timeOut);
}

engine::Coroutine WWWUtils::RequestText(const std::string& url, const std::vector<uint8_t>& postBytes, Handler ok,
                                        Handler fail, double timeOut) {
    return Start(engine::WebRequest::Put(url, std::span<const uint8_t>(postBytes)), ResultType::Text, std::move(ok),
                 std::move(fail), timeOut);
}

engine::Coroutine WWWUtils::RequestTextForm(const std::string& url, const std::string& postDatas, Handler ok, Handler fail,
                                            double timeOut) {
    const Form form = ParseForm(postDatas);
    return Start(engine::WebRequest::Post(url, EncodeForm(form)), ResultType::Text, std::move(ok), std::move(fail), timeOut);
}

engine::Coroutine WWWUtils::RequestTexture(const std::string& url, Handler ok, Handler fail, double timeOut) {
    return Start(engine::WebRequest::GetTexture(url), ResultType::Texture, std::move(ok), std::move(fail), timeOut);
}

engine::Coroutine WWWUtils::RequestAudio(const std::string& url, Handler ok, Handler fail, double timeOut) {
    return Start(engine::WebRequest::GetAudioClip(url), ResultType::Audio, std::move(ok), std::move(fail), timeOut);
}

engine::Coroutine WWWUtils::RequestAssetBundle(const std::string& url, Handler ok, Handler fail, double timeOut) {
    return Start(engine::WebRequest::GetAssetBundle(url), ResultType::Bundle, std::move(ok), std::move(fail), timeOut);
}

engine::Coroutine WWWUtils::RequestBytes(const std::string& url, Handler ok, Handler fail, double timeOut) {
    return Start(engine::WebRequest::Get(url), ResultType::Bytes, std::move(ok), std::move(fail), timeOut);
}

void WWWUtils::StopAllWWWCoroutine() {
    if (auto* m = WWWManager::Existing()) m->StopAllCoroutines();
}

void WWWUtils::StopWWWCoroutine(const engine::Coroutine& co) {
    if (auto* m = WWWManager::Existing(); m && co) m->StopCoroutine(co);
}

}  // namespace GameLogic
