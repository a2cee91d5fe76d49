#pragma once
// The ear of the scene. The mix is heard only while at least one listener is active and enabled;
// without one the voices still advance (so playing state and time stay true) but the output is
// silence. `volume` is the master gain of the whole mix. Sounds are not placed in space: every
// voice plays at its own volume whatever the positions. Main thread only.
#include "engine/scene/component.h"

namespace engine {

class AudioListener : public Component {
public:
    void OnEnable() override { ++active_; }
    void OnDisable() override { --active_; }

    static float volume();
    static void setVolume(float value);
    static int activeCount() { return active_; }
    // volume while a listener is active, else 0.
    static float masterGain() { return active_ > 0 ? volume() : 0.0f; }

private:
    static inline int active_ = 0;
    static inline float volume_ = 1.0f;
};

void RegisterAudioComponents();

}  // namespace engine
