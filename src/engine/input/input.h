#pragma once
// Pointer and key input for the frame. Events queued by the presenter (window), the input replay
// or tests take effect in the next frame's input step, so "went down this frame" is true for exactly
// one frame.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace engine {

// Whether `s` is well-formed UTF-8 by its lead and continuation bytes: text events and replayed
// text take only that.
bool IsValidUtf8(std::string_view s);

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
    Home = 278,
    End = 279,
    F1 = 282,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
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
    // Either shift or either control key held.
    static bool shiftHeld();
    static bool controlHeld();
    // Text typed this frame (UTF-8, committed characters only, in order).
    static const std::string& inputString();
    // The input method's composition in progress (UTF-8; empty when none) and its cursor (in code
    // points). It lasts until the input method changes or commits it.
    static const std::string& compositionString();
    static int compositionCursor();
    // Whether a text field wants typed text (the window turns the system's text input on and off).
    static bool textInputWanted();
    static void setTextInputWanted(bool wanted);
    // Where the focused field's caret is (screen pixels, origin bottom-left): the input method puts
    // its candidate list beside it.
    static Rect textInputRect();
    static void setTextInputRect(Rect caret);
    // The screen's size changed this frame (Screen::width/height already give the new size).
    static bool screenResized();

    // Queue events for the next frame.
    static void QueueMouseMove(float x, float y);
    static void QueueMouseDown(int button, float x, float y);
    static void QueueMouseUp(int button, float x, float y);
    static void QueueKeyDown(KeyCode key);
    static void QueueKeyUp(KeyCode key);
    static void QueueScroll(float dx, float dy);
    // Typed text (at most 1 KiB an event; bad UTF-8 is dropped); a composition update (empty ends it).
    static void QueueText(std::string utf8);
    static void QueueComposition(std::string utf8, int cursor);
    // A new screen size in pixels (16..8192 each way; other sizes are ignored).
    static void QueueResize(int width, int height);

    // Installs the input step into the running engine (done by the engine itself).
    static void BeginFrame();
    static void Reset();
};

}  // namespace engine
