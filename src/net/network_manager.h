#pragma once
// Owner of the game-server socket clients and the HTTP requests of scripts and native code.
//
// HTTP: every Send... operation starts a routine on this component, so requests wait without
// blocking the frame and every callback runs on the main thread; destroying the component ends them
// without any callback. A callback that throws ends its own request's routine only.
//
// Callback kinds (any may be empty, and an empty one is skipped):
//   LuaFunction  a Lua function; the binding layer wraps the Lua reference and receives the arguments
//   SharpFunc    a native function taking the response text
//   ErrorAction  a native function without arguments
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/singleton.h"
#include "engine/routine/routine.h"
#include "lua/lua_value.h"

namespace GameLogic {

class SocketClient;

class NetworkManager : public GameCore::ComponentSingleton<NetworkManager> {
public:
    using LuaFunction = std::function<void(const LuaArgs&)>;
    using SharpFunc = std::function<void(const std::string&)>;
    using ErrorAction = std::function<void()>;

    // Calls Lua SocketManager.Start().
    virtual void OnInit();
    // Closes every socket client in list order and empties the list.
    virtual void Reset();
    // Calls Lua SocketManager.Unload().
    virtual void Unload();

    // The instance in the scene, or none (never creates one).
    static NetworkManager* FindExisting();
    // When an instance exists: Reset() it and destroy its scene object at once.
    static void DestroyInstance();

    // ---- socket clients --------------------------------------------------------------------------
    // In the order added; only Reset removes them (closed silently: no "OnDisconnect").
    std::shared_ptr<SocketClient> AddSocket(const std::string& ipAddress, int port);
    int SocketCount() const { return static_cast<int>(socketList_.size()); }
    // None for an index outside [0, SocketCount).
    std::shared_ptr<SocketClient> GetSocket(int index) const;
    // Every client's per-frame step, in list order.
    void Update() override;

    // ---- HTTP ------------------------------------------------------------------------------------
    // GET without a time-out. Network-level failure: the error line, errorAction(), then
    // errorLuaFunc(responseCode, error). Any HTTP status, errors included: callback(body), then
    // sharpFunc(body). An empty url calls errorAction() and errorLuaFunc() at once.
    void SendGetHttp(const std::string& url, LuaFunction callback, SharpFunc sharpFunc, ErrorAction errorAction,
                     LuaFunction errorLuaFunc);
    // Form POST of `data` with the AppConst.HttpTimeout time-out (whole seconds).
    void SendHttpPost_Raw_Lua(const std::string& url, const std::string& data, LuaFunction callback,
                              LuaFunction errorLuaFunc);
    // POST of PairTextToJson(data) without a time-out; the callback always gets the body (empty when
    // none). Throws std::invalid_argument (from PairTextToJson) before any request starts.
    void SendHttpPost_Json_Lua(const std::string& url, const std::string& data, LuaFunction callback,
                               LuaFunction errorLuaFunc);
    // Timed JSON POST (AppConst.HttpTimeout seconds of frame time) of the text `data` unchanged.
    void SendHttpPost_Raw_Native(const std::string& url, const std::string& data, SharpFunc sharpFunc,
                                 ErrorAction errorAction);
    // Timed JSON POST of PairTextToJson(data); throws std::invalid_argument before any request starts.
    void SendHttpPost_Json_Native(const std::string& url, const std::string& data, SharpFunc sharpFunc,
                                  ErrorAction errorAction);

    // The request routines, not started: the caller starts them (StartCoroutine on this component).
    engine::Routine HttpGet_Co(std::string url, LuaFunction callback, SharpFunc sharpFunc, ErrorAction errorAction,
                               LuaFunction errorLuaFunc);
    engine::Routine HttpPost_Co(std::string url, std::string data, LuaFunction callback, SharpFunc sharpFunc,
                                ErrorAction errorAction, LuaFunction errorLuaFunc);
    engine::Routine HttpPost_Form(std::string url, std::string data, LuaFunction callback, SharpFunc sharpFunc,
                                  ErrorAction errorAction, LuaFunction errorLuaFunc);
    // Converts `data` at once (so a bad pair text throws std::invalid_argument here, not inside the
    // routine) and returns the routine posting the JSON text.
    engine::Routine PostData(const std::string& url, const std::string& data, LuaFunction callback,
                             SharpFunc sharpFunc, ErrorAction errorAction, LuaFunction errorLuaFunc);

    // "k1;v1;k2;v2" -> {"k1":"v1","k2":"v2"} (members in key order, values strings; bytes that are not
    // UTF-8 become U+FFFD). std::invalid_argument for an odd token count (an empty text is one empty
    // token) or a key given twice.
    static std::string PairTextToJson(const std::string& data);
    // The form POST's transfer limit: the setting cut to whole seconds, at least 1 for a positive
    // setting; 0 (no limit) for zero, a negative or NaN setting.
    static int FormPostTimeoutSeconds(float httpTimeout);

protected:
    void OnDestroy() override;
    void OnApplicationQuit() override;

private:
    // Closes every client in list order and empties the list.
    void CloseAllClients();
    std::vector<std::shared_ptr<SocketClient>> socketList_;
    engine::Routine PostJson(std::string url, std::string json, LuaFunction callback);
};

}  // namespace GameLogic
