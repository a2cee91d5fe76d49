// GameLogic.WWWUtils: the scripts' one-shot web requests. Handlers are Lua functions called with the
// values as arguments (ok(value), fail(reason, detail)); each Request... returns a routine handle
// for StopWWWCoroutine.
#include <memory>
#include <optional>
#include <string>

#include "base/log/base_logger.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "net/image_download_manager.h"
#include "net/www/www_utils.h"

namespace GameLogic::bindings {

namespace {

// Gives a coroutine a type of its own, so that a script can hold it as an object and hand it back
// later.
struct WWWRoutine {
    engine::Coroutine co;
};
using RoutinePtr = std::shared_ptr<WWWRoutine>;

// Turns a Lua function into a request handler. A function without a reference gives an empty
// Handler, so WWWUtils can tell that none was set; otherwise the closure keeps its own copy of the
// function, because the request ends long after the script's call has returned.
WWWUtils::Handler HandlerOf(const binder::LuaFunction& f) {
    if (f.ref() == LUA_NOREF) return {};
    return [f](const LuaArgs& args) {
        // Checked at call time, not when the request starts: the Lua state may close while the
        // request is still running, and the result is then logged and dropped.
        if (!f.IsValid()) {
            GameCore::BaseLogger::LogWarning("[WWWUtils] handler not called: its Lua state is closed");
            return;
        }
        f.CallWith(args);
    };
}
// Shared ownership lets the script's handle live as long as the script needs it, apart from the
// request call that made it.
RoutinePtr Wrap(engine::Coroutine co) { return std::make_shared<WWWRoutine>(WWWRoutine{std::move(co)}); }
using F = binder::LuaFunction;

// The request without a body; TextWith carries the same script name but has a data string before
// the handlers.
RoutinePtr Text(const std::string& url, const F& ok, const F& fail, double t) {
    return Wrap(WWWUtils::RequestText(url, HandlerOf(ok), HandlerOf(fail), t));
}
// Common path of the three requests that send data. A form goes on as one string for WWWUtils to
// split, while raw data is copied by length into a byte vector, so zero bytes survive: a
// five-character string with a zero in the middle gives five bytes.
RoutinePtr TextBytesOrForm(const std::string& url, const std::string& data, bool isForm, const F& ok, const F& fail, double t) {
    if (isForm) return Wrap(WWWUtils::RequestTextForm(url, data, HandlerOf(ok), HandlerOf(fail), t));
    return Wrap(WWWUtils::RequestText(url, std::vector<uint8_t>(data.begin(), data.end()), HandlerOf(ok), HandlerOf(fail), t));
}
// RequestText(url, text, ok, fail, timeOut) takes the text as the "key:value;..." form list (a Lua
// string is text); RequestTextBytes puts a byte string, RequestTextForm names the form outright.
RoutinePtr TextWith(const std::string& url, const std::string& data, const F& ok, const F& fail, double t) {
    // The true here makes this the same call as TextForm; it is what keeps a plain RequestText
    // from sending its string as raw bytes.
    return TextBytesOrForm(url, data, true, ok, fail, t);
}
RoutinePtr TextForm(const std::string& url, const std::string& data, const F& ok, const F& fail, double t) {
    return TextBytesOrForm(url, data, true, ok, fail, t);
}
// The only caller that passes false, and so the only way from scripts to the raw byte branch.
RoutinePtr TextBytes(const std::string& url, const std::string& data, const F& ok, const F& fail, double t) {
    return TextBytesOrForm(url, data, false, ok, fail, t);
}
// This and the three requests below follow one pattern: both Lua functions go through HandlerOf,
// and the coroutine comes back wrapped for StopOne.
RoutinePtr Texture(const std::string& url, const F& ok, const F& fail, double t) {
    return Wrap(WWWUtils::RequestTexture(url, HandlerOf(ok), HandlerOf(fail), t));
}
RoutinePtr Audio(const std::string& url, const F& ok, const F& fail, double t) {
    return Wrap(WWWUtils::RequestAudio(url, HandlerOf(ok), HandlerOf(fail), t));
}
RoutinePtr Bundle(const std::string& url, const F& ok, const F& fail, double t) {
    return Wrap(WWWUtils::RequestAssetBundle(url, HandlerOf(ok), HandlerOf(fail), t));
}
RoutinePtr Bytes(const std::string& url, const F& ok, const F& fail, double t) {
    return Wrap(WWWUtils::RequestBytes(url, HandlerOf(ok), HandlerOf(fail), t));
}
// UploadScreenShot(picName, storagePath, uploadUrl, picWidth, picHeight, startPosX, startPoxY, info,
// secuessScreenShot, failScreenShot, secuessUpload, failUpload, timeOut): returns nothing.
void UploadScreenShot(const std::string& picName, const std::string& storagePath, const std::string& uploadUrl, int picWidth,
                      int picHeight, int startPosX, int startPoxY, const std::optional<std::string>& info, const F& shotOk,
                      const F& shotFail, const F& uploadOk, const F& uploadFail, std::optional<double> timeOut) {
    // The long argument list is moved into named fields, which keeps the four handlers and the
    // four integers from being swapped unnoticed.
    WWWUtils::ScreenShot shot;
    shot.picName = picName;
    shot.storagePath = storagePath;
    shot.uploadUrl = uploadUrl;
    shot.picWidth = picWidth;
    shot.picHeight = picHeight;
    shot.startPosX = startPosX;
    shot.startPosY = startPoxY;
    shot.info = info;
    // Taking the picture and uploading it report separately, and each of the four handlers may be
    // left empty on its own.
    shot.shotOk = HandlerOf(shotOk);
    shot.shotFail = HandlerOf(shotFail);
    shot.uploadOk = HandlerOf(uploadOk);
    shot.uploadFail = HandlerOf(uploadFail);
    // The timeout is optional here, while the other requests take a plain number; a missing one is
    // passed on as 0.
    shot.timeOut = timeOut.value_or(0);
    WWWUtils::UploadScreenShot(std::move(shot));
}
void StopAll() { WWWUtils::StopAllWWWCoroutine(); }
// A null routine is ignored, so a script may stop a handle it never got. Stopping leaves the
// WWWRoutine object itself with its holders.
void StopOne(WWWRoutine* r) {
    if (r) WWWUtils::StopWWWCoroutine(r->co);
}

// A script that leaves out isSelf gets false.
void SetImageObject(ImageDownloadManager& m, const std::string& url, engine::GameObject* obj, std::optional<bool> isSelf) {
    m.SetImage_GameObject(url, obj, isSelf.value_or(false));
}
void ResetImages(ImageDownloadManager& m) { m.Reset(); }
// Pictures are looked up by the hash of their address, not by the address, so this must use the
// same hash the manager stores them under.
bool HasImage(ImageDownloadManager& m, const std::string& url) { return m.GetImage(PictureAddressHash(url)) != nullptr; }
// Scripts name the object that carries the image.
void SetInternetPicture(const std::string& url, engine::GameObject* obj) {
    // A missing object or a missing Image is logged and ends the call here, so the picture code is
    // reached only with a real Image.
    if (!obj) {
        GameCore::BaseLogger::LogWarning("SetInternetPicture: no object for " + url);
        return;
    }
    auto* image = obj->GetComponent<engine::Image>();
    if (!image) {
        GameCore::BaseLogger::LogWarning("SetInternetPicture: \"" + obj->name() + "\" has no Image");
        return;
    }
    SetInternetPic::SetInternetPicture(url, image);
}

}  // namespace

// RequestText is registered twice on purpose: Text takes four arguments (url, ok, fail, time) and
// TextWith five, with the data string second. Both entries are needed for scripts to use either
// form.
void RegisterWWW(lua_State* L) {
    // Registered without members: to scripts the routine is a token to pass to StopWWWCoroutine.
    binder::Class<WWWRoutine>(L, "GameLogic.WWWRoutine");
    binder::Class<WWWManager>(L, "GameLogic.WWWManager").Base<engine::Component>();
    binder::Class<WWWUtils>(L, "GameLogic.WWWUtils")
        .Static<&Text>("RequestText")
        .Static<&TextWith>("RequestText")
        .Static<&TextForm>("RequestTextForm")
        .Static<&TextBytes>("RequestTextBytes")
        .Static<&Texture>("RequestTexture")
        .Static<&Audio>("RequestAudio")
        .Static<&Bundle>("RequestAssetBundle")
        .Static<&Bytes>("RequestBytes")
        .Static<&UploadScreenShot>("UploadScreenShot")
        .Static<&StopAll>("StopAllWWWCoroutine")
        .Static<&StopOne>("StopWWWCoroutine");
    binder::Class<ImageDownloadManager>(L, "GameLogic.ImageDownloadManager")
        .Base<engine::Component>()
        .Method<&SetImageObject>("SetImage_GameObject")
        .Method<&ResetImages>("Reset")
        .Method<&HasImage>("HasImage");
    // Unlike its neighbours this name has no GameLogic prefix, and scripts reach it by the bare
    // name.
    binder::Class<SetInternetPic>(L, "SetInternetPic").Static<&SetInternetPicture>("SetInternetPicture");
}

}  // namespace GameLogic::bindings
