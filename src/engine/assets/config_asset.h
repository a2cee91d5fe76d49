#pragma once
// A configuration object: a JSON value under a configuration type name ("ResourcePathConfig",
// "ResourceFiles", "StringArrayConfig", ...). Shell code builds its typed views from json().
//
// Stored form inside a bundle (the "envelope"): {"configType": "<type>", "data": <json>}.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"

namespace engine {

class ConfigAsset : public Object {
public:
    static constexpr const char* kTypeTag = "ConfigAsset";
    // A configuration larger than this is refused before parsing.
    static constexpr size_t kMaxJsonBytes = 64u << 20;

    ConfigAsset() = default;
    ConfigAsset(std::string name, std::string configType, nlohmann::json data)
        : Object(std::move(name)), configType_(std::move(configType)), json_(std::move(data)) {}

    const std::string& configType() const { return configType_; }
    const nlohmann::json& json() const { return json_; }
    nlohmann::json& json() { return json_; }

    static std::vector<uint8_t> EncodeEnvelope(const std::string& configType, const nlohmann::json& data);
    // None with `error` set when the bytes are not an envelope.
    static std::shared_ptr<ConfigAsset> DecodeEnvelope(std::string name, const std::vector<uint8_t>& bytes,
                                                       std::string& error);

private:
    std::string configType_;
    nlohmann::json json_;
};

}  // namespace engine
