/*
 * Holds a material's properties in a map keyed by id and converts them to and from JSON. One
 * locked table, shared by the process, turns names into ids and back. Setters refuse non-finite
 * numbers, change the entry's kind when it differs and advance version_, while getters fall back
 * to a default if the entry is absent or of another kind. FromJson parses bytes and passes the
 * tree to ReadJson, which stores values through the same setters. ToJson writes names instead of
 * ids, because an id depends on the order in which names were first seen.
 */
#include "engine/assets/material.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "engine/assets/config_asset.h"
#include "engine/io/json_limit.h"
#include "engine/log/logger.h"

namespace engine {

namespace {

// Materials are decoded on loader workers too, so the name table is shared under a lock.
struct PropertyNames {
    // Guards both containers, which must grow together: ids maps a name to its number, and
    // names[id - 1] maps the number back.
    std::mutex mutex;
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
};
PropertyNames& Names() {
    // Initialisation of a function-local static is thread-safe, so the first call may come from a
    // worker.
    static PropertyNames* table = new PropertyNames;  // outlives every static material
    return *table;
}

bool Finite(const Color& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}
bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool ReadNumber(const nlohmann::json& j, float& out) {
    if (!j.is_number()) return false;
    double v = j.get<double>();
    // The narrowed value is tested as well: 1e39 is finite as a double but becomes infinity as a
    // float.
    if (!std::isfinite(v) || !std::isfinite(static_cast<float>(v))) return false;
    out = static_cast<float>(v);
    return true;
}
bool ReadNumbers(const nlohmann::json& j, float* out, size_t n) {
    if (!j.is_array() || j.size() != n) return false;
    // Room for four numbers, so n must not exceed 4. Collecting here first leaves `out` untouched
    // when a later element turns out not to be a number.
    float v[4];
    for (size_t i = 0; i < n; ++i)
        if (!ReadNumber(j[i], v[i])) return false;
    std::copy(v, v + n, out);
    return true;
}
bool ReadColor(const nlohmann::json& j, Color& out) {
    float c[4];
    if (!ReadNumbers(j, c, 4)) return false;
    out = {c[0], c[1], c[2], c[3]};
    return true;
}
bool ReadVector2(const nlohmann::json& j, Vector2& out) {
    float v[2];
    if (!ReadNumbers(j, v, 2)) return false;
    out = {v[0], v[1]};
    return true;
}
// Property names in descriptions: non-empty, printable, at most this long.
constexpr size_t kMaxNameLength = 128;
bool GoodName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    // The cast keeps UTF-8 bytes of 0x80 and above acceptable; as signed chars they would be
    // negative and fail the comparison. Space and control characters are refused.
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
}

}  // namespace

// An unknown name is registered, even when the caller merely wants to look something up, and stays
// for the life of the process. Ids follow registration order: the first name gets 1, the second 2.
int Material::PropertyToID(std::string_view name) {
    auto& t = Names();
    std::lock_guard lock(t.mutex);
    std::string key(name);
    auto it = t.ids.find(key);
    if (it != t.ids.end()) return it->second;
    int id = static_cast<int>(t.names.size()) + 1;  // 0 is never a property
    t.names.push_back(key);
    t.ids.emplace(std::move(key), id);
    return id;
}

std::string Material::PropertyName(int id) {
    auto& t = Names();
    std::lock_guard lock(t.mutex);
    if (id < 1 || static_cast<size_t>(id) > t.names.size()) return {};
    // Returned by value, since a reference into the vector could dangle once another thread adds a
    // name and the storage moves.
    return t.names[static_cast<size_t>(id) - 1];
}

int Material::ColorId() {
    // Cached after the first call, which spares later ones the lock and the lookup; an id does not
    // change once given.
    static const int id = PropertyToID("_Color");
    return id;
}
int Material::MainTexId() {
    static const int id = PropertyToID("_MainTex");
    return id;
}

// The copy counts versions from 0 again, so version numbers of two different materials cannot be
// compared.
std::shared_ptr<Material> Material::CopyOf(const Material& other) {
    auto m = std::make_shared<Material>(other.shaderName_);
    m->setName(other.name());
    m->renderQueue_ = other.renderQueue_;
    m->props_ = other.props_;
    return m;
}

void Material::setShaderName(std::string name) {
    shaderName_ = std::move(name);
    ++version_;
}

void Material::setRenderQueue(int queue) {
    renderQueue_ = std::clamp(queue, kMinQueue, kMaxQueue);
    ++version_;
}

Material::PropertyType Material::GetPropertyType(int id) const {
    auto it = props_.find(id);
    return it == props_.end() ? PropertyType::None : it->second.type;
}

void Material::SetFloat(int id, float value) {
    if (id <= 0) return;
    // Tested before props_[id] is touched, because operator[] would insert an empty entry for a
    // refused value.
    if (!std::isfinite(value)) {
        Debug::LogWarning("Material \"" + name() + "\": float \"" + PropertyName(id) + "\" is not a finite number; kept");
        return;
    }
    Property& p = props_[id];
    // Resetting drops what the former kind left behind, such as a texture pointer that would
    // otherwise stay alive.
    if (p.type != PropertyType::Float) p = Property{};
    p.type = PropertyType::Float;
    p.value = value;
    ++version_;
}

float Material::GetFloat(int id, float fallback) const {
    auto it = props_.find(id);
    if (it == props_.end() || it->second.type != PropertyType::Float) return fallback;
    return it->second.value;
}

void Material::SetColor(int id, const Color& value) {
    if (id <= 0) return;
    if (!Finite(value)) {
        Debug::LogWarning("Material \"" + name() + "\": colour \"" + PropertyName(id) + "\" is not finite; kept");
        return;
    }
    Property& p = props_[id];
    if (p.type != PropertyType::Color) p = Property{};
    p.type = PropertyType::Color;
    p.color = value;
    ++version_;
}

Color Material::GetColor(int id) const {
    auto it = props_.find(id);
    if (it == props_.end() || it->second.type != PropertyType::Color) return Color{};
    return it->second.color;
}

// Finds or creates a texture entry; callers check the id first, since any key would be inserted.
// An entry that is already a texture keeps its fields, so setting the scale leaves the offset
// alone. The version advances here, before the caller writes its field.
Material::Property& Material::TextureProperty(int id) {
    Property& p = props_[id];
    if (p.type != PropertyType::Texture) {
        p = Property{};
        p.type = PropertyType::Texture;
    }
    ++version_;
    return p;
}

void Material::SetTexture(int id, std::shared_ptr<Texture> texture) {
    if (id <= 0) return;
    Property& p = TextureProperty(id);
    p.texture = std::move(texture);
    // Clearing the texture leaves the earlier name in place, so ToJson still writes it.
    if (p.texture) p.textureName = p.texture->name();
}

std::shared_ptr<Texture> Material::GetTexture(int id) const {
    auto it = props_.find(id);
    if (it == props_.end() || it->second.type != PropertyType::Texture) return nullptr;
    const auto& t = it->second.texture;
    // A destroyed texture reads as none, although the entry still holds the pointer.
    return t && !t->isDestroyed() ? t : nullptr;
}

void Material::SetTextureScale(int id, Vector2 scale) {
    if (id <= 0) return;
    if (!Finite(scale)) {
        Debug::LogWarning("Material \"" + name() + "\": texture scale of \"" + PropertyName(id) + "\" is not finite; kept");
        return;
    }
    TextureProperty(id).scale = scale;
}

Vector2 Material::GetTextureScale(int id) const {
    auto it = props_.find(id);
    if (it == props_.end() || it->second.type != PropertyType::Texture) return {1, 1};
    return it->second.scale;
}

void Material::SetTextureOffset(int id, Vector2 offset) {
    if (id <= 0) return;
    if (!Finite(offset)) {
        Debug::LogWarning("Material \"" + name() + "\": texture offset of \"" + PropertyName(id) + "\" is not finite; kept");
        return;
    }
    TextureProperty(id).offset = offset;
}

Vector2 Material::GetTextureOffset(int id) const {
    auto it = props_.find(id);
    if (it == props_.end() || it->second.type != PropertyType::Texture) return {0, 0};
    return it->second.offset;
}

std::string Material::GetTextureName(int id) const {
    auto it = props_.find(id);
    if (it == props_.end() || it->second.type != PropertyType::Texture) return {};
    return it->second.textureName;
}

void Material::SetTextureGlobal(int id, int globalId) {
    if (id <= 0) return;
    TextureProperty(id).globalId = std::max(globalId, 0);
}

int Material::GetTextureGlobal(int id) const {
    auto it = props_.find(id);
    if (it == props_.end() || it->second.type != PropertyType::Texture) return 0;
    return it->second.globalId;
}

std::vector<int> Material::GetPropertyIds(PropertyType type) const {
    std::vector<int> out;
    // The map iterates in ascending key order, which gives the id order without sorting.
    for (const auto& [id, p] : props_)
        if (p.type == type) out.push_back(id);
    return out;
}

nlohmann::json Material::ToJson() const {
    nlohmann::json floats = nlohmann::json::object(), colors = nlohmann::json::object(), textures = nlohmann::json::object();
    for (const auto& [id, p] : props_) {
        const std::string n = PropertyName(id);
        switch (p.type) {
        case PropertyType::Float: floats[n] = p.value; break;
        case PropertyType::Color: colors[n] = {p.color.r, p.color.g, p.color.b, p.color.a}; break;
        case PropertyType::Texture: {
            nlohmann::json t = {{"scale", {p.scale.x, p.scale.y}}, {"offset", {p.offset.x, p.offset.y}}};
            // This is the name recorded when the texture was set or read; a later rename of the
            // texture does not show here.
            if (!p.textureName.empty()) t["texture"] = p.textureName;
            if (p.globalId > 0) t["global"] = PropertyName(p.globalId);
            textures[n] = std::move(t);
            break;
        }
        case PropertyType::None: break;
        }
    }
    return {{"shader", shaderName_}, {"renderQueue", renderQueue_}, {"floats", floats}, {"colors", colors}, {"textures", textures}};
}

// Overlays the description on the present state: properties it doesn't name are kept. Both
// refusals come before the first change, so a failed read leaves the material as it was.
bool Material::ReadJson(const nlohmann::json& j, std::string& error) {
    if (!j.is_object()) {
        error = "material description is not a JSON object";
        return false;
    }
    size_t count = 0;
    // Sizes are simply added, so a name listed under both "floats" and "colors" counts twice.
    for (const char* key : {"floats", "colors", "textures", "properties"})
        if (auto it = j.find(key); it != j.end() && it->is_object()) count += it->size();
    if (count > kMaxProperties) {
        error = "material description has " + std::to_string(count) + " properties (at most " +
                std::to_string(kMaxProperties) + ")";
        return false;
    }
    if (auto it = j.find("shader"); it != j.end() && it->is_string()) shaderName_ = it->get<std::string>();
    if (auto it = j.find("renderQueue"); it != j.end()) {
        float q;
        // Clamped while still a float, because converting an out-of-range float to int is
        // undefined. 1e12 gives 5000, and 2000.7 is cut to 2000.
        if (ReadNumber(*it, q)) renderQueue_ = static_cast<int>(std::clamp(q, float(kMinQueue), float(kMaxQueue)));
    }
    // Names are checked before PropertyToID, which keeps bad ones out of the permanent table.
    auto each = [&](const char* key, auto&& fn) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_object()) return;
        for (auto& [n, v] : it->items())
            if (GoodName(n)) fn(PropertyToID(n), v);
    };
    // The older form first, so that the typed members win where both name a property.
    each("properties", [&](int id, const nlohmann::json& v) {
        float f;
        Color c;
        if (ReadNumber(v, f)) SetFloat(id, f);
        else if (ReadColor(v, c)) SetColor(id, c);
    });
    // Read before "colors", so a valid "_Color" entry there replaces this one.
    if (auto it = j.find("color"); it != j.end()) {
        Color c;
        if (ReadColor(*it, c)) SetColor(ColorId(), c);
    }
    each("floats", [&](int id, const nlohmann::json& v) {
        float f;
        if (ReadNumber(v, f)) SetFloat(id, f);
    });
    each("colors", [&](int id, const nlohmann::json& v) {
        Color c;
        if (ReadColor(v, c)) SetColor(id, c);
    });
    // Runs last, so a name also listed as a float or colour ends up a texture. That holds even if
    // the value is neither string nor object, as the entry is converted first.
    each("textures", [&](int id, const nlohmann::json& v) {
        Property& p = TextureProperty(id);
        if (v.is_string()) {
            p.textureName = v.get<std::string>();
            return;
        }
        if (!v.is_object()) return;
        if (auto t = v.find("texture"); t != v.end() && t->is_string()) p.textureName = t->get<std::string>();
        // Registering the global's name changes the name table and not props_, so the reference p
        // stays valid.
        if (auto g = v.find("global"); g != v.end() && g->is_string() && GoodName(g->get<std::string>()))
            p.globalId = PropertyToID(g->get<std::string>());
        // The result can be ignored: a malformed pair leaves the previous scale or offset
        // standing.
        if (auto s = v.find("scale"); s != v.end()) ReadVector2(*s, p.scale);
        if (auto o = v.find("offset"); o != v.end()) ReadVector2(*o, p.offset);
    });
    // Covers the shader and queue, which were assigned directly above without advancing the
    // version.
    ++version_;
    return true;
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
    // Starts from defaults, so a description without a queue gets 3000. Textures arrive as names
    // only; the pointers stay null until someone sets them.
    auto m = std::make_shared<Material>();
    m->setName(std::move(name));
    if (!m->ReadJson(j, error)) return nullptr;
    return m;
}

}  // namespace engine
