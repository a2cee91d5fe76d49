/*
 * Scans the text for bracket depth with a plain counter, without recursion, and hands it to the
 * parser only if the depth is within the limit.
 */
#include "engine/io/json_limit.h"

namespace engine::io {

int JsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // Stops at the first bracket past the limit: with limit 2, "[[[[" returns 3.
                    if (deepest > limit) return deepest;
                }
                break;
            case ']':
            case '}':
                // A stray closer must not go below zero, or it would hide later depth: "]][" still
                // counts 1.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

nlohmann::json ParseJson(std::string_view text, std::string* error) {
    if (JsonNestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        if (error) *error = "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() && error) *error = "not valid JSON";
    return value;
}

}  // namespace engine::io
