#pragma once
// Settings of the voice service. The shell configures it but never drives it; the scripts decide
// whether voice is used.
#include <cstdint>
#include <string>

#include "base/singleton.h"

namespace GameLogic {

class SpeakManager : public GameCore::ComponentSingleton<SpeakManager> {
public:
    static inline const std::string Speaker_OnSelfSpeakVolume = "Speaker_OnSelfSpeakVolume";
    static inline const std::string Speaker_OnPlayerStartSpeak = "Speaker_OnPlayerStartSpeak";
    static inline const std::string Speaker_OnPlayerEndSpeak = "Speaker_OnPlayerEndSpeak";

    // The voice service's application key: the build setting "SpeakAppId", taken on first read
    // (the build settings are loaded before anything asks). Writable like any static field.
    static std::string& appId();
    // The local speaker's id.
    static inline uint32_t selfID = 0;

    // Forgets the key read so far and the speaker id.
    static void ResetForTesting();
};

}  // namespace GameLogic
