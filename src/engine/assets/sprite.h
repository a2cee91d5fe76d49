#pragma once
// A rectangle of a texture, drawn by images. Shares its texture with every other sprite on it.
#include <memory>

#include "engine/assets/texture2d.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Sprite : public Object {
public:
    static constexpr const char* kTypeTag = "Sprite";

    // A sprite over the whole texture with its pivot in the middle (how a picture becomes a sprite).
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture);
    // `rect` in texture pixels; `pivot` normalised to the rect.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, const Rect& rect,
                                          const Vector2& pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f);

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    const Rect& rect() const { return rect_; }
    const Vector2& pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    // Nine-slice borders in texture pixels (left, bottom, right, top) for sliced images; zero: none.
    // The rect's x, y count from the texture's top-left, as its pixel rows do.
    struct Border { float left = 0, bottom = 0, right = 0, top = 0; };
    Border border;

private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    float pixelsPerUnit_ = 100.0f;
};

}  // namespace engine
