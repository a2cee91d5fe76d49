#pragma once
// The one depth limit for JSON that comes from outside the program (servers, bundles, files,
// tool inputs). The parser itself does not recurse, but everything after it does (writing a value
// back out, copying it, walking it): a document nested a hundred thousand deep would overflow the
// stack there. Every read of outside JSON goes through ParseJson, which refuses a document nested
// deeper than kMaxJsonDepth before it is parsed, so no value deeper than that ever exists.
//
// Thread rule: callable from any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine::io {

// Arrays and objects inside one another. Real configuration nests a few levels; a path table or a
// prefab a few dozen.
inline constexpr int kMaxJsonDepth = 512;

// The deepest nesting of arrays and objects in the text (brackets inside strings do not count);
// the count stops at limit + 1. Malformed text is measured as far as it goes.
int JsonNestingDepth(std::string_view text, int limit = kMaxJsonDepth);

// The parsed value, or a discarded one (is_discarded()) when the text is not JSON or nests deeper
// than kMaxJsonDepth; `error`, when given, then says which.
nlohmann::json ParseJson(std::string_view text, std::string* error = nullptr);

}  // namespace engine::io
