#pragma once
// A mixer asset: named groups, each with a volume that scales every audio source routed to it
// (AudioSource::setOutputGroup). Stored as JSON ("<name>.mixer.json"):
//   {"groups": [{"name": "Music", "volume": 0.8}, {"name": "Effects"}]}
// A group without a volume plays at 1; volumes are kept in 0..1; a group with no name, a repeated
// name or more than kMaxGroups groups are refused with the asset. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class AudioSource;

class AudioMixerGroup : public Object {
public:
    explicit AudioMixerGroup(std::string name, float volume = 1.0f);
    float volume() const { return volume_; }
    // Reaches the voices of every source routed here at once.
    void setVolume(float value);

private:
    friend class AudioSource;
    float volume_ = 1.0f;
    // The sources routed here (AudioSource::setOutputGroup keeps the list).
    std::vector<std::weak_ptr<AudioSource>> routed_;
};

class AudioMixer : public Object {
public:
    static constexpr const char* kTypeTag = "AudioMixer";
    static constexpr size_t kMaxGroups = 256;

    const std::vector<std::shared_ptr<AudioMixerGroup>>& groups() const { return groups_; }
    // The first group with exactly this name, or none.
    std::shared_ptr<AudioMixerGroup> FindGroup(const std::string& name) const;

    // None with `error` set when the bytes are not a mixer description.
    static std::shared_ptr<AudioMixer> FromJson(std::string name, const std::vector<uint8_t>& bytes, std::string& error);

private:
    std::vector<std::shared_ptr<AudioMixerGroup>> groups_;
};

}  // namespace engine
