/*
 * Converts between prefab JSON and typed values. Scalars go through the template Read, vectors,
 * colours and rectangles through ReadFloats, and enumerations through a table of names indexed by
 * the enumerator's value. Each reader returns whether it assigned, so a caller can tell a field
 * that was taken from one that was missing or rejected.
 */
#pragma once
// Reading interface component fields from prefab descriptions. A field of the wrong kind, a
// non-finite number or an array of the wrong length leaves the current value as it is.
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "engine/core/float_narrow.h"
#include "engine/core/math.h"

namespace engine::uijson {

template <class T>
inline bool Read(const nlohmann::json& in, const char* key, T& out) {
    auto it = in.find(key);
    if (it == in.end()) return false;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
        out = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        out = it->get<std::string>();
    } else {
        if (!it->is_number()) return false;
        double v = it->get<double>();
        if (!FitsFloat(v)) return false;
        if constexpr (std::is_integral_v<T>) {
            // Range checks come before the cast below, because converting a double that the
            // integer type cannot hold is undefined. A fraction within range is cut towards zero:
            // 2.7 reads as 2.
            if (v < -1e9 || v > 1e9) return false;
            if (v < static_cast<double>(std::numeric_limits<T>::min()) || v > static_cast<double>(std::numeric_limits<T>::max()))
                return false;
        }
        out = static_cast<T>(v);
    }
    return true;
}

inline bool ReadFloats(const nlohmann::json& in, const char* key, float* out, size_t n) {
    auto it = in.find(key);
    if (it == in.end() || !it->is_array() || it->size() != n) return false;
    // All elements are checked before the first is written, so a bad last number cannot leave
    // `out` half replaced.
    for (auto& e : *it)
        if (!e.is_number() || !FitsFloat(e.get<double>())) return false;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>((*it)[i].get<double>());
    return true;
}

inline bool Read(const nlohmann::json& in, const char* key, Vector2& out) {
    float v[2];
    if (!ReadFloats(in, key, v, 2)) return false;
    out = {v[0], v[1]};
    return true;
}
inline bool Read(const nlohmann::json& in, const char* key, Color& out) {
    float v[4];
    if (!ReadFloats(in, key, v, 4)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}
inline bool Read(const nlohmann::json& in, const char* key, Rect& out) {
    float v[4];
    if (!ReadFloats(in, key, v, 4)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}
// Numbers in braces become a JSON array, in the order the matching Read takes them back.
inline nlohmann::json Write(const Vector2& v) { return {v.x, v.y}; }
inline nlohmann::json Write(const Color& c) { return {c.r, c.g, c.b, c.a}; }
inline nlohmann::json Write(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// An enumeration stored by name; an unknown name leaves the value and returns false.
template <class E, size_t N>
bool ReadEnum(const nlohmann::json& in, const char* key, E& out, const char* const (&names)[N]) {
    std::string s;
    if (!Read(in, key, s)) return false;
    for (size_t i = 0; i < N; ++i)
        if (s == names[i]) {
            // The index becomes the value, so a table must list its names in enumerator order,
            // from 0 and without gaps.
            out = static_cast<E>(i);
            return true;
        }
    return false;
}
template <class E, size_t N>
std::string EnumName(E v, const char* const (&names)[N]) {
    // A value outside the table is written under the first name.
    auto i = static_cast<size_t>(v);
    return i < N ? names[i] : names[0];
}

}  // namespace engine::uijson
