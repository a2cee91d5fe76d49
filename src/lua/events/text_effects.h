#pragma once
// The text effects the scripts set through Util: a drop shadow and an outline (an outline is a
// shadow drawn all around). Data for the text renderer: colour, distance, and whether the
// graphic's alpha multiplies the effect's.
#include <nlohmann/json_fwd.hpp>

#include "engine/core/math.h"
#include "engine/scene/component.h"

struct lua_State;

namespace GameLogic {

class Shadow : public engine::Component {
public:
    std::string TypeName() const override { return "Shadow"; }
    engine::Color effectColor{0, 0, 0, 0.5f};
    engine::Vector2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

class Outline : public Shadow {
public:
    std::string TypeName() const override { return "Outline"; }
};

void RegisterTextEffectComponents();

// Adds SetTextOutline, SetTextShadow and ClearTextEffect to the scripts' GameLogic.Util table
// (after the bindings made it); without that table one error line and nothing added.
struct TextEffectLuaBinder {
    static void Register(lua_State* L);
};

}  // namespace GameLogic
