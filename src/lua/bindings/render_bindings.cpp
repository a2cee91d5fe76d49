// The renderer model for scripts: Engine.Texture, Texture2D, Material, Shader (property ids and
// global textures), RenderTexture, Camera, CommandBuffer, Mesh, Renderer / MeshRenderer /
// MeshFilter, SortingLayer, the enumerations CameraStage, CameraClearFlags, TextureWrapMode and
// RenderTextureFormat, Texture.wrapMode, GameObject.layer, and Canvas.renderMode / worldCamera. Colours cross as four numbers r, g, b, a (0 to 1);
// texture scale and offset as two numbers x, y; mesh arrays as flat tables of numbers. Property
// accessors take the name or the id PropertyToID gave.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/texture.h"
#include "engine/assets/texture2d.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/render/sorting_layer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "lua/bind/arrays.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/bindings/render_enums.h"

namespace GameLogic::bindings {
// A flat Lua array of numbers (mesh arrays).
using RenderNumbers = binder::ArrayOf<binder::Finite<double>, (4u << 20)>;

// Engine.Shader and Engine.SortingLayer: class tables of static functions.
struct ShaderFunctions {};
// Like ShaderFunctions, an empty type that holds no state: it only gives binder::Class a distinct
// type to hang the free functions on, so nothing here creates one.
struct SortingLayerFunctions {};

namespace {

using engine::Color;
using engine::Material;
using engine::Texture;
using engine::Texture2D;
using engine::Vector2;
using Rgba = std::tuple<float, float, float, float>;
using Xy = std::tuple<float, float>;

// Keeps the order r, g, b, a that the colour setters take, so the four numbers read from one
// material can be passed on unchanged to SetColor of another.
Rgba Split(const Color& c) { return {c.r, c.g, c.b, c.a}; }

int TextureWidth(const Texture& t) { return t.width(); }
int TextureHeight(const Texture& t) { return t.height(); }
// Enumerations cross as plain integers: the getter casts, and the setter sends the number back
// through the enumeration's Check.
int TextureWrap(const Texture& t) { return static_cast<int>(t.wrapMode()); }
// The 2 is the argument position for the error: the texture itself counts as argument 1, the
// assigned value as argument 2.
void SetTextureWrap(Texture& t, int m) { t.setWrapMode(kTextureWrapModes.Check(m, 2)); }

std::shared_ptr<Texture2D> NewTexture2D(int width, int height) {
    // Zero and negative sides are refused first, then each side against its own limit, then the
    // area, since two allowed sides can still give too many pixels. The cast makes the product 64
    // bits wide: 65536 x 65536 is 4294967296, which an int cannot hold. The error is tied to
    // argument 1 but its text shows both sides, as in "0x64".
    if (width <= 0 || height <= 0 || width > Texture2D::kMaxDimension || height > Texture2D::kMaxDimension ||
        static_cast<long long>(width) * height > Texture2D::kMaxPixels)
        throw binder::ArgError{1, "a size within the texture limits", std::to_string(width) + "x" + std::to_string(height)};
    return std::make_shared<Texture2D>(width, height);
}

std::shared_ptr<Material> NewMaterial() { return std::make_shared<Material>(); }
std::shared_ptr<Material> NewMaterialShader(const std::string& shader) { return std::make_shared<Material>(shader); }
// The third form of New: a script passes an existing material and receives the separate one that
// CopyOf builds, where plain assignment in Lua would only give a second reference to the same
// object.
std::shared_ptr<Material> NewMaterialCopy(const Material& other) { return Material::CopyOf(other); }

std::string ShaderName(const Material& m) { return m.shaderName(); }
void SetShaderName(Material& m, const std::string& s) { m.setShaderName(s); }
int RenderQueue(const Material& m) { return m.renderQueue(); }
void SetRenderQueue(Material& m, int q) { m.setRenderQueue(q); }
std::shared_ptr<Texture> MainTexture(const Material& m) { return m.mainTexture(); }
void SetMainTexture(Material& m, const std::shared_ptr<Texture>& t) { m.setMainTexture(t); }

// The Name and Id wrappers come in pairs because Material overloads these methods, and the address
// of an overloaded function cannot be a template argument without a cast. Each wrapper has one
// signature, and RegisterRender puts both under the same script name.
bool HasName(const Material& m, const std::string& n) { return m.HasProperty(n); }
bool HasId(const Material& m, int id) { return m.HasProperty(id); }
void SetFloatName(Material& m, const std::string& n, float v) { m.SetFloat(n, v); }
void SetFloatId(Material& m, int id, float v) { m.SetFloat(id, v); }
float GetFloatName(const Material& m, const std::string& n) { return m.GetFloat(n); }
float GetFloatId(const Material& m, int id) { return m.GetFloat(id); }
void SetColorName(Material& m, const std::string& n, float r, float g, float b, float a) { m.SetColor(n, {r, g, b, a}); }
void SetColorId(Material& m, int id, float r, float g, float b, float a) { m.SetColor(id, {r, g, b, a}); }
// The forms with three numbers fill in an alpha of 1, so SetColor(name, 1, 0.5, 0) stores {1, 0.5,
// 0, 1}, an opaque colour.
void SetColorName3(Material& m, const std::string& n, float r, float g, float b) { m.SetColor(n, {r, g, b, 1}); }
void SetColorId3(Material& m, int id, float r, float g, float b) { m.SetColor(id, {r, g, b, 1}); }
Rgba GetColorName(const Material& m, const std::string& n) { return Split(m.GetColor(n)); }
Rgba GetColorId(const Material& m, int id) { return Split(m.GetColor(id)); }
void SetTextureName(Material& m, const std::string& n, const std::shared_ptr<Texture>& t) { m.SetTexture(n, t); }
void SetTextureId(Material& m, int id, const std::shared_ptr<Texture>& t) { m.SetTexture(id, t); }
std::shared_ptr<Texture> GetTextureName(const Material& m, const std::string& n) { return m.GetTexture(n); }
std::shared_ptr<Texture> GetTextureId(const Material& m, int id) { return m.GetTexture(id); }
void SetScaleName(Material& m, const std::string& n, float x, float y) { m.SetTextureScale(n, Vector2{x, y}); }
void SetScaleId(Material& m, int id, float x, float y) { m.SetTextureScale(id, Vector2{x, y}); }
// The vector is taken apart into a tuple so that the script gets two plain numbers, in the order
// SetTextureScale takes them.
Xy GetScaleName(const Material& m, const std::string& n) {
    Vector2 v = m.GetTextureScale(n);
    return {v.x, v.y};
}
Xy GetScaleId(const Material& m, int id) {
    Vector2 v = m.GetTextureScale(id);
    return {v.x, v.y};
}
void SetOffsetName(Material& m, const std::string& n, float x, float y) { m.SetTextureOffset(n, Vector2{x, y}); }
void SetOffsetId(Material& m, int id, float x, float y) { m.SetTextureOffset(id, Vector2{x, y}); }
Xy GetOffsetName(const Material& m, const std::string& n) {
    Vector2 v = m.GetTextureOffset(n);
    return {v.x, v.y};
}
Xy GetOffsetId(const Material& m, int id) {
    Vector2 v = m.GetTextureOffset(id);
    return {v.x, v.y};
}

// The id returned here is what the Id wrappers expect. A script that sets the same property often
// can ask once, keep the number and avoid passing the string each time.
int PropertyToID(const std::string& name) { return Material::PropertyToID(name); }
void SetGlobalName(const std::string& n, const std::shared_ptr<Texture>& t) { engine::Shader::SetGlobalTexture(n, t); }
void SetGlobalId(int id, const std::shared_ptr<Texture>& t) { engine::Shader::SetGlobalTexture(id, t); }
std::shared_ptr<Texture> GetGlobalName(const std::string& n) { return engine::Shader::GetGlobalTexture(n); }
std::shared_ptr<Texture> GetGlobalId(int id) { return engine::Shader::GetGlobalTexture(id); }

// ---- render textures

using engine::RenderTexture;
using engine::RenderTextureFormat;
// `arg` is where the format stands in the script's call and serves only the error text. It differs
// between callers: 4 in New(w, h, depth, format), 6 in GetTemporaryRT, where the buffer and the id
// come before the size.
RenderTextureFormat FormatOf(int f, int arg) { return kRenderTextureFormats.Check(f, arg); }
// One wrapper for each argument count, because default arguments are lost when a function is bound
// by its address. The shorter forms leave the missing depth and format to the defaults of Create.
std::shared_ptr<RenderTexture> NewRT(int w, int h) { return RenderTexture::Create(w, h); }
std::shared_ptr<RenderTexture> NewRTDepth(int w, int h, int d) { return RenderTexture::Create(w, h, d); }
std::shared_ptr<RenderTexture> NewRTFormat(int w, int h, int d, int f) { return RenderTexture::Create(w, h, d, FormatOf(f, 4)); }
// Textures from GetTemporary are handed back with ReleaseTemporary, the static function below.
// That is a different call from Release, which acts on the one texture it is called on.
std::shared_ptr<RenderTexture> TempRT(int w, int h) { return RenderTexture::GetTemporary(w, h); }
std::shared_ptr<RenderTexture> TempRTDepth(int w, int h, int d) { return RenderTexture::GetTemporary(w, h, d); }
std::shared_ptr<RenderTexture> TempRTFormat(int w, int h, int d, int f) { return RenderTexture::GetTemporary(w, h, d, FormatOf(f, 4)); }
void ReleaseTempRT(const std::shared_ptr<RenderTexture>& rt) { RenderTexture::ReleaseTemporary(rt); }
int RTDepth(const RenderTexture& rt) { return rt.depth(); }
int RTFormat(const RenderTexture& rt) { return static_cast<int>(rt.format()); }
void RTRelease(RenderTexture& rt) { rt.Release(); }

// ---- cameras

using engine::Camera;
using engine::CameraStage;
// The stage follows the camera: argument 2 of the methods that take one.
CameraStage StageOf(int s) { return kCameraStages.Check(s, 2); }
// The camera's settings are public fields, which have no getter or setter to bind, so each gets a
// small pair of functions here. The setters without a check of their own store the number as it
// arrives.
bool CamOrtho(const Camera& c) { return c.orthographic; }
void SetCamOrtho(Camera& c, bool v) { c.orthographic = v; }
float CamOrthoSize(const Camera& c) { return c.orthographicSize; }
void SetCamOrthoSize(Camera& c, float v) { c.orthographicSize = v; }
float CamFov(const Camera& c) { return c.fieldOfView; }
void SetCamFov(Camera& c, float v) { c.fieldOfView = v; }
float CamNear(const Camera& c) { return c.nearClipPlane; }
void SetCamNear(Camera& c, float v) { c.nearClipPlane = v; }
float CamFar(const Camera& c) { return c.farClipPlane; }
void SetCamFar(Camera& c, float v) { c.farClipPlane = v; }
float CamDepth(const Camera& c) { return c.depth; }
void SetCamDepth(Camera& c, float v) { c.depth = v; }
// Returned as a double because a mask with the top bit set, such as 4294967295, does not fit a
// 32-bit int, while a double holds every 32-bit value exactly.
double CamMask(const Camera& c) { return c.cullingMask; }
// -1 (every layer) or a mask of 32 bits.
void SetCamMask(Camera& c, double v) {
    // -1 is handled before the cast, since converting a negative double to unsigned is undefined
    // in C++. The range test protects the second cast in the same way, and the floor test turns
    // away fractions such as 3.5. NaN fails every comparison and so ends in the error as well.
    if (v == -1) c.cullingMask = 0xffffffffu;
    else if (v >= 0 && v <= 4294967295.0 && v == std::floor(v)) c.cullingMask = static_cast<unsigned>(v);
    else throw binder::ArgError{2, "a layer mask (0 to 4294967295, or -1)", "number " + std::to_string(v)};
}
int CamClear(const Camera& c) { return static_cast<int>(c.clearFlags); }
void SetCamClear(Camera& c, int v) { c.clearFlags = kCameraClearFlags.Check(v, 2); }
std::shared_ptr<RenderTexture> CamTarget(const Camera& c) { return c.targetTexture; }
void SetCamTarget(Camera& c, const std::shared_ptr<RenderTexture>& t) { c.targetTexture = t; }
Rgba CamBackground(const Camera& c) { return Split(c.backgroundColor); }
void SetCamBackground(Camera& c, float r, float g, float b, float a) { c.backgroundColor = {r, g, b, a}; }
std::tuple<float, float, float, float> CamRect(const Camera& c) { return {c.rect.x, c.rect.y, c.rect.width, c.rect.height}; }
// Keeps the rectangle inside the unit square: the corner is clamped first, then the size is cut to
// the space left of it. For x = 0.75 and w = 0.5 the stored width is 0.25.
void SetCamRect(Camera& c, float x, float y, float w, float h) {
    // Must come before the clamping: std::clamp compares, every comparison with NaN is false, and
    // NaN would pass through into the rectangle.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        throw binder::ArgError{2, "finite numbers", "a number that is not"};
    // x and y are overwritten with their clamped values because the limits below use them. With
    // both at most 1, 1 - x and 1 - y cannot be negative, and std::clamp needs a lower bound no
    // greater than the upper one.
    x = std::clamp(x, 0.0f, 1.0f);
    y = std::clamp(y, 0.0f, 1.0f);
    c.rect = {x, y, std::clamp(w, 0.0f, 1.0f - x), std::clamp(h, 0.0f, 1.0f - y)};
}
// StageOf runs while the arguments are evaluated, so a stage number that Check refuses raises its
// error before the camera's buffers are touched. The same holds for the two removals by stage.
void AddBuffer(Camera& c, int stage, const std::shared_ptr<engine::CommandBuffer>& b) { c.AddCommandBuffer(StageOf(stage), b); }
void RemoveBuffer(Camera& c, int stage, const std::shared_ptr<engine::CommandBuffer>& b) { c.RemoveCommandBuffer(StageOf(stage), b); }
void RemoveBuffers(Camera& c, int stage) { c.RemoveCommandBuffers(StageOf(stage)); }
void RemoveAllBuffers(Camera& c) { c.RemoveAllCommandBuffers(); }
int BufferCount(const Camera& c) { return c.commandBufferCount(); }

// ---- command buffers

using engine::CommandBuffer;
using engine::RenderTargetIdentifier;
std::shared_ptr<CommandBuffer> NewBuffer() { return std::make_shared<CommandBuffer>(); }
std::shared_ptr<CommandBuffer> NewNamedBuffer(const std::string& n) { return std::make_shared<CommandBuffer>(n); }
void BufClear(CommandBuffer& b) { b.Clear(); }
// The id is the script's handle for the temporary target: no texture object is returned. The same
// number later selects it in SetRenderTarget, binds it as the last argument of SetGlobalTexture
// and gives it up in ReleaseTemporaryRT.
void BufTemp(CommandBuffer& b, int id, int w, int h) { b.GetTemporaryRT(id, w, h); }
void BufTempDepth(CommandBuffer& b, int id, int w, int h, int d) { b.GetTemporaryRT(id, w, h, d); }
// Position 6 counts the buffer as 1, then id 2, w 3, h 4, depth 5 and the format 6.
void BufTempFormat(CommandBuffer& b, int id, int w, int h, int d, int f) { b.GetTemporaryRT(id, w, h, d, FormatOf(f, 6)); }
void BufRelease(CommandBuffer& b, int id) { b.ReleaseTemporaryRT(id); }
// SetRenderTarget has three forms, told apart by what follows the buffer: nothing means the
// camera's target, a number means a temporary target by id, and a render texture means that
// texture.
void BufTargetCamera(CommandBuffer& b) { b.SetRenderTarget(RenderTargetIdentifier::CameraTarget()); }
void BufTargetTemp(CommandBuffer& b, int id) { b.SetRenderTarget(RenderTargetIdentifier::Temporary(id)); }
void BufTargetTexture(CommandBuffer& b, const std::shared_ptr<RenderTexture>& rt) {
    // A null texture selects the camera's own target instead of raising an error, so a script can
    // pass on an optional texture without a branch. BufGlobalTexture below refuses null instead.
    b.SetRenderTarget(rt ? RenderTargetIdentifier::Of(rt) : RenderTargetIdentifier::CameraTarget());
}
// `bl` is the blue component, since `b` already names the buffer. The two flags come before the
// colour, depth first.
void BufClearTarget(CommandBuffer& b, bool depth, bool color, float r, float g, float bl, float a) { b.ClearRenderTarget(depth, color, {r, g, bl, a}); }
void BufDraw(CommandBuffer& b, engine::SceneRenderer* r) { b.DrawRenderer(r); }
void BufDrawWith(CommandBuffer& b, engine::SceneRenderer* r, const std::shared_ptr<Material>& m) { b.DrawRenderer(r, m); }
// Two different ids: the first is the shader property to set, the second the temporary target that
// GetTemporaryRT was given.
void BufGlobalTemp(CommandBuffer& b, int id, int tempId) { b.SetGlobalTexture(id, RenderTargetIdentifier::Temporary(tempId)); }
void BufGlobalTexture(CommandBuffer& b, int id, const std::shared_ptr<RenderTexture>& rt) {
    // No fallback makes sense for a missing texture here, so null is an error at position 3, after
    // the buffer and the property id.
    if (!rt) throw binder::ArgError{3, "an Engine.RenderTexture", "nil"};
    b.SetGlobalTexture(id, RenderTargetIdentifier::Of(rt));
}
// The view and projection of another camera (a role camera kept disabled), for a target of the aspect.
void BufMatricesOf(CommandBuffer& b, const Camera& c, float aspect) { b.SetViewProjectionMatrices(c.worldToCameraMatrix(), c.projectionMatrix(aspect)); }
int BufSize(const CommandBuffer& b) { return static_cast<int>(b.sizeInCommands()); }

// ---- meshes and renderers

using engine::Mesh;
std::shared_ptr<Mesh> NewMesh() { return std::make_shared<Mesh>(); }
int VertexCount(const Mesh& m) { return static_cast<int>(m.vertices.size()); }
// Lays the points out one after the other, so (1, 2, 3) and (4, 5, 6) become 1, 2, 3, 4, 5, 6.
// This is the layout SetVertices reads, and widening float to double loses nothing on the way out.
std::vector<double> Flat3(const std::vector<engine::Vector3>& v) {
    std::vector<double> out;
    for (auto& p : v) out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}
std::vector<double> GetVertices(const Mesh& m) { return Flat3(m.vertices); }
std::vector<int> GetTriangles(const Mesh& m) { return m.triangles; }
// Replaces all vertices. Set them before the triangles, because SetTriangles checks its indices
// against the vertices present at that moment.
void SetVertices(Mesh& m, const RenderNumbers& n) {
    // The table has to split evenly into threes, and the limit counts vertices, hence the
    // division: 7 numbers are refused, 9 make three vertices. An empty table passes and leaves the
    // mesh with no vertices.
    if (n.values.size() % 3 || n.values.size() / 3 > Mesh::kMaxVertices)
        throw binder::ArgError{2, "x, y, z for each vertex", std::to_string(n.values.size()) + " numbers"};
    // Cleared only after the check, so a refused table leaves the old vertices in place.
    m.vertices.clear();
    for (size_t i = 0; i < n.values.size(); i += 3)
        m.vertices.push_back({static_cast<float>(n.values[i]), static_cast<float>(n.values[i + 1]), static_cast<float>(n.values[i + 2])});
    // The arrays are public and were edited directly, so this call is the only notice the mesh
    // gets here that its contents differ. It belongs after the last write.
    m.MarkChanged();
}
void SetUVs(Mesh& m, const RenderNumbers& n) {
    // Only the pairing is checked, not the number of vertices, so texture coordinates may be set
    // before or after the vertices. As with the vertices, the test comes before the old values are
    // cleared.
    if (n.values.size() % 2) throw binder::ArgError{2, "u, v for each vertex", std::to_string(n.values.size()) + " numbers"};
    m.uv.clear();
    for (size_t i = 0; i < n.values.size(); i += 2) m.uv.push_back({static_cast<float>(n.values[i]), static_cast<float>(n.values[i + 1])});
    m.MarkChanged();
}
void SetColors(Mesh& m, const RenderNumbers& n) {
    // Four numbers for each colour, alpha included: unlike SetColor on a material there is no
    // short form, so 6 numbers are refused and 8 give two colours.
    if (n.values.size() % 4) throw binder::ArgError{2, "r, g, b, a for each vertex", std::to_string(n.values.size()) + " numbers"};
    m.colors.clear();
    for (size_t i = 0; i < n.values.size(); i += 4)
        m.colors.push_back({static_cast<float>(n.values[i]), static_cast<float>(n.values[i + 1]), static_cast<float>(n.values[i + 2]),
                            static_cast<float>(n.values[i + 3])});
    m.MarkChanged();
}
// Indices must name vertices already set (0-based, three per triangle).
void SetTriangles(Mesh& m, const RenderNumbers& n) {
    // Indices are collected in a separate vector, so an error at any point below leaves the mesh's
    // present triangles as they were.
    std::vector<int> t;
    t.reserve(n.values.size());
    for (double v : n.values) {
        // Tested as a double before the cast, so fractions and large numbers are refused rather
        // than cut to some int. With 4 vertices, 3 is accepted while 4, -1 and 1.5 are not. With
        // no vertices set, every index is refused.
        if (v != std::floor(v) || v < 0 || v >= static_cast<double>(m.vertices.size()))
            throw binder::ArgError{2, "vertex indices 0 to " + std::to_string(m.vertices.size()) + " - 1", "index " + std::to_string(v)};
        t.push_back(static_cast<int>(v));
    }
    // An empty table passes this test and removes all triangles.
    if (t.size() % 3) throw binder::ArgError{2, "three indices per triangle", std::to_string(t.size()) + " indices"};
    // Reached only when every index has passed. The move hands the finished vector over without
    // copying it.
    m.triangles = std::move(t);
    m.MarkChanged();
}

using engine::SceneRenderer;
std::string LayerName(const SceneRenderer& r) { return r.sortingLayerName(); }
void SetLayerName(SceneRenderer& r, const std::string& n) { r.setSortingLayerName(n); }
int LayerId(const SceneRenderer& r) { return r.sortingLayerID(); }
void SetLayerId(SceneRenderer& r, int id) { r.setSortingLayerID(id); }
int Order(const SceneRenderer& r) { return r.sortingOrder; }
void SetOrder(SceneRenderer& r, int o) { r.sortingOrder = o; }
// Hands out the renderer's own material, not a copy. A property changed through it therefore shows
// on every renderer that holds the same material.
std::shared_ptr<Material> SharedMat(const SceneRenderer& r) { return r.sharedMaterial; }
void SetSharedMat(SceneRenderer& r, const std::shared_ptr<Material>& m) { r.sharedMaterial = m; }
// Shares the mesh itself in the same way: editing the result changes it for every filter that
// holds it.
std::shared_ptr<Mesh> FilterMesh(const engine::MeshFilter& f) { return f.sharedMesh; }
void SetFilterMesh(engine::MeshFilter& f, const std::shared_ptr<Mesh>& m) { f.sharedMesh = m; }

// Find and Add return an optional and so can report that there is no id, while NameToID has a
// plain int and must answer some number for any name.
std::optional<int> LayerFind(const std::string& n) { return engine::SortingLayer::Find(n); }
int LayerNameToID(const std::string& n) { return engine::SortingLayer::NameToID(n); }
std::string LayerIDToName(int id) { return engine::SortingLayer::IDToName(id); }
int LayerValue(int id) { return engine::SortingLayer::GetLayerValue(id); }
std::optional<int> LayerAdd(const std::string& n) { return engine::SortingLayer::Add(n); }

int CanvasMode(const engine::Canvas& c) { return static_cast<int>(c.renderMode); }
void SetCanvasMode(engine::Canvas& c, int m) { c.renderMode = kRenderModes.Check(m, 2); }
// worldCamera is held as a reference to a general component, so the cast is needed to give scripts
// a Camera. It yields null when the reference is empty or the component is of another class.
Camera* CanvasCamera(const engine::Canvas& c) { return dynamic_cast<Camera*>(c.worldCamera.get()); }
void SetCanvasCamera(engine::Canvas& c, Camera* cam) { c.worldCamera = engine::Ref<engine::Component>::FromRaw(cam); }

int GoLayer(const engine::GameObject& g) { return g.layer(); }
void SetGoLayer(engine::GameObject& g, int l) {
    // Thirty-two layers, as many as the bits of the mask that SetCamMask accepts. The error
    // position is 2, after the game object.
    if (l < 0 || l > 31) throw binder::ArgError{2, "a layer 0 to 31", "number " + std::to_string(l)};
    g.setLayer(l);
}

}  // namespace

// Binds everything above to one Lua state. A script name that appears twice in a class is a set of
// overloads, each entry adding one signature. Texture comes before Texture2D and RenderTexture,
// and SceneRenderer before MeshRenderer, so a base from this function is registered ahead of the
// classes that name it. Keep that order when adding a class.
void RegisterRender(lua_State* L) {
    // Width and height are getters without setters, so scripts cannot resize a texture; wrapMode
    // can be written.
    binder::Class<Texture>(L, "Engine.Texture")
        .Base<engine::Object>()
        .Getter<&TextureWidth>("width")
        .Getter<&TextureHeight>("height")
        .Property<&TextureWrap, &SetTextureWrap>("wrapMode");
    kTextureWrapModes.Register(L);
    binder::Class<Texture2D>(L, "Engine.Texture2D")
        .Base<Texture>()
        .Static<&NewTexture2D>("New");

    // The three forms of New differ by argument: none, a shader name, or a material to copy. In
    // the accessors a string or an integer after the material picks the Name or the Id wrapper,
    // and SetColor is further split by three or four numbers.
    binder::Class<Material>(L, "Engine.Material")
        .Base<engine::Object>()
        .Static<&NewMaterial>("New")
        .Static<&NewMaterialShader>("New")
        .Static<&NewMaterialCopy>("New")
        .Property<&ShaderName, &SetShaderName>("shader")
        .Property<&RenderQueue, &SetRenderQueue>("renderQueue")
        .Property<&MainTexture, &SetMainTexture>("mainTexture")
        .Method<&HasName>("HasProperty")
        .Method<&HasId>("HasProperty")
        .Method<&SetFloatName>("SetFloat")
        .Method<&SetFloatId>("SetFloat")
        .Method<&GetFloatName>("GetFloat")
        .Method<&GetFloatId>("GetFloat")
        .Method<&SetColorName>("SetColor")
        .Method<&SetColorId>("SetColor")
        .Method<&SetColorName3>("SetColor")
        .Method<&SetColorId3>("SetColor")
        .Method<&GetColorName>("GetColor")
        .Method<&GetColorId>("GetColor")
        .Method<&SetTextureName>("SetTexture")
        .Method<&SetTextureId>("SetTexture")
        .Method<&GetTextureName>("GetTexture")
        .Method<&GetTextureId>("GetTexture")
        .Method<&SetScaleName>("SetTextureScale")
        .Method<&SetScaleId>("SetTextureScale")
        .Method<&GetScaleName>("GetTextureScale")
        .Method<&GetScaleId>("GetTextureScale")
        .Method<&SetOffsetName>("SetTextureOffset")
        .Method<&SetOffsetId>("SetTextureOffset")
        .Method<&GetOffsetName>("GetTextureOffset")
        .Method<&GetOffsetId>("GetTextureOffset");

    binder::Class<ShaderFunctions>(L, "Engine.Shader")
        .Static<&PropertyToID>("PropertyToID")
        .Static<&SetGlobalName>("SetGlobalTexture")
        .Static<&SetGlobalId>("SetGlobalTexture")
        .Static<&GetGlobalName>("GetGlobalTexture")
        .Static<&GetGlobalId>("GetGlobalTexture");

    // The enumerations used by the render texture and camera bindings below; scripts read the
    // values from these tables and pass them back as integers.
    kRenderTextureFormats.Register(L);
    kCameraClearFlags.Register(L);
    kCameraStages.Register(L);

    // Size and wrapMode are not repeated here, since they come with the Texture base. Depth and
    // format are read-only: they are chosen when the texture is made.
    binder::Class<RenderTexture>(L, "Engine.RenderTexture")
        .Base<Texture>()
        .Static<&NewRT>("New")
        .Static<&NewRTDepth>("New")
        .Static<&NewRTFormat>("New")
        .Static<&TempRT>("GetTemporary")
        .Static<&TempRTDepth>("GetTemporary")
        .Static<&TempRTFormat>("GetTemporary")
        .Static<&ReleaseTempRT>("ReleaseTemporary")
        .Getter<&RTDepth>("depth")
        .Getter<&RTFormat>("format")
        .Method<&RTRelease>("Release");

    binder::Class<CommandBuffer>(L, "Engine.CommandBuffer")
        .Base<engine::Object>()
        .Static<&NewBuffer>("New")
        .Static<&NewNamedBuffer>("New")
        .Getter<&BufSize>("sizeInCommands")
        .Method<&BufClear>("Clear")
        .Method<&BufTemp>("GetTemporaryRT")
        .Method<&BufTempDepth>("GetTemporaryRT")
        .Method<&BufTempFormat>("GetTemporaryRT")
        .Method<&BufRelease>("ReleaseTemporaryRT")
        .Method<&BufTargetCamera>("SetRenderTarget")
        .Method<&BufTargetTemp>("SetRenderTarget")
        .Method<&BufTargetTexture>("SetRenderTarget")
        .Method<&BufClearTarget>("ClearRenderTarget")
        .Method<&BufDraw>("DrawRenderer")
        .Method<&BufDrawWith>("DrawRenderer")
        .Method<&BufGlobalTemp>("SetGlobalTexture")
        .Method<&BufGlobalTexture>("SetGlobalTexture")
        .Method<&BufMatricesOf>("SetViewProjectionOf");

    // Background colour and rectangle are methods instead of properties because each is four
    // numbers, while a Lua field read or assignment carries a single value.
    binder::Class<Camera>(L, "Engine.Camera")
        .Base<engine::Component>()
        .Property<&CamOrtho, &SetCamOrtho>("orthographic")
        .Property<&CamOrthoSize, &SetCamOrthoSize>("orthographicSize")
        .Property<&CamFov, &SetCamFov>("fieldOfView")
        .Property<&CamNear, &SetCamNear>("nearClipPlane")
        .Property<&CamFar, &SetCamFar>("farClipPlane")
        .Property<&CamDepth, &SetCamDepth>("depth")
        .Property<&CamMask, &SetCamMask>("cullingMask")
        .Property<&CamClear, &SetCamClear>("clearFlags")
        .Property<&CamTarget, &SetCamTarget>("targetTexture")
        .Method<&CamBackground>("GetBackgroundColor")
        .Method<&SetCamBackground>("SetBackgroundColor")
        .Method<&CamRect>("GetRect")
        .Method<&SetCamRect>("SetRect")
        .Method<&AddBuffer>("AddCommandBuffer")
        .Method<&RemoveBuffer>("RemoveCommandBuffer")
        .Method<&RemoveBuffers>("RemoveCommandBuffers")
        .Method<&RemoveAllBuffers>("RemoveAllCommandBuffers")
        .Getter<&BufferCount>("commandBufferCount");

    // Vertices and triangles can be read back, texture coordinates and colours only written. The
    // arrays go through methods, because each call copies or replaces a whole table.
    binder::Class<Mesh>(L, "Engine.Mesh")
        .Base<engine::Object>()
        .Static<&NewMesh>("New")
        .Getter<&VertexCount>("vertexCount")
        .Method<&GetVertices>("GetVertices")
        .Method<&GetTriangles>("GetTriangles")
        .Method<&SetVertices>("SetVertices")
        .Method<&SetUVs>("SetUVs")
        .Method<&SetColors>("SetColors")
        .Method<&SetTriangles>("SetTriangles");

    // "material" and "sharedMaterial" are two names for the same pair of functions, so neither of
    // them makes a private copy for the renderer.
    binder::Class<SceneRenderer>(L, "Engine.Renderer")
        .Base<engine::Component>()
        .Property<&LayerName, &SetLayerName>("sortingLayerName")
        .Property<&LayerId, &SetLayerId>("sortingLayerID")
        .Property<&Order, &SetOrder>("sortingOrder")
        .Property<&SharedMat, &SetSharedMat>("sharedMaterial")
        .Property<&SharedMat, &SetSharedMat>("material");
    binder::Class<engine::MeshRenderer>(L, "Engine.MeshRenderer").Base<SceneRenderer>();
    // As with the renderer's material, "mesh" and "sharedMesh" reach the same field.
    binder::Class<engine::MeshFilter>(L, "Engine.MeshFilter")
        .Base<engine::Component>()
        .Property<&FilterMesh, &SetFilterMesh>("sharedMesh")
        .Property<&FilterMesh, &SetFilterMesh>("mesh");

    binder::Class<SortingLayerFunctions>(L, "Engine.SortingLayer")
        .Static<&LayerFind>("Find")
        .Static<&LayerNameToID>("NameToID")
        .Static<&LayerIDToName>("IDToName")
        .Static<&LayerValue>("GetLayerValue")
        .Static<&LayerAdd>("Add");

    // Contributes only the layer property and names no base class.
    binder::Class<engine::GameObject>(L, "Engine.GameObject").Property<&GoLayer, &SetGoLayer>("layer");

    kRenderModes.Register(L);
    binder::Class<engine::Canvas>(L, "Engine.Canvas")
        .Base<engine::Component>()
        .Property<&CanvasMode, &SetCanvasMode>("renderMode")
        .Property<&CanvasCamera, &SetCanvasCamera>("worldCamera");
}

}  // namespace GameLogic::bindings
