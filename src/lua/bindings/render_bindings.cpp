// The renderer model for scripts: Engine.Texture, Engine.Texture2D, Engine.Material and
// Engine.Shader (property ids). Colours cross as four numbers r, g, b, a (0 to 1); texture scale
// and offset as two numbers x, y. Property accessors take the name or the id PropertyToID gave.
#include <memory>
#include <string>
#include <tuple>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/assets/texture2d.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"

namespace GameLogic::bindings {

// Engine.Shader: the class table of the shader-wide functions.
struct ShaderFunctions {};

namespace {

using engine::Color;
using engine::Material;
using engine::Texture;
using engine::Texture2D;
using engine::Vector2;
using Rgba = std::tuple<float, float, float, float>;
using Xy = std::tuple<float, float>;

Rgba Split(const Color& c) { return {c.r, c.g, c.b, c.a}; }

int TextureWidth(const Texture& t) { return t.width(); }
int TextureHeight(const Texture& t) { return t.height(); }

std::shared_ptr<Texture2D> NewTexture2D(int width, int height) {
    if (width <= 0 || height <= 0 || width > Texture2D::kMaxDimension || height > Texture2D::kMaxDimension ||
        static_cast<long long>(width) * height > Texture2D::kMaxPixels)
        throw binder::ArgError{1, "a size within the texture limits", std::to_string(width) + "x" + std::to_string(height)};
    return std::make_shared<Texture2D>(width, height);
}

std::shared_ptr<Material> NewMaterial() { return std::make_shared<Material>(); }
std::shared_ptr<Material> NewMaterialShader(const std::string& shader) { return std::make_shared<Material>(shader); }
std::shared_ptr<Material> NewMaterialCopy(const Material& other) { return Material::CopyOf(other); }

std::string ShaderName(const Material& m) { return m.shaderName(); }
void SetShaderName(Material& m, const std::string& s) { m.setShaderName(s); }
int RenderQueue(const Material& m) { return m.renderQueue(); }
void SetRenderQueue(Material& m, int q) { m.setRenderQueue(q); }
std::shared_ptr<Texture> MainTexture(const Material& m) { return m.mainTexture(); }
void SetMainTexture(Material& m, const std::shared_ptr<Texture>& t) { m.setMainTexture(t); }

bool HasName(const Material& m, const std::string& n) { return m.HasProperty(n); }
bool HasId(const Material& m, int id) { return m.HasProperty(id); }
void SetFloatName(Material& m, const std::string& n, float v) { m.SetFloat(n, v); }
void SetFloatId(Material& m, int id, float v) { m.SetFloat(id, v); }
float GetFloatName(const Material& m, const std::string& n) { return m.GetFloat(n); }
float GetFloatId(const Material& m, int id) { return m.GetFloat(id); }
void SetColorName(Material& m, const std::string& n, float r, float g, float b, float a) { m.SetColor(n, {r, g, b, a}); }
void SetColorId(Material& m, int id, float r, float g, float b, float a) { m.SetColor(id, {r, g, b, a}); }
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

int PropertyToID(const std::string& name) { return Material::PropertyToID(name); }

}  // namespace

void RegisterRender(lua_State* L) {
    binder::Class<Texture>(L, "Engine.Texture")
        .Base<engine::Object>()
        .Getter<&TextureWidth>("width")
        .Getter<&TextureHeight>("height");
    binder::Class<Texture2D>(L, "Engine.Texture2D")
        .Base<Texture>()
        .Static<&NewTexture2D>("New");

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

    binder::Class<ShaderFunctions>(L, "Engine.Shader").Static<&PropertyToID>("PropertyToID");
}

}  // namespace GameLogic::bindings
