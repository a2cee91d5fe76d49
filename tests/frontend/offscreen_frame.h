#pragma once
// Pieces of the off-screen golden-picture tests: a child placed by its bottom-left corner in canvas
// units, and one frame of the scene drawn by the OpenGL back end and read back with alpha forced
// opaque (what the golden pictures hold).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/rect_transform.h"
#include "platform/gl/gl_renderer.h"

namespace frontendtest {

inline std::shared_ptr<engine::GameObject> AddRect(engine::GameObject& parent, const char* name, engine::Rect at) {
    auto go = engine::GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->sizeDelta = {at.width, at.height};
    rt->setAnchoredPosition({at.x, at.y});
    return go;
}

inline std::shared_ptr<engine::Texture2D> DrawOpaque(platform::gl::GlRenderer& gl, engine::Engine& engine, int width, int height) {
    engine::render::UiRenderer ui(gl);
    ui.RenderFrame(engine, width, height);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(gl.ReadPixels(rgba, w, h));
    auto picture = std::make_shared<engine::Texture2D>(w, h);
    picture->pixels() = rgba;
    for (size_t i = 3; i < picture->pixels().size(); i += 4) picture->pixels()[i] = 255;
    return picture;
}

}  // namespace frontendtest
