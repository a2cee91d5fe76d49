/*
 * Gathers input events in a queue and turns them into the state that one frame sees. The Queue
 * calls append under a mutex, so they may come from other threads; BeginFrame swaps the batch out
 * and applies it in order. The getters read that state without the lock and so belong on the
 * thread that runs the frames.
 */
#include "engine/input/input.h"

#include <mutex>
#include <vector>

namespace engine {

namespace {
// A Key event carries its key code in button and doesn't use x and y.
struct Event { enum Kind { Move, Down, Up, Key } kind; int button; float x, y; };
struct InputState {
    std::mutex mutex;
    std::vector<Event> queued;
    Vector3 position;
    bool down[3] = {}, up[3] = {}, held[3] = {};
    std::vector<int> keysDown;  // keys that went down this frame
};
InputState& S() {
    static InputState s;
    return s;
}
bool Valid(int b) { return b >= 0 && b < 3; }
// Events waiting for a frame; beyond this (no frames running) new ones are dropped.
constexpr size_t kMaxQueued = 4096;
void Queue(const Event& e) {
    std::lock_guard l(S().mutex);
    if (S().queued.size() < kMaxQueued) S().queued.push_back(e);
}
}  // namespace

Vector3 Input::mousePosition() { return S().position; }
bool Input::GetMouseButtonDown(int b) { return Valid(b) && S().down[b]; }
bool Input::GetMouseButtonUp(int b) { return Valid(b) && S().up[b]; }
bool Input::GetMouseButton(int b) { return Valid(b) && S().held[b]; }
int Input::touchCount() { return S().held[0] ? 1 : 0; }
bool Input::GetKeyDown(KeyCode key) {
    for (int k : S().keysDown)
        if (k == static_cast<int>(key)) return true;
    return false;
}
void Input::QueueKeyDown(KeyCode key) { Queue({Event::Key, static_cast<int>(key), 0, 0}); }

void Input::QueueMouseMove(float x, float y) { Queue({Event::Move, 0, x, y}); }
void Input::QueueMouseDown(int b, float x, float y) { Queue({Event::Down, b, x, y}); }
void Input::QueueMouseUp(int b, float x, float y) { Queue({Event::Up, b, x, y}); }

void Input::BeginFrame() {
    auto& s = S();
    std::vector<Event> events;
    {
        std::lock_guard l(s.mutex);
        events.swap(s.queued);
    }
    // Down and up last one frame, while held stays until an Up. A press and release in one batch
    // leave down and up both true and held false, so a quick click still shows.
    for (int i = 0; i < 3; ++i) s.down[i] = s.up[i] = false;
    s.keysDown.clear();
    for (auto& e : events) {
        if (e.kind == Event::Key) {
            s.keysDown.push_back(e.button);
            continue;
        }
        s.position = {e.x, e.y, 0};
        // The position above is taken even when the button is out of range; only the button state
        // is skipped.
        if (!Valid(e.button)) continue;
        if (e.kind == Event::Down) { s.down[e.button] = true; s.held[e.button] = true; }
        if (e.kind == Event::Up) { s.up[e.button] = true; s.held[e.button] = false; }
    }
}

void Input::Reset() {
    auto& s = S();
    std::lock_guard l(s.mutex);
    s.queued.clear();
    s.position = {};
    s.keysDown.clear();
    for (int i = 0; i < 3; ++i) s.down[i] = s.up[i] = s.held[i] = false;
}

}  // namespace engine
