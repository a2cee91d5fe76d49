/*
 * Keeps a list of named float values that callers write by number and read by name. NameOf turns a
 * 1-based id into a name from the fixed table, and AddProperty and SetValue then search the list
 * for that name. Separately, Awake prepares the directory for battle records.
 */
#include "visual/role_property.h"

#include <filesystem>
#include <system_error>

#include "engine/app/application.h"
#include "engine/log/logger.h"

// Order is the id mapping: id 1 is the first entry, "等级", and id 6 is "魔抗". Moving an entry
// changes what existing ids mean.
const std::array<const char*, RoleProperty::kNameCount> RoleProperty::ERoleProperty = {
    "等级",           "生命",           "最大生命",         "攻击力",           "护甲",
    "魔抗",           "速度",           "伤害加成系数（%）", "伤害减免系数（%）", "命中lv（%）",
    "闪避率（%）",     "暴击率（%）",     "暴击伤害系数（%）", "抗暴率（%）",       "治疗加成系数（%）",
    "受到治疗加成系数（%）", "人系伤害加成（%）", "佛系伤害加成（%）", "妖系伤害加成（%）", "道系伤害加成（%）",
    "人系伤害减免（%）", "佛系伤害减免（%）", "妖系伤害减免（%）", "道系伤害减免（%）", "暴击伤害减免（%）",
    "初始怒气值",
};

std::string RoleProperty::BattleRecordDir() {
    return (std::filesystem::path(engine::Application::persistentDataPath()) / "BattleRecord").string();
}

void RoleProperty::Awake() {
    // An empty base path would make the directory relative to the working directory.
    if (engine::Application::persistentDataPath().empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(BattleRecordDir(), ec);
    if (ec) engine::Debug::LogWarning("RoleProperty: the battle record directory " + BattleRecordDir() + " cannot be made: " + ec.message());
}

const char* RoleProperty::NameOf(int id, const char* what) {
    if (id >= 1 && id <= kNameCount) return ERoleProperty[static_cast<size_t>(id - 1)];
    engine::Debug::LogWarning(std::string("RoleProperty.") + what + ": id " + std::to_string(id) + " is not 1 to " +
                              std::to_string(kNameCount));
    return nullptr;
}

bool RoleProperty::AddProperty(int id, float value) {
    const char* name = NameOf(id, "AddProperty");
    if (!name) return false;
    for (auto& [n, v] : _dic)
        if (n == name) {
            v = value;
            return true;
        }
    // Reached only when the name is not yet listed, so names stay unique and GetNames returns them
    // in the order they were first added.
    _dic.emplace_back(name, value);
    return true;
}

bool RoleProperty::SetValue(int id, float value) {
    const char* name = NameOf(id, "SetValue");
    if (!name) return false;
    for (auto& [n, v] : _dic)
        if (n == name) {
            v = value;
            return true;
        }
    // Unlike AddProperty, a valid id that was never added is refused, without a warning.
    return false;
}

std::optional<float> RoleProperty::GetValue(const std::string& name) const {
    for (const auto& [n, v] : _dic)
        if (n == name) return v;
    return std::nullopt;
}

std::vector<std::string> RoleProperty::GetNames() const {
    std::vector<std::string> out;
    out.reserve(_dic.size());
    for (const auto& [n, v] : _dic) out.push_back(n);
    return out;
}
