/*
 * Keeps the socket clients and steps them on every Update, and runs HTTP requests as coroutines
 * that report through callbacks. The Send methods pick a body format and start a coroutine, which
 * sends the request, waits without blocking the frame and passes on the answer as text. What
 * counts as failure differs: HttpGet_Co accepts any HTTP status, HttpPost_Form and HttpPost_Co go
 * by the request's error text, and PostJson runs its callback either way. Socket clients stay in
 * the list until CloseAllClients empties it.
 */
#include "net/network_manager.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "engine/net/web_request.h"
#include "engine/scene/game_object.h"
#include "engine/time/time.h"
#include "lua/lua_util.h"
#include "net/byte_buffer.h"
#include "net/socket/socket_client.h"

namespace GameLogic {

using GameCore::BaseLogger;

namespace {

// Senders pass nullptr for callbacks they do not have, so each overload tests before calling.
void Call(const NetworkManager::LuaFunction& f, const LuaArgs& args = {}) {
    if (f) f(args);
}
void Call(const NetworkManager::SharpFunc& f, const std::string& text) {
    if (f) f(text);
}
void Call(const NetworkManager::ErrorAction& f) {
    if (f) f();
}

// The body as text: bytes that are not UTF-8 become U+FFFD, as a text decoder gives them.
std::string BodyText(const engine::WebRequest& request) {
    const auto& d = request.data();
    return SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// No usable response (resolve, connect, TLS, abort, size limit); HTTP error statuses have one.
bool NoResponse(const engine::WebRequest& request) {
    return request.result() != engine::WebRequestResult::Success &&
           request.result() != engine::WebRequestResult::ProtocolError;
}

}  // namespace

void NetworkManager::OnInit() { Util::CallMethod("SocketManager", "Start", {}); }

void NetworkManager::Unload() { Util::CallMethod("SocketManager", "Unload", {}); }

void NetworkManager::Reset() { CloseAllClients(); }

void NetworkManager::CloseAllClients() {
    // The list is emptied before the first Close, so code that Close leads to finds no old clients
    // and cannot disturb this loop. The local vector keeps the clients alive until all are closed.
    auto clients = std::move(socketList_);
    socketList_.clear();
    for (auto& client : clients) client->Close();
}

std::shared_ptr<SocketClient> NetworkManager::AddSocket(const std::string& ipAddress, int port) {
    BaseLogger::Log("SocketClient AddSocket");
    auto client = SocketClient::Create(ipAddress, port);
    // The client learns its manager before it enters the list, so Update does not meet one without
    // it. The list and the caller then share ownership.
    client->setNetMgr(this);
    socketList_.push_back(client);
    return client;
}

std::shared_ptr<SocketClient> NetworkManager::GetSocket(int index) const {
    // An index is the position in order of adding and starts again at 0 after CloseAllClients. The
    // range is tested before the cast, which would turn -1 into a huge value.
    if (index < 0 || index >= SocketCount()) return nullptr;
    return socketList_[static_cast<size_t>(index)];
}

void NetworkManager::Update() {
    // A copy: a script called from a client's step may add a socket or reset the list.
    auto clients = socketList_;
    // The copied pointers keep clients alive during the loop. One added meanwhile gets its first
    // step at the next Update, and one dropped from the list meanwhile still gets its turn here.
    for (auto& client : clients) client->Update();
}

void NetworkManager::OnDestroy() { CloseAllClients(); }

void NetworkManager::OnApplicationQuit() { CloseAllClients(); }

int NetworkManager::FormPostTimeoutSeconds(float httpTimeout) {
    // A positive setting below one second still limits the request (to one second): cut to 0 it
    // would mean no limit at all.
    if (!(httpTimeout > 0)) return 0;
    // Converting a float beyond the int range is undefined, so large values and infinity are
    // capped first. INT_MAX as a float rounds up to 2147483648, and every smaller positive float
    // fits.
    if (httpTimeout >= static_cast<float>(INT_MAX)) return INT_MAX;
    // The fraction is cut off: 2.9 gives 2, and 0.5 gives 0, which is raised to 1.
    return std::max(1, static_cast<int>(httpTimeout));
}

NetworkManager* NetworkManager::FindExisting() { return Existing(); }

void NetworkManager::DestroyInstance() {
    NetworkManager* net = Existing();
    // Without an instance there is nothing to do. Otherwise the clients are closed while the
    // manager still exists, and then its whole game object is destroyed.
    if (!net) return;
    net->Reset();
    engine::DestroyImmediate(&net->gameObject());
}

// Takes the tokens between semicolons in twos, as key and value: "a;1;b;2" becomes
// {"a":"1","b":"2"}. Values stay strings, and a semicolon cannot be part of one. A final semicolon
// adds an empty token, so "a;" gives a an empty value while "a;1;" has three tokens and throws.
// Empty text is a single token and throws as well.
std::string NetworkManager::PairTextToJson(const std::string& data) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        const size_t semi = data.find(';', start);
        tokens.push_back(data.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    if (tokens.size() % 2 != 0) {
        throw std::invalid_argument("pair text has an odd number of tokens (" + std::to_string(tokens.size()) +
                                    "): every key needs a value");
    }
    nlohmann::json object = nlohmann::json::object();
    for (size_t i = 0; i < tokens.size(); i += 2) {
        // Cleaned before the duplicate test, so two keys that become equal through replaced bytes
        // are refused. dump() throws on invalid UTF-8 by default, hence the same step for values.
        const std::string key = SanitizeUtf8(tokens[i]);
        if (object.contains(key)) throw std::invalid_argument("pair text gives the key \"" + key + "\" twice");
        object[key] = SanitizeUtf8(tokens[i + 1]);
    }
    // The default JSON object sorts its keys, so the order of the text is lost: "b;1;a;2" gives
    // {"a":"2","b":"1"}.
    return object.dump();
}

void NetworkManager::SendGetHttp(const std::string& url, LuaFunction callback, SharpFunc sharpFunc,
                                 ErrorAction errorAction, LuaFunction errorLuaFunc) {
    StartCoroutine(HttpGet_Co(url, std::move(callback), std::move(sharpFunc), std::move(errorAction),
                              std::move(errorLuaFunc)));
}

void NetworkManager::SendHttpPost_Raw_Lua(const std::string& url, const std::string& data, LuaFunction callback,
                                          LuaFunction errorLuaFunc) {
    // The body goes out unchanged, so `data` has to be form-encoded already.
    StartCoroutine(HttpPost_Form(url, data, std::move(callback), nullptr, nullptr, std::move(errorLuaFunc)));
}

void NetworkManager::SendHttpPost_Json_Lua(const std::string& url, const std::string& data, LuaFunction callback,
                                           LuaFunction errorLuaFunc) {
    // PostData converts the pair text before the coroutine exists, so malformed text throws to the
    // caller here instead of reaching a callback.
    StartCoroutine(PostData(url, data, std::move(callback), nullptr, nullptr, std::move(errorLuaFunc)));
}

void NetworkManager::SendHttpPost_Raw_Native(const std::string& url, const std::string& data, SharpFunc sharpFunc,
                                             ErrorAction errorAction) {
    // The text is not converted, yet HttpPost_Co labels it application/json.
    StartCoroutine(HttpPost_Co(url, data, nullptr, std::move(sharpFunc), std::move(errorAction), nullptr));
}

void NetworkManager::SendHttpPost_Json_Native(const std::string& url, const std::string& data, SharpFunc sharpFunc,
                                              ErrorAction errorAction) {
    std::string json = PairTextToJson(data);  // throws before anything is sent
    StartCoroutine(HttpPost_Co(url, std::move(json), nullptr, std::move(sharpFunc), std::move(errorAction), nullptr));
}

// The parameters are values because the coroutine outlives the call that started it. errorLuaFunc
// gets no arguments for an empty URL, but the status code and error text after a failed request.
engine::Routine NetworkManager::HttpGet_Co(std::string url, LuaFunction callback, SharpFunc sharpFunc,
                                           ErrorAction errorAction, LuaFunction errorLuaFunc) {
    if (url.empty()) {
        Call(errorAction);
        Call(errorLuaFunc);
        co_return;
    }
    // The engine verifies the server's chain and host name on every HTTPS request: the only
    // certificate check a GET needs.
    auto request = engine::WebRequest::Get(url);
    co_await engine::WaitForOperation(request->SendWebRequest());
    // A status such as 404 counts as an answer here, so its body goes to the success callbacks.
    if (NoResponse(*request)) {
        BaseLogger::LogError("url::" + url + " HttpGet Error:    " + request->error());
        Call(errorAction);
        Call(errorLuaFunc, {static_cast<double>(request->responseCode()), request->error()});
        co_return;
    }
    const std::string text = BodyText(*request);
    Call(callback, {text});
    Call(sharpFunc, text);
}

engine::Routine NetworkManager::HttpPost_Form(std::string url, std::string data, LuaFunction callback,
                                              SharpFunc sharpFunc, ErrorAction errorAction,
                                              LuaFunction errorLuaFunc) {
    if (url.empty()) {
        Call(errorAction);
        Call(errorLuaFunc);
        co_return;
    }
    auto request = engine::WebRequest::Post(url, std::move(data), "application/x-www-form-urlencoded;charset=utf-8");
    // The request does its own timing here, in whole seconds, unlike HttpPost_Co, which counts
    // frames.
    request->timeout = FormPostTimeoutSeconds(AppConst::HttpTimeout);
    co_await engine::WaitForOperation(request->SendWebRequest());
    // An empty error text decides success, not NoResponse as in HttpGet_Co, and errorLuaFunc runs
    // without arguments.
    if (request->error().empty()) {
        const std::string text = BodyText(*request);
        Call(callback, {text});
        Call(sharpFunc, text);
        co_return;
    }
    BaseLogger::Log("HttpPostError:    " + request->error());
    Call(errorAction);
    Call(errorLuaFunc);
}

// An ordinary function that returns the routine of PostJson: the conversion runs during the call,
// and the references are needed no longer than that because PostJson takes its own copies.
engine::Routine NetworkManager::PostData(const std::string& url, const std::string& data, LuaFunction callback,
                                         SharpFunc, ErrorAction, LuaFunction) {
    return PostJson(url, PairTextToJson(data), std::move(callback));
}

engine::Routine NetworkManager::PostJson(std::string url, std::string json, LuaFunction callback) {
    auto request = engine::WebRequest::Post(url, std::move(json), "application/json;charset=utf-8");
    co_await engine::WaitForOperation(request->SendWebRequest());
    // Logging does not end the routine: the callback runs next in either case, with whatever body
    // the request holds.
    if (NoResponse(*request)) BaseLogger::LogError(request->error());
    Call(callback, {BodyText(*request)});
}

// Polls the request once a frame instead of waiting for it in one step, so that it can apply the
// timeout itself. It ends by success, error or timeout, and each ending calls its callbacks once.
engine::Routine NetworkManager::HttpPost_Co(std::string url, std::string data, LuaFunction callback,
                                            SharpFunc sharpFunc, ErrorAction errorAction, LuaFunction errorLuaFunc) {
    double elapsed = 0;
    if (url.empty()) {
        Call(errorAction);
        Call(errorLuaFunc);
        co_return;
    }
    auto request = engine::WebRequest::Post(url, std::move(data), "application/json");
    request->SetRequestHeader("charset", "utf-8");
    const auto operation = request->SendWebRequest();
    for (;;) {
        // Tested before the first wait, so a request that is already done is handled at once.
        // After a wait the time is checked first: an answer arriving in the frame that reaches the
        // limit counts as a timeout.
        if (operation->isDone()) {
            if (!request->error().empty()) {
                BaseLogger::Log("HttpPostError:    " + request->error());
                Call(errorAction);
                Call(errorLuaFunc);
            } else {
                const std::string text = BodyText(*request);
                Call(callback, {text});
                Call(sharpFunc, text);
            }
            co_return;
        }
        co_await engine::WaitForEndOfFrame();
        // Time is counted in whole frames: with a limit of 5 and frames of 0.5 seconds, the tenth
        // wait ends the request. A limit of 0 is reached after the first wait, whereas
        // FormPostTimeoutSeconds passes 0 on as no limit.
        elapsed += engine::Time::deltaTime();
        if (elapsed >= AppConst::HttpTimeout) {
            BaseLogger::Log(url + " HttpPostError:    HttpTimeout:" + util::FormatArg(AppConst::HttpTimeout).text());
            // Dropped before its answer: the answer, if one still comes, reaches no one.
            request->Abort();
            Call(errorAction);
            Call(errorLuaFunc);
            co_return;
        }
    }
}

}  // namespace GameLogic
