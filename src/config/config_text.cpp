#include "config/config_text.h"

#include <charconv>

#include "base/log/base_logger.h"
#include "engine/io/file_io.h"
#include "engine/io/json_limit.h"

namespace GameLogic::configtext {

bool HasBom(std::string_view bytes) { return bytes.substr(0, kBom.size()) == kBom; }

std::string StripBom(std::string_view bytes) {
    if (HasBom(bytes)) bytes.remove_prefix(kBom.size());
    return std::string(bytes);
}


std::optional<nlohmann::json> ParseJson(std::string_view text, std::string_view tag) {
    if (text.size() > kMaxJsonFileBytes) {
        GameCore::BaseLogger::LogWarning(std::string(tag) + " JSON 过大 (" + std::to_string(text.size()) +
                                         " 字节, 上限 " + std::to_string(kMaxJsonFileBytes) + "), 已忽略");
        return std::nullopt;
    }
    if (engine::io::JsonNestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        GameCore::BaseLogger::LogWarning(std::string(tag) + " JSON 嵌套超过 " + std::to_string(kMaxJsonDepth) +
                                         " 层, 已忽略");
        return std::nullopt;
    }
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<std::string> StringMember(const nlohmann::json& object, const std::string& key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

size_t CharCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string FirstChars(std::string_view text, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<std::string> ReadTextFile(const std::string& path, std::string& error) {
    auto read = engine::io::ReadFile(path, kMaxJsonFileBytes);
    if (!read) {
        error = read.error;
        return std::nullopt;
    }
    return StripBom(read.data);
}

}  // namespace GameLogic::configtext
