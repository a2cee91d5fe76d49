#pragma once
// Where the engine's frames go: nowhere (headless, the default), an off-screen OpenGL context
// (headless with --screenshot) or a real SDL2 window (--window). Installed as an end-of-frame hook:
// it takes the window's events into Input (mouse, wheel, keys, typed text and input-method
// compositions, resizes; closing the window asks for a clean quit), draws the scene's cameras and
// canvases through the engine's frame composer, shows the frame, and writes the screenshot when
// its frame comes. While installed it is the process's frame renderer
// (engine::render::FrameRenderer): captures asked of it are answered once each frame is drawn.
//
// Off-screen drawing uses EGL's surfaceless platform rather than a hidden window under a virtual X
// server: it needs no display at all, so CI and tests run it as they are, and the pixels are the
// same software driver's as in a window under Xvfb.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/frame_composer.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_renderer.h"

namespace engine { class Engine; }

namespace platform::window {

struct FrameOutputOptions {
    bool window = false;
    int width = 1280, height = 720;  // the initial size (the window may be resized; --input may resize)
    std::string title = "kvbshell";
    bool offscreen = false;        // draw off-screen frames even with no screenshot asked for
    std::string screenshotFile;    // empty: none
    long long screenshotFrame = 1;
    std::string fontPath;          // the default font for texts; empty: the system's CJK font
};

// The default font for texts: Noto Sans CJK from fonts-noto-cjk.
inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// The last fallback for characters no other font has: DejaVu Sans from fonts-dejavu-core.
inline constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A window point (points, origin top-left) as a screen point (drawable pixels, origin bottom-left).
engine::Vector2 MapWindowPoint(float x, float y, int windowW, int windowH, int drawableW, int drawableH);

class FrameOutput {
public:
    // None with `error` set when the window or the off-screen context cannot be made (no display:
    // the error says so).
    static std::unique_ptr<FrameOutput> Create(const FrameOutputOptions& options, std::string& error);
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    void Install(engine::Engine& engine);
    // One frame's work (the hook calls this).
    void EndFrame();
    // After the run: an error when the screenshot was asked for and not written.
    bool Finish(std::string& error) const;

    engine::render::Renderer& backend() { return *backend_; }
    engine::render::UiRenderer& ui() { return *ui_; }
    engine::render::FrameComposer& frames() { return *frame_; }
    const std::string& description() const { return description_; }

private:
    FrameOutput() = default;
    void PollWindow();
    void UpdateWindowScale();
    engine::Vector2 WindowToScreen(float x, float y) const;
    bool WriteScreenshot(std::string& error);

    FrameOutputOptions o_;
    engine::Engine* engine_ = nullptr;
    int hook_ = -1;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<engine::render::Renderer> backend_;
    std::unique_ptr<engine::render::UiRenderer> ui_;
    std::unique_ptr<engine::render::FrameComposer> frame_;
    std::string description_;
    int windowW_ = 1, windowH_ = 1, drawableW_ = 1, drawableH_ = 1;
    bool textInputOn_ = true;  // SDL starts with text input on
    int imeRect_[4] = {-1, -1, -1, -1};
    bool screenshotDone_ = false;
    std::string screenshotError_;
};

}  // namespace platform::window
