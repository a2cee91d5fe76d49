#pragma once
// Fixed start-up milestones reported as custom events of the publisher's SDK. The tokens are the
// analytics service's identifiers for the events, build settings ("SdkEventTokens").
// Main thread.
#include <map>
#include <string>

namespace SDK {

struct CustomEventRecord {
    std::string name;
    std::string description;
    std::string firstToken;
    std::string secondToken;
    std::string fifth;  // always empty
};

class SdkCustomEvent {
public:
    static inline std::map<std::string, CustomEventRecord> dic;

    static void Init();
    static void CustomEvent(const std::string& eventName);

    static void ResetForTesting() { dic.clear(); }
};

}  // namespace SDK
