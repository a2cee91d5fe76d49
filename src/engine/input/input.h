#pragma once
// Pointer and key input for the frame. Events queued by the presenter (window), the input replay
// or tests take effect in the next frame's input step, so "went down this frame" is true for exactly
// one frame.
#include <vector>

#include "engine/core/math.h"

namespace engine {

// Keys (numbered as the engine's scripting API numbers them: printable keys by their ASCII code).
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Delete = 127,
    KeypadEnter = 271,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    F1 = 282,
};

struct Input {
    // Position in screen pixels, origin at the bottom-left.
    static Vector3 mousePosition();
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static bool GetMouseButton(int button);
    static int touchCount();
    static bool GetKeyDown(KeyCode key);
    static bool GetKey(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    // Keys that went down this frame, in order.
    static const std::vector<KeyCode>& keysDownThisFrame();
    // The wheel's movement this frame (y > 0 scrolls up).
    static Vector2 mouseScrollDelta();

    // Queue events for the next frame.
    static void QueueMouseMove(float x, float y);
    static void QueueMouseDown(int button, float x, float y);
    static void QueueMouseUp(int button, float x, float y);
    static void QueueKeyDown(KeyCode key);
    static void QueueKeyUp(KeyCode key);
    static void QueueScroll(float dx, float dy);

    // Installs the input step into the running engine (done by the engine itself).
    static void BeginFrame();
    static void Reset();
};

}  // namespace engine
