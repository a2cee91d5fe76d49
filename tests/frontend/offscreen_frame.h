#pragma once
// Pieces of the off-screen golden-picture tests: an OpenGL context without a window (EGL; Mesa's
// software driver where there is no GPU) with the back end on it, a child placed by its bottom-left
// corner in canvas units, and the frame drawn by the OpenGL back end read back with alpha forced
// opaque (what the golden pictures hold).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/rect_transform.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_renderer.h"

namespace frontendtest {

// The context and the back end drawing into it: `ASSERT_TRUE(off.Open()) << off.error;`.
struct OffscreenGl {
    std::unique_ptr<platform::gl::EglContext> context;
    platform::gl::GlRenderer gl;
    std::string error;

    // Both made; false with the reason in `error` where either cannot be.
    bool Open() {
        context = platform::gl::EglContext::Create(error);
        return context && gl.Init(error);
    }
};

// The frame the back end drew last, alpha forced opaque; null where it cannot be read.
inline std::shared_ptr<engine::Texture2D> ReadOpaque(platform::gl::GlRenderer& gl) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!gl.ReadPixels(rgba, w, h)) return nullptr;
    auto picture = std::make_shared<engine::Texture2D>(w, h);
    picture->pixels() = std::move(rgba);
    for (size_t i = 3; i < picture->pixels().size(); i += 4) picture->pixels()[i] = 255;
    return picture;
}

// A child of `parent` with a RectTransform anchored at the parent's bottom-left corner, at `at`.
inline std::shared_ptr<engine::GameObject> AddRect(engine::GameObject& parent, const char* name, engine::Rect at) {
    auto go = engine::GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->sizeDelta = {at.width, at.height};
    rt->setAnchoredPosition({at.x, at.y});
    return go;
}

// One frame of the interfaces drawn by the back end and read back opaque.
inline std::shared_ptr<engine::Texture2D> DrawOpaque(platform::gl::GlRenderer& gl, engine::Engine& engine, int width, int height) {
    engine::render::UiRenderer ui(gl);
    ui.RenderFrame(engine, width, height);
    auto picture = ReadOpaque(gl);
    EXPECT_TRUE(picture) << "the frame could not be read back";
    return picture ? picture : std::make_shared<engine::Texture2D>(0, 0);
}

}  // namespace frontendtest
