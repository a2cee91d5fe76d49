#pragma once
// Pointer input for the frame. Events queued by the presenter (window) or by tests take effect in
// the next frame's input step, so "went down this frame" is true for exactly one frame.
#include "engine/core/math.h"

namespace engine {

// Keys the shell reacts to (numbered as the engine's scripting API numbers them).
enum class KeyCode : int { F1 = 282 };

struct Input {
    // Position in screen pixels, origin at the bottom-left.
    static Vector3 mousePosition();
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static bool GetMouseButton(int button);
    static int touchCount();
    static bool GetKeyDown(KeyCode key);

    // Queue events for the next frame.
    static void QueueMouseMove(float x, float y);
    static void QueueMouseDown(int button, float x, float y);
    static void QueueMouseUp(int button, float x, float y);
    static void QueueKeyDown(KeyCode key);

    // Installs the input step into the running engine (done by the engine itself).
    static void BeginFrame();
    static void Reset();
};

}  // namespace engine
