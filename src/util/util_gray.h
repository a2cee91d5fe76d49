#pragma once
// Greying of interface objects for scripts (Util.SetGray, Util.SetSkeletonGray, Util.DisableButton).
//
// The grey material "UI-DefaultGray" comes from the resources manager, whose every load counts one
// reference. An object keeps one reference for as long as it is greyed, however many times it is
// greyed: a GrayState component on the object holds it, remembers each graphic's material before the
// swap, and lets go when the object is un-greyed or destroyed. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "util/held_assets.h"

namespace engine {
class GameObject;
class Graphic;
class Material;
class Selectable;
}  // namespace engine

namespace GameLogic::UtilLib {

inline constexpr const char* kGrayMaterial = "UI-DefaultGray";
inline constexpr const char* kSkeletonMaterial = "SkeletonGraphicDefault";

// Why an object is grey; the reference goes once no reason is left.
enum GrayReason : unsigned { kGrayBySetGray = 1, kGrayBySkeleton = 2, kGrayByDisable = 4 };

class GrayState : public HeldAssets {
public:
    std::string TypeName() const override { return "GameLogic.GrayState"; }

    // Remembers a graphic's material before it turns grey (the first one seen counts).
    void Remember(engine::Graphic* g, std::shared_ptr<engine::Material> previous);
    // The remembered material of `g` (and forgets it); `found` tells whether there was one.
    std::shared_ptr<engine::Material> TakeRemembered(engine::Graphic* g, bool& found);

    unsigned reasons = 0;
    void ReleaseAll() override {
        HeldAssets::ReleaseAll();
        reasons = 0;
    }
    // A clone of a greyed object is greyed too: it takes its own reference and the same memory.
    void CopyRuntimeState(const engine::Component& original) override;

private:
    struct Saved {
        engine::Ref<engine::Graphic> graphic;
        std::shared_ptr<engine::Material> previous;
    };
    std::vector<Saved> saved_;
};

// For every graphic below `go` (inactive ones included): greying gives each one with the default
// interface material the grey material; un-greying gives each grey one back the material it had
// (the default one when it was grey already). A missing object or grey material changes nothing.
void SetGray(engine::GameObject* go, bool isGray);
// A skeletal-animation graphic: greying swaps "SkeletonGraphicDefault" for the grey material,
// un-greying swaps back; any other material is left alone.
void SetSkeletonGray(engine::Graphic* skeleton, bool isGray);
// Sets the disabled colour to pure blue and `interactable` to `state`. Disabling greys the target
// graphic when it has the default interface material; enabling gives it back the material it had.
void DisableButton(engine::Selectable* button, bool state);

}  // namespace GameLogic::UtilLib
