/*
 * Turns JSON into animation clips and back, and reads the value of a curve at a given time.
 * FromBytes limits the size, parses and hands the result to FromJson, which checks it field by
 * field and stops at the first fault with a message. Loading sorts keys and events by time, and
 * SampleKeys depends on that order for its binary search. Code that fills a clip's curves by hand
 * has to sort the keys too.
 */
#include "engine/anim/animation_clip.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/assets/config_asset.h"
#include "engine/io/json_limit.h"

namespace engine {

float SampleKeys(const std::vector<Keyframe>& keys, float time) {
    if (keys.empty()) return 0;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // First key after `time`; keys are sorted by time when loaded.
    auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
    // For a time strictly between the first and last key, the search lands after the front and
    // before the end, so both neighbours exist. With value 0 at 0 s and 12 at 0.5 s, time 0.25
    // gives f = 0.5 and the result 6.
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    if (a.interpolation == KeyInterpolation::Constant) return a.value;
    const float span = b.time - a.time;
    if (span <= 0) return b.value;
    const float f = (time - a.time) / span;
    return a.value + (b.value - a.value) * f;
}

namespace {

// The number is checked again as a float, since 1e300 is finite as a double but not as a float.
// `out` stays untouched on failure.
bool FiniteNumber(const nlohmann::json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || !std::isfinite(static_cast<float>(d))) return false;
    out = static_cast<float>(d);
    return true;
}

// A missing field and one of another type both read as empty, so a numeric "property" is reported
// as if it were absent.
std::string StringField(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The clip's name is not written, as FromJson takes it as an argument. Linear keys carry no
// "interp", because FromJson assumes linear without it.
nlohmann::json AnimationClip::ToJson() const {
    nlohmann::json j = {{"length", length}, {"loop", loop}, {"curves", nlohmann::json::array()}, {"events", nlohmann::json::array()}};
    for (const auto& c : curves) {
        nlohmann::json keys = nlohmann::json::array();
        for (const auto& k : c.keys) {
            nlohmann::json key = {{"t", k.time}, {"v", k.value}};
            if (k.interpolation == KeyInterpolation::Constant) key["interp"] = "constant";
            keys.push_back(std::move(key));
        }
        j["curves"].push_back({{"path", c.path}, {"property", c.property}, {"keys", std::move(keys)}});
    }
    for (const auto& e : events) j["events"].push_back({{"time", e.time}, {"function", e.functionName}, {"parameter", e.stringParameter}});
    return j;
}

std::shared_ptr<AnimationClip> AnimationClip::FromJson(std::string name, const nlohmann::json& j, std::string& error) {
    if (!j.is_object()) {
        error = "an animation clip must be a JSON object";
        return nullptr;
    }
    auto clip = std::make_shared<AnimationClip>();
    clip->setName(std::move(name));
    if (auto it = j.find("length"); it != j.end()) {
        // FiniteNumber writes straight into the clip. A value refused by the range test does no
        // harm, because the clip is dropped on return. Without the field the default of 1 second
        // stays.
        if (!FiniteNumber(*it, clip->length) || clip->length < 0 || clip->length > kMaxLength) {
            error = "\"length\" must be a number of seconds from 0 to 86400";
            return nullptr;
        }
    }
    if (auto it = j.find("loop"); it != j.end()) {
        if (!it->is_boolean()) {
            error = "\"loop\" must be true or false";
            return nullptr;
        }
        clip->loop = it->get<bool>();
    }
    size_t totalKeys = 0;
    if (auto it = j.find("curves"); it != j.end()) {
        if (!it->is_array() || it->size() > kMaxCurves) {
            error = "\"curves\" must be an array of at most 1024 curves";
            return nullptr;
        }
        for (size_t ci = 0; ci < it->size(); ++ci) {
            const auto& c = (*it)[ci];
            const std::string where = "curve " + std::to_string(ci);
            if (!c.is_object()) {
                error = where + " is not an object";
                return nullptr;
            }
            AnimationCurveBinding curve;
            curve.path = StringField(c, "path");
            curve.property = StringField(c, "property");
            if (curve.property.empty()) {
                error = where + " names no \"property\"";
                return nullptr;
            }
            auto keys = c.find("keys");
            if (keys == c.end() || !keys->is_array() || keys->empty()) {
                error = where + " (" + curve.property + ") has no \"keys\"";
                return nullptr;
            }
            // The limit counts keys across the whole clip and is tested before this curve's keys
            // are read: two curves of 40000 keys fail at the second, with 80000.
            totalKeys += keys->size();
            if (totalKeys > kMaxKeys) {
                error = "more than 65536 keys in the clip";
                return nullptr;
            }
            for (size_t ki = 0; ki < keys->size(); ++ki) {
                const auto& k = (*keys)[ki];
                Keyframe key;
                if (!k.is_object() || !k.contains("t") || !k.contains("v") || !FiniteNumber(k["t"], key.time) ||
                    !FiniteNumber(k["v"], key.value)) {
                    error = where + " (" + curve.property + ") key " + std::to_string(ki) + " needs finite numbers \"t\" and \"v\"";
                    return nullptr;
                }
                // An "interp" that is not a string reads as empty and so passes as linear.
                const std::string interp = StringField(k, "interp");
                if (interp == "constant") key.interpolation = KeyInterpolation::Constant;
                else if (!interp.empty() && interp != "linear") {
                    error = where + " (" + curve.property + ") key " + std::to_string(ki) + ": unknown \"interp\" \"" + interp + "\"";
                    return nullptr;
                }
                curve.keys.push_back(key);
            }
            // The stable sort keeps file order for keys at the same time, which makes a step. Away
            // from the curve's ends the search takes the last of them as `a`, so values 1 then 2
            // at 0.5 s read 2 at 0.5 s.
            std::stable_sort(curve.keys.begin(), curve.keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
            clip->curves.push_back(std::move(curve));
        }
    }
    if (auto it = j.find("events"); it != j.end()) {
        if (!it->is_array() || it->size() > kMaxEvents) {
            error = "\"events\" must be an array of at most 1024 events";
            return nullptr;
        }
        for (size_t ei = 0; ei < it->size(); ++ei) {
            const auto& e = (*it)[ei];
            AnimationEvent ev;
            // The time is not compared with "length", so an event past the end still loads.
            if (!e.is_object() || !e.contains("time") || !FiniteNumber(e["time"], ev.time) || ev.time < 0) {
                error = "event " + std::to_string(ei) + " needs a \"time\" of at least 0";
                return nullptr;
            }
            ev.functionName = StringField(e, "function");
            ev.stringParameter = StringField(e, "parameter");
            if (ev.functionName.empty()) {
                error = "event " + std::to_string(ei) + " names no \"function\"";
                return nullptr;
            }
            clip->events.push_back(std::move(ev));
        }
        // The animator queues events in this order, so those crossed in one pass of the clip go
        // out by time, and in file order at equal times.
        std::stable_sort(clip->events.begin(), clip->events.end(),
                         [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    }
    return clip;
}

std::shared_ptr<AnimationClip> AnimationClip::FromBytes(std::string name, const std::vector<std::uint8_t>& bytes, std::string& error) {
    if (bytes.size() > ConfigAsset::kMaxJsonBytes) {
        error = "animation clip too large";
        return nullptr;
    }
    // The view reads the bytes in place, without a copy. A discarded value is nlohmann's mark for
    // text that did not parse.
    nlohmann::json j = io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (j.is_discarded()) {
        error = "animation clip is not JSON";
        return nullptr;
    }
    return FromJson(std::move(name), j, error);
}

}  // namespace engine
