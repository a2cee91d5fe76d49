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
//
// UploadScreenShot asks the frame renderer (engine::render::FrameRenderer) for the next frame drawn,
// cuts the rectangle out of it as a 24-bit RGB PNG, POSTs it as multipart/form-data (fields "info"
// when given and "picName", the file field "post") through the same request routine (upload outcome
// to its own two handlers), writes the PNG to storagePath/picName and reports the path; a capture,
// rectangle, name or file failure goes to failScreenShot with its message. A headless run draws no
// frames: failScreenShot hears why.
#include <memory>
#include <optional>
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
    struct ScreenShot {
        std::string picName, storagePath, uploadUrl;
        int picWidth = 0, picHeight = 0;
        int startPosX = 0, startPosY = 0;  // the rectangle's lower left corner, screen pixels
        std::optional<std::string> info;
        Handler shotOk, shotFail, uploadOk, uploadFail;
        double timeOut = 0;
    };
    static engine::Coroutine UploadScreenShot(ScreenShot shot);
    static void StopAllWWWCoroutine();
    static void StopWWWCoroutine(const engine::Coroutine& co);

    // "a:1;b;c:2" -> {a, 1}, {c, 2}: pairs of exactly two parts, others skipped.
    static Form ParseForm(const std::string& postDatas);
    // application/x-www-form-urlencoded body of the form.
    static std::string EncodeForm(const Form& form);

    // A multipart/form-data body: the fields, then one file part. `boundary` gets the boundary used
    // (one found in no part). Names and the file name are quoted as browsers do (", CR, LF escaped).
    static std::string EncodeMultipart(const Form& fields, const std::string& fileField, const std::string& fileName,
                                       const std::string& fileType, std::string_view file, std::string& boundary);
    // The rectangle (lower left corner x, y in screen pixels, origin at the bottom) of an RGBA frame
    // (top row first) as a 24-bit RGB PNG; throws std::runtime_error when it does not fit the frame.
    static std::vector<uint8_t> EncodeScreenRect(const std::vector<uint8_t>& rgba, int frameWidth, int frameHeight, int x,
                                                 int y, int width, int height);

    // Starts the routine for a prepared request.
    static engine::Coroutine Start(std::shared_ptr<engine::WebRequest> request, ResultType type, Handler ok, Handler fail,
                                   double timeOut);
};

}  // namespace GameLogic
