#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/maps/WorldMapCanvas.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "graphics/ui/sprites/Sprite.h"
#include "ui/components/DrawContext.h"
#include "ui/components/WorldMapViews.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace kor {

// What the world-map canvas needs of the render device: textures of RGBA pictures and texts in a
// font. Main thread.
class WorldMapCanvasBackend {
public:
    virtual ~WorldMapCanvasBackend() = default;
    // A texture of the picture; empty when it cannot be made.
    virtual kor::shared_ptr<ui::ComponentTexture> MakeTexture(const game::WorldMapImage& image) = 0;
    // One text centred horizontally in the box (vertically when centreVertically), with a one-pixel
    // shadow at (+1, +1) unless shadowColour is 0.
    virtual void DrawText(const graphics::Font& font, std::string_view text, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint32_t shadowColour,
                          bool centreVertically) = 0;
};

// The world map's 2-D calls on the interface canvas of one draw: fills, outlines, lines and
// polygons as they stand, tiles and the overview as textures of their pictures, sprites from the
// draw's sprite requester, labels measured by the font's metrics. Kept by the map's state for its
// whole life, so the overview's texture is made once. Main thread.
class InterfaceWorldMapCanvas final : public game::WorldMapCanvas {
public:
    // The sprite cache's request flags for the map's sprites.
    static constexpr std::int32_t kSpriteFlags = 2;

    // backend may be null: then no textures are made and no text is drawn.
    explicit InterfaceWorldMapCanvas(WorldMapCanvasBackend* backend) : m_backend(backend) {}

    // The draw that the calls until the next Begin go to; false when it has no canvas.
    bool Begin(ui::DrawContext& context);
    // Lets the overview's texture go (the picture it was made from is about to change).
    void ReleaseOverview() { m_overview = {}; m_overviewPixels = nullptr; }
    // The sprite record of an id, asked of the requester on first use; empty without one.
    const graphics::SpriteRef& RequestSprite(std::int32_t spriteId, ui::SpriteRequester* sprites);

    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour) override;
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t thickness,
                         std::uint32_t colour) override;
    void DrawLine(float x0, float y0, float x1, float y1, float thickness, std::uint32_t colour) override;
    void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                     std::uint32_t colour) override;
    std::unique_ptr<game::WorldMapTileSprite> MakeTileSprite(const game::WorldMapImage& image) override;
    void DrawTileSprite(const game::WorldMapTileSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) override;
    void DrawOverviewImage(const game::WorldMapImage& image, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, float u0, float v0, float u1, float v1) override;
    void DrawSprite(const game::WorldMapSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::uint32_t colour) override;
    game::WorldMapTextSize MeasureText(const graphics::Font& font, std::string_view text,
                                       std::int32_t wrapWidth) override;
    void DrawText(const graphics::Font& font, std::string_view text, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint32_t shadowColour,
                  bool centreVertically) override;
    void Flush(bool) override {}

private:
    WorldMapCanvasBackend* m_backend;
    ui::DrawContext* m_context = nullptr;
    kor::shared_ptr<ui::ComponentTexture> m_overview;
    const std::uint8_t* m_overviewPixels = nullptr;  // the picture the overview's texture shows
    std::map<std::int32_t, graphics::SpriteRef> m_sprites;
    std::vector<std::int32_t> m_polygonVertices;
    std::vector<std::int32_t> m_polygonIndices;
};

// What the program's world-map state is made with besides the map's own sources.
struct WorldMapStateSetup {
    WorldMapCanvasBackend* backend = nullptr;
    // Monotonic milliseconds (tile ageing and the element refresh).
    std::function<std::uint64_t()> nowMs;
    // The loading text's language (0..3) and font (-1: the bar alone).
    std::int32_t languageIndex = 0;
    std::int32_t loadingFontId = -1;
};

// The interface's world-map state over the world map: the views' fields (zoom, scroll, map size,
// origin, load stage) are kept in step with the map's own, each side's changes going to the other
// (a script command's zoom as well as the view's drag); each host update after loading steps the
// flash timers and refreshes the element definitions. Main thread.
class ClientWorldMapState final : public ui::WorldMapState {
public:
    ClientWorldMapState(game::WorldMapAreaList& areas, game::WorldMapDefaultsSource defaults, Kx5Client* content,
                        game::WorldMapResources* resources, WorldMapStateSetup setup);

    void Draw(ui::DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::uint8_t mapByte) override;
    void DrawLoading(ui::DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height) override;
    void DrawOverlay(ui::DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height) override;
    void ClampScroll() override;
    // level and the position in tiles; the map byte (non-zero) gives full access.
    bool LoadMapData(std::int32_t level, std::int32_t x, std::int32_t z, std::uint8_t mapByte) override;
    void RefreshResources() override;
    // A display position on the selected area's map -> its world position (level, x, z).
    bool TranslateCoord(std::array<std::int32_t, 3>& out, const std::array<std::int32_t, 3>& in) const override;

    // The map itself, for the script commands (changes show in the view's fields at its next call).
    game::WorldMapState& GetMap() { return m_map; }
    InterfaceWorldMapCanvas& GetCanvas() { return m_canvas; }

private:
    // The view's fields as last made equal to the map's.
    struct Synced {
        float zoom = 0.0f;
        float targetZoom = 0.0f;
        std::int32_t scrollX = 0;
        std::int32_t scrollY = 0;
        std::int32_t targetScrollX = 0;
        std::int32_t targetScrollY = 0;
    };
    // The view's changes since the last sync go to the map.
    void PushFields();
    // The map's fields go to the view's.
    void PullFields();
    std::uint64_t Now() const { return m_setup.nowMs ? m_setup.nowMs() : 0; }

    game::WorldMapState m_map;
    WorldMapStateSetup m_setup;
    InterfaceWorldMapCanvas m_canvas;
    Synced m_synced;
    // The load was logged; again after a reload.
    bool m_loadLogged = false;
    std::int32_t m_loggedZoom = -1;
};

}  // namespace kor
