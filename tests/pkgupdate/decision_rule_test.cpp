/*
 * Runs three static functions of GameUpdateManager over tables of inputs: the decision whether a
 * package change is needed, the reading of a force flag from text, and the reading of version-file
 * members as text or number. No server, engine or fixture takes part, because every input is
 * passed in as an argument. Each failure message carries the row's name, text or key, so a broken
 * row can be told from its neighbours.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "update/package/game_update_manager.h"

using GameLogic::AppUpdateInfo;
using GameLogic::GameUpdateManager;

namespace {

struct RuleCase {
    const char* name;
    int remoteCode, localCode;
    const char* remoteText;
    const char* localText;
    bool hasUrl;
    // What NeedUpdate must return, which is not yet an offer: a newer code without an address
    // still expects true.
    bool need;
};

TEST(PackageDecisionRule, VersionCodesDecideFirstThenTheTexts) {
    // With both codes above zero the codes alone decide, so 120 against 120 is no change although
    // the texts are 2.0 and 1.0. Once either code is zero or negative the texts decide, and then a
    // change needs a non-empty remote text that differs from the local one, and an address.
    const RuleCase cases[] = {
        {"newer code, same texts", 120, 119, "1.0", "1.0", true, true},
        {"newer code, no address", 120, 119, "1.0", "1.0", false, true},  // offered only with an address
        {"same code, other texts", 120, 120, "2.0", "1.0", true, false},
        {"older remote code", 119, 120, "2.0", "1.0", true, false},
        {"no remote code, other text", 0, 119, "1.1", "1.0", true, true},
        {"no remote code, other text, no address", 0, 119, "1.1", "1.0", false, false},
        {"installed code unreadable", 120, 0, "1.1", "1.0", true, true},
        {"installed code unreadable, same text", 120, 0, "1.0", "1.0", true, false},
        {"no remote text", 0, 119, "", "1.0", true, false},
        {"same text", 0, 119, "1.0", "1.0", true, false},
        {"no local text", 0, 119, "1.0", "", true, true},
        {"negative code counts as absent", -5, 119, "1.1", "1.0", true, true},
    };
    for (const RuleCase& c : cases) {
        AppUpdateInfo info;
        info.RemoteVersionCode = c.remoteCode;
        info.LocalVersionCode = c.localCode;
        info.RemotePackageVersion = c.remoteText;
        info.LocalPackageVersion = c.localText;
        if (c.hasUrl) info.ApkUrl = "http://cdn.example/game.apk";
        EXPECT_EQ(GameUpdateManager::NeedUpdate(info), c.need) << c.name;
    }
}

TEST(PackageDecisionRule, ForceUpdateTextRule) {
    struct Case { std::optional<std::string> text; bool whenAbsent; bool force; };
    // Absent and empty text both take the whenAbsent value. Otherwise "1" and "true" in any of the
    // tried letter cases force, and everything else does not; " 1" is not trimmed, so it gives
    // false.
    const Case cases[] = {
        {std::nullopt, true, true}, {"", true, true}, {"1", true, true}, {"true", true, true}, {"TRUE", true, true},
        {"True", false, true},      {"0", true, false}, {"false", true, false}, {"yes", true, false}, {"2", true, false},
        {std::nullopt, false, false}, {"", false, false}, {" 1", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameUpdateManager::ParseForce(c.text, c.whenAbsent), c.force) << (c.text ? "\"" + *c.text + "\"" : "absent");
}

TEST(PackageDecisionRule, VersionFileMembersReadThroughTheirTextForm) {
    auto table = nlohmann::json::parse(R"({"n": 120, "s": "120", "bad": "12a", "f": 1.5, "b": true, "z": null,
                                           "big": 99999999999, "neg": "-3", "empty": "", "o": {"a": 1}})");
    struct Case { const char* key; std::optional<std::string> text; int32_t number; };
    // The number is read from the text form as a whole: "12a" and "1.5" give 0 instead of 12 and
    // 1. 99999999999 does not fit int32_t and also gives 0, not a wrapped value.
    const Case cases[] = {
        {"n", "120", 120},   {"s", "120", 120},          {"bad", "12a", 0}, {"f", "1.5", 0},
        {"b", "true", 0},    {"z", std::nullopt, 0},     {"missing", std::nullopt, 0},
        {"big", "99999999999", 0}, {"neg", "-3", -3},    {"empty", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameUpdateManager::GetStr(table, c.key), c.text) << c.key;
        EXPECT_EQ(GameUpdateManager::GetInt(table, c.key), c.number) << c.key;
    }
    // A document that is not an object has no members, so the lookup reports absence instead of
    // throwing.
    EXPECT_EQ(GameUpdateManager::GetStr(nlohmann::json::array(), "n"), std::nullopt);
}

}  // namespace
