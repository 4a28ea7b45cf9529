/*
 * Carries the world map's drawing calls to the interface canvas and keeps a view's zoom and scroll
 * fields in step with the map behind them. Calls that draw, load, clamp or refresh go the same
 * way: PushFields hands the view's changes to the map, the map does its work, and PullFields
 * copies the result back. For a draw, Begin first points the canvas at the current context, and
 * the map then calls back into that canvas. Sprite records and the overview's texture stay in the
 * canvas between draws, while each tile owns its own texture.
 */
#include "sk2client/services/WorldMapClientState.h"

#include "core/log/Logger.h"
#include "game/forgeline5/maps/WorldMapArea.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextLayout.h"

#include <cmath>

namespace kor {
namespace {

// The interface canvas's blend mode for alpha blending.
constexpr std::int32_t kWorldMapBlendAlpha = 1;
// Tiles and the overview are drawn with this fixed colour, whereas DrawSprite passes on the colour
// its caller chose.
constexpr std::uint32_t kWorldMapWhite = 0xFFFFFFFFu;

// A tile's picture as a texture of the render device.
class InterfaceWorldMapTile final : public game::WorldMapTileSprite {
public:
    explicit InterfaceWorldMapTile(kor::shared_ptr<ui::ComponentTexture> texture) : texture(std::move(texture)) {}
    kor::shared_ptr<ui::ComponentTexture> texture;
};

// Rounds to the nearest pixel with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t WorldMapRoundPixel(float value)
{
    // The negated test also catches NaN, for which every comparison is false. The limit keeps the
    // result inside the 32-bit range, so the cast below cannot overflow; anything beyond it
    // becomes 0.
    if (!(std::fabs(value) < 1.0e9f))
        return 0;
    return static_cast<std::int32_t>(std::lround(value));
}

}  // namespace

// ---- Canvas -----------------------------------------------------------------------------------

bool InterfaceWorldMapCanvas::Begin(ui::DrawContext& context)
{
    // Kept by pointer, not copied: the context has to outlive the drawing calls made until the
    // next Begin. It is stored even when the result is false, which is why the drawing methods
    // test the canvas again themselves.
    m_context = &context;
    return context.canvas != nullptr;
}

const graphics::SpriteRef& InterfaceWorldMapCanvas::RequestSprite(std::int32_t spriteId, ui::SpriteRequester* sprites)
{
    // Gives the negative ids an empty record to refer to without adding an entry to m_sprites.
    static const graphics::SpriteRef kNone;
    if (spriteId < 0)
        return kNone;
    // A map's entries do not move when others are added, so the returned reference stays valid
    // across later requests.
    graphics::SpriteRef& held = m_sprites[spriteId];
    // An entry that is still empty is asked for again at the next call, so a request that yielded
    // nothing, or a call without a requester, does not settle the matter for that id.
    if (!held && sprites)
        held = sprites->RequestSprite(static_cast<std::uint64_t>(spriteId), kSpriteFlags);
    return held;
}

void InterfaceWorldMapCanvas::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                       std::uint32_t colour)
{
    if (m_context && m_context->canvas)
        m_context->canvas->FillRect(x, y, width, height, colour, kWorldMapBlendAlpha);
}

void InterfaceWorldMapCanvas::DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                              std::int32_t thickness, std::uint32_t colour)
{
    if (m_context && m_context->canvas)
        m_context->canvas->DrawRectOutline(x, y, width, height, thickness, colour, kWorldMapBlendAlpha);
}

void InterfaceWorldMapCanvas::DrawLine(float x0, float y0, float x1, float y1, float thickness, std::uint32_t colour)
{
    if (m_context && m_context->canvas)
        m_context->canvas->DrawLine(x0, y0, x1, y1, thickness, colour, kWorldMapBlendAlpha, false);
}

void InterfaceWorldMapCanvas::DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                                          std::uint32_t colour)
{
    if (!m_context || !m_context->canvas)
        return;
    // Points come as x, y pairs; an odd last value is dropped, so 7 floats make 3 points.
    const std::size_t count = points.size() / 2;
    // The two buffers are members so that their storage is reused from one polygon to the next;
    // they must be emptied here or the previous polygon's points would remain in front.
    m_polygonVertices.clear();
    m_polygonIndices.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // x, y and an untextured point's texture coordinates.
        m_polygonVertices.insert(m_polygonVertices.end(),
                                 {WorldMapRoundPixel(points[2 * i]), WorldMapRoundPixel(points[2 * i + 1]), 0, 0});
    }
    // Whole triangles over existing points only.
    for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
        // A triangle with a bad index is skipped whole, so the later ones keep their grouping by
        // three. With 4 points, the indices 0 1 2 0 2 4 leave only the first triangle. Indices
        // left over after the last full three are never reached.
        if (indices[t] >= count || indices[t + 1] >= count || indices[t + 2] >= count)
            continue;
        for (std::size_t k = 0; k < 3; ++k)
            m_polygonIndices.push_back(static_cast<std::int32_t>(indices[t + k]));
    }
    // Also covers a polygon without points, since no index can then be below the count.
    if (m_polygonIndices.empty())
        return;
    m_context->canvas->DrawPolygon(m_polygonVertices.data(), static_cast<std::int32_t>(count), m_polygonIndices.data(),
                                   static_cast<std::int32_t>(m_polygonIndices.size()), colour, ui::SpriteTexture{});
}

std::unique_ptr<game::WorldMapTileSprite> InterfaceWorldMapCanvas::MakeTileSprite(const game::WorldMapImage& image)
{
    // Null is the answer for a missing backend, an empty picture or a texture that could not be
    // made, so a tile that exists holds a texture.
    if (!m_backend || image.IsEmpty())
        return nullptr;
    kor::shared_ptr<ui::ComponentTexture> texture = m_backend->MakeTexture(image);
    if (!texture)
        return nullptr;
    return std::make_unique<InterfaceWorldMapTile>(std::move(texture));
}

void InterfaceWorldMapCanvas::DrawTileSprite(const game::WorldMapTileSprite& sprite, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height)
{
    // The map hands back its tiles by their base type; a sprite of another kind fails the cast and
    // is not drawn.
    const auto* tile = dynamic_cast<const InterfaceWorldMapTile*>(&sprite);
    if (!tile || !tile->texture || !m_context || !m_context->canvas)
        return;
    m_context->canvas->DrawUpright(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                   static_cast<float>(height), kWorldMapWhite, 0.0f, 0.0f, 1.0f, 1.0f,
                                   tile->texture->GetTexture());
}

void InterfaceWorldMapCanvas::DrawOverviewImage(const game::WorldMapImage& image, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height, float u0, float v0, float u1,
                                                float v1)
{
    if (!m_context || !m_context->canvas || image.IsEmpty())
        return;
    // The picture is recognised by the address of its pixels, not by their content. New pixels at
    // the same address would keep the old texture, so LoadMapData calls ReleaseOverview while the
    // map is not loaded. A texture that could not be made is tried again at the next draw.
    if (!m_overview || m_overviewPixels != image.pixels.data()) {
        m_overview = m_backend ? m_backend->MakeTexture(image) : kor::shared_ptr<ui::ComponentTexture>();
        m_overviewPixels = image.pixels.data();
    }
    if (!m_overview)
        return;
    m_context->canvas->DrawUpright(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                   static_cast<float>(height), kWorldMapWhite, u0, v0, u1, v1,
                                   m_overview->GetTexture());
}

void InterfaceWorldMapCanvas::DrawSprite(const game::WorldMapSprite& sprite, std::int32_t x, std::int32_t y,
                                         std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    if (!m_context || !m_context->canvas || !m_context->sprites)
        return;
    // The record may exist before its image can be drawn; until the requester reports Ready with a
    // texture handle, the sprite is left out of this draw.
    const graphics::SpriteRef& record = RequestSprite(sprite.id, m_context->sprites);
    ui::SpriteImage image;
    if (!record || m_context->sprites->GetSpriteForDraw(record, image) != ui::SpriteLoad::Ready ||
        !image.texture.handle)
        return;
    // The rectangle holds a corner and a size, while the call wants two corners: 0.25, 0.5 with
    // size 0.25, 0.25 becomes 0.25, 0.5 to 0.5, 0.75.
    m_context->canvas->DrawUpright(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                   static_cast<float>(height), colour, image.rect[0], image.rect[1],
                                   image.rect[0] + image.rect[2], image.rect[1] + image.rect[3], image.texture);
}

game::WorldMapTextSize InterfaceWorldMapCanvas::MeasureText(const graphics::Font& font, std::string_view text,
                                                            std::int32_t wrapWidth)
{
    if (!font.metrics || text.empty())
        return {};
    graphics::TextLayout::LineList lines;
    // A wrap width of 0 or less means no width limit.
    const std::int32_t count = graphics::TextLayout::BreakLines(
        lines, text, *font.metrics, wrapWidth > 0 ? std::optional<std::int32_t>(wrapWidth) : std::nullopt, 0);
    std::int32_t width = 0;
    for (const graphics::LineRange& line : lines)
        width = std::max(width, line.width);
    // The width is that of the widest line and the height counts whole lines: lines of 40 and 55
    // at a line height of 12 measure 55 by 24.
    return {width, count * font.metrics->lineHeight};
}

void InterfaceWorldMapCanvas::DrawText(const graphics::Font& font, std::string_view text, std::int32_t x,
                                       std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                                       std::uint32_t shadowColour, bool centreVertically)
{
    if (m_backend && m_context && !text.empty())
        m_backend->DrawText(font, text, x, y, width, height, colour, shadowColour, centreVertically);
}

// ---- State ------------------------------------------------------------------------------------

ClientWorldMapState::ClientWorldMapState(game::WorldMapAreaList& areas, game::WorldMapDefaultsSource defaults,
                                         Kx5Client* content, game::WorldMapResources* resources,
                                         WorldMapStateSetup setup)
    : m_map(areas, std::move(defaults), content, resources), m_setup(std::move(setup)), m_canvas(m_setup.backend)
{
    // Gives the view's fields and m_synced the map's starting values; otherwise the first
    // PushFields would take the difference for a change by the view and overwrite the map.
    PullFields();
}

// With zoom and m_synced.zoom both 2 and the map set to 3 by a script, nothing is pushed and the
// next PullFields brings 3 to the view. If the view has moved to 4 meanwhile, 4 replaces the
// script's 3.
void ClientWorldMapState::PushFields()
{
    // Only what the view changed since the last sync: the map's own changes (a script's zoom) stay.
    if (zoom != m_synced.zoom)
        m_map.zoom = zoom;
    if (targetZoom != m_synced.targetZoom)
        m_map.targetZoom = targetZoom;
    if (scrollX != m_synced.scrollX)
        m_map.centreX = scrollX;
    if (scrollY != m_synced.scrollY)
        m_map.centreY = scrollY;
    if (targetScrollX != m_synced.targetScrollX)
        m_map.targetCentreX = targetScrollX;
    if (targetScrollY != m_synced.targetScrollY)
        m_map.targetCentreY = targetScrollY;
}

void ClientWorldMapState::PullFields()
{
    // The load stage, map size and origin go one way only: PushFields does not send them, so a
    // value written to them on the view's side is lost here.
    loadStage = m_map.GetLoadStage();
    zoom = m_synced.zoom = m_map.zoom;
    targetZoom = m_synced.targetZoom = m_map.targetZoom;
    scrollX = m_synced.scrollX = m_map.centreX;
    scrollY = m_synced.scrollY = m_map.centreY;
    targetScrollX = m_synced.targetScrollX = m_map.targetCentreX;
    targetScrollY = m_synced.targetScrollY = m_map.targetCentreY;
    mapWidth = m_map.viewWidth;
    mapHeight = m_map.viewHeight;
    originX = m_map.originX;
    // The map calls its second horizontal axis y where the view calls it z.
    originZ = m_map.originY;
}

void ClientWorldMapState::Draw(ui::DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height, std::uint8_t mapByte)
{
    PushFields();
    // Without a canvas only the drawing is skipped; the fields are still synchronised on both
    // sides of it.
    if (m_canvas.Begin(context))
        m_map.Draw(m_canvas, x, y, width, height, mapByte != 0, Now());
    PullFields();
}

void ClientWorldMapState::DrawLoading(ui::DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height)
{
    PushFields();
    if (m_canvas.Begin(context))
        m_map.DrawLoading(m_canvas, x, y, width, height, m_setup.languageIndex, m_setup.loadingFontId);
    PullFields();
}

void ClientWorldMapState::DrawOverlay(ui::DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height)
{
    PushFields();
    // The stage is tested after the push and before Begin, so an unloaded map draws no overview.
    if (m_map.GetLoadStage() == game::WorldMapState::kLoadedStage && m_canvas.Begin(context))
        m_map.DrawOverview(m_canvas, x, y, width, height);
    PullFields();
}

void ClientWorldMapState::ClampScroll()
{
    PushFields();
    m_map.ClampScroll();
    PullFields();
}

bool ClientWorldMapState::LoadMapData(std::int32_t level, std::int32_t x, std::int32_t z, std::uint8_t mapByte)
{
    PushFields();
    const bool loaded = m_map.LoadMapData(game::WorldMapCoord{level, x, z}, mapByte != 0);
    // Until loaded the overview's picture may still be replaced (a new area, a reset).
    if (!loaded)
        m_canvas.ReleaseOverview();
    // One line is logged per load: m_loadLogged follows the last result, so a call that returns
    // false arms the message again for the next success.
    if (loaded && !m_loadLogged) {
        const game::WorldMapArea* area = m_map.GetSelectedArea();
        core::Logger::Get().Write("world map: area " + std::to_string(m_map.GetSelectedAreaId()) + " \"" +
                                      (area ? area->GetDisplayName() : std::string()) + "\" loaded around tile (" +
                                      std::to_string(x) + ", " + std::to_string(z) + "), level " +
                                      std::to_string(level) + ", zoom " + std::to_string(m_map.GetZoomPercent()) + "%",
                                  kLogInfo);
        // Remembering the zoom just logged keeps the branch below quiet until the percentage
        // really differs, for example from 50 to 75.
        m_loggedZoom = m_map.GetZoomPercent();
    } else if (loaded && m_map.GetZoomPercent() != m_loggedZoom) {
        // A script's zoom (the slider's, say) once the map shows.
        m_loggedZoom = m_map.GetZoomPercent();
        core::Logger::Get().Write("world map: zoom now " + std::to_string(m_loggedZoom) + "%", kLogInfo);
    }
    m_loadLogged = loaded;
    PullFields();
    return loaded;
}

void ClientWorldMapState::RefreshResources()
{
    PushFields();
    // Flash timers stand still until the map is loaded, then advance one step per call, so their
    // pace follows how often this is called.
    if (m_map.GetLoadStage() == game::WorldMapState::kLoadedStage) {
        m_map.StepFlashTimers(game::WorldMapState::FlashList::Elements);
        m_map.StepFlashTimers(game::WorldMapState::FlashList::Categories);
        m_map.RefreshResources(Now());
    }
    PullFields();
}

// Only reads the map, so no fields are synchronised. The level in in[0] is ignored, as the area
// supplies the world level itself; out is left untouched when the result is false.
bool ClientWorldMapState::TranslateCoord(std::array<std::int32_t, 3>& out, const std::array<std::int32_t, 3>& in) const
{
    const game::WorldMapArea* area = m_map.GetSelectedArea();
    if (!area)
        return false;
    const std::optional<game::WorldMapCoord> world = area->TranslateCoord(in[1], in[2]);
    if (!world)
        return false;
    out = {world->level, world->x, world->y};
    return true;
}

}  // namespace kor
