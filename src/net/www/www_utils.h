#pragma once
// One-shot web requests for the scripts (WWWUtils), run as routines on WWWManager, a component on
// an object that survives scene loads: stopping the routine drops the request, which cancels it.
//
// Each request is sent as it was prepared: a text request is a GET, with bytes a PUT of those
// bytes ("application/octet-stream"), with a form a POST of the form (url-encoded); texture, audio
// and bundle requests are the typed downloads, whose bodies are decoded; bytes a GET. Outcome:
//  - the transfer failed or the server answered outside 2xx: fail("wwwError", error text);
//  - timeOut > 0 seconds of real time passed: the transfer is aborted (or, when it finished late,
//    its result dropped) and fail("TimeOut", elapsed seconds);
//  - else ok(value): text and bytes as a Lua string, the texture, audio clip or bundle as an object.
// Absent handlers are skipped; a handler that raises is logged. Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/singleton.h"
#include "engine/net/web_request.h"
#include "engine/routine/routine.h"
#include "lua/lua_value.h"

namespace GameLogic {

class WWWManager : public GameCore::ComponentSingleton<WWWManager> {
public:
    std::string TypeName() const override { return "GameLogic.WWWManager"; }
};

struct WWWUtils {
    enum class ResultType { Text, Texture, Audio, Bundle, Bytes };
    using Handler = std::function<void(const LuaArgs&)>;
    using Form = std::vector<std::pair<std::string, std::string>>;

    static engine::Coroutine RequestText(const std::string& url, Handler ok, Handler fail, double timeOut);
    static engine::Coroutine RequestText(const std::string& url, const std::vector<uint8_t>& postBytes, Handler ok,
                                         Handler fail, double timeOut);
    // Throws std::invalid_argument for a key given twice (before any request starts).
    static engine::Coroutine RequestTextForm(const std::string& url, const std::string& postDatas, Handler ok,
                                             Handler fail, double timeOut);
    static engine::Coroutine RequestTexture(const std::string& url, Handler ok, Handler fail, double timeOut);
    static engine::Coroutine RequestAudio(const std::string& url, Handler ok, Handler fail, double timeOut);
    static engine::Coroutine RequestAssetBundle(const std::string& url, Handler ok, Handler fail, double timeOut);
    static engine::Coroutine RequestBytes(const std::string& url, Handler ok, Handler fail, double timeOut);
    static void StopAllWWWCoroutine();
    static void StopWWWCoroutine(const engine::Coroutine& co);

    // "a:1;b;c:2" -> {a, 1}, {c, 2}: pairs of exactly two parts, others skipped.
    static Form ParseForm(const std::string& postDatas);
    // application/x-www-form-urlencoded body of the form.
    static std::string EncodeForm(const Form& form);

    // Starts the routine for a prepared request.
    static engine::Coroutine Start(std::shared_ptr<engine::WebRequest> request, ResultType type, Handler ok, Handler fail,
                                   double timeOut);
};

}  // namespace GameLogic
