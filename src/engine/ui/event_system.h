#pragma once
// Pointer, drag, scroll, selection and key events for interface elements.
//
// Each frame the EventSystem (a component; one per scene) reads Input, raycasts the canvases that
// carry a GraphicRaycaster, and delivers events to the topmost hit: an event goes to the nearest
// object, from the hit upwards, with a component implementing the event's handler interface; every
// such component on that object receives it. Components opt in by deriving from the interfaces
// below (a Button derives from IPointerClickHandler and ISubmitHandler, for example).
//
// Left button: down -> (drag begins once the pointer moves dragThreshold pixels from the press, or at
// once when the handler turns useDragThreshold off) -> drag -> up -> click (when released over the
// object that took the press and no drag began on another object) or drop (where a drag ended) ->
// end-drag. Enter/exit follow the hovered object and its ancestors. Keys go to the selected object;
// Return submits, Escape cancels. A handler may destroy its own object (or any other): delivery
// checks every receiver before each call, and the references here drop destroyed objects.
//
// Thread rule: main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/scene/component.h"
#include "engine/ui/canvas_walk.h"

namespace engine {

class GameObject;
class Graphic;

struct RaycastResult {
    Ref<GameObject> gameObject;
    Graphic* graphic = nullptr;  // valid during the frame of the raycast
    int depth = 0;               // drawing position: higher is nearer the viewer
    int sortingOrder = 0;
    Vector2 screenPosition;
};

struct BaseEventData {
    bool used = false;
    void Use() { used = true; }
    Ref<GameObject> selectedObject;
};

struct PointerEventData : BaseEventData {
    enum class InputButton { Left, Right, Middle };
    InputButton button = InputButton::Left;
    Vector2 position, delta, pressPosition, scrollDelta;
    RaycastResult pointerCurrentRaycast, pointerPressRaycast;
    Ref<GameObject> pointerEnter, pointerPress, rawPointerPress, pointerDrag;
    std::vector<Ref<GameObject>> hovered;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    int clickCount = 0;
    double clickTime = -1;
};

struct KeyEventData : BaseEventData {
    KeyCode key{};
};

struct IEventSystemHandler { virtual ~IEventSystemHandler() = default; };
struct IPointerEnterHandler : virtual IEventSystemHandler { virtual void OnPointerEnter(PointerEventData& e) = 0; };
struct IPointerExitHandler : virtual IEventSystemHandler { virtual void OnPointerExit(PointerEventData& e) = 0; };
struct IPointerDownHandler : virtual IEventSystemHandler { virtual void OnPointerDown(PointerEventData& e) = 0; };
struct IPointerUpHandler : virtual IEventSystemHandler { virtual void OnPointerUp(PointerEventData& e) = 0; };
struct IPointerClickHandler : virtual IEventSystemHandler { virtual void OnPointerClick(PointerEventData& e) = 0; };
struct IInitializePotentialDragHandler : virtual IEventSystemHandler { virtual void OnInitializePotentialDrag(PointerEventData& e) = 0; };
struct IBeginDragHandler : virtual IEventSystemHandler { virtual void OnBeginDrag(PointerEventData& e) = 0; };
struct IDragHandler : virtual IEventSystemHandler { virtual void OnDrag(PointerEventData& e) = 0; };
struct IEndDragHandler : virtual IEventSystemHandler { virtual void OnEndDrag(PointerEventData& e) = 0; };
struct IDropHandler : virtual IEventSystemHandler { virtual void OnDrop(PointerEventData& e) = 0; };
struct IScrollHandler : virtual IEventSystemHandler { virtual void OnScroll(PointerEventData& e) = 0; };
struct ISelectHandler : virtual IEventSystemHandler { virtual void OnSelect(BaseEventData& e) = 0; };
struct IDeselectHandler : virtual IEventSystemHandler { virtual void OnDeselect(BaseEventData& e) = 0; };
struct ISubmitHandler : virtual IEventSystemHandler { virtual void OnSubmit(BaseEventData& e) = 0; };
struct ICancelHandler : virtual IEventSystemHandler { virtual void OnCancel(BaseEventData& e) = 0; };
struct IKeyHandler : virtual IEventSystemHandler { virtual void OnKey(KeyEventData& e) = 0; };

// Marks a canvas whose graphics take raycasts (the root canvas's tree, nested canvases included).
class GraphicRaycaster : public Component {
public:
    std::string TypeName() const override { return "GraphicRaycaster"; }
    // Hits at `screen` in this canvas, topmost first.
    void Raycast(Vector2 screen, std::vector<RaycastResult>& out);
};

class EventSystem : public Component {
public:
    std::string TypeName() const override { return "EventSystem"; }
    ~EventSystem() override;
    // The enabled event system of the scene (the last one enabled).
    static EventSystem* current();

    int pixelDragThreshold = 10;
    bool sendNavigationEvents = true;

    GameObject* currentSelectedGameObject() const { return selected_.get(); }
    void SetSelectedGameObject(GameObject* go);
    // Raycasts every canvas with a GraphicRaycaster in the scene: all hits, topmost first.
    void RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) const;
    // Whether the pointer is over an interface element that takes raycasts.
    bool IsPointerOverGameObject() const { return hoverTarget_ != nullptr; }

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    // One step of event processing from the current Input state (Update calls it).
    void Process();

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    void ProcessPress(GameObject* target, const RaycastResult& hit);
    void ProcessRelease(GameObject* target);
    void ProcessMove(GameObject* target);
    void ProcessDrag();
    void ProcessKeys();

    PointerEventData pointer_;
    Ref<GameObject> selected_;
    Ref<GameObject> hoverTarget_;
    bool hasPosition_ = false;
    bool pressed_ = false;
};

// Delivers an event to every component of `go` implementing H; true when at least one did.
template <class H, class E>
bool ExecuteEvent(GameObject* go, E& data, void (H::*method)(E&));
// The nearest object from `go` upwards with a component implementing H (none: nullptr).
template <class H>
GameObject* GetEventHandler(GameObject* go);
// ExecuteEvent on GetEventHandler<H>(go); the object that received it, or nullptr.
template <class H, class E>
GameObject* ExecuteHierarchy(GameObject* go, E& data, void (H::*method)(E&));

void RegisterEventComponents();

}  // namespace engine

#include "engine/ui/event_system_impl.h"
