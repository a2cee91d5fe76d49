// libFuzzer target: material and mesh descriptions from bundles. Byte 0 picks the kind (low bit);
// the rest is the description. A description that is read must survive a write and a second read
// unchanged, and a mesh that is read must pass its own check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/log/logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::logger().setLogEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::string error;
    if (data[0] & 1) {
        auto mesh = engine::Mesh::FromJson("fuzz", bytes, error);
        if (!mesh) return 0;
        if (!mesh->Validate(error)) std::abort();
        const std::string text = mesh->ToJson().dump();
        auto again = engine::Mesh::FromJson("fuzz", std::vector<uint8_t>(text.begin(), text.end()), error);
        if (!again || again->ToJson() != mesh->ToJson()) std::abort();
    } else {
        auto material = engine::Material::FromJson("fuzz", bytes, error);
        if (!material) return 0;
        const std::string text = material->ToJson().dump();
        auto again = engine::Material::FromJson("fuzz", std::vector<uint8_t>(text.begin(), text.end()), error);
        if (!again || again->ToJson() != material->ToJson()) std::abort();
    }
    return 0;
}
