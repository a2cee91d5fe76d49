/*
 * Sets up where frames go (an SDL window, an off-screen GL context or nothing at all) and connects
 * that output to the engine's frame loop. Create picks the context and builds the back end, the UI
 * renderer and the frame composer on top of it, each borrowing the ones before it. Install must
 * follow, since it hooks EndFrame to the end of each engine frame; until then EndFrame does
 * nothing. In a window, EndFrame first turns SDL events into queued engine input, then renders,
 * writes the screenshot when it is due, and presents. Finish reports afterwards whether a
 * requested screenshot was written.
 */
#include "platform/window/frame_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/app/application.h"
#include "engine/assets/font.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/io/file_io.h"
#include "engine/log/logger.h"
#include "engine/ui/font_measurer.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_renderer.h"

namespace platform::window {

// Holds the GL context in one of two forms: egl for off-screen output, or window plus context for
// a visible one. A headless run leaves all of it null. The gl pointer is borrowed from backend_,
// and null means that nothing is drawn.
struct FrameOutput::Impl {
    std::unique_ptr<gl::EglContext> egl;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    gl::GlRenderer* gl = nullptr;
    // Runs after the body of ~FrameOutput has released the GL objects. The clipboard callbacks go
    // first because they call SDL, and the context goes before the window it was made for.
    ~Impl() {
        engine::GUIUtility::setClipboardProvider(nullptr, nullptr);
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        // The video subsystem stays up until the process ends (as the EGL display does): shutting
        // it down unloads the GL driver, and the run is over anyway.
    }
};

namespace {
// Null covers both an unreadable file and bytes that do not look like a font; the read error is
// dropped, so callers decide whether to warn. The font is named after the file without its
// extension: "fonts/Sans.ttf" becomes "Sans".
std::shared_ptr<engine::Font> LoadFont(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!engine::io::ReadFileBytes(path, bytes, error)) return nullptr;
    auto font = std::make_shared<engine::Font>(std::filesystem::path(path).stem().string(), std::move(bytes));
    return font->looksLikeFontFile() ? font : nullptr;
}

// Keys with no counterpart here give KeyCode::None, which PollWindow drops, so a new key needs a
// case here before the engine can see it.
engine::KeyCode MapKey(SDL_Keycode k) {
    using engine::KeyCode;
    switch (k) {
        case SDLK_RETURN: return KeyCode::Return;
        case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
        case SDLK_ESCAPE: return KeyCode::Escape;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_DELETE: return KeyCode::Delete;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_F1: return KeyCode::F1;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RCTRL: return KeyCode::RightControl;
        default: break;
    }
    // SDL's codes for letters and digits are their ASCII values ('a' is 97, also while Shift is
    // held). The cast relies on KeyCode using the same numbers.
    if ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9')) return static_cast<KeyCode>(k);
    return KeyCode::None;
}

// Keys that repeat while held (editing keys); others count once a press.
bool Repeats(engine::KeyCode k) {
    using engine::KeyCode;
    return k == KeyCode::Backspace || k == KeyCode::Delete || k == KeyCode::LeftArrow || k == KeyCode::RightArrow ||
           k == KeyCode::UpArrow || k == KeyCode::DownArrow;
}

// SDL counts left, middle, right as 1, 2, 3, while the engine's order is left, right, middle as 0,
// 1, 2, so this is not a plain subtraction. Other buttons give -1.
int MapButton(Uint8 b) { return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : -1; }
}  // namespace

// Returns null with `error` set when the window, context or renderer cannot be made. The partly
// built object is then destroyed through ~FrameOutput, which therefore has to cope with members
// that are still null.
std::unique_ptr<FrameOutput> FrameOutput::Create(const FrameOutputOptions& options, std::string& error) {
    std::unique_ptr<FrameOutput> out(new FrameOutput());
    out->o_ = options;
    out->impl_ = std::make_unique<Impl>();
    // A requested size of 0 becomes 16 and one of 10000 becomes 8192. The clamped values are
    // stored in o_ too; `options` keeps the raw ones, so use w and h from here on.
    int w = std::clamp(options.width, 16, 8192), h = std::clamp(options.height, 16, 8192);
    out->o_.width = w;
    out->o_.height = h;
    if (options.window) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("no display for a window: ") + SDL_GetError();
            return nullptr;
        }
        // SDL falls back to drivers that show nothing; a window nobody can see is no window (unless
        // the user asked for that driver by name).
        const char* driver = SDL_GetCurrentVideoDriver();
        // The driver name may be null, and a std::string cannot be built from null. With
        // SDL_VIDEODRIVER=dummy the name equals the asked one and the window path goes on; if SDL
        // chose dummy by itself, Create gives up.
        const std::string name = driver ? driver : "";
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if ((name == "offscreen" || name == "dummy" || name == "evdev") && !(asked && name == asked)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            error = "no display for a window (DISPLAY and WAYLAND_DISPLAY are not set); run headless, or under xvfb-run";
            return nullptr;
        }
        // These attributes only affect windows and contexts created later, so they must be set
        // before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        out->impl_->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!out->impl_->window) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        out->impl_->context = SDL_GL_CreateContext(out->impl_->window);
        if (!out->impl_->context) {
            error = std::string("no OpenGL 3.3 core context for the window: ") + SDL_GetError();
            return nullptr;
        }
        // Asks for buffer swaps in step with the display, so SDL_GL_SwapWindow in EndFrame may
        // wait. The result is ignored: a driver that refuses still works, just without that
        // pacing.
        SDL_GL_SetSwapInterval(1);
        engine::GUIUtility::setClipboardProvider(
            [] {
                // SDL hands over a buffer that the caller must free, so the text is copied into a
                // string first.
                char* t = SDL_GetClipboardText();
                std::string s = t ? t : "";
                SDL_free(t);
                return s;
            },
            [](const std::string& s) { SDL_SetClipboardText(s.c_str()); });
    } else if (options.offscreen || !options.screenshotFile.empty()) {
        // A screenshot file alone is enough to get an off-screen context, because a headless back
        // end has no frame to read. A window request takes precedence over this branch.
        out->impl_->egl = gl::EglContext::Create(error);
        if (!out->impl_->egl) return nullptr;
    }
    // Must accept the same cases as the two branches above, since GlRenderer::Init needs the
    // context they made.
    if (options.window || options.offscreen || !options.screenshotFile.empty()) {
        auto gl = std::make_unique<gl::GlRenderer>();
        if (!gl->Init(error)) return nullptr;
        // Moving the unique_ptr into backend_ below does not move the renderer itself, so this
        // pointer stays valid until backend_ is reset. It gives EndFrame access to Present, which
        // the Renderer type of backend_ is not used for.
        out->impl_->gl = gl.get();
        out->description_ = std::string(options.window ? "window" : "off-screen") + ", " + gl->glVersion();
        out->backend_ = std::move(gl);
    } else {
        out->backend_ = std::make_unique<engine::render::NullRenderer>();
        out->description_ = "headless";
    }
    // The UI renderer keeps working through the back end, and the composer through both, so they
    // are built in this order and torn down in reverse.
    out->ui_ = std::make_unique<engine::render::UiRenderer>(*out->backend_);
    out->frame_ = std::make_unique<engine::render::FrameComposer>(*out->backend_, *out->ui_);
    std::string fontPath = options.fontPath.empty() ? kDefaultFontPath : options.fontPath;
    std::vector<std::shared_ptr<const engine::Font>> fallbacks;
    if (auto font = LoadFont(fontPath)) {
        out->ui_->setDefaultFont(font);
        fallbacks.push_back(font);
    } else {
        engine::Debug::LogWarning("The text font \"" + fontPath + "\" cannot be read; texts are drawn as boxes");
    }
    // Characters a game's own font lacks come from the default font, then from a wide Latin and
    // symbol font.
    if (auto symbols = LoadFont(kFallbackFontPath)) fallbacks.push_back(symbols);
    // The order of the list matters: the default font comes before the symbol font. A font that
    // failed to load is left out, so the list may be empty.
    engine::FontMeasurer::SetDefaultFallbacks(std::move(fallbacks));
    if (out->impl_->window) {
        // On a HiDPI display the drawable has more pixels than the window has points: the screen
        // is the drawable's pixels, and pointer positions are scaled to them.
        out->UpdateWindowScale();
        engine::Screen::setSize(out->drawableW_, out->drawableH_);
    } else {
        engine::Screen::setSize(w, h);
    }
    return out;
}

// The order of the steps matters: first nothing outside may call in any more, then the users of
// the back end go, then the back end. The context in impl_ is destroyed only after this body ends.
FrameOutput::~FrameOutput() {
    // The hook captures `this`, so it must be gone before the object is. The engine is only
    // borrowed, and must still be alive here if Install was called.
    if (engine_ && hook_ >= 0) engine_->RemoveFrameHook(hook_);
    // Clears the global renderer only while it is this object's own, so one installed later by
    // someone else stays in place.
    if (backend_ && &engine::render::FrameRenderer() == backend_.get()) engine::render::SetFrameRenderer(nullptr);
    frame_.reset();
    engine::RenderTexture::ClearTemporaries();  // pooled targets free their back-end ids now
    ui_.reset();       // releases its textures through the back end
    backend_.reset();  // while the context is still current
}

void FrameOutput::Install(engine::Engine& engine) {
    engine_ = &engine;
    hook_ = engine.AddFrameHook(engine::FramePhase::EndOfFrame, [this] { EndFrame(); });
    // Without GL the global frame renderer is left as it was.
    if (impl_->gl) engine::render::SetFrameRenderer(backend_.get());
}

// Refreshes the two sizes that the pointer, caret and resize conversions divide by. Window sizes
// are at least 1, and a drawable size of 0 falls back to the window's, which gives a scale of 1.
void FrameOutput::UpdateWindowScale() {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    SDL_GL_GetDrawableSize(impl_->window, &dw, &dh);
    windowW_ = std::max(ww, 1);
    windowH_ = std::max(wh, 1);
    drawableW_ = dw > 0 ? dw : windowW_;
    drawableH_ = dh > 0 ? dh : windowH_;
}

engine::Vector2 FrameOutput::WindowToScreen(float x, float y) const {
    return MapWindowPoint(x, y, windowW_, windowH_, drawableW_, drawableH_);
}

// Scales window points to drawable pixels and flips y, as SDL's origin is top-left and the
// engine's bottom-left. With a 1280x720 window and a 2560x1440 drawable, (100, 20) becomes (200,
// (720 - 20) * 2) = (200, 1400).
engine::Vector2 MapWindowPoint(float x, float y, int windowW, int windowH, int drawableW, int drawableH) {
    float sx = windowW > 0 ? static_cast<float>(drawableW) / static_cast<float>(windowW) : 1;
    float sy = windowH > 0 ? static_cast<float>(drawableH) / static_cast<float>(windowH) : 1;
    return {x * sx, (static_cast<float>(windowH) - y) * sy};
}

// Drains SDL's event queue into the engine's input queue, then brings SDL's text input state in
// line with what the engine wants. Needs a window.
void FrameOutput::PollWindow() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT: engine::Application::Quit(); break;
            case SDL_WINDOWEVENT:
                // SDL sends this for size changes made by the program as well as by the user. The
                // scale is refreshed first because the queued resize is given in drawable pixels.
                if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    UpdateWindowScale();
                    engine::Input::QueueResize(drawableW_, drawableH_);
                }
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) engine::Application::Quit();
                if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && engine_) engine_->SendApplicationFocus(true);
                if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST && engine_) engine_->SendApplicationFocus(false);
                break;
            case SDL_MOUSEMOTION: {
                auto p = WindowToScreen(static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
                engine::Input::QueueMouseMove(p.x, p.y);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int b = MapButton(ev.button.button);
                if (b < 0) break;
                auto p = WindowToScreen(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
                if (ev.type == SDL_MOUSEBUTTONDOWN) engine::Input::QueueMouseDown(b, p.x, p.y);
                else engine::Input::QueueMouseUp(b, p.x, p.y);
                break;
            }
            case SDL_MOUSEWHEEL: engine::Input::QueueScroll(static_cast<float>(ev.wheel.x), static_cast<float>(ev.wheel.y)); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                engine::KeyCode k = MapKey(ev.key.keysym.sym);
                if (k == engine::KeyCode::None) break;
                // A held letter counts as one key press, while a held Backspace queues a key-down
                // for each repeat. Repeated characters still arrive, through SDL_TEXTINPUT.
                if (ev.key.repeat && !Repeats(k)) break;
                if (ev.type == SDL_KEYDOWN) engine::Input::QueueKeyDown(k);
                else engine::Input::QueueKeyUp(k);
                break;
            }
            // Typed text travels apart from key presses: Shift+A queues the key A above and the
            // text "A" here, so layouts and input methods decide the characters.
            case SDL_TEXTINPUT: engine::Input::QueueText(ev.text.text); break;
            case SDL_TEXTEDITING: engine::Input::QueueComposition(ev.edit.text, ev.edit.start); break;
            default: break;
        }
    }
    // The system's text input (and its input method) is on while a text field wants it.
    bool wanted = engine::Input::textInputWanted();
    // SDL is told only when the wish changes, not on each frame.
    if (wanted != textInputOn_) {
        textInputOn_ = wanted;
        if (wanted) SDL_StartTextInput();
        else SDL_StopTextInput();
    }
    if (wanted) {
        // The caret in window points (origin top-left) for the input method's candidate list.
        engine::Rect r = engine::Input::textInputRect();
        // The inverse of MapWindowPoint, with the rectangle's top edge as the new origin. With a
        // 1440-pixel-high drawable over 720 points, a caret at y 1300 and height 40 lands at (1440
        // - 1300 - 40) * 0.5 = 50, with height 20.
        float sx = drawableW_ > 0 ? static_cast<float>(windowW_) / static_cast<float>(drawableW_) : 1;
        float sy = drawableH_ > 0 ? static_cast<float>(windowH_) / static_cast<float>(drawableH_) : 1;
        SDL_Rect rect{static_cast<int>(r.x * sx), static_cast<int>((static_cast<float>(drawableH_) - r.y - r.height) * sy),
                      std::max(1, static_cast<int>(r.width * sx)), std::max(1, static_cast<int>(r.height * sy))};
        // The last rectangle sent is remembered, so SDL hears only about a caret that moved or
        // changed size.
        if (rect.x != imeRect_[0] || rect.y != imeRect_[1] || rect.w != imeRect_[2] || rect.h != imeRect_[3]) {
            imeRect_[0] = rect.x;
            imeRect_[1] = rect.y;
            imeRect_[2] = rect.w;
            imeRect_[3] = rect.h;
            SDL_SetTextInputRect(&rect);
        }
    }
}

// Reads the back end's last frame, so it has to run after RenderFrame. On failure it returns false
// with the reason in `error`.
bool FrameOutput::WriteScreenshot(std::string& error) {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (!backend_->ReadPixels(rgba, w, h)) {
        error = "the frame could not be read back";
        return false;
    }
    engine::Texture2D picture(w, h);
    picture.pixels() = std::move(rgba);
    // Screenshots are opaque, as the screen is.
    for (size_t i = 3; i < picture.pixels().size(); i += 4) picture.pixels()[i] = 255;
    auto png = picture.EncodeToPNG();
    if (png.empty()) {
        error = "PNG encoding failed";
        return false;
    }
    std::error_code ec;
    auto parent = std::filesystem::path(o_.screenshotFile).parent_path();
    // The error code is not looked at here: if the folder is missing, opening the file below fails
    // and is reported there.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The picture goes to a ".part" file beside the target and is renamed at the end, so the final
    // name does not show a half-written PNG. The inner block closes the stream before the rename.
    std::string tmp = o_.screenshotFile + ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!f) {
            error = "cannot write " + o_.screenshotFile;
            return false;
        }
    }
    std::filesystem::rename(tmp, o_.screenshotFile, ec);
    if (ec) {
        error = "cannot write " + o_.screenshotFile + ": " + ec.message();
        return false;
    }
    return true;
}

void FrameOutput::EndFrame() {
    if (!engine_) return;
    if (impl_->window) {
        // A resize that did not come from the window (a replayed one) resizes the window too.
        int sw = engine::Screen::width(), sh = engine::Screen::height();
        // Converts the new screen size from pixels back to window points. With a 1280x720 window
        // on a 2560x1440 drawable, a replayed 1920x1080 screen asks for a 960x540 window. The
        // scale is then read again, since the window system may grant another size.
        if (engine::Input::screenResized() && (sw != drawableW_ || sh != drawableH_)) {
            float sx = drawableW_ > 0 ? static_cast<float>(windowW_) / static_cast<float>(drawableW_) : 1;
            float sy = drawableH_ > 0 ? static_cast<float>(windowH_) / static_cast<float>(drawableH_) : 1;
            SDL_SetWindowSize(impl_->window, std::max(1, static_cast<int>(std::lround(static_cast<float>(sw) * sx))),
                              std::max(1, static_cast<int>(std::lround(static_cast<float>(sh) * sy))));
            UpdateWindowScale();
        }
        PollWindow();
    }
    bool draws = impl_->gl != nullptr;
    if (!draws) return;
    // The screen's size now (a resize, replayed or the window's, took effect in this frame's input step).
    int w = engine::Screen::width(), h = engine::Screen::height();
    frame_->RenderFrame(*engine_, w, h);
    backend_->AnswerCaptures();
    long long frame = engine_->time().frameCount;
    // Uses >= so that a frame count that skips past the wanted frame still triggers the shot. The
    // flag is set before writing, so a failed attempt is not repeated; its message stays in
    // screenshotError_ for Finish.
    if (!o_.screenshotFile.empty() && !screenshotDone_ && frame >= o_.screenshotFrame) {
        screenshotDone_ = true;
        if (WriteScreenshot(screenshotError_))
            engine::Debug::Log("Screenshot of frame " + std::to_string(frame) + " written to " + o_.screenshotFile);
        else
            engine::Debug::LogError("Screenshot failed: " + screenshotError_);
    }
    if (impl_->window) {
        // Presents at the drawable's current size, which PollWindow may just have changed, while
        // the frame was rendered at the engine's screen size.
        impl_->gl->Present(drawableW_, drawableH_);
        SDL_GL_SwapWindow(impl_->window);
    }
}

// Meant for the end of the run. It succeeds when no screenshot was asked for or one was written,
// and otherwise tells a run that was too short from a write that failed.
bool FrameOutput::Finish(std::string& error) const {
    if (o_.screenshotFile.empty()) return true;
    if (!screenshotDone_) {
        error = "the run ended before frame " + std::to_string(o_.screenshotFrame) + "; no screenshot was written";
        return false;
    }
    if (!screenshotError_.empty()) {
        error = "screenshot failed: " + screenshotError_;
        return false;
    }
    return true;
}

}  // namespace platform::window
