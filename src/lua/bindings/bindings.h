#pragma once
// Registration of each bound area (one file per area in this folder), and the hook through which
// layers above this one (the application object) add their own bindings: modules added here are
// registered by RegisterShellBindings after the built-in areas, in the order they were added.
#include <lua.hpp>

namespace GameLogic::bindings {

void RegisterEngine(lua_State* L);      // Engine.Object, GameObject, Component, Transform, TextAsset
void RegisterAppConst(lua_State* L);    // GameLogic.AppConst
void RegisterLog(lua_State* L);         // GameCore.LogLevel, GameCore.BaseLogger, XDebug.Log
void RegisterUtil(lua_State* L);        // GameLogic.Util: CallMethod and the log helpers
void RegisterUtilScript(lua_State* L);  // GameLogic.Util values, hashes, files; DateUtils; ConvertUtil
void RegisterUtilControls(lua_State* L);  // GameLogic.Util on controls and graphics
void RegisterUtilAssets(lua_State* L);  // GameLogic.Util on assets, greying, components by name; Engine.Sprite/Font/Material
void RegisterConfig(lua_State* L);      // GameLogic.ConfigManager, GameLogic.VersionManager
void RegisterResources(lua_State* L);   // GameLogic.ResourcesManager, ResMgr.PathHelper
void RegisterPools(lua_State* L);       // GameLogic.ObjectPoolManager, GameLogic.PoolInfo, GameCore.SimplePool
void RegisterDevice(lua_State* L);      // AndroidDeviceInfo, NotchScreenUtil, GameLogic.PhoneManager, GameLogic.SpeakManager
void RegisterLuaManager(lua_State* L);  // GameLogic.LuaManager
void RegisterNet(lua_State* L);         // GameLogic.ByteBuffer, Converter, SocketClient, NetworkManager, Protocal
void RegisterSound(lua_State* L);       // Engine.AudioClip/AudioSource/AudioListener, GameLogic.SoundManager and its classes
void RegisterEvents(lua_State* L);      // GameLogic.GameEvent, GlobalEvent, LuaHelper, LuaBehaviour, GameExtension
void RegisterWWW(lua_State* L);         // GameLogic.WWWUtils, WWWManager
void RegisterUiControls(lua_State* L);  // Engine.InputField/Scrollbar/Dropdown/LongPressButton; their GameLogic.Util members
void RegisterAnim(lua_State* L);        // Engine.Animator/AnimatorStateInfo/ParticleSystem, AnimatorEventHandler, FaceControl, ...
void RegisterWidgets(lua_State* L);     // GameLogic.JoyStick/JoyStickArgs, UUICenterOnChild, RadarChart, PolygonImage
void RegisterPrefs(lua_State* L);       // Engine.PlayerPrefs
void RegisterRender(lua_State* L);      // Engine.Texture, Texture2D, Material, Shader, RenderTexture, Camera, CommandBuffer, Mesh, Renderer, ...
void RegisterRoles(lua_State* L);       // GameLogic.RoleRenderManager, GameLogic.RoleProperty
void RegisterSorting(lua_State* L);     // GameLogic.SortLayer, UIEffect, RendererCompare, UIDepthAdapter, UIBgAdaptive; Util on particles

using Module = void (*)(lua_State*);
// Adds a module once (by name; adding the same name again replaces the function).
void AddModule(const char* name, Module registerFn);

}  // namespace GameLogic::bindings
