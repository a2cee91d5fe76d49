#include "base/build_settings.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/log/logger.h"

namespace GameLogic {

BuildSettings& BuildSettings::Current() {
    static BuildSettings settings;
    return settings;
}

bool BuildSettings::Load(const std::string& path, BuildSettings& out) {
    std::ifstream in(path);
    if (!in) {
        engine::Debug::LogError("[BuildSettings] cannot read " + path);
        return false;
    }
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        engine::Debug::LogError("[BuildSettings] not a JSON object: " + path);
        return false;
    }
    auto str = [&](const char* key, std::string& field) {
        if (auto it = j.find(key); it != j.end() && it->is_string()) field = it->get<std::string>();
    };
    str("AppKey", out.AppKey);
    str("PrivateKey", out.PrivateKey);
    str("SpeakAppId", out.SpeakAppId);
    str("packageName", out.packageName);
    str("appName", out.appName);
    str("versionName", out.versionName);
    if (auto it = j.find("versionCode"); it != j.end() && it->is_number_integer()) out.versionCode = it->get<int>();
    return true;
}

std::string BuildSettings::DefaultPath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "build_settings.json";
        if (std::filesystem::exists(beside, ec)) return beside.string();
    }
    return std::string(KVB_SOURCE_DIR) + "/settings/build_settings.json";
}

}  // namespace GameLogic
