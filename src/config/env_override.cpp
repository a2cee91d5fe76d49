#include "config/env_override.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "config/config_text.h"
#include "config/version.h"
#include "engine/io/file_io.h"

namespace fs = std::filesystem;
using GameCore::BaseLogger;

namespace GameLogic {

std::string EnvOverride::FilePath() { return AppConst::PersistentDataPath + FileName; }

void EnvOverride::ResetForTesting() {
    Loaded = Active = false;
    ResUrl.reset(); ServerUrl.reset(); Note.reset(); LastError.reset(); AppliedResUrl.reset(); AppliedServerUrl.reset();
}

std::optional<std::string> EnvOverride::Clean(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    // Addresses are pasted from chats and documents, which bring no-break and ideographic spaces.
    std::string out(configtext::TrimWhiteSpace(*s));
    if (out.empty()) return std::nullopt;
    if (out.back() != '/') out += '/';
    return out;
}

bool EnvOverride::IsHttp(const std::optional<std::string>& s) {
    if (!s) return false;
    auto startsWith = [&](const std::string& prefix) {
        if (s->size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>((*s)[i])) != prefix[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

void EnvOverride::Load() {
    // Set before anything can fail, so Loaded means that a load was tried, not that a file was
    // found or understood.
    Loaded = true;
    Active = false;
    // The Applied values are left out of this reset: they tell what Apply last wrote, which a new
    // load does not change.
    ResUrl.reset(); ServerUrl.reset(); Note.reset(); LastError.reset();
    const std::string path = FilePath();
    std::error_code ec;
    // No file is the normal case and leaves LastError empty, unlike a file that cannot be read or
    // parsed.
    if (!fs::exists(path, ec)) return;
    std::string error;
    auto text = configtext::ReadTextFile(path, error);
    if (!text) {
        LastError = error;
        BaseLogger::LogError("[EnvOverride] 读取失败: " + error);
        return;
    }
    auto json = configtext::ParseJson(*text, "[EnvOverride]");
    if (!json || !json->is_object()) {
        LastError = "env_override.txt 不是合法 JSON，已忽略";
        BaseLogger::LogError("[EnvOverride] " + *LastError + " path=" + path);
        return;
    }
    ResUrl = Clean(configtext::StringMember(*json, "resUrl"));
    ServerUrl = Clean(configtext::StringMember(*json, "serverUrl"));
    Note = configtext::StringMember(*json, "note");
    // One address is enough; a file with only a note stays inactive.
    Active = ResUrl.has_value() || ServerUrl.has_value();
}

void EnvOverride::Apply(Version* info) {
    // Cleared before the null check, so a call without a Version also forgets the values of an
    // earlier call.
    AppliedResUrl.reset(); AppliedServerUrl.reset();
    if (!info) return;
    if (ResUrl) {
        info->SetInfo("resUrl", *ResUrl);
        AppliedResUrl = *ResUrl;
    }
    if (ServerUrl) {
        info->SetInfo("serverUrl", *ServerUrl);
        AppliedServerUrl = *ServerUrl;
    }
    // With nothing replaced there is no log line, so the warning below appears only when an
    // override is in force.
    if (!AppliedResUrl && !AppliedServerUrl) return;
    std::string text = "[EnvOverride] 已启用联调覆盖（删掉 " + FilePath() + " 即回线上）";
    if (Note) text += "  备注=" + *Note;
    text += "\n  resUrl    = " + AppliedResUrl.value_or("(不覆盖)");
    text += "\n  serverUrl = " + AppliedServerUrl.value_or("(不覆盖)");
    BaseLogger::LogWarning(text);
}

namespace {

std::string JsonValue(const std::optional<std::string>& s) {
    // null is written without quotes, so StringMember finds no string on the next load and the
    // value is absent again.
    if (!s) return "null";
    std::string out = "\"";
    for (char c : *s) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    // Other control characters raw would make the file unreadable JSON.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

}  // namespace

// All four keys are written each time, with null for an absent value. "updated" is for people
// reading the file; Load does not use it.
std::string EnvOverride::Layout(const std::optional<std::string>& resUrl, const std::optional<std::string>& serverUrl,
                                const std::optional<std::string>& note, const std::string& updated) {
    return "{\n"
           "  \"resUrl\": " + JsonValue(resUrl) + ",\n"
           "  \"serverUrl\": " + JsonValue(serverUrl) + ",\n"
           "  \"note\": " + JsonValue(note) + ",\n"
           "  \"updated\": " + JsonValue(updated) + "\n"
           "}\n";
}

bool EnvOverride::Save(const std::optional<std::string>& resUrlIn, const std::optional<std::string>& serverUrlIn,
                       const std::optional<std::string>& note, std::optional<std::string>& error) {
    error = std::nullopt;
    auto resUrl = Clean(resUrlIn);
    auto serverUrl = Clean(serverUrlIn);
    // Saving two blank addresses removes the file instead of writing an empty override, and a note
    // given with them is dropped.
    if (!resUrl && !serverUrl) return Clear(error);
    // Both addresses are checked before the write, so a refused one leaves the existing file as it
    // was.
    if (resUrl && !IsHttp(resUrl)) {
        error = "资源地址必须是 http:// 或 https:// 开头";
        return false;
    }
    if (serverUrl && !IsHttp(serverUrl)) {
        error = "服务器地址必须是 http:// 或 https:// 开头";
        return false;
    }
    const std::string path = FilePath();
    std::string writeError;
    if (!engine::io::WriteFileAtomic(path, Layout(resUrl, serverUrl, note, LocalTimeNow()), writeError)) {
        error = writeError;
        return false;
    }
    BaseLogger::LogWarning("[EnvOverride] 已写入覆盖文件（重启 App 生效）\n  " + path + "\n  resUrl=" +
                           resUrl.value_or("(不覆盖)") + "  serverUrl=" + serverUrl.value_or("(不覆盖)"));
    return true;
}

bool EnvOverride::Clear(std::optional<std::string>& error) {
    error = std::nullopt;
    const std::string path = FilePath();
    std::error_code ec;
    // exists follows links and is false for a link whose target is gone; is_symlink catches that
    // case, so the link itself is removed too.
    if (fs::exists(path, ec) || fs::is_symlink(path, ec)) {
        fs::remove(path, ec);
        if (ec) {
            error = path + ": " + ec.message();
            return false;
        }
    }
    // Also reached when there was no file, so clearing twice succeeds both times.
    BaseLogger::LogWarning("[EnvOverride] 已清除覆盖，下次启动回包内/线上地址");
    return true;
}

std::string EnvOverride::Describe() {
    std::error_code ec;
    const std::string path = FilePath();
    std::string out = "本次启动生效\n";
    // The Applied values show what this run uses; ResUrl and ServerUrl further down show what the
    // last Load found, and the two can differ.
    out += "  resUrl    : " + AppliedResUrl.value_or("包内 / 线上") + "\n";
    out += "  serverUrl : " + AppliedServerUrl.value_or("包内 / 线上") + "\n";
    out += "覆盖文件\n";
    out += "  " + (fs::exists(path, ec) ? path : std::string("(没有，走包内)")) + "\n";
    if (ResUrl || ServerUrl)
        out += "  已保存（重启后生效）: resUrl=" + ResUrl.value_or("-") + "  serverUrl=" + ServerUrl.value_or("-") + "\n";
    if (Note) out += "  备注: " + *Note + "\n";
    if (LastError) out += "  读取错误: " + *LastError + "\n";
    out += "资源目录\n";
    out += "  " + AppConst::PersistentDataPath;
    return out;
}

}  // namespace GameLogic
