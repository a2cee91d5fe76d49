#pragma once
// A material as data: a shader name, a colour and named properties. Stored as JSON:
//   {"shader": "UI/Default", "color": [r, g, b, a], "properties": {"_Speed": 1.5, ...}}
// Every member is optional. The renderer model reads what it understands.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Material : public Object {
public:
    static constexpr const char* kTypeTag = "Material";

    Material() = default;
    explicit Material(std::string shaderName) : shaderName_(std::move(shaderName)) {}

    const std::string& shaderName() const { return shaderName_; }
    void setShaderName(std::string name) { shaderName_ = std::move(name); }
    Color color;
    // Numbers, strings, arrays: whatever the description holds.
    nlohmann::json properties = nlohmann::json::object();

    bool HasProperty(const std::string& name) const { return properties.contains(name); }
    float GetFloat(const std::string& name, float fallback = 0) const;
    void SetFloat(const std::string& name, float value) { properties[name] = value; }

    nlohmann::json ToJson() const;
    // None with `error` set when the bytes are not a material description.
    static std::shared_ptr<Material> FromJson(std::string name, const std::vector<uint8_t>& bytes, std::string& error);

private:
    std::string shaderName_;
};

}  // namespace engine
