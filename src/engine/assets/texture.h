#pragma once
// What every texture has, whether its pixels live in memory (Texture2D) or only on the graphics
// back end (RenderTexture): a size in pixels and how it is sampled past its edges. Materials and raw
// images hold textures through this.
//
// The wrap mode starts as Clamp for every texture: interface sprites and pictures drawn whole, and
// render targets. A picture drawn at uv 0..1 with Repeat would blend its opposite edge into its
// border pixels under linear filtering, so tiling is asked for where it is meant (a scrolling
// material names it, or a script sets it).
#include "engine/assets/texture_wrap.h"
#include "engine/core/object.h"

namespace engine {

class Texture : public Object {
public:
    virtual int width() const = 0;
    virtual int height() const = 0;
    TextureWrapMode wrapMode() const { return wrapMode_; }
    void setWrapMode(TextureWrapMode mode) { wrapMode_ = mode; }

private:
    TextureWrapMode wrapMode_ = TextureWrapMode::Clamp;
};

}  // namespace engine
