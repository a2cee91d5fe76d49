#pragma once
// Replayed input: a text script of pointer and key events at given frames, for runs without a
// person (CI, tests, demos). One event a line; blank lines and lines starting with "#" are skipped:
//
//   <frame> move <x> <y>
//   <frame> down <x> <y> [button]      button 0 (left, the default), 1 (right) or 2 (middle)
//   <frame> up <x> <y> [button]
//   <frame> click <x> <y>              down at <frame>, up at <frame> + 1, same place
//   <frame> click-object <path>        a click at the centre of the named object's rectangle
//                                      (a "/"-separated path from a root, as GameObject::Find)
//   <frame> key <name>[+<name>...]     down at <frame>, up at <frame> + 1 (a chord: ctrl+v)
//   <frame> keydown <name> / keyup <name>
//   <frame> scroll <dx> <dy>
//   <frame> text <utf-8 text...>       typed text (the rest of the line, at most 1 KiB), also
//                                      queued as key presses of its ASCII letters and digits
//   <frame> compose <utf-8 text...>    an input-method composition in progress (shown, not typed)
//   <frame> compose-end                the composition is dropped
//   <frame> resize <width> <height>    the window is resized (16..8192 pixels each way)
//   <frame> quit                       asks the application to quit
//
// Frames count from 1 (the first frame the engine runs). Coordinates are window pixels with the
// origin at the top-left, as a screenshot is read; the engine's pointer has its origin at the
// bottom-left, so y is turned over with the screen height when the event is queued. Key names: a
// single letter or digit, return, enter, escape, tab, space, backspace, delete, up, down, left,
// right, home, end, shift, ctrl (or control), f1. Frames up to 100,000,000; at most 100,000 lines; a bad line fails the whole script
// with its line number.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/input.h"

namespace engine {

class Engine;

struct InputScriptEvent {
    enum class Kind { Move, Down, Up, ClickObject, KeyDown, KeyUp, Scroll, Quit, Text, Compose, Resize };
    long long frame = 1;
    Kind kind = Kind::Move;
    float x = 0, y = 0;
    int button = 0;
    KeyCode key = KeyCode::None;
    std::string path;  // the object path, or the text typed or composed
};

struct InputScript {
    std::vector<InputScriptEvent> events;  // in frame order (stable for one frame)
    // Parses a script; false with `error` ("line N: ...") on the first bad line.
    static bool Parse(std::string_view text, InputScript& out, std::string& error);
    static bool Load(const std::string& path, InputScript& out, std::string& error);
};

// Feeds a script to Input as the frames come: the events of frame N are queued at the end of frame
// N - 1 (before the run for frame 1), so Input sees them in frame N.
class InputReplay {
public:
    explicit InputReplay(InputScript script);
    ~InputReplay();
    void Install(Engine& engine);
    // Queues the events of `frame` (the installed hook calls this with the next frame's number).
    void QueueFrame(long long frame);
    bool finished() const { return next_ >= script_.events.size(); }
    // Events that could not be delivered (an object path that names nothing): logged as warnings.
    int failures() const { return failures_; }

private:
    InputScript script_;
    size_t next_ = 0;
    Engine* engine_ = nullptr;
    int hook_ = -1;
    int failures_ = 0;
};

}  // namespace engine
