#pragma once
// The interface scene the pointer tests press, drag and type into: the screen size set and input
// reset, a canvas taking the pointer (RectTransform, Canvas, GraphicRaycaster) and an event system.
#include <memory>

#include "engine/app/application.h"
#include "engine/input/input.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace testsupport {

struct PointerScene {
    std::shared_ptr<engine::GameObject> canvas;  // the parent of the controls under test
    engine::EventSystem* system = nullptr;
};

inline PointerScene MakePointerScene(int width, int height, const char* canvasName = "Canvas") {
    engine::Screen::setSize(width, height);
    engine::Input::Reset();
    PointerScene s;
    s.canvas = engine::GameObject::Create(canvasName);
    s.canvas->AddComponent<engine::RectTransform>();
    s.canvas->AddComponent<engine::Canvas>();
    s.canvas->AddComponent<engine::GraphicRaycaster>();
    s.system = engine::GameObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    return s;
}

}  // namespace testsupport
