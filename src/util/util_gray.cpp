/*
 * Swaps the materials of interface graphics to grey and back, with the bookkeeping kept in a
 * GrayState component on the greyed object. Greying goes in a fixed order: get the state, hold the
 * grey material, set a reason bit, remember the old material, then swap. Un-greying takes the
 * remembered material back, clears its own bit and calls Settle, which drops the grey reference
 * once no bit is left. The reason bits let several callers share one state. When an object is
 * cloned, CopyRuntimeState rebuilds the same records for the clone's own graphics.
 */
#include "util/util_gray.h"

#include <algorithm>

#include "base/log/base_logger.h"
#include "engine/assets/material.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace GameLogic::UtilLib {

using engine::GameObject;
using engine::Graphic;
using engine::Material;

namespace {

// A null material means the graphic draws with the default interface material, so a graphic with
// an explicit material is not greyed by SetGray or DisableButton.
bool IsDefaultUiMaterial(const std::shared_ptr<Material>& m) { return m == nullptr; }
// Compares by name, not by pointer, so a grey material assigned by other code is recognised too.
bool IsNamed(const std::shared_ptr<Material>& m, const char* name) { return m && m->name() == name; }

// Adds the component when there is none. Paths that must not create one, such as un-greying in
// SetGray, call GetComponent themselves.
GrayState& StateOf(GameObject& go) {
    if (auto* s = go.GetComponent<GrayState>()) return *s;
    return *go.AddComponent<GrayState>();
}

// Lets the grey reference go once nothing keeps the object grey.
void Settle(GrayState& s) {
    // Also called after a failed Hold, when the bits of other callers may still be set. With
    // reasons 5 (SetGray and disable), clearing 1 leaves 4 and the reference stays.
    if (s.reasons == 0) s.Release(kGrayMaterial);
}

// The position of a live object below `root` as child indexes (live children only), and back.
bool PathTo(const GameObject& root, const GameObject& target, std::vector<int>& path) {
    // Climbs from the target to the root, so indexes are gathered deepest first and reversed at
    // the end. For the first child of the root's second live child it gathers 0, then 1, and
    // returns {1, 0}. The root itself gives an empty path, which Follow resolves to its own root;
    // a target outside the root gives false.
    path.clear();
    for (const GameObject* at = &target; at != &root;) {
        engine::Transform* parent = at->transform().parent();
        if (!parent) return false;
        int index = 0;
        bool found = false;
        for (int i = 0; i < parent->childCount(); ++i) {
            const GameObject& child = parent->GetChild(i)->gameObject();
            if (&child == at) {
                found = true;
                break;
            }
            // Destroyed siblings are not counted, and Follow skips them likewise; both sides must
            // count the same way or the path would land on another object.
            if (!child.isDestroyed()) ++index;
        }
        if (!found) return false;
        path.push_back(index);
        at = &parent->gameObject();
    }
    std::reverse(path.begin(), path.end());
    return true;
}
GameObject* Follow(GameObject& root, const std::vector<int>& path) {
    GameObject* at = &root;
    for (int want : path) {
        GameObject* next = nullptr;
        for (int i = 0, live = 0; i < at->transform().childCount(); ++i) {
            GameObject& child = at->transform().GetChild(i)->gameObject();
            if (child.isDestroyed()) continue;
            if (live++ == want) {
                next = &child;
                break;
            }
        }
        if (!next) return nullptr;
        at = next;
    }
    return at;
}
// Together with LiveAt this finds the matching component on a twin object, even when an object
// carries several. A component not found gives -1, for which LiveAt returns null.
int LiveIndexOf(const GameObject& go, const engine::Component* c) {
    int live = 0;
    for (const auto& each : go.components()) {
        if (each.get() == c) return live;
        if (!each->isDestroyed()) ++live;
    }
    return -1;
}
engine::Component* LiveAt(const GameObject& go, int index) {
    int live = 0;
    for (const auto& each : go.components()) {
        if (each->isDestroyed()) continue;
        if (live++ == index) return each.get();
    }
    return nullptr;
}

}  // namespace

void GrayState::Remember(Graphic* g, std::shared_ptr<Material> previous) {
    // A second entry for the same graphic is ignored, so a later call can't replace the original
    // material with the grey one.
    for (const auto& s : saved_)
        if (s.graphic.get() == g) return;
    // Entries whose graphic is gone are dropped here, which keeps the list from growing as
    // graphics come and go.
    saved_.erase(std::remove_if(saved_.begin(), saved_.end(), [](const Saved& s) { return !s.graphic; }), saved_.end());
    saved_.push_back({engine::Ref<Graphic>::FromRaw(g), std::move(previous)});
}

// `found` is needed because a remembered null is a real answer, the default interface material,
// and the return value alone could not tell it from no entry.
std::shared_ptr<Material> GrayState::TakeRemembered(Graphic* g, bool& found) {
    found = false;
    for (auto it = saved_.begin(); it != saved_.end(); ++it) {
        if (it->graphic.get() != g) continue;
        found = true;
        auto previous = std::move(it->previous);
        saved_.erase(it);
        return previous;
    }
    return nullptr;
}

void GrayState::CopyRuntimeState(const engine::Component& original) {
    const auto* from = dynamic_cast<const GrayState*>(&original);
    if (!from) return;
    // The clone takes its own holds, so original and clone can each be released without affecting
    // the other.
    for (const char* name : {kGrayMaterial, kSkeletonMaterial})
        if (from->Holds(name)) Hold<Material>(name);
    reasons = from->reasons;
    std::vector<int> path;
    for (const auto& s : from->saved_) {
        Graphic* g = s.graphic.get();
        // The saved pointers belong to the original's graphics, so each is translated to the
        // clone's by child path and component index. Graphics that are gone or lie outside the
        // original's subtree are skipped.
        if (!g || !PathTo(from->gameObject(), g->gameObject(), path)) continue;
        GameObject* twin = Follow(gameObject(), path);
        if (!twin) continue;
        if (auto* tg = dynamic_cast<Graphic*>(LiveAt(*twin, LiveIndexOf(g->gameObject(), g)))) Remember(tg, s.previous);
    }
}

void SetGray(GameObject* go, bool isGray) {
    if (!go || go->isDestroyed()) return;
    std::vector<Graphic*> graphics;
    go->GetComponentsInChildren(graphics, true);
    if (isGray) {
        GrayState& state = StateOf(*go);
        auto gray = state.Hold<Material>(kGrayMaterial);
        if (!gray) {
            GameCore::BaseLogger::LogWarning(std::string("Util.SetGray: material \"") + kGrayMaterial + "\" not found");
            Settle(state);
            return;
        }
        state.reasons |= kGrayBySetGray;
        for (Graphic* g : graphics) {
            // A graphic that is already grey has a non-null material, so repeated greying passes
            // over it and its first record stands.
            if (!IsDefaultUiMaterial(g->material)) continue;
            state.Remember(g, g->material);
            g->material = gray;
        }
        return;
    }
    GrayState* held = go->GetComponent<GrayState>();  // none: greyed by nobody here
    for (Graphic* g : graphics) {
        if (!IsNamed(g->material, kGrayMaterial)) continue;
        bool found = false;
        auto previous = held ? held->TakeRemembered(g, found) : nullptr;
        // Grey graphics with no record here, such as those greyed through another object, go back
        // to null, the default.
        g->material = found ? previous : nullptr;
    }
    if (!held) return;
    // Clears only this caller's bit: 5 & ~1 leaves 4, so a disabled button's reason survives.
    held->reasons &= ~static_cast<unsigned>(kGrayBySetGray);
    Settle(*held);
}

void SetSkeletonGray(Graphic* skeleton, bool isGray) {
    if (!skeleton || skeleton->isDestroyed()) return;
    if (isGray) {
        if (!IsNamed(skeleton->material, kSkeletonMaterial)) return;  // any other material is left alone
        GrayState& state = StateOf(skeleton->gameObject());
        auto gray = state.Hold<Material>(kGrayMaterial);
        if (!gray) {
            GameCore::BaseLogger::LogWarning(std::string("Util.SetSkeletonGray: material \"") + kGrayMaterial + "\" not found");
            Settle(state);
            return;
        }
        state.reasons |= kGrayBySkeleton;
        state.Remember(skeleton, skeleton->material);
        skeleton->material = gray;
        return;
    }
    // Returns before StateOf, so un-greying a skeleton that was never grey adds no component.
    if (!IsNamed(skeleton->material, kGrayMaterial) && !skeleton->gameObject().GetComponent<GrayState>()) return;
    GrayState& state = StateOf(skeleton->gameObject());
    if (IsNamed(skeleton->material, kGrayMaterial)) {
        bool found = false;
        auto previous = state.TakeRemembered(skeleton, found);
        // Settle releases only the grey material, so this hold stays for the graphic that now uses
        // it.
        if (!found) previous = state.Hold<Material>(kSkeletonMaterial);  // grey from elsewhere: the skeleton default
        if (previous) skeleton->material = previous;
    }
    state.reasons &= ~static_cast<unsigned>(kGrayBySkeleton);
    Settle(state);
}

// `state` is the new interactable value: false disables and greys, true enables and restores.
void DisableButton(engine::Selectable* button, bool state) {
    if (!button || button->isDestroyed()) return;
    button->disabledColor = {0, 0, 1, 1};
    button->interactable = state;
    Graphic* target = button->TargetGraphic();
    GrayState* gs = button->gameObject().GetComponent<GrayState>();
    if (!state) {
        // A target already grey through SetGray stops here without the disable bit, so enabling
        // the button later leaves that grey alone.
        if (!target || !IsDefaultUiMaterial(target->material)) return;
        GrayState& s = StateOf(button->gameObject());
        auto gray = s.Hold<Material>(kGrayMaterial);
        if (!gray) {
            GameCore::BaseLogger::LogWarning(std::string("Util.DisableButton: material \"") + kGrayMaterial + "\" not found");
            Settle(s);
            return;
        }
        s.reasons |= kGrayByDisable;
        s.Remember(target, target->material);
        target->material = gray;
        return;
    }
    // Enabled again: the graphic this call greyed gets its material back.
    if (!gs || !(gs->reasons & kGrayByDisable)) return;
    if (target && IsNamed(target->material, kGrayMaterial)) {
        bool found = false;
        auto previous = gs->TakeRemembered(target, found);
        // Unlike SetGray, no default is put in when nothing was remembered.
        if (found) target->material = previous;
    }
    gs->reasons &= ~static_cast<unsigned>(kGrayByDisable);
    Settle(*gs);
}

}  // namespace GameLogic::UtilLib
