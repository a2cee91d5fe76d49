#include "config/version.h"

#include "base/log/base_logger.h"
#include "config/config_text.h"
#include "engine/io/file_io.h"

using GameCore::BaseLogger;

namespace GameLogic {

Version::Version(std::optional<std::string> text) : RawJson(std::move(text)) {
    if (!RawJson) return;
    // A stray byte costs its character, not the file (the text as read is kept for write-backs).
    size_t bad = 0;
    const std::string decodable = configtext::ReplaceInvalidUtf8(*RawJson, bad);
    if (bad > 0)
        BaseLogger::LogWarning("[VersionManager] version.txt 含 " + std::to_string(bad) + " 个无效 UTF-8 字节, 已按 U+FFFD 读取");
    auto parsed = configtext::ParseJson(decodable, "[VersionManager]");
    if (parsed && parsed->is_object()) info = std::move(*parsed);
}

std::optional<std::string> Version::GetInfo(const std::string& key) const {
    if (!info) return std::nullopt;
    return configtext::StringMember(*info, key);
}

void Version::SetInfo(const std::string& key, const std::string& value) {
    if (!info) info = nlohmann::json::object();
    (*info)[key] = value;
}

void Version::RemoveInfo(const std::string& key) {
    if (info) info->erase(key);
}

std::string Version::ToJson() const {
    if (!info) return "{}";
    return info->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }
// The regular expression's \s on the ASCII range, which is all that separates JSON tokens.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Match {
    size_t begin = 0, valueBegin = 0, valueEnd = 0, end = 0;
};

// The leftmost match of ("["']" K "["']\s*:\s*["']")([^"']*)(["']), with K taken literally.
std::optional<Match> FindPair(const std::string& text, const std::string& key) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsQuote(text[i])) continue;
        size_t p = i + 1;
        if (text.compare(p, key.size(), key) != 0) continue;
        p += key.size();
        if (p >= text.size() || !IsQuote(text[p])) continue;
        ++p;
        while (p < text.size() && IsSpace(text[p])) ++p;
        if (p >= text.size() || text[p] != ':') continue;
        ++p;
        while (p < text.size() && IsSpace(text[p])) ++p;
        if (p >= text.size() || !IsQuote(text[p])) continue;
        ++p;
        size_t valueBegin = p;
        while (p < text.size() && !IsQuote(text[p])) ++p;
        // No quote follows, so no later start can match either.
        if (p >= text.size()) return std::nullopt;
        return Match{i, valueBegin, p, p + 1};
    }
    return std::nullopt;
}

std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

bool WriteText(const std::string& path, const std::string& text, bool keepBom) {
    std::string bytes = keepBom ? std::string(configtext::kBom) + text : text;
    std::string error;
    if (!engine::io::WriteFileAtomic(path, bytes, error)) {
        BaseLogger::LogWarning("[VersionManager] 回写 version.txt 失败: " + error);
        return false;
    }
    return true;
}

}  // namespace

std::string Version::Redacted(const std::string& text) {
    std::string out;
    size_t from = 0;
    while (true) {
        auto m = FindPair(text.substr(from), "EncyptKey");
        if (!m) break;
        out += text.substr(from, m->valueBegin) + "***";
        // An escaped quote inside the value: the rest of it follows the match, so cut the text here.
        if (m->valueEnd > m->valueBegin && text[from + m->valueEnd - 1] == '\\') return out + "...(已隐藏)";
        from += m->valueEnd;
    }
    // A key written in a form the matcher does not see (escaped, not a string) is cut off instead.
    std::string rest = text.substr(from);
    if (rest.find("EncyptKey") != std::string::npos) return out + rest.substr(0, rest.find("EncyptKey")) + "EncyptKey...(已隐藏)";
    return out + rest;
}

bool Version::Splice(std::string& text, const std::string& key, const std::string& value) {
    auto m = FindPair(text, key);
    if (!m) return false;
    if (text.compare(m->valueBegin, m->valueEnd - m->valueBegin, value) == 0) return false;
    text.replace(m->valueBegin, m->valueEnd - m->valueBegin, Escaped(value));
    return true;
}

bool Version::WriteBackIfChanged(const std::string& path, bool keepBom) {
    if (!info || !RawJson) return false;
    std::string text = *RawJson;
    bool changed = false;
    for (const auto& key : WriteBackKeys) {
        auto value = GetInfo(key);
        if (!value) continue;
        if (value->find_first_of("\"'") != std::string::npos) {
            // A quote would end the spliced text early and break the next write-back's match.
            BaseLogger::LogWarning("[VersionManager] 回写 version.txt 跳过 " + key + ": 值含引号, 保留原文");
            continue;
        }
        if (Splice(text, key, *value)) changed = true;
    }
    if (!changed) return false;
    if (!WriteText(path, text, keepBom)) return false;
    RawJson = std::move(text);
    return true;
}

bool Version::WriteBackForce(const std::string& path, bool keepBom) const {
    if (!RawJson) return false;
    return WriteText(path, *RawJson, keepBom);
}

}  // namespace GameLogic
