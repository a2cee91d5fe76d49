#pragma once
// What every texture has, whether its pixels live in memory (Texture2D) or only on the graphics
// back end (RenderTexture): a size in pixels. Materials and raw images hold textures through this.
#include "engine/core/object.h"

namespace engine {

class Texture : public Object {
public:
    virtual int width() const = 0;
    virtual int height() const = 0;
};

}  // namespace engine
