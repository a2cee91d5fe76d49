#pragma once
// The interface the widget tests press and drag in: a 400 x 300 screen with input reset, the canvas
// "Root" taking the pointer (RectTransform, Canvas, GraphicRaycaster) and an event system.
#include <memory>

#include "engine/app/application.h"
#include "engine/input/input.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace widgetstest {

// Makes the scene; the canvas it returns is the parent of the widgets under test.
inline std::shared_ptr<engine::GameObject> MakePointerCanvas() {
    engine::Screen::setSize(400, 300);
    engine::Input::Reset();
    auto canvas = engine::GameObject::Create("Root");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    engine::GameObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    return canvas;
}

}  // namespace widgetstest
