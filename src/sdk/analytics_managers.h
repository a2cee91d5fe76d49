#pragma once
// Analytics and crash reporting for the scripts: ThinkingAnalyticsManager (events, super
// properties, the player's ids), TapDBManager (start, user, server, level, charges) and
// BuglyManager (the crash reporter). Every call becomes an analytics event (platform/analytics);
// on the desktop the back ends write JSON lines and post to a collector. ThinkingAnalytics waits
// for the user's consent ("IHaveConfirmProtosV2" = 1) and for its Init. Main thread.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/singleton.h"
#include "platform/analytics/analytics_sink.h"

namespace GameLogic {

class ThinkingAnalyticsManager : public GameCore::ComponentSingleton<ThinkingAnalyticsManager> {
public:
    std::string TypeName() const override { return "GameLogic.ThinkingAnalyticsManager"; }
    static constexpr const char* kService = "ThinkingAnalytics";

    bool initialized = false;

    void Init();
    std::string GetDeviceId();
    void CalibrateTime(int64_t time);
    void SetDistinctId(const std::string& distinctId);
    std::string GetDistinctId();
    void Login(const std::string& accountId);
    void Logout();
    void SetSuperProperties(const std::string& sData);
    void ClearSuperProperties();
    void Track(const std::string& trackEvent, const std::string& trackData);
    std::map<std::string, platform::analytics::PropertyValue> GetDynamicSuperProperties() { return {}; }
    // "name#value#type|..." (type 1 a number, 2 a list split at ",", 3 a date in seconds since the
    // epoch, anything else text). Raises std::invalid_argument for an entry with fewer than three
    // parts, an unreadable number or date, and a repeated name.
    static std::vector<platform::analytics::Property> stringToDic(const std::string& s);

    // The super properties in force (the desktop service keeps them).
    const std::vector<platform::analytics::Property>& superProperties() const { return superProperties_; }

private:
    bool Active() const;
    void Emit(const std::string& op, std::vector<platform::analytics::Property> props, const std::string& name = {});
    std::vector<platform::analytics::Property> superProperties_;
    std::string distinctId_;
};

class TapDBManager : public GameCore::ComponentSingleton<TapDBManager> {
public:
    std::string TypeName() const override { return "GameLogic.TapDBManager"; }
    static constexpr const char* kService = "TapDB";

    static inline std::string appId;
    static inline std::string channel;
    static inline std::string version;

    static void SetAppId(const std::string& id) { appId = id; }
    static void SetChannel(const std::string& c) { channel = c; }
    // The version from the version manager's "version" entry; an empty app id or channel takes
    // the build's ("TapDBAppId", "TapDBChannel").
    void Init();
    void Init(const std::string& appId, const std::string& channel, const std::string& version);
    void OnStart();
    void SetUser(const std::string& userId);
    void SetServer(const std::string& serverId);
    void SetLevel(int level);
    void onChargeSuccess(const std::string& orderId, const std::string& goodsId, int amount,
                         const std::string& currencyType, const std::string& payment);
    static void OnStop();
    static void OnResume();

    static void ResetForTesting() { appId.clear(); channel.clear(); version.clear(); }
};

// On the scene object the game's authors set up: hands its ids to TapDBManager when it starts and
// tells TapDB about pauses and the quit.
class TapDBConfig : public engine::Component {
public:
    std::string TypeName() const override { return "GameLogic.TapDBConfig"; }
    std::string appid;
    std::string channel;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
};

class BuglyManager : public GameCore::ComponentSingleton<BuglyManager> {
public:
    std::string TypeName() const override { return "GameLogic.BuglyManager"; }
    static constexpr const char* kService = "Bugly";

    static inline std::string appId;
    static void SetAppId(const std::string& id) { appId = id; }
    // An empty app id takes the version file's "buglyId", else the build's "BuglyAppId"; then the
    // crash reporter is enabled.
    void Init();
    // The player a crash report names (set by the scripts after login).
    static void SetUserId(const std::string& userId);

    static void ResetForTesting() { appId.clear(); }
};

class BuglyConfig : public engine::Component {
public:
    std::string TypeName() const override { return "GameLogic.BuglyConfig"; }
    std::string appid;
    void Start() override { BuglyManager::SetAppId(appid); }
};

}  // namespace GameLogic
