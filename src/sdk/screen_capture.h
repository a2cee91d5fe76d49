#pragma once
// Where the screenshot routine reads the finished frame from. The renderer fills this in when it
// owns a window; until then (and on a headless run) there is no frame, and the capture says so.
#include <cstdint>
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

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Reads the whole screen as drawn at the end of the current frame; none when no frame exists.
    virtual std::optional<CapturedFrame> ReadScreen() = 0;
};

// Process-wide; null when nothing draws. Main thread.
void SetFrameSource(std::shared_ptr<FrameSource> source);
std::shared_ptr<FrameSource> CurrentFrameSource();

// PNG bytes of the frame (top row first in the file); empty when the frame is malformed.
std::vector<uint8_t> EncodePng(const CapturedFrame& frame);

}  // namespace SDK
