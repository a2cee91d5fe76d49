#pragma once
// How a source file becomes an asset: its asset name and kind from its file name. Shared by the
// packer (kvbpack bundle) and the built-in resources directory, so both read a tree the same way.
//
//   X.prefab.json                  -> "X", GameObject (a prefab description)
//   X.<Type>.json                  -> "X", ConfigAsset of configuration type <Type>, where <Type> is
//                                     an identifier (letters, digits, '_'), e.g.
//                                     InitResConfig.StringArrayConfig.json
//   X.json                         -> "X", ConfigAsset with an empty configuration type
//   X.mat.json                     -> "X", Material
//   X.anim.json                    -> "X", AnimationClip (docs/formats/animation.md)
//   X.controller.json              -> "X", AnimatorController (docs/formats/animation.md)
//   X.mesh.json                    -> "X", Mesh
//   X.png, X.jpg, X.jpeg           -> "X", Texture2D
//   X.wav, X.ogg                   -> "X", AudioClip
//   X.ttf, X.otf                   -> "X", Font
//   anything else (X.lua, X.bytes) -> X without its last extension, TextAsset
// Extensions compare case-insensitively. A name with no extension is a TextAsset of that name.
#include <string>
#include <string_view>

namespace engine {

struct AssetFileType {
    std::string assetName;
    std::string typeTag;
    std::string configType;  // ConfigAsset only
};

AssetFileType ClassifyAssetFile(std::string_view fileName);

}  // namespace engine
