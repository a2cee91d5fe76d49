/*
 * Fills the shared component registry with pairs of a name string and a component type. It lists
 * the single components itself and then calls four functions that cover further groups, so one
 * call to RegisterShellComponents is enough for the shell. The call has to come before prefab
 * descriptions that use these names are turned into objects.
 */
#include "app/shell_components.h"

#include "app/delay.h"
#include "audio/audio_play_helper.h"
#include "audio/ext_audio.h"
#include "base/game_settings.h"
#include "app/game_start.h"
#include "config/language_manager.h"
#include "engine/scene/component_registry.h"
#include "lua/events/lua_behaviour.h"
#include "lua/events/text_effects.h"
#include "net/image_download_manager.h"
#include "update/screen/update_msg_box.h"
#include "update/screen/update_panel.h"
#include "util/text_limit.h"
#include "visual/anim/animator_event_handler.h"
#include "visual/camera_tween.h"
#include "visual/effects/particle_scaler.h"
#include "visual/effects/small_effects.h"
#include "visual/play_fly_anim.h"
#include "visual/role_property.h"
#include "visual/role_render_manager.h"
#include "util/text_helpers.h"
#include "util/util_assets.h"
#include "util/util_gray.h"
#include "visual/slider_ctrl.h"
#include "visual/ui_tween_spring.h"
#include "visual/widgets/center_on_child.h"
#include "visual/widgets/joystick.h"
#include "visual/widgets/polygon_image.h"
#include "visual/widgets/radar_chart.h"
#include "visual/sorting/sorting_adapters.h"

namespace GameLogic {

void RegisterShellComponents() {
    auto& r = engine::ComponentRegistry::Instance();
    // The string is the key that descriptions refer to, so renaming a C++ class must leave it
    // alone or existing descriptions no longer match. For Delay it is the same text that
    // TypeName() returns.
    r.Register<Delay>("Delay");
    r.Register<GameStart>("GameStart");
    // The prefix is part of the literal name and is not derived from the type; a description has
    // to spell it out.
    r.Register<GameSettings>("GameLogic.GameSettings");
    r.Register<LanguageText>("LanguageText");
    r.Register<PlayFlyAnim>("PlayFlyAnim");
    r.Register<UITweenSpring>("UITweenSpring");
    r.Register<CameraTween>("CameraTween");
    r.Register<RoleRenderManager>("RoleRenderManager");
    r.Register<RoleProperty>("RoleProperty");
    r.Register<SliderCtrl>("SliderCtrl");
    r.Register<UpdatePanel>("GameLogic.UpdatePanel");
    r.Register<UpdateMsgBox>("GameLogic.UpdateMsgBox");
    r.Register<ExtAudioSource>("GameLogic.ExtAudioSource");
    r.Register<AudioPlayHelper>("GameLogic.AudioPlayHelper");
    r.Register<TextHelper>("TextHelper");
    r.Register<ImageHelper>("ImageHelper");
    r.Register<CheckInputLength>("CheckInputLength");
    // The name does not follow the C++ qualifier here: UtilLib is left out of the string.
    r.Register<UtilLib::GrayState>("GameLogic.GrayState");
    r.Register<UtilLib::MixerRoute>("GameLogic.MixerRoute");
    r.Register<JoyStick>("JoyStick");
    r.Register<UUICenterOnChild>("UUICenterOnChild");
    r.Register<RadarChart>("RadarChart");
    r.Register<PolygonImage>("PolygonImage");
    r.Register<AnimatorEventHandler>("AnimatorEventHandler");
    r.Register<FaceControl>("FaceControl");
    r.Register<Wind>("Wind");
    r.Register<UVMove>("UVMove");
    r.Register<UVScroll>("UVScroll");
    r.Register<Rotate>("Rotate");
    r.Register<RandomPlantAni>("RandomPlantAni");
    r.Register<ParticleScaler>("ParticleScaler");
    // These groups are registered by their own functions, so a new member of one of them needs no
    // line in this list.
    RegisterSortingComponents();
    RegisterLuaComponents();
    RegisterTextEffectComponents();
    RegisterPictureComponents();
}

}  // namespace GameLogic
