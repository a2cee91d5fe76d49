#pragma once
// Util members on assets and components: sprites and fonts through the resources manager (each load
// counts one reference there, paired by the script's UnLoadAsset), and the component helpers by
// type name. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "util/held_assets.h"

namespace engine {
class AudioSource;
class Component;
class Font;
class GameObject;
class Image;
class Sprite;
}  // namespace engine

namespace GameLogic::UtilLib {

// The name of the engine's built-in font, what LoadFont answers for an empty or unknown name.
inline constexpr const char* kBuiltinFontName = "Arial.ttf";

std::shared_ptr<engine::Sprite> LoadSprite(const std::string& name);
// The font asset, or the built-in font for an empty name or one that is not found.
std::shared_ptr<engine::Font> LoadFont(const std::string& name);
std::shared_ptr<engine::Font> BuiltinFont();

// Loads the sprite asynchronously and sets it on the image when it arrives, then calls `done`
// with the image and the sprite. A failed load logs an error and calls `done` with no sprite (the
// image keeps its picture). An image destroyed meanwhile is left alone and `done` is not called; so
// is a request overtaken by a later one for the same image (the later request's sprite stays,
// whichever arrives first).
using SpriteArrived = std::function<void(engine::Image*, std::shared_ptr<engine::Sprite>)>;
void LoadSpriteAsync(const std::string& name, engine::Image* image, SpriteArrived done = {});

// The mixer asset scripts route their sounds through.
inline constexpr const char* kGameAudioMixer = "GameAudioMixer";
// Holds the object's one reference to the mixer while one of its sources is routed through it.
class MixerRoute : public HeldAssets {
public:
    std::string TypeName() const override { return "GameLogic.MixerRoute"; }
};
// Routes the source to the group of "GameAudioMixer" named `groupName`. Nothing changes (and a
// warning says why) when the asset or the group is missing.
void SetAudioMixer(const std::string& groupName, engine::AudioSource* source);

// Whether scripts may name the component type ("Transform" and every registered type).
bool IsKnownComponentType(const std::string& typeName);
// The first live component of the type (by its registered or full type name) on the object at
// `path` below `root` ("" is `root` itself); none when either is missing. An unknown type name is
// an error (std::runtime_error) naming `who`.
engine::Component* GetComponentAt(engine::GameObject* root, const std::string& path, const std::string& typeName,
                                  const char* who = "Util.Get");
// Destroys every component of the type on the object, then adds a new one and returns it. An
// unknown type, or the transform (which an object cannot lose), is an error.
engine::Component* ReplaceComponent(engine::GameObject* go, const std::string& typeName, const char* who = "Util.Add");

}  // namespace GameLogic::UtilLib
