#pragma once
// Where the screenshot routine reads the finished frame from. By default the frames the engine's
// renderer draws (engine::render::FrameRenderer: the window or off-screen back end of a run with
// --window, --offscreen or --screenshot); a headless run draws none, and the capture says why.
//
// The frame is read once it is completely drawn, which is after the frame that asked has ended:
// the answer comes back asynchronously, a frame later, on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SDK {

// 24-bit RGB, rows from the bottom of the screen up (the screen's origin is its lower left).
struct CapturedFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

// The frame, or none and the reason.
using FrameReady = std::function<void(std::optional<CapturedFrame> frame, std::string why)>;

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Asks for the whole screen as drawn at the end of the current frame. `ready` is called exactly
    // once on the main thread: at once, or after the frame is drawn.
    virtual void CaptureScreen(FrameReady ready) = 0;
};

// The source reading the renderer's frames (the one installed at start).
std::shared_ptr<FrameSource> RendererFrameSource();

// Process-wide; null: nothing to capture. Main thread.
void SetFrameSource(std::shared_ptr<FrameSource> source);
std::shared_ptr<FrameSource> CurrentFrameSource();

// A renderer's read-back (RGBA, top row first) as a captured frame; none when it is malformed.
std::optional<CapturedFrame> FrameFromTopDownRgba(const std::vector<uint8_t>& rgba, int width, int height);

// PNG bytes of the frame (top row first in the file); empty when the frame is malformed.
std::vector<uint8_t> EncodePng(const CapturedFrame& frame);

}  // namespace SDK
