#pragma once
// Shared helpers of the configuration files: bounded JSON decoding of outside text, the UTF-8
// byte-order mark, character counts of UTF-8 text and the integer parsing of version parts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/io/json_limit.h"

namespace GameLogic::configtext {

// The JSON files read here are small; anything larger is refused rather than held in memory.
inline constexpr uint64_t kMaxJsonFileBytes = 4u << 20;
// Deeper nesting than any of these files has is refused before the decoder sees it.
inline constexpr int kMaxJsonDepth = engine::io::kMaxJsonDepth;  // the one limit for outside JSON

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool HasBom(std::string_view bytes);
// The text without a leading byte-order mark, as text readers hand it out.
std::string StripBom(std::string_view bytes);

// Decodes outside JSON text without throwing. Absent when the text is malformed, longer than
// kMaxJsonFileBytes or nested deeper than kMaxJsonDepth; the last two log one warning under `tag`
// (the malformed case is the caller's to report in its own words).
std::optional<nlohmann::json> ParseJson(std::string_view text, std::string_view tag);

// The string at a member, or absent when missing or of another JSON type.
std::optional<std::string> StringMember(const nlohmann::json& object, const std::string& key);

// Length in characters (code points) of UTF-8 text; a stray byte counts as one.
size_t CharCount(std::string_view text);
// The first n characters (code points) of UTF-8 text.
std::string FirstChars(std::string_view text, size_t n);

// The text with every byte that is not part of a well-formed UTF-8 sequence (a stray or cut-off
// byte, an overlong form, a surrogate, a code point past U+10FFFF) replaced by U+FFFD, and how
// many bytes were replaced. Well-formed text comes back unchanged.
std::string ReplaceInvalidUtf8(std::string_view text, size_t& replaced);

// The text without white space at either end: the ASCII white space and the other characters
// Unicode counts as white space (no-break and ideographic spaces, line and paragraph separators,
// ...), in UTF-8. Bytes that are not UTF-8 are kept.
std::string_view TrimWhiteSpace(std::string_view text);

// A 32-bit signed decimal integer with surrounding white space and a leading sign accepted.
std::optional<int32_t> ParseInt32(std::string_view text);

// Reads a whole text file of at most kMaxJsonFileBytes; the byte-order mark is dropped.
// On failure `error` names the path and the reason.
std::optional<std::string> ReadTextFile(const std::string& path, std::string& error);

}  // namespace GameLogic::configtext
