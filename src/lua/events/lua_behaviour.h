#pragma once
// LuaBehaviour: forwards its scene object's life-cycle to the Lua module named like the object
// ("Awake" with the object at creation, "Start" before the first update) and wires controls to
// Lua functions. Click functions are kept in `buttons` by button name; removing or clearing one
// also takes its listener off the button, so a later click calls nothing. Toggle functions are kept
// too (not in `buttons`), as are input-field functions, and go with the component. Before a Lua state closes every LuaBehaviour
// lets go of its functions and listeners; a listener reached after that logs and calls nothing.
#include <map>
#include <string>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/widgets.h"
#include "lua/bind/binder.h"

namespace GameLogic {

class LuaBehaviour : public engine::Component {
public:
    LuaBehaviour();
    ~LuaBehaviour() override;
    std::string TypeName() const override { return "GameLogic.LuaBehaviour"; }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void OnClick();
    void OnClickEvent(engine::GameObject* go);

    void AddClick(engine::GameObject* go, const binder::LuaFunction& luafunc);
    void AddClickToChild(engine::GameObject* root, const std::string& btnName, const binder::LuaFunction& luafunc);
    void AddToggle(engine::GameObject* go, const binder::LuaFunction& func);
    void AddInputField_OnValueChanged(engine::GameObject* go, const binder::LuaFunction& func);
    void AddInputField_OnEndEdit(engine::GameObject* go, const binder::LuaFunction& func);
    void RemoveClick(engine::GameObject* go);
    void ClearClick();

    // Every function this component holds, and its listeners, go (the Lua state is closing).
    void ReleaseLua();
    static void ReleaseAllLua();

    // For scripts; the shell does not read it.
    std::string data;

    struct Registered {
        binder::LuaFunction func;
        engine::Ref<engine::Button> button;
        engine::UIEvent<>::Handle listener = 0;
    };
    // Button scene-object name -> its click function.
    std::map<std::string, Registered> buttons;

private:
    struct ToggleHook {
        binder::LuaFunction func;
        engine::Ref<engine::Toggle> toggle;
        engine::UIEvent<bool>::Handle listener = 0;
    };
    struct InputHook {
        binder::LuaFunction func;
        engine::Ref<engine::InputField> field;
        bool endEdit = false;
        engine::UIEvent<std::string>::Handle listener = 0;
    };
    static void Detach(Registered& r);
    std::vector<ToggleHook> toggles_;
    std::vector<InputHook> inputs_;
};

// The component named `typeName` (registered name or full type name) on the object, added when absent.
struct GameExtension {
    static engine::Component* AddMissingComponent(engine::GameObject& gameObj, const std::string& typeName);
    template <class T>
    static T* AddMissingComponent(engine::GameObject& gameObj) {
        if (auto* c = gameObj.GetComponent<T>()) return c;
        return gameObj.AddComponent<T>();
    }
};

void RegisterLuaComponents();

}  // namespace GameLogic
