/*
 * Turns queued input events into the state that the rest of a frame reads. The Queue functions
 * check their arguments and append to a list under a mutex; BeginFrame takes the whole list once a
 * frame, clears what lasts one frame and applies the events in order. The getters read that state
 * without locking, so they belong on the thread that runs BeginFrame. Held buttons, held keys, the
 * pointer position and the composition carry over until an event or Reset changes them.
 */
#include "engine/input/input.h"

#include "engine/app/application.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace engine {

namespace {
// One layout serves all kinds. `button` also carries the key code or the composition cursor, and
// `x`, `y` hold a position, a scroll amount or a screen size.
struct Event {
    enum Kind { Move, Down, Up, Key, KeyUp, Scroll, Text, Compose, Resize } kind;
    int button;
    float x, y;
    std::string text;
};
// The mutex protects `queued` against threads that add events; the getters and BeginFrame use the
// other fields outside it.
struct InputState {
    std::mutex mutex;
    std::vector<Event> queued;
    Vector3 position;
    bool down[3] = {}, up[3] = {}, held[3] = {};
    std::vector<KeyCode> keysDown;  // keys that went down this frame
    std::vector<KeyCode> keysUp;    // keys that went up this frame
    std::vector<KeyCode> keysHeld;
    Vector2 scroll;
    std::string typed;        // this frame's text
    std::string composition;  // lasts across frames
    int compositionCursor = 0;
    bool textWanted = false;
    Rect textRect;
    bool resized = false;
};
InputState& S() {
    static InputState s;
    return s;
}
// Guards the three-element button arrays against an index from outside.
bool Valid(int b) { return b >= 0 && b < 3; }
// Events waiting for a frame; beyond this (no frames running) new ones are dropped.
constexpr size_t kMaxQueued = 4096;
void Queue(const Event& e) {
    // One NaN or infinite value would otherwise stay in the pointer position or spoil the scroll
    // sum.
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return;
    std::lock_guard l(S().mutex);
    if (S().queued.size() < kMaxQueued) S().queued.push_back(e);
}
bool Has(const std::vector<KeyCode>& v, KeyCode k) { return std::find(v.begin(), v.end(), k) != v.end(); }
}  // namespace

Vector3 Input::mousePosition() { return S().position; }
bool Input::GetMouseButtonDown(int b) { return Valid(b) && S().down[b]; }
bool Input::GetMouseButtonUp(int b) { return Valid(b) && S().up[b]; }
bool Input::GetMouseButton(int b) { return Valid(b) && S().held[b]; }
int Input::touchCount() { return S().held[0] ? 1 : 0; }
bool Input::GetKeyDown(KeyCode key) { return Has(S().keysDown, key); }
bool Input::GetKeyUp(KeyCode key) { return Has(S().keysUp, key); }
bool Input::GetKey(KeyCode key) { return Has(S().keysHeld, key); }
// Refers to the live list, which the next BeginFrame clears; copy it to keep it longer.
const std::vector<KeyCode>& Input::keysDownThisFrame() { return S().keysDown; }
Vector2 Input::mouseScrollDelta() { return S().scroll; }

bool Input::shiftHeld() { return Has(S().keysHeld, KeyCode::LeftShift) || Has(S().keysHeld, KeyCode::RightShift); }
bool Input::controlHeld() { return Has(S().keysHeld, KeyCode::LeftControl) || Has(S().keysHeld, KeyCode::RightControl); }
const std::string& Input::inputString() { return S().typed; }
const std::string& Input::compositionString() { return S().composition; }
int Input::compositionCursor() { return S().compositionCursor; }
bool Input::textInputWanted() { return S().textWanted; }
void Input::setTextInputWanted(bool wanted) { S().textWanted = wanted; }
Rect Input::textInputRect() { return S().textRect; }
void Input::setTextInputRect(Rect caret) {
    // A rectangle with a non-finite part is ignored, and the previous one stays.
    if (std::isfinite(caret.x) && std::isfinite(caret.y) && std::isfinite(caret.width) && std::isfinite(caret.height)) S().textRect = caret;
}
bool Input::screenResized() { return S().resized; }

namespace {
constexpr size_t kMaxTextEvent = 1024;
}  // namespace

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so
        // 3. A stray continuation byte such as 0x80 matches nothing and gives 0, which fails.
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<size_t>(n) > s.size()) return false;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

void Input::QueueText(std::string utf8) {
    if (utf8.empty() || utf8.size() > kMaxTextEvent || !IsValidUtf8(utf8)) return;
    Queue({Event::Text, 0, 0, 0, std::move(utf8)});
}
void Input::QueueComposition(std::string utf8, int cursor) {
    // Unlike QueueText this lets an empty string through, because that is how a composition ends.
    if (utf8.size() > kMaxTextEvent || !IsValidUtf8(utf8)) return;
    Queue({Event::Compose, std::max(cursor, 0), 0, 0, std::move(utf8)});
}
void Input::QueueResize(int width, int height) {
    if (width < 16 || height < 16 || width > 8192 || height > 8192) return;
    Queue({Event::Resize, 0, static_cast<float>(width), static_cast<float>(height), {}});
}
void Input::QueueKeyDown(KeyCode key) { Queue({Event::Key, static_cast<int>(key), 0, 0, {}}); }
void Input::QueueKeyUp(KeyCode key) { Queue({Event::KeyUp, static_cast<int>(key), 0, 0, {}}); }
void Input::QueueScroll(float dx, float dy) { Queue({Event::Scroll, 0, dx, dy, {}}); }
void Input::QueueMouseMove(float x, float y) { Queue({Event::Move, 0, x, y, {}}); }
void Input::QueueMouseDown(int b, float x, float y) { Queue({Event::Down, b, x, y, {}}); }
void Input::QueueMouseUp(int b, float x, float y) { Queue({Event::Up, b, x, y, {}}); }

void Input::BeginFrame() {
    auto& s = S();
    std::vector<Event> events;
    {
        std::lock_guard l(s.mutex);
        // Swapping keeps the lock short. Events queued while the loop below runs wait for the next
        // frame.
        events.swap(s.queued);
    }
    for (int i = 0; i < 3; ++i) s.down[i] = s.up[i] = false;
    s.keysDown.clear();
    s.keysUp.clear();
    s.scroll = {};
    s.typed.clear();
    s.resized = false;
    for (auto& e : events) {
        if (e.kind == Event::Text) {
            s.typed += e.text;
            s.composition.clear();  // committing ends the composition
            s.compositionCursor = 0;
            continue;
        }
        if (e.kind == Event::Compose) {
            s.composition = e.text;
            s.compositionCursor = e.button;
            continue;
        }
        if (e.kind == Event::Resize) {
            int w = static_cast<int>(e.x), h = static_cast<int>(e.y);
            // A resize to the current size does not raise the flag.
            if (w != Screen::width() || h != Screen::height()) {
                Screen::setSize(w, h);
                s.resized = true;
            }
            continue;
        }
        auto key = static_cast<KeyCode>(e.button);
        if (e.kind == Event::Key) {
            // A repeated key-down for a held key is listed again here, but enters keysHeld once,
            // so a single key-up releases it.
            s.keysDown.push_back(key);
            if (!Has(s.keysHeld, key)) s.keysHeld.push_back(key);
            continue;
        }
        if (e.kind == Event::KeyUp) {
            s.keysUp.push_back(key);
            s.keysHeld.erase(std::remove(s.keysHeld.begin(), s.keysHeld.end(), key), s.keysHeld.end());
            continue;
        }
        if (e.kind == Event::Scroll) {
            // Several wheel events in one frame add up: 1 and then 2 give 3.
            s.scroll.x += e.x;
            s.scroll.y += e.y;
            continue;
        }
        // Move, Down and Up all arrive here, so a press also moves the pointer, even when its
        // button number is out of range.
        s.position = {e.x, e.y, 0};
        if (!Valid(e.button)) continue;
        // A press and release in the same frame leave both `down` and `up` set and `held` false,
        // so a quick click is still visible to callers that look at the edges.
        if (e.kind == Event::Down) { s.down[e.button] = true; s.held[e.button] = true; }
        if (e.kind == Event::Up) { s.up[e.button] = true; s.held[e.button] = false; }
    }
}

void Input::Reset() {
    auto& s = S();
    // Taken because the queue is emptied too, and another thread may be adding to it.
    std::lock_guard l(s.mutex);
    s.queued.clear();
    s.position = {};
    s.keysDown.clear();
    s.keysUp.clear();
    s.keysHeld.clear();
    s.scroll = {};
    s.typed.clear();
    s.composition.clear();
    s.compositionCursor = 0;
    s.textWanted = false;
    s.textRect = {};
    s.resized = false;
    for (int i = 0; i < 3; ++i) s.down[i] = s.up[i] = s.held[i] = false;
}

}  // namespace engine
