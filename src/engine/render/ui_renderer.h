#pragma once
// Turns the scene's canvases into a DrawList: one walk (engine/ui/canvas_walk.h) gives the graphics
// in drawing order; each becomes quads (images: simple, sliced, filled; raw images; text glyphs from
// the glyph atlas; a magenta placeholder for a missing picture). Neighbouring graphics with the same
// texture, material and clip share one draw command, so a canvas of many images on one sprite sheet
// is a few draw calls.
//
// Textures are uploaded to the back end the first time a graphic uses them and released once the
// texture object is gone. Main thread only.
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/glyph_atlas.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas_walk.h"
#include "engine/ui/mesh_graphic.h"

namespace engine {
class Engine;
class Font;
class Texture;
class Texture2D;
class Material;
class Image;
class RawImage;
class Text;
}  // namespace engine

namespace engine::render {

class UiRenderer {
public:
    explicit UiRenderer(Renderer& backend);
    ~UiRenderer();

    // The font for texts that name none (or whose font is missing).
    void setDefaultFont(std::shared_ptr<Font> font);
    const std::shared_ptr<Font>& defaultFont() const { return defaultFont_; }

    // Builds the frame of the engine's scene at a screen size.
    void Build(Engine& engine, int width, int height, DrawList& out);
    // Builds from elements already walked (tests, benchmarks); the overlay passes run when asked.
    // Elements wholly outside 0..width x 0..height are skipped unless cullOffscreen is off (world-
    // space canvases, laid out in their own units).
    void BuildFrom(const std::vector<UiElement>& elements, int width, int height, DrawList& out, bool withOverlays = true,
                   bool cullOffscreen = true);
    // Build and draw.
    void RenderFrame(Engine& engine, int width, int height);

    // Passes that draw after every canvas, in the order added (a developer overlay's immediate-mode
    // GUI, debug shapes): each appends to the frame's list with the list's own AddQuad / AddFan, and
    // may use the glyph atlas for text. Returns an id for RemoveOverlayPass.
    using OverlayPass = std::function<void(DrawList& list, int width, int height)>;
    int AddOverlayPass(OverlayPass pass);
    void RemoveOverlayPass(int id);

    // The back end's id for a texture (uploaded on first use; a render target made on first use),
    // and the batching id of a material; shared with the scene's renderers.
    TextureId TextureIdFor(const std::shared_ptr<Texture>& texture);
    std::uint32_t MaterialIdFor(const std::shared_ptr<Material>& material) { return MaterialFor(material); }

    Renderer& backend() { return backend_; }
    GlyphAtlas& atlas() { return atlas_; }
    const DrawList& lastList() const { return list_; }
    // Texts laid out (shaped and wrapped) so far; an unchanged text is laid out once.
    std::size_t layoutsMade() const { return layoutsMade_; }

private:
    TextureId TextureFor(const std::shared_ptr<Texture2D>& texture);
    std::uint32_t MaterialFor(const std::shared_ptr<Material>& material);
    void AddImage(const UiElement& e, Image& image, DrawList& out);
    void AddRawImage(const UiElement& e, RawImage& image, DrawList& out);
    void AddText(const UiElement& e, Text& text, DrawList& out);
    void AddMesh(const UiElement& e, MeshGraphic& graphic, DrawList& out);
    void AddPlaceholder(const UiElement& e, DrawList& out);
    void SweepTextures();

    Renderer& backend_;
    GlyphAtlas atlas_;
    UiMesh mesh_;                       // reused between mesh graphics
    std::vector<Vertex> meshVertices_;
    std::shared_ptr<Font> defaultFont_;
    struct CachedTexture { std::weak_ptr<Texture2D> texture; TextureId id; TextureWrapMode wrap; };
    std::unordered_map<const Texture2D*, CachedTexture> textures_;
    std::unordered_map<const Material*, std::pair<std::weak_ptr<Material>, std::uint32_t>> materials_;
    std::uint32_t nextMaterial_ = 1;
    DrawList list_;
    std::vector<UiElement> elements_;
    std::vector<std::pair<int, OverlayPass>> overlays_;
    int nextOverlay_ = 1;
    // The last layout of each text element: a text whose characters, settings and font are those of
    // the last frame is not laid out (shaped, wrapped) again.
    struct CachedLayout {
        std::string text;
        TextSettings settings;
        std::weak_ptr<Font> font;  // held weakly: a new font never passes for a freed one
        bool noFont = false;
        const TextMeasurer* measurer = nullptr;
        TextLayout layout;
        std::uint64_t usedInBuild = 0;
    };
    std::unordered_map<const Text*, CachedLayout> layouts_;
    std::uint64_t builds_ = 0;
    std::size_t layoutsMade_ = 0;
    static constexpr std::uint64_t kLayoutKeepBuilds = 256;
};

}  // namespace engine::render
