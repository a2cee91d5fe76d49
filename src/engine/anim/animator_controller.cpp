/*
 * Turns the JSON description of an animation state machine into a controller object and offers
 * lookups over the result. Bytes are size-checked and parsed, then handed to the JSON builder,
 * which reads parameters first, then the layers one by one, with a layer's states before its
 * transitions, because transitions store indices into both lists. The first problem found ends the
 * load with a null result and a message in `error`. States leave the builder with a clip name
 * only; the caller can list those names and attach the loaded clips afterwards.
 */
#include "engine/anim/animator_controller.h"

#include <cmath>
#include <span>

#include <nlohmann/json.hpp>

#include "engine/assets/config_asset.h"
#include "engine/core/crc32.h"
#include "engine/io/json_limit.h"

namespace engine {

// The checksum's 32 bits are kept and only reread as signed, so a checksum of 0x80000000 or more
// comes out negative. Hashes must be compared for equality, not order.
std::int32_t AnimatorHash(std::string_view text) {
    const uint32_t crc = Crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return static_cast<std::int32_t>(crc);
}

// A linear search returning the first match, or -1. The loader also calls it on a half-filled
// layer, to spot duplicate names among the states added so far.
int AnimatorControllerLayer::FindState(std::string_view n) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == n) return static_cast<int>(i);
    return -1;
}

// Either hash form is accepted in one pass, so the earliest state matching by path or by short
// name wins. In layer "A", a state named "A.B" has a short hash equal to the full path hash of
// state "B", and their order decides which is found.
int AnimatorControllerLayer::FindStateByHash(std::int32_t hash) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].fullPathHash == hash || states[i].shortNameHash == hash) return static_cast<int>(i);
    return -1;
}

// The returned position is what conditions store, so reordering `parameters` after loading would
// point existing conditions at the wrong entries.
int AnimatorController::FindParameter(std::string_view n) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == n) return static_cast<int>(i);
    return -1;
}

// Gives one entry per state that has a clip, in layer order, so a clip used by three states is
// listed three times.
std::vector<std::string> AnimatorController::ClipNames() const {
    std::vector<std::string> out;
    for (const auto& l : layers)
        for (const auto& s : l.states)
            if (!s.clipName.empty()) out.push_back(s.clipName);
    return out;
}

// One call serves all states with this clip name, across layers, and they share the same clip
// object. A repeated call just replaces the pointer, so duplicates from ClipNames do no harm; a
// name that no state uses changes nothing.
void AnimatorController::BindClip(const std::string& clipName, const std::shared_ptr<AnimationClip>& clip) {
    for (auto& l : layers)
        for (auto& s : l.states)
            if (s.clipName == clipName) s.clip = clip;
}

namespace {

// Checks the value both as a double and after narrowing: 1e39 is finite as a double but not as a
// float, so it is refused. `out` is written only on success.
bool Finite(const nlohmann::json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || !std::isfinite(static_cast<float>(d))) return false;
    out = static_cast<float>(d);
    return true;
}

// A missing key, a value of another type and an empty string all give the same empty result, so
// callers treat them alike.
std::string Str(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An optional finite number within [lo, hi]; false (with `error`) when present and not one.
bool OptionalNumber(const nlohmann::json& j, const char* key, float& out, float lo, float hi, const std::string& where,
                    std::string& error) {
    auto it = j.find(key);
    // A missing key succeeds and leaves `out` untouched, so the field's own default stands. A key
    // set to null counts as present and fails below.
    if (it == j.end()) return true;
    float v;
    if (!Finite(*it, v) || v < lo || v > hi) {
        error = where + ": \"" + key + "\" must be a number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    out = v;
    return true;
}

}  // namespace

// The controller is built locally and returned only once complete, so a failed load never exposes
// a partly filled one. `error` is left unchanged on success.
std::shared_ptr<AnimatorController> AnimatorController::FromJson(std::string name, const nlohmann::json& j, std::string& error) {
    if (!j.is_object()) {
        error = "an animator controller must be a JSON object";
        return nullptr;
    }
    auto c = std::make_shared<AnimatorController>();
    c->setName(std::move(name));
    if (auto it = j.find("parameters"); it != j.end()) {
        if (!it->is_array() || it->size() > kMaxParameters) {
            error = "\"parameters\" must be an array of at most 256 entries";
            return nullptr;
        }
        for (const auto& p : *it) {
            AnimatorParameter param;
            param.name = p.is_object() ? Str(p, "name") : std::string();
            const std::string type = p.is_object() ? Str(p, "type") : std::string();
            // An entry that is not an object was given an empty name above and stops here, which
            // is why the code below can treat `p` as an object.
            if (param.name.empty() || c->FindParameter(param.name) >= 0) {
                error = "a parameter needs a unique \"name\"";
                return nullptr;
            }
            if (type == "float") param.type = AnimatorParameterType::Float;
            else if (type == "int") param.type = AnimatorParameterType::Int;
            else if (type == "bool") param.type = AnimatorParameterType::Bool;
            else if (type == "trigger") param.type = AnimatorParameterType::Trigger;
            else {
                error = "parameter \"" + param.name + "\": \"type\" must be float, int, bool or trigger";
                return nullptr;
            }
            if (auto d = p.find("default"); d != p.end()) {
                float v = 0;
                // The kind of the JSON value, not the declared type, picks the fields to fill: a
                // boolean sets only `defaultBool`, a number sets both the float and the int.
                if (d->is_boolean()) param.defaultBool = d->get<bool>();
                else if (Finite(*d, v)) {
                    param.defaultFloat = v;
                    // Truncates toward zero, then clamps before the cast, since converting an
                    // out-of-range value to int is undefined. 2.7 gives 2, -2.7 gives -2 and 3e9
                    // gives 2147483647.
                    param.defaultInt = static_cast<int>(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(v))));
                } else {
                    error = "parameter \"" + param.name + "\": \"default\" must be a finite number or a boolean";
                    return nullptr;
                }
            }
            c->parameters.push_back(std::move(param));
        }
    }
    auto layers = j.find("layers");
    if (layers == j.end() || !layers->is_array() || layers->empty() || layers->size() > kMaxLayers) {
        error = "\"layers\" must be an array of 1 to 32 layers";
        return nullptr;
    }
    // Counts states over all layers together; the cap is tested before a layer's states are
    // parsed.
    size_t totalStates = 0;
    for (size_t li = 0; li < layers->size(); ++li) {
        const auto& lj = (*layers)[li];
        AnimatorControllerLayer layer;
        layer.name = lj.is_object() ? Str(lj, "name") : std::string();
        const std::string where = "layer " + std::to_string(li);
        // As with parameters, a non-object layer has an empty name and is refused here, before its
        // other keys are read.
        if (layer.name.empty()) {
            error = where + " needs a \"name\"";
            return nullptr;
        }
        if (!OptionalNumber(lj, "weight", layer.defaultWeight, 0, 1, where, error)) return nullptr;
        auto states = lj.find("states");
        if (states == lj.end() || !states->is_array() || states->empty()) {
            error = where + " (" + layer.name + ") needs at least one state";
            return nullptr;
        }
        totalStates += states->size();
        if (totalStates > kMaxStates) {
            error = "more than 1024 states";
            return nullptr;
        }
        for (const auto& sj : *states) {
            AnimatorControllerState s;
            s.name = sj.is_object() ? Str(sj, "name") : std::string();
            if (s.name.empty() || layer.FindState(s.name) >= 0) {
                error = where + " (" + layer.name + "): every state needs a unique \"name\"";
                return nullptr;
            }
            s.clipName = Str(sj, "clip");
            if (!OptionalNumber(sj, "speed", s.speed, -100, 100, where + " state " + s.name, error)) return nullptr;
            s.shortNameHash = AnimatorHash(s.name);
            // The path joins layer and state, as in "Base.Run", so renaming either one after
            // loading would leave this hash stale.
            s.fullPathHash = AnimatorHash(layer.name + "." + s.name);
            layer.states.push_back(std::move(s));
        }
        if (auto d = lj.find("defaultState"); d != lj.end()) {
            // Resolved after all states are in, so it may name any of them. A non-string value
            // becomes -1 and fails like an unknown name; without the key, the layer's initial
            // value is kept.
            layer.defaultState = d->is_string() ? layer.FindState(d->get<std::string>()) : -1;
            if (layer.defaultState < 0) {
                error = where + " (" + layer.name + "): \"defaultState\" names no state of the layer";
                return nullptr;
            }
        }
        if (auto ts = lj.find("transitions"); ts != lj.end()) {
            if (!ts->is_array() || ts->size() > kMaxStates * 4) {
                error = where + ": \"transitions\" must be an array";
                return nullptr;
            }
            // File order is kept, and it matters: the animator takes the first transition of the
            // layer that holds.
            for (size_t ti = 0; ti < ts->size(); ++ti) {
                const auto& tj = (*ts)[ti];
                const std::string tw = where + " transition " + std::to_string(ti);
                if (!tj.is_object()) {
                    error = tw + " is not an object";
                    return nullptr;
                }
                AnimatorTransition t;
                const std::string from = Str(tj, "from");
                // "*" is stored as -1, meaning any state, but FindState also gives -1 for an
                // unknown name. The check below therefore looks at the text again to tell the two
                // apart.
                t.from = from == "*" ? -1 : layer.FindState(from);
                t.to = layer.FindState(Str(tj, "to"));
                if ((from != "*" && t.from < 0) || t.to < 0) {
                    error = tw + ": \"from\" (a state or \"*\") and \"to\" must name states of the layer";
                    return nullptr;
                }
                if (auto e = tj.find("exitTime"); e != tj.end()) {
                    // Presence of the key switches the exit time on, so an explicit 0 differs from
                    // leaving it out.
                    t.hasExitTime = true;
                    if (!OptionalNumber(tj, "exitTime", t.exitTime, 0, 1e6f, tw, error)) return nullptr;
                }
                if (!OptionalNumber(tj, "duration", t.duration, 0, 3600, tw, error)) return nullptr;
                if (auto cs = tj.find("conditions"); cs != tj.end()) {
                    if (!cs->is_array() || cs->size() > 64) {
                        error = tw + ": \"conditions\" must be an array of at most 64";
                        return nullptr;
                    }
                    for (const auto& cj : *cs) {
                        AnimatorCondition cond;
                        cond.parameter = cj.is_object() ? c->FindParameter(Str(cj, "parameter")) : -1;
                        if (cond.parameter < 0) {
                            error = tw + ": a condition names no declared parameter";
                            return nullptr;
                        }
                        const std::string mode = Str(cj, "mode");
                        // The position in this list is cast straight to AnimatorConditionMode
                        // ("equals" gives 4), so the list, the enum's order and the loop bound of
                        // 6 must change together.
                        static const char* const kModes[] = {"if", "ifNot", "greater", "less", "equals", "notEqual"};
                        int m = -1;
                        for (int k = 0; k < 6; ++k)
                            if (mode == kModes[k]) m = k;
                        if (m < 0) {
                            error = tw + ": condition \"mode\" must be if, ifNot, greater, less, equals or notEqual";
                            return nullptr;
                        }
                        cond.mode = static_cast<AnimatorConditionMode>(m);
                        if (!OptionalNumber(cj, "threshold", cond.threshold, -3.4e38f, 3.4e38f, tw, error)) return nullptr;
                        t.conditions.push_back(cond);
                    }
                }
                if (!t.hasExitTime && t.conditions.empty()) {
                    error = tw + " has neither an \"exitTime\" nor conditions (it would be taken every frame)";
                    return nullptr;
                }
                layer.transitions.push_back(std::move(t));
            }
        }
        // Layer names must differ because state paths start with them: two layers with the same
        // name and a state "Run" in each would produce equal full path hashes.
        for (const auto& other : c->layers)
            if (other.name == layer.name) {
                error = "two layers are named \"" + layer.name + "\"";
                return nullptr;
            }
        c->layers.push_back(std::move(layer));
    }
    return c;
}

std::shared_ptr<AnimatorController> AnimatorController::FromBytes(std::string name, const std::vector<std::uint8_t>& bytes,
                                                                  std::string& error) {
    // The size limit comes before parsing, so oversized input costs no parsing work.
    if (bytes.size() > ConfigAsset::kMaxJsonBytes) {
        error = "animator controller too large";
        return nullptr;
    }
    // The view only borrows `bytes`, which stay alive for the whole call. A parse failure is seen
    // as a discarded value, tested next.
    nlohmann::json j = io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (j.is_discarded()) {
        error = "animator controller is not JSON";
        return nullptr;
    }
    return FromJson(std::move(name), j, error);
}

}  // namespace engine
