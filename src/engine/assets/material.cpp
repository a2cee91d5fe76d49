#include "engine/assets/material.h"
#include "engine/io/json_limit.h"

#include "engine/assets/config_asset.h"

namespace engine {

float Material::GetFloat(const std::string& name, float fallback) const {
    auto it = properties.find(name);
    if (it == properties.end() || !it->is_number()) return fallback;
    return it->get<float>();
}

nlohmann::json Material::ToJson() const {
    return {{"shader", shaderName_}, {"color", {color.r, color.g, color.b, color.a}}, {"properties", properties}};
}

std::shared_ptr<Material> Material::FromJson(std::string name, const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() > ConfigAsset::kMaxJsonBytes) {
        error = "material description too large";
        return nullptr;
    }
    nlohmann::json j = engine::io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (j.is_discarded() || !j.is_object()) {
        error = "material description is not a JSON object";
        return nullptr;
    }
    auto m = std::make_shared<Material>();
    m->setName(std::move(name));
    if (auto it = j.find("shader"); it != j.end() && it->is_string()) m->shaderName_ = it->get<std::string>();
    if (auto it = j.find("color"); it != j.end() && it->is_array() && it->size() == 4) {
        float c[4];
        for (size_t i = 0; i < 4; ++i) c[i] = (*it)[i].is_number() ? (*it)[i].get<float>() : 1.0f;
        m->color = {c[0], c[1], c[2], c[3]};
    }
    if (auto it = j.find("properties"); it != j.end() && it->is_object()) m->properties = *it;
    return m;
}

}  // namespace engine
