/*
 * Builds mixer groups from JSON and passes their volume changes on to the audio sources routed to
 * them. FromJson checks the description piece by piece and gives up at the first fault, so a
 * caller gets either a complete mixer or none. Afterwards a group's setVolume walks its list of
 * weak references, which AudioSource maintains, and has each living source recompute the volume of
 * its voices.
 */
#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/assets/config_asset.h"
#include "engine/audio/audio_source.h"
#include "engine/io/json_limit.h"

namespace engine {

namespace {
// NaN and both infinities become 0, so a broken value mutes instead of playing at full volume.
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
}  // namespace

AudioMixerGroup::AudioMixerGroup(std::string name, float volume) : Object(std::move(name)), volume_(Clamp01(volume)) {}

void AudioMixerGroup::setVolume(float value) {
    volume_ = Clamp01(value);
    // Sources that have gone leave expired entries behind; they are cleared here so the list does
    // not keep growing.
    std::erase_if(routed_, [](const std::weak_ptr<AudioSource>& w) { return w.expired(); });
    auto routed = routed_;  // a source may re-route while it hears of the change
    for (const auto& w : routed)
        if (auto s = w.lock(); s && !s->isDestroyed()) s->ApplyVolume();
}

std::shared_ptr<AudioMixerGroup> AudioMixer::FindGroup(const std::string& name) const {
    for (const auto& g : groups_)
        if (g->name() == name) return g;
    return nullptr;
}

std::shared_ptr<AudioMixer> AudioMixer::FromJson(std::string name, const std::vector<uint8_t>& bytes, std::string& error) {
    // The size is tested before parsing, so an oversized description costs no parsing work or
    // memory.
    if (bytes.size() > ConfigAsset::kMaxJsonBytes) {
        error = "mixer description too large";
        return nullptr;
    }
    nlohmann::json j = io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (j.is_discarded() || !j.is_object()) {
        error = "mixer description is not a JSON object";
        return nullptr;
    }
    auto it = j.find("groups");
    if (it == j.end() || !it->is_array()) {
        error = "mixer description has no \"groups\" array";
        return nullptr;
    }
    if (it->size() > kMaxGroups) {
        error = "mixer description has more than " + std::to_string(kMaxGroups) + " groups";
        return nullptr;
    }
    auto mixer = std::make_shared<AudioMixer>();
    mixer->setName(std::move(name));
    std::set<std::string> seen;
    for (const auto& g : *it) {
        // A group that is not an object gets the end iterator, and the test below checks for that
        // case first, before the iterator is read.
        auto n = g.is_object() ? g.find("name") : g.end();
        if (!g.is_object() || n == g.end() || !n->is_string() || n->get<std::string>().empty()) {
            // The groups accepted so far plus one give the position counted from 1: a fault in the
            // third entry is reported as group 3.
            error = "mixer group " + std::to_string(mixer->groups_.size() + 1) + " has no name";
            return nullptr;
        }
        std::string groupName = n->get<std::string>();
        if (!seen.insert(groupName).second) {
            error = "mixer group \"" + groupName + "\" is listed twice";
            return nullptr;
        }
        float volume = 1.0f;
        if (auto v = g.find("volume"); v != g.end()) {
            if (!v->is_number()) {
                error = "mixer group \"" + groupName + "\": volume must be a number";
                return nullptr;
            }
            // Kept in 0..1 as a double first: a huge number does not fit a float.
            const double d = v->get<double>();
            volume = std::isfinite(d) ? static_cast<float>(std::clamp(d, 0.0, 1.0)) : 0.0f;
        }
        mixer->groups_.push_back(std::make_shared<AudioMixerGroup>(std::move(groupName), volume));
    }
    return mixer;
}

}  // namespace engine
