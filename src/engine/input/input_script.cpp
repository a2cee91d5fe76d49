/*
 * Reads a text script of input events and plays it into Input's queue frame by frame. Each line
 * holds a frame number, an event name and arguments; Parse expands clicks, key chords and typed
 * text into simple events and sorts them by frame. InputReplay queues the events of frame N + 1 at
 * the end of frame N, so the next input step picks them up. Script positions have their origin at
 * the top-left and are flipped against the screen height only on replay, when that height is
 * known.
 */
#include "engine/input/input_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_layout.h"

namespace engine {

namespace {
constexpr long long kMaxFrame = 100'000'000;
constexpr size_t kMaxLines = 100'000;

// Splits at white space, and runs of it never produce empty words. The results are views into
// `line`, not copies: Parse subtracts `line.data()` from a word's address to find where the rest
// of the line starts, so they must keep pointing there.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole word must be a number, so "12px" fails. from_chars also accepts "inf" and "nan", hence
// the finite check. `out` is written only on success.
bool Number(std::string_view s, float& out) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
    out = static_cast<float>(v);
    return true;
}

// A value too large for long long fails instead of wrapping. With trailing characters `out` may
// already be written, so use it only after a true result.
bool Integer(std::string_view s, long long& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Ignores case. Names in the table win; otherwise a single letter or digit stands for its own
// lower-case character code, so "A" and "a" both give 97 and "7" gives 55.
bool KeyByName(std::string_view name, KeyCode& out) {
    std::string n(name);
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Named { const char* name; KeyCode key; };
    static const Named kKeys[] = {{"return", KeyCode::Return}, {"enter", KeyCode::Return}, {"escape", KeyCode::Escape},
                                  {"tab", KeyCode::Tab}, {"space", KeyCode::Space}, {"backspace", KeyCode::Backspace},
                                  {"delete", KeyCode::Delete}, {"up", KeyCode::UpArrow}, {"down", KeyCode::DownArrow},
                                  {"left", KeyCode::LeftArrow}, {"right", KeyCode::RightArrow}, {"f1", KeyCode::F1},
                                  {"home", KeyCode::Home}, {"end", KeyCode::End}, {"shift", KeyCode::LeftShift},
                                  {"ctrl", KeyCode::LeftControl}, {"control", KeyCode::LeftControl}};
    for (auto& k : kKeys)
        if (n == k.name) { out = k.key; return true; }
    if (n.size() == 1 && std::isalnum(static_cast<unsigned char>(n[0]))) {
        out = static_cast<KeyCode>(n[0]);
        return true;
    }
    return false;
}
}  // namespace

// Stops at the first bad line with its number in `error`; `out` then holds only the events read
// before it, unsorted.
bool InputScript::Parse(std::string_view text, InputScript& out, std::string& error) {
    out.events.clear();
    size_t lineNo = 0, pos = 0;
    // `<=` lets an empty text pass as one blank line. After the last line `pos` is one past the
    // size, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo > kMaxLines) {
            error = "more than 100000 lines";
            return false;
        }
        auto w = Words(line);
        // Words never yields an empty word, so its first character can be read. A '#' marks a
        // comment only at the start of the line's first word.
        if (w.empty() || w[0][0] == '#') {
            if (end == text.size()) break;
            continue;
        }
        // Returns false so that each error can be written as `return fail(...)`.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        InputScriptEvent e;
        if (!Integer(w[0], e.frame) || e.frame < 1 || e.frame > kMaxFrame) return fail("the frame must be a whole number from 1 to 100000000");
        if (w.size() < 2) return fail("an event name is missing");
        std::string_view verb = w[1];
        // Checks that both words exist before reading them, so a short line is reported as an
        // error rather than read out of range.
        auto point = [&](size_t at) { return w.size() > at + 1 && Number(w[at], e.x) && Number(w[at + 1], e.y); };
        if (verb == "move" || verb == "down" || verb == "up" || verb == "click") {
            if (!point(2)) return fail(std::string(verb) + " needs x and y");
            // A fifth word is the optional button of move, down and up: "10 down 5 5 2" presses
            // button 2. A click takes none, so the same word there falls through to "too many
            // words".
            if (verb != "click" && w.size() == 5) {
                long long b = 0;
                if (!Integer(w[4], b) || b < 0 || b > 2) return fail("the button must be 0, 1 or 2");
                e.button = static_cast<int>(b);
            } else if (w.size() != 4) {
                return fail("too many words");
            }
            if (verb == "move") e.kind = InputScriptEvent::Kind::Move;
            else if (verb == "up") e.kind = InputScriptEvent::Kind::Up;
            else e.kind = InputScriptEvent::Kind::Down;
            out.events.push_back(e);
            if (verb == "click") {
                InputScriptEvent u = e;
                u.kind = InputScriptEvent::Kind::Up;
                // The release comes a frame later: "50 click 10 20" gives a press at 50 and a
                // release at 51. GuiPass::Button returns as soon as it takes a press, so it needs
                // the release in a later frame.
                u.frame = e.frame + 1;
                out.events.push_back(u);
            }
        } else if (verb == "click-object") {
            if (w.size() < 3) return fail("click-object needs an object path");
            // The path is the rest of the line (names may hold spaces).
            std::string_view rest = line.substr(static_cast<size_t>(w[2].data() - line.data()));
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
            // The path is not looked up here, since the object may exist only once its frame
            // comes. A path that finds nothing shows up as a failure during replay.
            e.kind = InputScriptEvent::Kind::ClickObject;
            e.path = std::string(rest);
            out.events.push_back(e);
        } else if (verb == "key") {
            // NAME or a chord: ctrl+v, shift+left (downs in order at N, ups in reverse at N + 1).
            if (w.size() != 3) return fail("unknown key name");
            std::vector<KeyCode> keys;
            std::string_view chord = w[2];
            while (true) {
                // Searching from index 1 keeps a leading '+' as part of the name. A chord such as
                // "ctrl+" leaves an empty name after the split, which KeyByName rejects.
                size_t plus = chord.find('+', 1);
                KeyCode k;
                // Four keys are the most a chord can hold; the fifth is refused with the same
                // message.
                if (!KeyByName(chord.substr(0, plus), k) || keys.size() >= 4) return fail("unknown key name");
                keys.push_back(k);
                if (plus == std::string_view::npos) break;
                chord.remove_prefix(plus + 1);
            }
            for (KeyCode k : keys) {
                InputScriptEvent d = e;
                d.kind = InputScriptEvent::Kind::KeyDown;
                d.key = k;
                out.events.push_back(d);
            }
            // Releasing in reverse keeps the modifier held around the key: "5 key ctrl+v" presses
            // ctrl and v in frame 5, then releases v and ctrl in frame 6.
            for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
                InputScriptEvent u = e;
                u.kind = InputScriptEvent::Kind::KeyUp;
                u.key = *it;
                u.frame = e.frame + 1;
                out.events.push_back(u);
            }
        } else if (verb == "keydown" || verb == "keyup") {
            if (w.size() != 3 || !KeyByName(w[2], e.key)) return fail("unknown key name");
            e.kind = verb == "keyup" ? InputScriptEvent::Kind::KeyUp : InputScriptEvent::Kind::KeyDown;
            out.events.push_back(e);
        } else if (verb == "resize") {
            long long width = 0, height = 0;
            // The same bounds as Input::QueueResize, which drops other sizes silently; here the
            // writer of the script gets a line number.
            if (w.size() != 4 || !Integer(w[2], width) || !Integer(w[3], height) || width < 16 || height < 16 || width > 8192 || height > 8192)
                return fail("resize needs a width and a height from 16 to 8192");
            e.kind = InputScriptEvent::Kind::Resize;
            e.x = static_cast<float>(width);
            e.y = static_cast<float>(height);
            out.events.push_back(e);
        } else if (verb == "compose" || verb == "compose-end") {
            // Takes the raw rest of the line, so spaces inside and after the text survive; only
            // the '\r' of a Windows line ending is removed. For compose-end the rest must be
            // empty, and the resulting empty composition ends the one in progress.
            std::string_view rest = w.size() > 2 ? line.substr(static_cast<size_t>(w[2].data() - line.data())) : std::string_view{};
            while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
            if (verb == "compose" && rest.empty()) return fail("compose needs the composition text");
            if (verb == "compose-end" && !rest.empty()) return fail("too many words");
            // Input drops longer compositions without a word, so the limit is enforced here, where
            // it can be reported.
            if (rest.size() > 1024) return fail("a composition is at most 1024 bytes");
            if (!IsValidUtf8(rest)) return fail("the composition is not UTF-8");
            e.kind = InputScriptEvent::Kind::Compose;
            e.path = std::string(rest);
            out.events.push_back(e);
        } else if (verb == "scroll") {
            // The deltas go to Input as written; unlike positions they are not flipped.
            if (w.size() != 4 || !point(2)) return fail("scroll needs dx and dy");
            e.kind = InputScriptEvent::Kind::Scroll;
            out.events.push_back(e);
        } else if (verb == "text") {
            std::string_view rest = w.size() > 2 ? line.substr(static_cast<size_t>(w[2].data() - line.data())) : std::string_view{};
            while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
            if (rest.size() > 1024) return fail("a text is at most 1024 bytes");
            if (!IsValidUtf8(rest)) return fail("the text is not UTF-8");
            // Typed as text (what a text field takes), and as key presses of its letters and digits.
            if (!rest.empty()) {
                InputScriptEvent t = e;
                t.kind = InputScriptEvent::Kind::Text;
                t.path = std::string(rest);
                out.events.push_back(t);
            }
            // Characters without a key name, such as spaces and punctuation, reach the game only
            // through the text event. "Hi 5" gives one text event plus presses of h, i and 5.
            for (char c : rest) {
                KeyCode k;
                if (!KeyByName(std::string_view(&c, 1), k)) continue;
                InputScriptEvent d = e;
                d.kind = InputScriptEvent::Kind::KeyDown;
                d.key = k;
                out.events.push_back(d);
                d.kind = InputScriptEvent::Kind::KeyUp;
                d.frame = e.frame + 1;
                out.events.push_back(d);
            }
        } else if (verb == "quit") {
            if (w.size() != 2) return fail("too many words");
            e.kind = InputScriptEvent::Kind::Quit;
            out.events.push_back(e);
        } else {
            return fail("unknown event \"" + std::string(verb.substr(0, 40)) + "\"");
        }
        if (end == text.size()) break;
    }
    // Lines may come in any order, and expanded events already carry frame N + 1 ahead of later
    // lines. A key and then a move, both at 10, are stored as 10, 11, 10 and become 10, 10, 11.
    // The sort must be stable: events of one frame keep their script order, so a press stays ahead
    // of what follows it.
    std::stable_sort(out.events.begin(), out.events.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
    return true;
}

bool InputScript::Load(const std::string& path, InputScript& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.size() > 16 * 1024 * 1024) {
        error = path + " is larger than 16 MiB";
        return false;
    }
    if (!Parse(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

InputReplay::InputReplay(InputScript script) : script_(std::move(script)) {}

InputReplay::~InputReplay() {
    // The hook captures `this`, so it must not outlive the replay. The engine has to be alive at
    // this point.
    if (engine_ && hook_ >= 0) engine_->RemoveFrameHook(hook_);
}

void InputReplay::Install(Engine& engine) {
    engine_ = &engine;
    // The hook first runs at the end of the coming frame, too late for that frame's own events, so
    // they are queued now. From a frame count of 0 this queues frame 1, and the hook at the end of
    // frame 1 queues frame 2.
    QueueFrame(engine.time().frameCount + 1);
    hook_ = engine.AddFrameHook(FramePhase::EndOfFrame, [this] { QueueFrame(engine_->time().frameCount + 1); });
}

void InputReplay::QueueFrame(long long frame) {
    float h = static_cast<float>(Screen::height());
    // `<=` also plays events whose frame has already passed, for instance when the replay is
    // installed late, instead of blocking on them.
    while (next_ < script_.events.size() && script_.events[next_].frame <= frame) {
        const InputScriptEvent e = script_.events[next_++];  // a copy: a click inserts its release
        switch (e.kind) {
            case InputScriptEvent::Kind::Move: Input::QueueMouseMove(e.x, h - e.y); break;
            case InputScriptEvent::Kind::Down: Input::QueueMouseDown(e.button, e.x, h - e.y); break;
            case InputScriptEvent::Kind::Up: Input::QueueMouseUp(e.button, e.x, h - e.y); break;
            case InputScriptEvent::Kind::KeyDown: Input::QueueKeyDown(e.key); break;
            case InputScriptEvent::Kind::KeyUp: Input::QueueKeyUp(e.key); break;
            case InputScriptEvent::Kind::Scroll: Input::QueueScroll(e.x, e.y); break;
            case InputScriptEvent::Kind::Quit: Application::Quit(); break;
            case InputScriptEvent::Kind::Text: Input::QueueText(e.path); break;
            // The script gives no cursor, so it is put at the end of the text, counted in code
            // points rather than bytes.
            case InputScriptEvent::Kind::Compose: Input::QueueComposition(e.path, static_cast<int>(DecodeUtf8(e.path).size())); break;
            case InputScriptEvent::Kind::Resize:
                Input::QueueResize(static_cast<int>(e.x), static_cast<int>(e.y));
                h = e.y;  // later events of the frame are read against the new height
                break;
            case InputScriptEvent::Kind::ClickObject: {
                GameObject* go = GameObject::Find(e.path);
                RectTransform* rt = go ? go->GetComponent<RectTransform>() : nullptr;
                if (!rt) {
                    // A missing object, or one without a RectTransform, is counted and logged, and
                    // the replay goes on with the next event.
                    ++failures_;
                    Debug::LogWarning("Input replay, frame " + std::to_string(e.frame) + ": no interface object \"" + e.path + "\" to click");
                    break;
                }
                Rect r = rt->screenRect();
                // The centre is already in Input's bottom-left coordinates and is queued without a
                // flip.
                float x = r.x + r.width / 2, y = r.y + r.height / 2;
                Input::QueueMouseMove(x, y);
                Input::QueueMouseDown(0, x, y);
                InputScriptEvent up;
                up.frame = e.frame + 1;
                up.kind = InputScriptEvent::Kind::Up;
                up.x = x;
                // The Up case flips y again when it plays: with a height of 600, y 450 is stored
                // as 150 and comes back as 450.
                up.y = h - y;  // stored in script coordinates
                // Insert keeping the frame order.
                auto it = std::upper_bound(script_.events.begin() + static_cast<std::ptrdiff_t>(next_), script_.events.end(), up,
                                           [](auto& a, auto& b) { return a.frame < b.frame; });
                // The release goes behind events already listed for its frame. The search starts
                // at next_, which has moved past this click, so it cannot land among the events
                // already played.
                script_.events.insert(it, up);
                break;
            }
        }
    }
}

}  // namespace engine
