/*
 * Turns JSON bytes into a checked mesh, and a mesh back into JSON. FromJson bounds the input size,
 * parses it, fills the vertex, uv and colour arrays through ReadArray, reads the indices itself
 * and then calls Validate, which holds the rules that span several arrays. A failure at one of
 * these steps fills the error string and drops the half-built mesh, so the caller gets a complete
 * mesh or null.
 */
#include "engine/assets/mesh.h"

#include <cmath>

#include "engine/assets/config_asset.h"
#include "engine/io/json_limit.h"

namespace engine {

namespace {
// Takes exactly n numbers, integers included. On false, out may be partly written, so the caller
// must not use it.
bool ReadFloats(const nlohmann::json& j, float* out, size_t n) {
    if (!j.is_array() || j.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!j[i].is_number()) return false;
        double v = j[i].get<double>();
        // A double can be finite and still overflow a float: 1e39 passes the first test and
        // becomes infinity in the second.
        if (!std::isfinite(v) || !std::isfinite(static_cast<float>(v))) return false;
        out[i] = static_cast<float>(v);
    }
    return true;
}

template <size_t N, class T, class Make>
bool ReadArray(const nlohmann::json& j, const char* key, std::vector<T>& out, size_t limit, Make make, std::string& error) {
    auto it = j.find(key);
    // A missing key leaves the vector empty and is no error, which is how a mesh without uv or
    // colours loads.
    if (it == j.end()) return true;
    if (!it->is_array()) {
        error = std::string("\"") + key + "\" is not an array";
        return false;
    }
    // The limit is tested before the reserve, so an oversized array costs no vector memory.
    if (it->size() > limit) {
        error = std::string("\"") + key + "\" has " + std::to_string(it->size()) + " entries (at most " + std::to_string(limit) + ")";
        return false;
    }
    out.reserve(it->size());
    size_t index = 0;
    for (const auto& e : *it) {
        float v[N];
        if (!ReadFloats(e, v, N)) {
            error = std::string("\"") + key + "\" entry " + std::to_string(index) + " is not " + std::to_string(N) + " finite numbers";
            return false;
        }
        out.push_back(make(v));
        ++index;
    }
    return true;
}
}  // namespace

bool Mesh::Validate(std::string& error) const {
    if (vertices.size() > kMaxVertices) {
        error = "more than " + std::to_string(kMaxVertices) + " vertices";
        return false;
    }
    if (triangles.size() > kMaxIndices) {
        error = "more than " + std::to_string(kMaxIndices) + " triangle indices";
        return false;
    }
    // Empty means the mesh has none. Otherwise entry i belongs to vertex i, so 4 vertices need
    // exactly 4 entries.
    if (!uv.empty() && uv.size() != vertices.size()) {
        error = std::to_string(uv.size()) + " uv entries for " + std::to_string(vertices.size()) + " vertices";
        return false;
    }
    if (!colors.empty() && colors.size() != vertices.size()) {
        error = std::to_string(colors.size()) + " colours for " + std::to_string(vertices.size()) + " vertices";
        return false;
    }
    if (triangles.size() % 3 != 0) {
        error = std::to_string(triangles.size()) + " triangle indices (not a multiple of three)";
        return false;
    }
    // With 4 vertices, indices 0 to 3 pass and 4 fails; with no vertices, any index fails.
    for (size_t i = 0; i < triangles.size(); ++i)
        if (triangles[i] < 0 || static_cast<size_t>(triangles[i]) >= vertices.size()) {
            error = "triangle index " + std::to_string(i) + " is " + std::to_string(triangles[i]) + ", outside the " +
                    std::to_string(vertices.size()) + " vertices";
            return false;
        }
    return true;
}

nlohmann::json Mesh::ToJson() const {
    nlohmann::json v = nlohmann::json::array(), t = nlohmann::json::array(), c = nlohmann::json::array();
    for (auto& p : vertices) v.push_back({p.x, p.y, p.z});
    for (auto& p : uv) t.push_back({p.x, p.y});
    for (auto& p : colors) c.push_back({p.r, p.g, p.b, p.a});
    nlohmann::json out = {{"vertices", v}, {"triangles", triangles}};
    // Empty optional arrays are left out, and FromJson reads the missing keys back as empty.
    if (!uv.empty()) out["uv"] = t;
    if (!colors.empty()) out["colors"] = c;
    return out;
}

std::shared_ptr<Mesh> Mesh::FromJson(std::string name, const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() > ConfigAsset::kMaxJsonBytes) {
        error = "mesh description too large";
        return nullptr;
    }
    nlohmann::json j = engine::io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (j.is_discarded() || !j.is_object()) {
        error = "mesh description is not a JSON object";
        return nullptr;
    }
    auto m = std::make_shared<Mesh>();
    m->setName(std::move(name));
    if (!ReadArray<3>(j, "vertices", m->vertices, kMaxVertices, [](const float* v) { return Vector3{v[0], v[1], v[2]}; }, error) ||
        !ReadArray<2>(j, "uv", m->uv, kMaxVertices, [](const float* v) { return Vector2{v[0], v[1]}; }, error) ||
        !ReadArray<4>(j, "colors", m->colors, kMaxVertices, [](const float* v) { return Color{v[0], v[1], v[2], v[3]}; }, error))
        return nullptr;
    if (auto it = j.find("triangles"); it != j.end()) {
        if (!it->is_array() || it->size() > kMaxIndices) {
            error = "\"triangles\" is not an array of at most " + std::to_string(kMaxIndices) + " indices";
            return nullptr;
        }
        m->triangles.reserve(it->size());
        for (const auto& e : *it) {
            // The range is tested as long long, before the narrowing to int. kMaxVertices itself
            // still passes here, although the largest possible index is one less; Validate makes
            // the exact check against the vertices that were read.
            if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > static_cast<long long>(kMaxVertices)) {
                error = "\"triangles\" entry " + std::to_string(m->triangles.size()) + " is not a vertex index";
                return nullptr;
            }
            m->triangles.push_back(static_cast<int>(e.get<long long>()));
        }
    }
    // The reads above look at single entries. Arrays that disagree, such as 3 uv entries for 4
    // vertices, are caught here.
    if (!m->Validate(error)) return nullptr;
    return m;
}

}  // namespace engine
