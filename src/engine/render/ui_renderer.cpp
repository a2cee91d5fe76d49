/*
 * Turns the interface elements of a scene into one DrawList and hands it to the back end.
 * RenderFrame calls Build, which walks the scene and passes the elements to BuildFrom; that picks
 * an Add method by each graphic's dynamic type, and overlay passes append last so they draw on
 * top. Textures and materials are cached by address, with a weak pointer beside each to tell
 * whether the address still belongs to the same object. BuildFrom sweeps the dead entries once the
 * list is complete.
 */
#include "engine/render/ui_renderer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mesh_graphic.h"
#include "engine/ui/text_layout.h"

namespace engine::render {

namespace {
Color Tint(const Color& c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }

// A local rectangle's quad on the screen, with uvs over [u0, u1] x [v0, v1] (v0 at the top).
void AddRectQuad(DrawList& out, const UiFrame& f, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                 float v1, const Color& c, TextureId tex, std::uint32_t mat, const UiElement& e) {
    // Empty and inverted rectangles add nothing. Sliced images rely on this for the strips of a
    // border that is zero wide.
    if (x1 <= x0 || y1 <= y0) return;
    const Vector2 pos[4] = {f.ToScreen(Vector2{x0, y0}), f.ToScreen(Vector2{x1, y0}), f.ToScreen(Vector2{x1, y1}),
                            f.ToScreen(Vector2{x0, y1})};
    // Positions run upwards and v runs downwards, so the two bottom corners take v1 and the two
    // top ones v0.
    const Vector2 uv[4] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
    out.AddQuad(pos, uv, c, tex, mat, e.clipped, e.clip);
}

// Tells whether an element can be skipped for a w x h screen. A rectangle that just touches an
// edge is kept; an empty clip hides the element wherever it lies.
bool Offscreen(const UiElement& e, int w, int h) {
    const Rect& r = e.screenRect;
    if (r.x > w || r.y > h || r.x + r.width < 0 || r.y + r.height < 0) return true;
    if (e.clipped && (e.clip.width <= 0 || e.clip.height <= 0)) return true;
    return false;
}
}  // namespace

namespace {
const UiRenderer* g_measuring = nullptr;  // the renderer whose measures controls use (the latest)
}

UiRenderer::UiRenderer(Renderer& backend) : backend_(backend), atlas_(backend) {
    g_measuring = this;
    // Controls that lay text out (an input field's caret) measure as the drawing does.
    SetTextMeasurerProvider([this](const std::shared_ptr<Font>& font) -> const TextMeasurer& {
        // Falls back to the default font just as AddText does, so that a caret lines up with the
        // drawn glyphs.
        return atlas_.MeasurerFor(font ? font : defaultFont_);
    });
}

UiRenderer::~UiRenderer() {
    // The provider captures `this`, so it has to go before the atlas does. When a newer renderer
    // has replaced it, the provider is that one's and stays installed.
    if (g_measuring == this) {
        SetTextMeasurerProvider(nullptr);
        g_measuring = nullptr;
    }
    // The back end is held by reference and must still be alive here.
    for (auto& [_, t] : textures_) backend_.DestroyTexture(t.id);
}

void UiRenderer::setDefaultFont(std::shared_ptr<Font> font) { defaultFont_ = std::move(font); }

TextureId UiRenderer::TextureFor(const std::shared_ptr<Texture2D>& texture) {
    if (!texture || texture->width() <= 0 || texture->height() <= 0) return kWhiteTexture;
    auto it = textures_.find(texture.get());
    // An expired entry means the old texture died and a new one now has its address; the cached id
    // would show the old pixels.
    if (it != textures_.end() && !it->second.texture.expired()) {
        // The wrap mode can change after the upload, so it is compared on each use and sent only
        // when it differs.
        if (it->second.wrap != texture->wrapMode()) {
            it->second.wrap = texture->wrapMode();
            backend_.SetTextureWrap(it->second.id, it->second.wrap);
        }
        return it->second.id;
    }
    if (it != textures_.end()) {
        backend_.DestroyTexture(it->second.id);  // an old texture at the same address
        textures_.erase(it);
    }
    TextureId id = backend_.CreateTexture(texture->width(), texture->height(), texture->pixels().data());
    // A new texture is taken to clamp already, so only other modes are sent.
    if (texture->wrapMode() != TextureWrapMode::Clamp) backend_.SetTextureWrap(id, texture->wrapMode());
    textures_[texture.get()] = {texture, id, texture->wrapMode()};
    return id;
}

TextureId UiRenderer::TextureIdFor(const std::shared_ptr<Texture>& texture) {
    if (!texture || texture->isDestroyed()) return kWhiteTexture;
    // A render texture supplies its own back end id, so it bypasses textures_ and SweepTextures
    // never destroys it.
    if (auto* rt = dynamic_cast<RenderTexture*>(texture.get())) {
        // Few per frame: the back end skips a mode it has already.
        const TextureId id = rt->BackendId(backend_);
        backend_.SetTextureWrap(id, rt->wrapMode());
        return id;
    }
    if (auto t2 = std::dynamic_pointer_cast<Texture2D>(texture)) return TextureFor(t2);
    return kWhiteTexture;
}

std::uint32_t UiRenderer::MaterialFor(const std::shared_ptr<Material>& material) {
    if (!material) return 0;
    auto it = materials_.find(material.get());
    if (it != materials_.end() && !it->second.first.expired()) return it->second.second;
    // Masking the counter keeps the top bit free to mean grey: a counter value of 5 gives 5 for an
    // ordinary material and 0x80000005 for a grey one. The shader name is read only here, when the
    // id is given.
    std::uint32_t id = nextMaterial_++ & ~kGrayscaleMaterialBit;
    if (material->shaderName() == kGrayscaleShader) id |= kGrayscaleMaterialBit;
    materials_[material.get()] = {material, id};
    return id;
}

// Texture entries own a back end id that must be destroyed with them; material entries hold only a
// number, so erasing them is enough.
void UiRenderer::SweepTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.texture.expired()) {
            backend_.DestroyTexture(it->second.id);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = materials_.begin(); it != materials_.end();)
        it = it->second.first.expired() ? materials_.erase(it) : std::next(it);
}

void UiRenderer::AddPlaceholder(const UiElement& e, DrawList& out) {
    // Magenta with a darker inner square: unmistakable, and visible on any background.
    const Rect& r = e.rect;
    AddRectQuad(out, e.frame, r.x, r.y, r.x + r.width, r.y + r.height, 0, 0, 1, 1, Tint({1, 0, 1, 1}, e.alpha), kWhiteTexture, 0, e);
    // A quarter of the shorter side on every edge: an 80 x 40 rectangle gets an inset of 10 and an
    // inner box of 60 x 20.
    float inset = std::min(r.width, r.height) / 4;
    AddRectQuad(out, e.frame, r.x + inset, r.y + inset, r.x + r.width - inset, r.y + r.height - inset, 0, 0, 1, 1,
                Tint({0.5f, 0, 0.5f, 1}, e.alpha), kWhiteTexture, 0, e);
}

// Works in stages on one rectangle: the sprite sets the uvs and may shrink the rectangle to its
// aspect, then slicing or filling cuts up what is left. Types that neither slice nor fill end in
// the single quad at the bottom.
void UiRenderer::AddImage(const UiElement& e, Image& img, DrawList& out) {
    if (img.isPlaceholder()) return AddPlaceholder(e, out);
    Color c = Tint(img.color, e.alpha);
    // Leaving before TextureFor means a fully transparent image does not cause an upload.
    if (c.a <= 0) return;
    std::uint32_t mat = MaterialFor(img.material);
    Rect r = e.rect;
    TextureId tex = kWhiteTexture;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    Sprite::Border border;
    float tw = 1, th = 1;
    if (img.sprite && img.sprite->texture()) {
        const auto& t = img.sprite->texture();
        tex = TextureFor(t);
        // At least 1, since the uvs and border widths are divided by these sizes.
        tw = static_cast<float>(std::max(t->width(), 1));
        th = static_cast<float>(std::max(t->height(), 1));
        const Rect& sr = img.sprite->rect();
        u0 = sr.x / tw;
        v0 = sr.y / th;
        u1 = (sr.x + sr.width) / tw;
        v1 = (sr.y + sr.height) / th;
        border = img.sprite->border;
        if (img.preserveAspect && sr.width > 0 && sr.height > 0 && r.width > 0 && r.height > 0) {
            float aspect = sr.width / sr.height;
            // A 100 x 50 sprite in a 300 x 100 rectangle has aspect 2 against 3, so the width
            // becomes 200 and x moves right by 50 to stay centred.
            if (r.width / r.height > aspect) {
                float w = r.height * aspect;
                r.x += (r.width - w) / 2;
                r.width = w;
            } else {
                float h = r.width / aspect;
                r.y += (r.height - h) / 2;
                r.height = h;
            }
        }
    }
    float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    // Without borders there is nothing to slice, and the image falls through to the plain quad.
    if (img.type == Image::Type::Sliced && (border.left > 0 || border.right > 0 || border.top > 0 || border.bottom > 0)) {
        // Borders keep their pixel size (shrunk together when the rectangle is smaller than both).
        float bl = border.left, br = border.right, bb = border.bottom, bt = border.top;
        // Borders of 30 and 10 in a width of 20 give a factor of 0.5, so they draw 15 and 5 wide
        // and the middle column vanishes.
        float sx = (bl + br) > r.width && bl + br > 0 ? r.width / (bl + br) : 1;
        float sy = (bb + bt) > r.height && bb + bt > 0 ? r.height / (bb + bt) : 1;
        const float xs[4] = {x0, x0 + bl * sx, x1 - br * sx, x1};
        const float ys[4] = {y0, y0 + bb * sy, y1 - bt * sy, y1};
        // The uvs use the unscaled borders: a shrunk border still shows its whole strip of the
        // sprite, only smaller.
        const float us[4] = {u0, u0 + bl / tw, u1 - br / tw, u1};
        const float vs[4] = {v1, v1 - bb / th, v0 + bt / th, v0};  // v counts from the top
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (i == 1 && j == 1 && !img.fillCenter) continue;
                // ys rises while vs falls, so the top edge's v is vs[j + 1] and comes first.
                AddRectQuad(out, e.frame, xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], vs[j + 1], us[i + 1], vs[j], c, tex, mat, e);
            }
        return;
    }
    if (img.type == Image::Type::Filled) {
        // clamp would let NaN through, so a fill amount that is not finite counts as full.
        float t = std::clamp(std::isfinite(img.fillAmount) ? img.fillAmount : 1.0f, 0.0f, 1.0f);
        if (t <= 0) return;
        if (img.fillMethod == Image::FillMethod::Horizontal) {
            // The uvs are cut by the same share as the rectangle, which uncovers the picture
            // instead of squeezing it. For x from 0 to 200 and t = 0.25, origin 0 keeps 0 to 50
            // and the other origin keeps 150 to 200.
            if (img.fillOrigin == 0) { x1 = x0 + (x1 - x0) * t; u1 = u0 + (u1 - u0) * t; }
            else { x0 = x1 - (x1 - x0) * t; u0 = u1 - (u1 - u0) * t; }
        } else if (img.fillMethod == Image::FillMethod::Vertical) {
            // Filling from the bottom moves the top edge, whose texture coordinate is v0; filling
            // from the top moves v1.
            if (img.fillOrigin == 0) { y1 = y0 + (y1 - y0) * t; v0 = v1 - (v1 - v0) * t; }
            else { y0 = y1 - (y1 - y0) * t; v1 = v0 + (v1 - v0) * t; }
        } else if (t < 1) {
            // Radial: a fan from the centre, starting at the top, sweeping clockwise unless asked.
            std::vector<Vector2> pos, uv;
            float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            pos.push_back(e.frame.ToScreen(Vector2{cx, cy}));
            uv.push_back({(u0 + u1) / 2, (v0 + v1) / 2});
            // A full turn would take 64 steps, so a quarter takes 16; at least 2 are used for thin
            // slices.
            int steps = std::max(2, static_cast<int>(std::ceil(64 * t)));
            for (int k = 0; k <= steps; ++k) {
                // The angle starts at a quarter turn, straight up. Clockwise with t = 0.25 it
                // falls to 0, so the fan ends pointing right.
                float a = 3.14159265f / 2 + (img.fillClockwise ? -1.0f : 1.0f) * 2 * 3.14159265f * t * static_cast<float>(k) / static_cast<float>(steps);
                float dx = std::cos(a), dy = std::sin(a);
                // Stretches the unit direction until its longer component is 1: at 45 degrees both
                // are about 0.707, s is about 1.414 and the point lands on the corner (1, 1). The
                // larger component never gets near zero, so the division holds.
                float s = 1 / std::max(std::fabs(dx), std::fabs(dy));  // out to the square's edge
                float px = std::clamp(dx * s, -1.0f, 1.0f), py = std::clamp(dy * s, -1.0f, 1.0f);
                pos.push_back(e.frame.ToScreen(Vector2{cx + px * (x1 - x0) / 2, cy + py * (y1 - y0) / 2}));
                // The v term is subtracted because py points up while v counts down.
                uv.push_back({(u0 + u1) / 2 + px * (u1 - u0) / 2, (v0 + v1) / 2 - py * (v1 - v0) / 2});
            }
            out.AddFan(pos, uv, c, tex, mat, e.clipped, e.clip);
            return;
        }
    }
    AddRectQuad(out, e.frame, x0, y0, x1, y1, u0, v0, u1, v1, c, tex, mat, e);
}

void UiRenderer::AddRawImage(const UiElement& e, RawImage& img, DrawList& out) {
    if (img.isPlaceholder()) return AddPlaceholder(e, out);
    Color c = Tint(img.color, e.alpha);
    if (c.a <= 0) return;
    const Rect& r = e.rect;
    Rect uv = img.uvRect;
    // The material's main-texture scale and offset apply on top (sprite sheets, scrolling).
    static const int mainTex = Material::PropertyToID("_MainTex");
    if (img.material && img.material->GetPropertyType(mainTex) == Material::PropertyType::Texture) {
        const Vector2 s = img.material->GetTextureScale(mainTex), o = img.material->GetTextureOffset(mainTex);
        // A full uvRect with scale 0.5 and offset 0.5 on both axes becomes (0.5, 0.5, 0.5, 0.5).
        uv = {uv.x * s.x + o.x, uv.y * s.y + o.y, uv.width * s.x, uv.height * s.y};
    }
    // No texture of its own: the material's main texture, or the global texture it reads.
    const std::shared_ptr<Texture> texture = img.texture ? img.texture : (img.material ? Shader::Resolve(img.material.get(), mainTex) : nullptr);
    // uvRect counts from the bottom and the list's v from the top, hence the flip: y = 0.5 with
    // height 0.5 gives v from 0 to 0.5, the upper half.
    AddRectQuad(out, e.frame, r.x, r.y, r.x + r.width, r.y + r.height, uv.x, 1 - (uv.y + uv.height), uv.x + uv.width, 1 - uv.y, c,
                TextureIdFor(texture), MaterialFor(img.material), e);
}

void UiRenderer::AddText(const UiElement& e, Text& text, DrawList& out) {
    if (text.text.empty()) return;
    const std::shared_ptr<Font>& font = text.font ? text.font : defaultFont_;
    const TextMeasurer& m = atlas_.MeasurerFor(font);
    const TextSettings settings = SettingsOf(text, e.rect.width, e.rect.height);
    // The key is a bare address, so a new Text may find a dead one's entry. It is reused only when
    // text, settings, font and measurer all match.
    CachedLayout& cached = layouts_[&text];
    // Compares ownership in both directions rather than addresses, so a new font placed where an
    // old one was does not pass for it. noFont separates a layout made without a font from one
    // whose font has died.
    const bool sameFont = font ? (!cached.noFont && !cached.font.expired() && !cached.font.owner_before(font) &&
                                  !font.owner_before(cached.font))
                               : cached.noFont;
    if (cached.usedInBuild == 0 || !sameFont || cached.measurer != &m || cached.settings != settings || cached.text != text.text) {
        cached.layout = LayoutText(text.text, settings, m);
        ++layoutsMade_;
        cached.text = text.text;
        cached.settings = settings;
        cached.font = font;
        cached.noFont = !font;
        cached.measurer = &m;
    }
    cached.usedInBuild = builds_;
    const TextLayout& layout = cached.layout;
    TextureId tex = atlas_.texture();
    std::uint32_t mat = MaterialFor(text.material);
    for (const PlacedGlyph& g : layout.glyphs) {
        if (g.character == ' ' || g.character == '\n') continue;
        AtlasGlyph ag = atlas_.Glyph(font, g);
        // A valid glyph without area has nothing to draw; an invalid one goes on to the box below.
        if (ag.valid && (ag.width <= 0 || ag.height <= 0)) continue;
        Color c = Tint(g.color, e.alpha);
        float px = e.rect.x + g.x, py = e.rect.y + g.y;
        if (!ag.valid) {
            // No font to draw with: a box per character, so the text's place still shows.
            AddRectQuad(out, e.frame, px + g.advance * 0.1f, py, px + g.advance * 0.9f, py + g.size * 0.7f, 0, 0, 1, 1,
                        {c.r, c.g, c.b, c.a * 0.5f}, kWhiteTexture, mat, e);
            continue;
        }
        // ag.top is the quad's upper edge above py: with top 10 and height 12 the glyph spans from
        // 2 below py to 10 above it.
        AddRectQuad(out, e.frame, px + ag.left, py + ag.top - ag.height, px + ag.left + ag.width, py + ag.top, ag.u0, ag.v0, ag.u1,
                    ag.v1, c, tex, mat, e);
    }
}

void UiRenderer::AddMesh(const UiElement& e, MeshGraphic& g, DrawList& out) {
    // mesh_ and meshVertices_ are scratch members shared by all mesh graphics, so both are emptied
    // before each one is filled.
    mesh_.Clear();
    g.PopulateMesh(e.rect, mesh_);
    meshVertices_.clear();
    meshVertices_.reserve(mesh_.vertices.size());
    // Rounds instead of truncating: 0.5 becomes 127.5 and then 128.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    for (const UiVertex& v : mesh_.vertices) {
        Vector2 p = e.frame.ToScreen(v.position);
        Color c = Tint(v.color, e.alpha);
        meshVertices_.push_back({p.x, p.y, v.uv.x, v.uv.y, byte(c.r), byte(c.g), byte(c.b), byte(c.a)});
    }
    // The vertices were converted one for one and in order, which keeps the mesh's own indices
    // valid.
    out.AddTriangles(meshVertices_, mesh_.indices, TextureFor(g.meshTexture()), MaterialFor(g.material), e.clipped, e.clip);
}

void UiRenderer::BuildFrom(const std::vector<UiElement>& elements, int width, int height, DrawList& out, bool withOverlays,
                           bool cullOffscreen) {
    out.Clear();
    out.width = width;
    out.height = height;
    // Advanced before any text is added, as AddText stamps its layouts with this number and the
    // sweep at the end measures their age by it.
    ++builds_;
    atlas_.Flush();  // the atlas has its id before the first glyph quad names it
    for (const UiElement& e : elements) {
        if (!e.graphic || !e.visibleInMask || e.alpha <= 0) continue;
        // With culling off, screenRect is ignored and only an empty clip drops an element.
        if (cullOffscreen ? Offscreen(e, width, height) : (e.clipped && (e.clip.width <= 0 || e.clip.height <= 0))) continue;
        // The first matching type wins, and a graphic of none of these types draws nothing.
        if (auto* img = dynamic_cast<Image*>(e.graphic)) AddImage(e, *img, out);
        else if (auto* raw = dynamic_cast<RawImage*>(e.graphic)) AddRawImage(e, *raw, out);
        else if (auto* text = dynamic_cast<Text*>(e.graphic)) AddText(e, *text, out);
        else if (auto* mesh = dynamic_cast<MeshGraphic*>(e.graphic)) AddMesh(e, *mesh, out);
    }
    // Runs over a copy, so a pass may add or remove passes while it runs; the change counts from
    // the next build.
    for (auto& [id, pass] : withOverlays ? std::vector<std::pair<int, OverlayPass>>(overlays_) : std::vector<std::pair<int, OverlayPass>>{}) {
        try {
            pass(out, width, height);
        } catch (const std::exception& ex) {
            // A throwing pass does not stop the later ones, and whatever it had already appended
            // stays in the list.
            Debug::LogException(std::string("Overlay pass threw: ") + ex.what());
        }
    }
    // AddText asks the atlas for glyphs after the first flush, so it is flushed again before the
    // caller draws the list.
    atlas_.Flush();
    SweepTextures();
    // A frame builds several lists (canvas groups, world-space canvases, the overlay): layouts not
    // used in the last kLayoutKeepBuilds builds go, swept that often.
    if (builds_ % kLayoutKeepBuilds == 0)
        std::erase_if(layouts_, [this](const auto& entry) { return builds_ - entry.second.usedInBuild >= kLayoutKeepBuilds; });
}

int UiRenderer::AddOverlayPass(OverlayPass pass) {
    if (!pass) return 0;
    int id = nextOverlay_++;
    overlays_.emplace_back(id, std::move(pass));
    return id;
}

void UiRenderer::RemoveOverlayPass(int id) {
    // remove_if keeps the others in order, so the remaining passes still draw in the order they
    // were added; an unknown id changes nothing.
    overlays_.erase(std::remove_if(overlays_.begin(), overlays_.end(), [id](auto& o) { return o.first == id; }), overlays_.end());
}

void UiRenderer::Build(Engine& engine, int width, int height, DrawList& out) {
    // elements_ is refilled on each build, because its entries point at graphics of the scene as
    // it was walked.
    elements_.clear();
    WalkScene(engine, elements_);
    BuildFrom(elements_, width, height, out);
}

void UiRenderer::RenderFrame(Engine& engine, int width, int height) {
    Build(engine, width, height, list_);
    backend_.Render(list_);
}

}  // namespace engine::render
