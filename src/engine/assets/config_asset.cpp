/*
 * Converts a configuration between its stored envelope bytes and an object holding the type name
 * and JSON value. Decoding checks size, then syntax, then members; the first check that fails sets
 * `error` and yields null.
 */
#include "engine/assets/config_asset.h"
#include "engine/io/json_limit.h"

namespace engine {

std::vector<uint8_t> ConfigAsset::EncodeEnvelope(const std::string& configType, const nlohmann::json& data) {
    nlohmann::json envelope = {{"configType", configType}, {"data", data}};
    std::string text = envelope.dump();
    return {text.begin(), text.end()};
}

std::shared_ptr<ConfigAsset> ConfigAsset::DecodeEnvelope(std::string name, const std::vector<uint8_t>& bytes,
                                                         std::string& error) {
    // The limit itself is accepted: 67108864 bytes go on to the parser, one byte more does not.
    if (bytes.size() > kMaxJsonBytes) {
        error = "configuration larger than " + std::to_string(kMaxJsonBytes) + " bytes";
        return nullptr;
    }
    nlohmann::json envelope = engine::io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (envelope.is_discarded() || !envelope.is_object()) {
        error = "configuration is not a JSON object";
        return nullptr;
    }
    auto type = envelope.find("configType");
    auto data = envelope.find("data");
    // Only the presence of "data" is tested, so a JSON null, number or array is accepted as the
    // value.
    if (type == envelope.end() || !type->is_string() || data == envelope.end()) {
        error = "configuration lacks \"configType\" or \"data\"";
        return nullptr;
    }
    return std::make_shared<ConfigAsset>(std::move(name), type->get<std::string>(), std::move(*data));
}

}  // namespace engine
