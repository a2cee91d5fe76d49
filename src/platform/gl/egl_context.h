#pragma once
// An off-screen OpenGL 3.3 core context through EGL without a display (Mesa's surfaceless
// platform: the software driver in CI, the GPU's driver where there is one). Used for screenshots
// of headless runs: no X server, no window.
#include <memory>
#include <string>

namespace platform::gl {

class EglContext {
public:
    // None (with `error`) when no such context can be made.
    static std::unique_ptr<EglContext> Create(std::string& error);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;
    void MakeCurrent();

private:
    EglContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace platform::gl
