// GameLogic.Util members on assets, greying and components by type name; ConvertUtil's update
// progress check, with the engine asset classes these hand to scripts (Engine.Material is the
// renderer model's, render_bindings.cpp).
#include <memory>
#include <string>

#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "lua/bind/binder.h"
#include "lua/bind/lua_function.h"
#include "lua/bindings/bindings.h"
#include "lua/events/lua_behaviour.h"
#include "lua/lua_util.h"
#include "update/download/res_update_progress.h"
#include "util/convert_util.h"
#include "util/util_assets.h"
#include "util/util_gray.h"

namespace GameLogic::bindings {

namespace {

namespace U = UtilLib;
using engine::Component;
using engine::GameObject;
using ResUpdate::ResUpdateProgress;

// Takes the component a script happens to hold and returns the T it stands for: the component
// itself when it is a T, otherwise a T on the same object. The result is null when neither exists,
// and the wrappers below pass that null on to the U helpers without testing it.
template <class T>
T* Find(Component* c) {
    // Must come first, because a destroyed component must not be asked for its object two lines
    // down.
    if (!c || c->isDestroyed()) return nullptr;
    // The cast goes before the lookup so that, on an object with several T components, the one the
    // script passed is used and not whichever GetComponent finds.
    if (auto* t = dynamic_cast<T*>(c)) return t;
    return c->gameObject().GetComponent<T>();
}

void SetGray(GameObject* go, bool isGray) { U::SetGray(go, isGray); }
void SetGrayOf(Component* c, bool isGray) { U::SetGray(c ? &c->gameObject() : nullptr, isGray); }
void SetSkeletonGray(Component* c, bool isGray) { U::SetSkeletonGray(Find<engine::Graphic>(c), isGray); }
void DisableButton(Component* c, bool state) { U::DisableButton(Find<engine::Selectable>(c), state); }

// A nil name arrives as an empty optional and is passed on as "", so the loader gets a string
// either way.
std::shared_ptr<engine::Sprite> LoadSprite(const std::optional<std::string>& name) { return U::LoadSprite(name.value_or("")); }
std::shared_ptr<engine::Font> LoadFont(const std::optional<std::string>& name) { return U::LoadFont(name.value_or("")); }
// LoadSpriteAsync(name, image[, done]): done(image, sprite) once the sprite is set, done(image,
// nil) when it could not be loaded.
void LoadSpriteAsync(const std::string& name, Component* image, binder::LuaFunction done) {
    // Stays empty when the script gives no function. Otherwise the lambda holds its own copy of
    // done, since the sprite can arrive after this call has returned. The image goes back to Lua
    // as a Component*, the same type it came in as.
    U::SpriteArrived cb;
    if (done) cb = [done](engine::Image* img, std::shared_ptr<engine::Sprite> sprite) { done.Call(static_cast<Component*>(img), sprite); };
    // The image is looked up now, at call time, so the load is tied to the Image found here even
    // if the object's components change later.
    U::LoadSpriteAsync(name, Find<engine::Image>(image), std::move(cb));
}

void SetAudioMixer(const std::optional<std::string>& resName, engine::AudioSource* source) {
    U::SetAudioMixer(resName.value_or(""), source);
}
std::shared_ptr<engine::AudioMixerGroup> OutputGroup(const engine::AudioSource& s) { return s.outputGroup(); }
float GroupVolume(const engine::AudioMixerGroup& g) { return g.volume(); }
void SetGroupVolume(engine::AudioMixerGroup& g, float v) { g.setVolume(v); }

// Carries a nil component over as a null object, so the Component forms of Get and Add end in the
// same helper call as the GameObject forms.
GameObject* ObjectOf(Component* c) { return c ? &c->gameObject() : nullptr; }
Component* GetG(GameObject* root, const std::string& path, const std::string& typeName) {
    return U::GetComponentAt(root, path, typeName);
}
Component* GetC(Component* root, const std::string& path, const std::string& typeName) {
    return U::GetComponentAt(ObjectOf(root), path, typeName);
}
Component* AddG(GameObject* go, const std::string& typeName) { return U::ReplaceComponent(go, typeName); }
Component* AddC(Component* c, const std::string& typeName) { return U::ReplaceComponent(ObjectOf(c), typeName); }

// Progress fields are read-only for scripts: the update owns them.
template <auto P>
auto ReadOnly(const ResUpdateProgress& p) {
    // The plain auto return type yields a copy of the field, so nothing a script does with the
    // result reaches the progress object.
    return p.*P;
}

// The argument itself when it is an update's progress; any other value, tables and functions
// included, gives nil.
LuaArg ObjToUpdateProgress(lua_State* L) {
    binder::Box* b = binder::ToBox(L, 1);
    // An exact type match: a box of a class derived from ResUpdateProgress is refused too. The
    // null test covers values that are not boxed objects, and std::monostate is the LuaArg form of
    // nil.
    if (!b || b->cls->type != std::type_index(typeid(ResUpdateProgress))) return std::monostate{};
    return binder::Value<LuaArg>::Get(L, 1);
}

}  // namespace

// Adds its members to GameLogic.Util, a class name that RegisterUtil, RegisterUtilControls and
// RegisterUtilScript also open, so a new member name has to be checked against all four.
void RegisterUtilAssets(lua_State* L) {
    binder::Class<engine::Sprite>(L, "Engine.Sprite").Base<engine::Object>();
    binder::Class<engine::Font>(L, "Engine.Font").Base<engine::Object>();

    binder::Class<engine::AudioMixerGroup>(L, "Engine.AudioMixerGroup")
        .Base<engine::Object>()
        .Property<&GroupVolume, &SetGroupVolume>("volume");
    binder::Class<engine::AudioSource>(L, "Engine.AudioSource").Getter<&OutputGroup>("outputAudioMixerGroup");

    // The first six are stored fields read through ReadOnly, the remaining getters are computed by
    // the class. IsFinish and IsSuccess are methods, so scripts call them, while the getters are
    // read like fields. The spellings, totalSizeKB beside TotalSizeMB included, are the keys
    // scripts use.
    binder::Class<ResUpdateProgress>(L, "ResUpdate.ResUpdateProgress")
        .Getter<&ReadOnly<&ResUpdateProgress::SuccessNum>>("SuccessNum")
        .Getter<&ReadOnly<&ResUpdateProgress::FailedNum>>("FailedNum")
        .Getter<&ReadOnly<&ResUpdateProgress::TotalNum>>("TotalNum")
        .Getter<&ReadOnly<&ResUpdateProgress::Size>>("Size")
        .Getter<&ReadOnly<&ResUpdateProgress::TotalSize>>("TotalSize")
        .Getter<&ReadOnly<&ResUpdateProgress::LoadSpeed>>("LoadSpeed")
        .Getter<&ResUpdateProgress::SizeKB>("SizeKB")
        .Getter<&ResUpdateProgress::SizeMB>("SizeMB")
        .Getter<&ResUpdateProgress::totalSizeKB>("totalSizeKB")
        .Getter<&ResUpdateProgress::TotalSizeMB>("TotalSizeMB")
        .Getter<&ResUpdateProgress::Progress>("Progress")
        .Method<&ResUpdateProgress::IsFinish>("IsFinish")
        .Method<&ResUpdateProgress::IsSuccess>("IsSuccess");

    binder::Class<ConvertUtil>(L, "ConvertUtil").Static<&ObjToUpdateProgress>("ObjToUpdateProgress");

    // SetGray, Get and Add are each registered twice, once for a GameObject and once for a
    // Component as first argument. Keep both forms in step when changing either.
    binder::Class<Util>(L, "GameLogic.Util")
        .Static<&SetGray>("SetGray")
        .Static<&SetGrayOf>("SetGray")
        .Static<&SetSkeletonGray>("SetSkeletonGray")
        .Static<&DisableButton>("DisableButton")
        .Static<&LoadSprite>("LoadSprite")
        .Static<&LoadFont>("LoadFont")
        .Static<&LoadSpriteAsync>("LoadSpriteAsync")
        .Static<&SetAudioMixer>("SetAudioMixer")
        .Static<&GetG>("Get")
        .Static<&GetC>("Get")
        .Static<&AddG>("Add")
        .Static<&AddC>("Add");
    // The same function as Util.DisableButton, reachable under a second class name.
    binder::Class<GameExtension>(L, "GameLogic.GameExtension").Static<&DisableButton>("DisableButton");
}

}  // namespace GameLogic::bindings
