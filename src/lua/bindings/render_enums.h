/*
 * Builds constant tables that pair the renderer's C++ enumerations with names for Lua. Register
 * publishes a table to a state, and Check turns a script's integer back into the enumerator,
 * taking the argument position for its error. The names are listed without numbers, so their order
 * has to follow the enumerators.
 */
#pragma once
// The renderer's enumerations as scripts name them: registered by the render bindings, checked
// wherever a binding takes one back.
#include "engine/assets/texture_wrap.h"
#include "engine/render/camera.h"
#include "engine/render/render_texture.h"
#include "engine/ui/graphic.h"
#include "lua/bind/enums.h"

namespace GameLogic::bindings {

inline constexpr auto kTextureWrapModes = binder::MakeEnum<engine::TextureWrapMode>("Engine.TextureWrapMode", {"Clamp", "Repeat", "Mirror"});
inline constexpr auto kRenderTextureFormats =
    binder::MakeEnum<engine::RenderTextureFormat>("Engine.RenderTextureFormat", {"ARGB32", "ARGBHalf", "RGB565"});
inline constexpr auto kCameraClearFlags = binder::MakeEnum<engine::CameraClearFlags>("Engine.CameraClearFlags", {"SolidColor", "Depth", "Nothing"});
inline constexpr auto kCameraStages = binder::MakeEnum<engine::CameraStage>(
    "Engine.CameraStage",
    {"BeforeOpaque", "AfterOpaque", "BeforeTransparent", "AfterTransparent", "BeforeInterface", "AfterInterface", "AfterEverything"});
// Stops the build when a stage is added to the engine without a name here.
static_assert(kCameraStages.size() == engine::kCameraStageCount);
inline constexpr auto kRenderModes =
    binder::MakeEnum<engine::Canvas::RenderMode>("Engine.RenderMode", {"ScreenSpaceOverlay", "ScreenSpaceCamera", "WorldSpace"});

}  // namespace GameLogic::bindings
