#include "net/www/www_utils.h"

#include <set>
#include <stdexcept>

#include "base/log/base_logger.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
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

}  // namespace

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
