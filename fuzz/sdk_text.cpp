// Fuzzes the readers of text the SDK layer takes from outside: a development SDK profile, the
// analytics property text scripts pass, and the package configuration. Each either parses or
// reports a clean error; the analytics line and the role report built from it stay valid JSON.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop/dev_sdk.h"
#include "sdk/analytics_managers.h"
#include "sdk/proxy.h"
#include "sdk/sdk_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)platform::desktop::devsdk::Profile::Parse(text, "fuzz");
    } catch (const std::runtime_error&) {
    }
    try {
        for (const auto& p : GameLogic::ThinkingAnalyticsManager::stringToDic(text)) {
            platform::analytics::Event e;
            e.properties.push_back(p);
            if (nlohmann::json::parse(platform::analytics::ToJsonLine(e), nullptr, false).is_discarded()) __builtin_trap();
        }
    } catch (const std::invalid_argument&) {
    }
    (void)SDK::SDKManager::ParsePackConfig(text);
    // The role report keeps non-ASCII bytes as they are (the SDK's format); ASCII text of any kind
    // must give valid JSON.
    bool ascii = true;
    for (unsigned char c : text) ascii &= c < 0x80;
    SDK::SDKSubmitExtraDataArgs args;
    args.roleName = text;
    if (ascii && nlohmann::json::parse(SDK::RoleReportJson(args), nullptr, false).is_discarded()) __builtin_trap();
    return 0;
}
