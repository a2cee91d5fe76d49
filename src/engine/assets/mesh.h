#pragma once
// A mesh as data: vertex positions, optional texture coordinates and colours (one per vertex, or
// none), and triangles as vertex indices (three per triangle, counter-clockwise seen from the front).
// Stored as JSON (X.mesh.json in a bundle; docs/formats/mesh.md):
//   {"vertices": [[x, y, z], ...], "uv": [[u, v], ...], "colors": [[r, g, b, a], ...],
//    "triangles": [0, 1, 2, ...]}
// uv v = 0 is the texture's top row, as for every texture in the engine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Mesh : public Object {
public:
    static constexpr const char* kTypeTag = "Mesh";
    static constexpr size_t kMaxVertices = 1u << 20;
    static constexpr size_t kMaxIndices = 3u << 20;

    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<Color> colors;
    std::vector<int> triangles;

    // False with `error` set when uv or colours are not one per vertex, the index count is not a
    // multiple of three, an index is outside the vertices, or a limit is passed.
    bool Validate(std::string& error) const;
    // Grows by one when MarkChanged is called after editing the arrays.
    std::uint64_t version() const { return version_; }
    void MarkChanged() { ++version_; }

    nlohmann::json ToJson() const;
    // None with `error` set when the bytes are not a valid mesh description.
    static std::shared_ptr<Mesh> FromJson(std::string name, const std::vector<uint8_t>& bytes, std::string& error);

private:
    std::uint64_t version_ = 0;
};

}  // namespace engine
