/*
 * Draws the engine's triangle lists with one shader program into an off-screen frame texture or
 * into render targets that can later be sampled as textures. Init must succeed before drawing, and
 * the GL context must be current for each call that reaches GL. Textures and render targets take
 * ids from one counter; a target is entered in both maps, its picture in textures_ and its
 * framebuffer in targets_. Render fills the frame, after which ReadPixels copies it out or Present
 * stretches it onto the window.
 */
#include "platform/gl/gl_renderer.h"

// Has to stand before the include: without it glcorearb.h declares only the function pointer
// types, not the functions called below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace platform::gl {

using engine::render::DrawList;
using engine::render::TextureId;
using engine::render::Vertex;

namespace {
// Maps list units to clip space: with uScreen.x = 800, x = 200 becomes 200 / 800 * 2 - 1 = -0.5.
// With uFlip = 1, y = 0 is the bottom edge of the picture; -1 turns the picture over for render
// targets.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
uniform vec2 uScreen;
uniform float uFlip;
out vec2 vUv;
out vec4 vColour;
void main() {
    vUv = aUv;
    vColour = aColour;
    vec2 p = aPos / uScreen * 2.0 - 1.0;
    gl_Position = vec4(p.x, p.y * uFlip, 0.0, 1.0);
}
)";
// The texture is multiplied by the vertex colour, so a white texture leaves the plain colour. Gray
// replaces the colour with its weighted brightness (pure red becomes 0.299 in all three channels)
// and keeps alpha.
const char* kFragmentShader = R"(#version 330 core
in vec2 vUv;
in vec4 vColour;
uniform sampler2D uTexture;
uniform int uGray;
out vec4 fragColour;
void main() {
    vec4 c = texture(uTexture, vUv) * vColour;
    if (uGray != 0) c.rgb = vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114)));
    fragColour = c;
}
)";

// Returns 0 with the compiler's log in `error` on failure, and the failed shader is already
// deleted then. On success the caller owns the shader. A log longer than the buffer is cut.
GLuint Compile(GLenum type, const char* src, std::string& error) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("shader compile failed: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint MakeTexture(int w, int h, const std::uint8_t* rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // There are no mipmaps, and GL's default minifying filter wants them; without this line the
    // texture would be incomplete and not sample its picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows arrive top first and v = 0 is the top row, so the upload needs no flip.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return t;
}
}  // namespace

GlRenderer::GlRenderer() = default;

GlRenderer::~GlRenderer() {
    // Only the framebuffers go here; the targets' textures are also in textures_ and are deleted
    // by the next loop. Since each handle is tested, a renderer that never created anything makes
    // no GL call.
    for (auto& [_, t] : targets_) glDeleteFramebuffers(1, &t.fbo);
    for (auto& [_, t] : textures_) glDeleteTextures(1, &t);
    if (white_) glDeleteTextures(1, &white_);
    if (colour_) glDeleteTextures(1, &colour_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (ebo_) glDeleteBuffers(1, &ebo_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
}

bool GlRenderer::Init(std::string& error) {
    // glGetString can return null, and building a string from null is undefined, so both answers
    // are tested. The result reads "version (renderer)".
    if (const GLubyte* v = glGetString(GL_VERSION)) version_ = reinterpret_cast<const char*>(v);
    if (const GLubyte* r = glGetString(GL_RENDERER)) version_ += std::string(" (") + reinterpret_cast<const char*>(r) + ")";
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, error);
    if (!vs) return false;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // The program keeps attached shaders alive, so they are only marked here and go away with the
    // program. After a failed link program_ stays set and the destructor deletes it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = "shader link failed";
        return false;
    }
    locScreen_ = glGetUniformLocation(program_, "uScreen");
    locTexture_ = glGetUniformLocation(program_, "uTexture");
    locFlip_ = glGetUniformLocation(program_, "uFlip");
    locGray_ = glGetUniformLocation(program_, "uGray");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    // Bound before the buffers because the vertex array records the index buffer binding, and each
    // attribute pointer records the array buffer bound at that moment.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    // Normalised bytes: 255 reaches the shader as 1.0. Type, count and offset here must follow the
    // layout of Vertex.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
    glBindVertexArray(0);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    white_ = MakeTexture(1, 1, white);
    // GL keeps an error until it is read, so this single check covers all the set-up calls above.
    if (glGetError() != GL_NO_ERROR) {
        error = "OpenGL set-up failed";
        return false;
    }
    return true;
}

// Sizes below 1 are raised to 1, so non-null `rgba` must hold at least one pixel (4 bytes) even
// for an empty picture.
TextureId GlRenderer::CreateTexture(int width, int height, const std::uint8_t* rgba) {
    TextureId id = next_++;
    textures_[id] = MakeTexture(std::max(width, 1), std::max(height, 1), rgba);
    ++stats_.texturesLive;
    return id;
}

// Unknown ids are ignored. The rectangle must lie inside the texture, otherwise GL records an
// error and changes nothing; y counts from the first uploaded row, the top one.
void GlRenderer::UpdateTexture(TextureId id, int x, int y, int width, int height, const std::uint8_t* rgba) {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    glBindTexture(GL_TEXTURE_2D, it->second);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void GlRenderer::DestroyTexture(TextureId id) {
    // A render target is in both maps, so its framebuffer is removed first and the code then goes
    // on to the texture. An ordinary texture skips this block.
    if (auto t = targets_.find(id); t != targets_.end()) {
        glDeleteFramebuffers(1, &t->second.fbo);
        targets_.erase(t);
    }
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    glDeleteTextures(1, &it->second);
    textures_.erase(it);
    --stats_.texturesLive;
}

// Keeps the frame texture while the size is unchanged. A new size replaces it, which drops the
// earlier picture, and the new contents are undefined until cleared or drawn. The framebuffer
// object itself is reused.
void GlRenderer::EnsureTarget(int w, int h) {
    if (fbo_ && w == targetW_ && h == targetH_) return;
    if (!fbo_) glGenFramebuffers(1, &fbo_);
    if (colour_) glDeleteTextures(1, &colour_);
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    // ReadPixels and Present take the frame's size from here, not from a draw list.
    targetW_ = w;
    targetH_ = h;
}

TextureId GlRenderer::CreateRenderTarget(int width, int height, int format) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // engine::RenderTextureFormat: ARGB32, ARGBHalf, RGB565.
    GLint internal = format == 1 ? GL_RGBA16F : format == 2 ? GL_RGB565 : GL_RGBA8;
    GLenum type = format == 1 ? GL_HALF_FLOAT : format == 2 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format == 2 ? GL_RGB : GL_RGBA, type, nullptr);
    Target target{0, width, height};
    glGenFramebuffers(1, &target.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    // Fresh texture memory is undefined, so the target starts out transparent black. glClear obeys
    // the scissor test, and this covers the whole target because RenderToTarget leaves that test
    // off.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    TextureId id = next_++;
    textures_[id] = t;
    targets_[id] = target;
    ++stats_.texturesLive;
    return id;
}

void GlRenderer::Render(const DrawList& list) {
    BeginFrameStats();
    RenderToTarget(engine::render::kFrameTarget, list, true);
}

// Draws over what is already there unless `clear` is set. The frame takes its size from the list,
// while a render target keeps its own; an unknown target id draws nothing and counts nothing.
void GlRenderer::RenderToTarget(TextureId target, const DrawList& list, bool clear) {
    int w = 0, h = 0;
    float flip = 1;
    if (target == engine::render::kFrameTarget) {
        w = std::max(list.width, 1);
        h = std::max(list.height, 1);
        EnsureTarget(w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        // Only a clearing pass starts a frame; later passes drawn over it are not counted as
        // further frames.
        if (clear) ++stats_.frames;
    } else {
        auto t = targets_.find(target);
        if (t == targets_.end()) return;
        w = t->second.width;
        h = t->second.height;
        glBindFramebuffer(GL_FRAMEBUFFER, t->second.fbo);
        // A target's row 0 is its top row when sampled (as uploaded pictures), so it is drawn upside down.
        flip = -1;
    }
    glViewport(0, 0, w, h);
    // Must come before the clear, which would otherwise be cut to a leftover clip rectangle.
    glDisable(GL_SCISSOR_TEST);
    if (clear) {
        glClearColor(list.clearColor.r, list.clearColor.g, list.clearColor.b, list.clearColor.a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    stats_.triangles += static_cast<long long>(list.indices.size() / 3);
    // Leaving only after the clear lets an empty list still wipe its target.
    if (list.commands.empty()) return;
    // Vertices are scaled by the list's size and the viewport by the target's: in a list 400 wide
    // drawn to a target 200 wide, x = 100 lands on pixel 50.
    const float listW = static_cast<float>(std::max(list.width, 1)), listH = static_cast<float>(std::max(list.height, 1));
    glEnable(GL_BLEND);
    // Alpha has its own factors so that coverage adds up: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5
    // = 0.75. With GL_SRC_ALPHA for alpha too it would stay at 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glUniform2f(locScreen_, listW, listH);
    glUniform1f(locFlip_, flip);
    glUniform1i(locTexture_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The whole list is uploaded once, and each command below draws a range of its indices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size() * sizeof(Vertex)), list.vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size() * sizeof(std::uint32_t)), list.indices.data(),
                 GL_STREAM_DRAW);
    for (const auto& c : list.commands) {
        if (c.indexCount == 0) continue;
        auto it = textures_.find(c.texture);
        // An id that is unknown or already destroyed falls back to the white pixel, so the shape
        // shows in its plain vertex colour.
        glBindTexture(GL_TEXTURE_2D, it == textures_.end() ? white_ : it->second);
        glUniform1i(locGray_, (c.material & engine::render::kGrayscaleMaterialBit) != 0 ? 1 : 0);
        if (c.clipped) {
            glEnable(GL_SCISSOR_TEST);
            // Rounded outwards so that partly covered edge pixels stay visible: x = 10.4 with
            // width 5.2 gives 10 to 16.
            auto x0 = static_cast<GLint>(std::floor(c.clip.x)), y0 = static_cast<GLint>(std::floor(c.clip.y));
            auto x1 = static_cast<GLint>(std::ceil(c.clip.x + c.clip.width)), y1 = static_cast<GLint>(std::ceil(c.clip.y + c.clip.height));
            // Render targets are drawn upside down, so the clip is mirrored too: with h = 100,
            // rows 10 to 30 become 70 to 90.
            if (flip < 0) {
                const GLint top = h - y1;
                y1 = h - y0;
                y0 = top;
            }
            // glScissor rejects negative sizes and would keep the previous rectangle; a size of 0
            // hides the command entirely.
            glScissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        // With an index buffer bound, the last argument is a byte offset into it: firstIndex 6
        // gives 24.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.firstIndex) * sizeof(std::uint32_t)));
        ++stats_.drawCalls;
    }
    // Later clears and the blit in Present also obey the scissor test, so it must not stay on.
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

// Reads the frame only, never a render target. Before the first frame it returns false and leaves
// the arguments untouched.
bool GlRenderer::ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    if (!fbo_) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    width = targetW_;
    height = targetH_;
    // Widened before multiplying, so a large frame does not overflow int.
    std::vector<std::uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // OpenGL's rows start at the bottom; pictures start at the top.
    rgba.resize(rows.size());
    size_t stride = static_cast<size_t>(width) * 4;
    // With a height of 3, picture row 0 is copied from GL row 2.
    for (int y = 0; y < height; ++y)
        std::copy_n(rows.data() + static_cast<size_t>(height - 1 - y) * stride, stride, rgba.data() + static_cast<size_t>(y) * stride);
    return glGetError() == GL_NO_ERROR;
}

// Stretches the frame over the given window size without keeping its proportions. Both sides count
// rows from the bottom, so no flip is needed; swapping the window's buffers is left to the caller.
void GlRenderer::Present(int windowWidth, int windowHeight) {
    if (!fbo_) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, targetW_, targetH_, 0, 0, windowWidth, windowHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace platform::gl
