/*
 * Paints the selected world map area, its small overview and its loading bar on a canvas. Draw
 * turns the centre and zoom into a screen placement, collects the visible chunks, then paints
 * tiles, walls, scenery icons, covers and elements in that order, each over the last.
 * RefreshResources fills resolvedElements, and both the element pass and the overview's flash dots
 * read it, so an element stays undrawn until a refresh has resolved it. Draw also leaves
 * overviewPlacement for DrawOverview to mark the current view. Map rows count upwards while screen
 * y grows downwards, which is why vertical offsets are subtracted from a bottom edge.
 */
#include "game/forgeline5/maps/WorldMapState.h"

#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/maps/WorldMapArea.h"

#include <algorithm>
#include <cmath>

// Sections: scale and placement helpers; Draw (tiles, walls, scenery icons, covers); the chunk
// cover; elements; the overview; the loading display; the element refresh and listing.

namespace kor::game {
namespace {

// Colours are packed with alpha in the lowest byte: 0x000000FF is opaque black, and the 88 ending
// of the overview colour makes it translucent.
constexpr std::uint32_t kMapWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kMapBlack = 0x000000FFu;
constexpr std::uint32_t kLoadingBarColour = 0x8C1111FFu;
constexpr std::uint32_t kOverviewViewColour = 0xFF000088u;
constexpr std::uint64_t kRefreshIntervalMs = 10000;

// An alignment byte's offset choice: 0, 1 or 2 (anything else counts as 0).
std::int32_t MapAlignment(std::int32_t value)
{
    return value >= 0 && value <= 2 ? value : 0;
}

// Grows a box around everything added to it. The empty flag makes the first box replace the zeros,
// which would otherwise pull the origin into the result.
struct MapBounds {
    bool empty = true;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    void Add(std::int32_t ax0, std::int32_t ay0, std::int32_t ax1, std::int32_t ay1)
    {
        if (empty) {
            x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
            empty = false;
            return;
        }
        x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
    }
};

}  // namespace

std::int32_t WorldMapState::ChunkPixels(float zoom)
{
    // A chunk is 8 tiles wide, so a tile covers about zoom / 2 pixels. Rounding up gives chunks a
    // whole pixel size, so neighbours meet without gaps, and keeps the result at 1 or more for a
    // positive zoom: 4.0 gives 16, 2.1 gives 9.
    return static_cast<std::int32_t>(std::ceil(zoom * 4.0f));
}

std::int32_t WorldMapState::LabelZoomIndex(float zoom)
{
    // Tested from the largest threshold down, so the first match is the right step: 5.5 fails 8
    // and 6 and gives 2. The result is the second index into m_fonts, and -1 below zoom 2 means
    // that no label is drawn.
    if (zoom >= 8.0f)
        return 4;
    if (zoom >= 6.0f)
        return 3;
    if (zoom >= 4.0f)
        return 2;
    if (zoom >= 3.0f)
        return 1;
    if (zoom >= 2.0f)
        return 0;
    return -1;
}

void WorldMapState::Draw(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, bool showAll, std::uint64_t nowMs)
{
    // The zoom test also protects the divisions by zoom that follow.
    if (chunkCoverage.empty() || !m_selectedArea || zoom <= 0.0f)
        return;
    // Size of the view in tiles: a width of 400 pixels at zoom 4 shows 200 tiles.
    visibleWidth = static_cast<std::int32_t>(static_cast<float>(width) * 2.0f / zoom);
    visibleHeight = static_cast<std::int32_t>(static_cast<float>(height) * 2.0f / zoom);
    canvas.FillRect(x, y, width, height, m_selectedArea->GetBackgroundColour());

    const std::int32_t p = ChunkPixels(zoom);
    // Pixel size of a map square, which is 8 chunks or 64 tiles across: 128 when p is 16.
    const std::int32_t s = 8 * p;
    // Screen x of the map's left edge. With width 400, centreX 64 and p 16, the centre lies 128
    // pixels into the map, so the edge is at x + 72.
    const std::int32_t mapLeft =
        x + static_cast<std::int32_t>(static_cast<float>(width) * 0.5f - static_cast<float>(centreX) * 0.125f * static_cast<float>(p));
    // Screen y of the bottom edge of row 0. The extra half tile puts the middle of the centre tile
    // on the middle of the rectangle: with height 300, centreY 64 and p 16 this is y + 279, and
    // tile 64 then spans y + 149 to y + 151.
    const std::int32_t mapBottom =
        y + static_cast<std::int32_t>((static_cast<float>(centreY) + 0.5f) * 0.125f * static_cast<float>(p) +
                                      static_cast<float>(height) * 0.5f);
    const float mapWidth = static_cast<float>(viewWidthChunks * p);
    const float mapHeight = static_cast<float>(viewHeightChunks * p);
    if (mapWidth > 0.0f && mapHeight > 0.0f) {
        // Left, top, width and height of the view as fractions of the whole map, with the top
        // measured down from the map's upper edge. Being fractions, they can be applied to an
        // overview box of another size.
        overviewPlacement = {static_cast<float>(x - mapLeft) / mapWidth,
                             (mapHeight - static_cast<float>(mapBottom - y)) / mapHeight,
                             static_cast<float>(width) / mapWidth, static_cast<float>(height) / mapHeight};
    }

    // Visible chunks, rows upwards from the first whose top edge is above the rectangle's bottom.
    visibleChunkCount = 0;
    std::int32_t firstColumn = 0;
    // Skips columns whose right edge is at or left of the rectangle, so the chunk loop starts at
    // the first one that shows.
    while (firstColumn < viewWidthChunks && mapLeft + (firstColumn + 1) * p <= x)
        ++firstColumn;
    std::int32_t row = 0;
    while (row < viewHeightChunks && mapBottom - (row + 1) * p >= y + height)
        ++row;
    for (; row < viewHeightChunks && mapBottom - row * p > y; ++row) {
        for (std::int32_t column = firstColumn; column < viewWidthChunks && mapLeft + column * p < x + width; ++column) {
            const std::int32_t index = row * viewWidthChunks + column;
            // Chunks without coverage never enter the visible list, so they get no walls, scenery
            // icons or chunk cover.
            if (!chunkCoverage[static_cast<std::size_t>(index)])
                continue;
            // The vector only grows here and is reused between calls. Entries past
            // visibleChunkCount may be left over from an earlier view, so loops must stop at the
            // count and not at size().
            if (visibleChunkCount >= visibleChunks.size())
                visibleChunks.resize(visibleChunkCount + 1);
            // The stored screenY is the chunk's bottom edge, and a chunk with no entry in
            // chunkOpen counts as closed.
            visibleChunks[visibleChunkCount++] = WorldMapVisibleChunk{
                mapLeft + column * p, mapBottom - row * p, column, row, index,
                static_cast<std::size_t>(index) < chunkOpen.size() && chunkOpen[static_cast<std::size_t>(index)] != 0};
        }
    }

    UpdateTiles(nowMs, mapLeft, mapBottom, s, x, y, width, height);
    for (WorldMapTile& tile : tiles) {
        // The image becomes a sprite here because this is where a canvas is at hand. It comes
        // before the last-used test, so tiles not drawn in this call are converted too. The image
        // is dropped afterwards and the flag cleared, so the work is done once per request.
        if (tile.spriteWanted) {
            tile.sprite = canvas.MakeTileSprite(tile.image);
            tile.image = WorldMapImage();
            tile.spriteWanted = false;
        }
        // Only tiles stamped with this call's time are drawn, so UpdateTiles has to run first with
        // the same nowMs.
        if (tile.lastUsedMs != nowMs)
            continue;
        const std::int32_t left = mapLeft + s * tile.column;
        const std::int32_t bottom = mapBottom - s * tile.row;
        if (tile.sprite) {
            canvas.DrawTileSprite(*tile.sprite, left, bottom - s, s, s);
            continue;
        }
        // A tile without a sprite shows its part of the overview image instead, and that image is
        // loaded the first time it is needed.
        if (overviewImage.IsEmpty())
            LoadOverviewImage();
        if (!overviewImage.IsEmpty() && baseSquaresAcross > 0 && baseSquaresDown > 0) {
            const float w = static_cast<float>(baseSquaresAcross);
            const float h = static_cast<float>(baseSquaresDown);
            // The vertical texture coordinates run from row + 1 to row because rows count upwards.
            // With 4 squares across and down, column 1 and row 0 take u 0.25 to 0.5 and v 0.25 to
            // 0.
            canvas.DrawOverviewImage(overviewImage, left, bottom - s, s, s, static_cast<float>(tile.column) / w,
                                     static_cast<float>(tile.row + 1) / h, static_cast<float>(tile.column + 1) / w,
                                     static_cast<float>(tile.row) / h);
        }
    }

    // Closed chunks are hidden only in the default area, and only when the caller does not ask to
    // see everything.
    const bool hide = !showAll && m_isDefaultArea;
    if (!IsTypeDisabled(1)) {
        for (std::size_t i = 0; i < visibleChunkCount; ++i) {
            const WorldMapVisibleChunk& chunk = visibleChunks[i];
            if (hide && !chunk.open)
                continue;
            for (const WorldMapWallLine& line : chunkWallLines[static_cast<std::size_t>(chunk.index)]) {
                const float fp = static_cast<float>(p);
                // Line ends are fractions of a chunk with y upwards, so y 0.125 at p 16 lies 2
                // pixels above the chunk's bottom edge.
                canvas.DrawLine(static_cast<float>(chunk.screenX) + fp * line.x1,
                                static_cast<float>(chunk.screenY) - fp * line.y1,
                                static_cast<float>(chunk.screenX) + fp * line.x2,
                                static_cast<float>(chunk.screenY) - fp * line.y2, 1.0f, line.colour);
            }
        }
        canvas.Flush(false);
    }
    if (!IsTypeDisabled(2))
        DrawSceneryIcons(canvas, p, hide);
    canvas.Flush(true);

    if (hide) {
        const WorldMapDefaults* defaults = GetDefaults();
        const std::uint32_t fog = defaults ? defaults->fogFillColour : kMapBlack;
        const std::int32_t across = viewWidth / 64;
        for (std::size_t i = 0; i < visibleChunkCount; ++i) {
            const WorldMapVisibleChunk& chunk = visibleChunks[i];
            // Eight chunks make a square in each direction: column 17, row 9 belongs to square
            // column 2, row 1.
            const std::size_t square = static_cast<std::size_t>((chunk.row / 8) * across + chunk.column / 8);
            const bool squareHiddenHere = square < squareHidden.size() && squareHidden[square] != 0;
            // Chunks of a hidden square are left out because the loop below fills that whole
            // square with the fog colour.
            if (!chunk.open && !squareHiddenHere)
                DrawChunkCover(canvas, chunk.screenX, chunk.screenY, p, chunk.column, chunk.row);
        }
        const std::int32_t down = viewHeight / 64;
        for (std::int32_t sy = 0; sy < down; ++sy) {
            for (std::int32_t sx = 0; sx < across; ++sx) {
                const std::int32_t left = mapLeft + sx * s;
                const std::int32_t top = mapBottom - (sy + 1) * s;
                // Passes over squares that lie wholly outside the rectangle.
                if (left >= x + width || left + s <= x || top >= y + height || top + s <= y)
                    continue;
                const std::size_t square = static_cast<std::size_t>(sy * across + sx);
                if (square < squareHidden.size() && squareHidden[square])
                    canvas.FillRect(left, top, s, s, fog);
            }
        }
    }
    // Elements come last so that the covers do not paint over them. They get the hide flag because
    // DrawElement makes its own test for closed chunks.
    DrawElements(canvas, x, y, width, height, mapLeft, mapBottom, p, hide);
}

void WorldMapState::DrawSceneryIcons(WorldMapCanvas& canvas, std::int32_t p, bool hide)
{
    if (!m_resources)
        return;
    for (std::size_t i = 0; i < visibleChunkCount; ++i) {
        const WorldMapVisibleChunk& chunk = visibleChunks[i];
        if (hide && !chunk.open)
            continue;
        for (const WorldMapSceneryIcon& icon : chunkSceneryIcons[static_cast<std::size_t>(chunk.index)]) {
            std::int32_t spriteId = -1;
            bool scaleToScenery = false;
            // An icon whose definition or sprite is not available is left out of this drawing
            // only, and the next call tries again.
            if (!m_resources->GetMapIcon(icon.mapIconId, spriteId, scaleToScenery) || spriteId == -1)
                continue;
            const std::optional<WorldMapSprite> sprite = m_resources->GetSprite(spriteId);
            if (!sprite)
                continue;
            std::int32_t w = 0;
            std::int32_t h = 0;
            std::int32_t lift = 0;
            if (scaleToScenery) {
                std::int32_t sizeX = 0;
                std::int32_t sizeY = 0;
                if (!m_resources->GetScenerySize(icon.sceneryId, sizeX, sizeY))
                    continue;
                // A quarter turn swaps the scenery's footprint, so a 3 by 1 object turned once is
                // drawn 1 wide and 3 high.
                const bool turned = icon.rotation == 1 || icon.rotation == 3;
                // The footprint is in tiles: 3 tiles at p 16 are 6 pixels.
                w = ((turned ? sizeY : sizeX) * p) >> 3;
                h = ((turned ? sizeX : sizeY) * p) >> 3;
                // lift is the distance up from the chunk's bottom edge to the icon's middle,
                // before the fixed nudge of 2 pixels in the draw call. It starts at the top edge
                // of the icon's tile: tileY 3 at p 16 gives 8. The scaled case adds 35 percent of
                // the icon's height.
                lift = ((icon.tileY + 1) * p / 8) + static_cast<std::int32_t>(static_cast<float>(h) * 0.35f);
            } else {
                // The sprite has its natural size at p 32, which is zoom 8, and shrinks in step
                // below that: a width of 32 at p 16 gives 16. The minimum of 3 keeps icons visible
                // at small zooms.
                w = std::max(3, static_cast<std::int32_t>(static_cast<float>(sprite->width * p / 8) * 0.25f));
                h = std::max(3, static_cast<std::int32_t>(static_cast<float>(sprite->height * p / 8) * 0.25f));
                lift = (icon.tileY + 1) * p / 8;
            }
            canvas.DrawSprite(*sprite, chunk.screenX + icon.tileX * p / 8 - 1, chunk.screenY - h / 2 - lift + 2, w, h,
                              kMapWhite);
        }
    }
}

// ---- The chunk cover ------------------------------------------------------------------------------

void WorldMapState::DrawChunkCover(WorldMapCanvas& canvas, std::int32_t x, std::int32_t bottom, std::int32_t p,
                                   std::int32_t column, std::int32_t row)
{
    const WorldMapDefaults* defaults = GetDefaults();
    const std::uint32_t fill = defaults ? defaults->fogFillColour : kMapBlack;
    const std::uint32_t edge = defaults ? defaults->fogEdgeColour : kMapBlack;
    const std::int32_t top = bottom - p;
    // Chunks beyond the view count as closed, so no edge is drawn along the border of the map.
    const auto isOpen = [this](std::int32_t c, std::int32_t r) {
        if (c < 0 || r < 0 || c >= viewWidthChunks || r >= viewHeightChunks)
            return false;
        const std::size_t index = static_cast<std::size_t>(r * viewWidthChunks + c);
        return index < chunkOpen.size() && chunkOpen[index] != 0;
    };
    const bool north = isOpen(column, row + 1);
    const bool east = isOpen(column + 1, row);
    const bool south = isOpen(column, row - 1);
    const bool west = isOpen(column - 1, row);
    // Indexed [south][east] in the same way as sy and sx in the corner loop below.
    const bool diagonals[2][2] = {{isOpen(column - 1, row + 1), isOpen(column + 1, row + 1)},
                                  {isOpen(column - 1, row - 1), isOpen(column + 1, row - 1)}};
    // With no open neighbour there is no edge to draw, so a single rectangle is enough.
    if (!north && !east && !south && !west && !diagonals[0][0] && !diagonals[0][1] && !diagonals[1][0] &&
        !diagonals[1][1]) {
        canvas.FillRect(x, top, p, p, fill);
        return;
    }
    // h is the side of a corner box and n the thickness of the edge strip: p 16 gives 4 and 1,
    // while p 48 reaches the limit of 10 and gives 2.
    const std::int32_t h = std::min(p / 4, 10);
    const std::int32_t n = std::max(1, h / 4);
    // These three rectangles form a cross that leaves the four h by h corner boxes free for the
    // loop below.
    canvas.FillRect(x + h, top, p - 2 * h, p, fill);
    canvas.FillRect(x, top + h, h, p - 2 * h, fill);
    canvas.FillRect(x + p - h, top + h, h, p - 2 * h, fill);
    // The strips are painted after the fill so that they stay on top of it, and they stop short of
    // the corner boxes, which draw their own part.
    if (north)
        canvas.FillRect(x + h, top, p - 2 * h, n, edge);
    if (east)
        canvas.FillRect(x + p - n, top + h, n, p - 2 * h, edge);
    if (south)
        canvas.FillRect(x + h, bottom - n, p - 2 * h, n, edge);
    if (west)
        canvas.FillRect(x, top + h, n, p - 2 * h, edge);

    // Corners: sx 0 west / 1 east, sy 0 north / 1 south.
    for (std::int32_t sy = 0; sy < 2; ++sy) {
        for (std::int32_t sx = 0; sx < 2; ++sx) {
            const bool vertical = sy == 0 ? north : south;   // the north or south side
            const bool horizontal = sx == 0 ? west : east;   // the west or east side
            const std::int32_t boxLeft = x + sx * (p - h);
            const std::int32_t boxTop = top + sy * (p - h);
            // Where both sides next to a corner are open, the corner is cut off diagonally and its
            // outer half stays uncovered.
            if (vertical && horizontal) {
                const float innerX = static_cast<float>(sx == 0 ? x + h : x + p - h);
                const float innerY = static_cast<float>(sy == 0 ? top + h : bottom - h);
                const float outerX = static_cast<float>(sx == 0 ? x : x + p);
                const float outerY = static_cast<float>(sy == 0 ? top : bottom);
                const float dx = sx == 0 ? 1.0f : -1.0f;
                const float dy = sy == 0 ? 1.0f : -1.0f;
                const float fn = static_cast<float>(n);
                // The right angle is at the inner point. For the north-west corner with x and top
                // 0 and h 4, the points are (4,0), (4,4) and (0,4).
                const float triangle[6] = {innerX, outerY, innerX, innerY, outerX, innerY};
                static constexpr std::uint32_t kTriangle[3] = {0, 1, 2};
                canvas.DrawPolygon(triangle, kTriangle, fill);
                // A band along the cut, shifted n inwards by dx and dy: in the same example with n
                // 1 it runs (4,0), (0,4), (1,4), (4,1). The indices split it into two triangles.
                const float band[8] = {innerX, outerY, outerX, innerY, outerX + dx * fn, innerY, innerX, outerY + dy * fn};
                static constexpr std::uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
                canvas.DrawPolygon(band, kQuad, edge);
                continue;
            }
            canvas.FillRect(boxLeft, boxTop, h, h, fill);
            // With one open side, the strip carries on through the corner box to the chunk's end.
            // With only the diagonal neighbour open, an n by n square closes the gap between the
            // strips of the two covered neighbours.
            if (vertical)
                canvas.FillRect(boxLeft, sy == 0 ? top : bottom - n, h, n, edge);
            else if (horizontal)
                canvas.FillRect(sx == 0 ? x : x + p - n, boxTop, n, h, edge);
            else if (diagonals[sy][sx])
                canvas.FillRect(sx == 0 ? x : x + p - n, sy == 0 ? top : bottom - n, n, n, edge);
        }
    }
}

// ---- Elements -------------------------------------------------------------------------------------

std::optional<std::uint32_t> WorldMapState::FindFlashColour(std::int32_t elementId, std::int32_t category) const
{
    // The binary search needs both flash lists sorted by ascending key. In an unsorted list,
    // entries could be missed.
    const auto find = [](const std::vector<FlashEntry>& list, std::int32_t key) -> const FlashEntry* {
        const auto it = std::lower_bound(list.begin(), list.end(), key,
                                         [](const FlashEntry& entry, std::int32_t k) { return entry.key < k; });
        return it != list.end() && it->key == key ? &*it : nullptr;
    };
    // An element's own entry takes precedence, and its category is looked up only when there is
    // none.
    const FlashEntry* entry = find(m_flashingElements, elementId);
    if (!entry)
        entry = find(m_flashingCategories, category);
    if (!entry)
        return std::nullopt;
    // Yellow with the pulse as its alpha: an alpha of 128 gives 0xFFFF0080. The mask keeps the
    // value from spilling into the colour bytes.
    return 0xFFFF0000u | static_cast<std::uint32_t>(WorldMapFlashAlpha(entry->timer, m_flashPeriod) & 0xFF);
}

void WorldMapState::DrawElements(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height, std::int32_t mapLeft, std::int32_t mapBottom, std::int32_t p,
                                 bool hide)
{
    if (IsTypeDisabled(0))
        return;
    for (WorldMapIcon& icon : elementIcons) {
        // ProcessScenery can still add icons while entries are pending, so the elements stay
        // hidden until it has worked through them and emptied the list.
        if (!pendingScenery.empty()) {
            icon.hidden = true;
            continue;
        }
        const kor::shared_ptr<config::MapElementType>* resolved =
            icon.elementId >= 0 && static_cast<std::size_t>(icon.elementId) < resolvedElements.size()
                ? &resolvedElements[static_cast<std::size_t>(icon.elementId)]
                : nullptr;
        // An empty slot means that RefreshResources has not resolved the element or has filtered
        // it out.
        if (!resolved || !*resolved) {
            icon.hidden = true;
            continue;
        }
        icon.hidden = false;
        DrawElement(canvas, **resolved, icon, x, y, width, height, mapLeft, mapBottom, p, hide);
    }
}

// Works in two passes: it first places the polygon, sprite and label and joins their boxes, then
// paints them if the joined box touches the rectangle. The box is stored in the icon before that
// test, so an icon scrolled out of view still has its current position.
void WorldMapState::DrawElement(WorldMapCanvas& canvas, const config::MapElementType& element, WorldMapIcon& icon,
                                std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                std::int32_t mapLeft, std::int32_t mapBottom, std::int32_t p, bool hide)
{
    // Multiplying before dividing keeps the tiles within a chunk: x 100 at p 16 gives 200, while
    // dividing first would give 192.
    const std::int32_t ax = mapLeft + p * icon.x / 8;
    const std::int32_t ay = mapBottom - p * icon.y / 8;
    if (hide) {
        const std::int32_t column = icon.x / 8;
        const std::int32_t row = icon.y / 8;
        const std::size_t index = static_cast<std::size_t>(row * viewWidthChunks + column);
        // The signs of the tile coordinates are tested because integer division rounds towards
        // zero: tile -3 would give column 0 and pass for a chunk of the map.
        if (icon.x < 0 || icon.y < 0 || column >= viewWidthChunks || index >= chunkOpen.size() || !chunkOpen[index])
            return;
    }
    MapBounds bounds;
    std::vector<float> points;
    if (element.polygon && !element.polygon->points.empty()) {
        // Points are offsets from the anchor in 512ths of a tile, so 1024 is two tiles, or 4
        // pixels at p 16. The y offset is subtracted because it points upwards.
        for (const auto& point : element.polygon->points) {
            points.push_back(static_cast<float>(ax) + static_cast<float>(p) * (static_cast<float>(point[0]) / 512.0f) / 8.0f);
            points.push_back(static_cast<float>(ay) - static_cast<float>(p) * (static_cast<float>(point[1]) / 512.0f) / 8.0f);
        }
        for (std::size_t i = 0; i < points.size(); i += 2) {
            const auto px = static_cast<std::int32_t>(points[i]);
            const auto py = static_cast<std::int32_t>(points[i + 1]);
            bounds.Add(px, py, px, py);
        }
    }
    const std::int32_t hAlign = MapAlignment(element.byteB);
    const std::int32_t vAlign = MapAlignment(element.byteC);
    std::optional<WorldMapSprite> sprite;
    if (element.sprite != -1 && m_resources) {
        const std::int32_t id = icon.highlighted && element.altSprite != -1 ? element.altSprite : element.sprite;
        sprite = m_resources->GetSprite(id);
    }
    std::int32_t spriteLeft = 0;
    std::int32_t spriteTop = 0;
    if (sprite) {
        const std::int32_t w = sprite->width;
        const std::int32_t h = sprite->height;
        // Alignment 0 starts the sprite at the anchor, 1 centres it and 2 ends it there. An odd
        // width is rounded up when centred, so 15 moves the sprite 8 pixels left.
        spriteLeft = hAlign == 0 ? ax : hAlign == 1 ? ax - (w + 1) / 2 : ax - w;
        spriteTop = vAlign == 0 ? ay : vAlign == 1 ? ay - (h + 1) / 2 : ay - h;
        bounds.Add(spriteLeft, spriteTop, spriteLeft + w, spriteTop + h);
    }
    const graphics::Font* font = nullptr;
    WorldMapTextSize label;
    std::int32_t labelLeft = 0;
    std::int32_t labelTop = 0;
    if (!element.text.empty()) {
        const std::int32_t zoomIndex = LabelZoomIndex(zoom);
        // The clamp keeps the text size within the rows of m_fonts.
        const std::int32_t size = std::clamp(element.textSize, 0, kTextSizes - 1);
        if (zoomIndex >= 0)
            font = m_fonts[static_cast<std::size_t>(size)][static_cast<std::size_t>(zoomIndex)].Get();
        // A null font, from a zoom that is too small or a font that is not there, leaves the label
        // out of both the box and the drawing below.
        if (font) {
            label = canvas.MeasureText(*font, element.text, width);
            labelLeft = ax - label.width / 2;
            // An element without a sprite id has its label centred on the anchor. Otherwise the
            // label ends half the sprite's full height above it: a full height of 20 and a label
            // height of 12 put the top at ay - 22.
            labelTop = element.sprite == -1 ? ay - label.height / 2
                                            : ay - (sprite ? sprite->fullHeight : 0) / 2 - label.height;
            bounds.Add(labelLeft, labelTop, labelLeft + label.width, labelTop + label.height);
        }
    }
    // With nothing to show, the stored box is all zeros.
    icon.screenX = bounds.empty ? 0 : bounds.x0;
    icon.screenY = bounds.empty ? 0 : bounds.y0;
    icon.screenWidth = bounds.empty ? 0 : bounds.x1 - bounds.x0;
    icon.screenHeight = bounds.empty ? 0 : bounds.y1 - bounds.y0;
    if (bounds.empty || bounds.x1 < x || bounds.x0 > x + width || bounds.y1 < y || bounds.y0 > y + height)
        return;

    if (!points.empty()) {
        const config::MapElementPolygon& polygon = *element.polygon;
        std::vector<std::uint32_t> indices;
        for (const std::int32_t index : polygon.triangles) {
            // Indices that name no point are dropped, so the polygon call gets none beyond the
            // points array.
            if (index >= 0 && static_cast<std::size_t>(index) < points.size() / 2)
                indices.push_back(static_cast<std::uint32_t>(index));
        }
        // Cuts the list to whole triangles: 8 indices become 6.
        indices.resize(indices.size() / 3 * 3);
        canvas.DrawPolygon(points, indices, polygon.colour);
        canvas.Flush(false);
        const std::size_t count = points.size() / 2;
        for (std::size_t i = 0; i < count; ++i) {
            // Each point is joined to the one before it, and point 0 to the last, which closes the
            // outline.
            const std::size_t from = i == 0 ? count - 1 : i - 1;
            // The edge ending at point i takes its colour through pointValues. A missing, negative
            // or too large value leaves that edge undrawn.
            const std::int32_t colourIndex = i < polygon.pointValues.size() ? polygon.pointValues[i] : -1;
            if (colourIndex < 0 || static_cast<std::size_t>(colourIndex) >= polygon.pointColours.size())
                continue;
            canvas.DrawLine(points[from * 2], points[from * 2 + 1], points[i * 2], points[i * 2 + 1], 1.0f,
                            polygon.pointColours[static_cast<std::size_t>(colourIndex)]);
        }
    }
    if (sprite) {
        const std::optional<std::uint32_t> flash = FindFlashColour(element.GetId(), element.valueA);
        const std::int32_t w = sprite->width;
        // Without a glow sprite, the flash is five nested squares painted before the sprite so
        // that they lie behind it. For a width of 16 their sides are 16, 18, 22, 26 and 30.
        if (flash && element.auxSprite == -1) {
            const std::int32_t offsets[3] = {0, w / 2, w};
            const std::int32_t gx = offsets[hAlign];
            const std::int32_t gy = offsets[vAlign];
            for (const std::int32_t q : {0, 1, 3, 5, 7})
                canvas.FillRect(ax - gx - q, ay - gy - q, w + 2 * q, w + 2 * q, *flash);
        }
        canvas.DrawSprite(*sprite, spriteLeft, spriteTop, sprite->width, sprite->height, kMapWhite);
        // The glow sprite is drawn over the element's own sprite, with the flash colour passed as
        // its tint.
        if (flash && element.auxSprite != -1 && m_resources) {
            if (const std::optional<WorldMapSprite> glow = m_resources->GetSprite(element.auxSprite)) {
                const std::int32_t w2 = glow->width;
                const std::int32_t h2 = glow->fullHeight;
                const std::int32_t full = sprite->fullHeight;
                const std::int32_t dx = hAlign == 0 ? w2 : hAlign == 1 ? w2 / 2 : 0;
                const std::int32_t dy = vAlign == 0 ? 0 : vAlign == 1 ? ((h2 / 2) + full) / 2 : (full + h2) / 2;
                canvas.DrawSprite(*glow, ax - dx, ay - dy, glow->width, glow->height, *flash);
            }
        }
    }
    if (font) {
        // A colour of 0 means no box or no frame. Both reach 5 pixels past the label on either
        // side.
        if (element.colourC != 0 || element.colourD != 0) {
            if (element.colourC != 0)
                canvas.FillRect(labelLeft - 5, labelTop + 2, label.width + 10, label.height - 1, element.colourC);
            if (element.colourD != 0)
                canvas.DrawRectOutline(labelLeft - 5, labelTop + 2, label.width + 10, label.height - 1, 1,
                                       element.colourD);
        }
        // 0xFFFFFFFF in colourB stands for no highlight colour, and a highlighted label then keeps
        // colourA.
        const std::uint32_t colour = icon.highlighted && element.colourB != 0xFFFFFFFFu ? element.colourB : element.colourA;
        const WorldMapDefaults* defaults = GetDefaults();
        canvas.DrawText(*font, element.text, labelLeft, labelTop, label.width, label.height, colour,
                        defaults ? defaults->labelShadowColour : kMapBlack, false);
    }
}

// ---- The overview ---------------------------------------------------------------------------------

void WorldMapState::DrawOverview(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height)
{
    canvas.FillRect(x, y, width, height, kMapBlack);
    // Until the last load stage only the black background shows. The size tests protect the
    // divisions below.
    if (m_loadStage != kLoadedStage || viewWidth <= 0 || viewHeight <= 0)
        return;
    // The box keeps the map's proportions: a 200 by 100 map in a 300 by 300 rectangle gives a
    // ratio of 0.5 and a 300 by 150 box, placed 75 pixels down.
    const float ratio = static_cast<float>(viewHeight) / static_cast<float>(viewWidth);
    std::int32_t boxWidth = width;
    std::int32_t boxHeight = height;
    if (ratio < 1.0f)
        boxHeight = static_cast<std::int32_t>(static_cast<float>(width) * ratio);
    else
        boxWidth = static_cast<std::int32_t>(static_cast<float>(height) / ratio);
    const std::int32_t boxLeft = x + (width - boxWidth) / 2;
    const std::int32_t boxTop = y + (height - boxHeight) / 2;
    if (overviewImage.IsEmpty())
        LoadOverviewImage();
    // The vertical coordinates run from 1 to 0, the same flip that Draw uses for its tiles.
    if (!overviewImage.IsEmpty())
        canvas.DrawOverviewImage(overviewImage, boxLeft, boxTop, boxWidth, boxHeight, 0.0f, 1.0f, 1.0f, 0.0f);
    const auto bw = static_cast<float>(boxWidth);
    const auto bh = static_cast<float>(boxHeight);
    // Draw writes these fractions, so the marked rectangle is the view of the last Draw that
    // placed the map: 0.25 on a 300 wide box is 75 pixels in.
    const std::int32_t viewLeft = boxLeft + static_cast<std::int32_t>(bw * overviewPlacement[0]);
    const std::int32_t viewTop = boxTop + static_cast<std::int32_t>(bh * overviewPlacement[1]);
    const std::int32_t viewW = static_cast<std::int32_t>(bw * overviewPlacement[2]);
    const std::int32_t viewH = static_cast<std::int32_t>(bh * overviewPlacement[3]);
    canvas.FillRect(viewLeft, viewTop, viewW, viewH, kOverviewViewColour);
    canvas.DrawRectOutline(viewLeft, viewTop, viewW, viewH, 1, kOverviewViewColour);
    if (!pendingScenery.empty())
        return;
    // Only flashing elements get a dot here.
    for (const WorldMapIcon& icon : elementIcons) {
        if (icon.elementId < 0 || static_cast<std::size_t>(icon.elementId) >= resolvedElements.size())
            continue;
        const kor::shared_ptr<config::MapElementType>& resolved = resolvedElements[static_cast<std::size_t>(icon.elementId)];
        if (!resolved)
            continue;
        const std::optional<std::uint32_t> flash = FindFlashColour(icon.elementId, resolved->valueA);
        if (!flash)
            continue;
        // Taking off 2 centres the 4 pixel dot: x 50 on a 200 wide map in a 300 wide box falls at
        // 75, so the dot starts at 73. The y fraction is turned over because map rows count
        // upwards.
        const std::int32_t dotX =
            boxLeft + static_cast<std::int32_t>(static_cast<float>(icon.x) / static_cast<float>(viewWidth) * bw) - 2;
        const std::int32_t dotY =
            boxTop + static_cast<std::int32_t>((1.0f - static_cast<float>(icon.y) / static_cast<float>(viewHeight)) * bh) - 2;
        canvas.FillRect(dotX, dotY, 4, 4, *flash);
    }
}

// ---- The loading display --------------------------------------------------------------------------

void WorldMapState::DrawLoading(WorldMapCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height, std::int32_t languageIndex, std::int32_t fontId)
{
    // Done before the early return below, so the visible size follows the zoom even when no
    // loading bar is drawn.
    if (zoom > 0.0f) {
        visibleWidth = static_cast<std::int32_t>(static_cast<float>(width) * 2.0f / zoom);
        visibleHeight = static_cast<std::int32_t>(static_cast<float>(height) * 2.0f / zoom);
    }
    if (!m_selectedArea || chunkCoverage.empty())
        return;
    canvas.FillRect(x, y, width, height, kMapBlack);
    const std::int32_t cx = (width + 2 * x) / 2;
    const std::int32_t cy = (height + 2 * y) / 2;
    // The frame is 304 by 34 with a border of 2, so the bar inside starts 2 pixels in and is 300
    // wide when full: 50 percent gives 150.
    canvas.DrawRectOutline(cx - 152, cy - 17, 304, 34, 2, kLoadingBarColour);
    canvas.FillRect(cx - 150, cy - 15, static_cast<std::int32_t>(static_cast<float>(GetLoadPercent()) / 100.0f * 300.0f),
                    31, kLoadingBarColour);
    // The bar is already painted, so a missing font only costs the text.
    if (fontId == -1 || !m_resources)
        return;
    const kor::shared_ptr<graphics::Font> font = m_resources->GetFont(fontId);
    if (!font)
        return;
    canvas.DrawText(*font, WorldMapLoadingText(languageIndex), cx - 152, cy - 17, 304, 34, kMapWhite, 0, true);
}

// ---- Element refresh and listing ------------------------------------------------------------------

void WorldMapState::RefreshResources(std::uint64_t nowMs)
{
    // A refresh time of 0 (never, or a setting changed) runs at once whatever the clock says.
    if (m_lastRefreshMs != 0 && nowMs - m_lastRefreshMs < kRefreshIntervalMs)
        return;
    // 0 is reserved for running at once, so a clock reading of 0 is stored as 1. Otherwise the
    // next call would refresh again without waiting.
    m_lastRefreshMs = nowMs == 0 ? 1 : nowMs;
    // All slots are emptied first, so elements that have since been disabled or become invisible
    // drop out.
    std::fill(resolvedElements.begin(), resolvedElements.end(), kor::shared_ptr<config::MapElementType>());
    if (!m_resources)
        return;
    for (const WorldMapIcon& icon : elementIcons) {
        const std::int32_t e = icon.elementId;
        // Several icons can share an element, and a slot that is already filled is not resolved
        // again.
        if (e < 0 || static_cast<std::size_t>(e) >= resolvedElements.size() || resolvedElements[static_cast<std::size_t>(e)])
            continue;
        kor::shared_ptr<config::MapElementType> d;
        bool visible = false;
        // An element that is not ready leaves its slot empty and gets its next chance at the
        // following refresh.
        if (!m_resources->ResolveElement(e, d, visible).IsReady() || !d || !visible || !d->flagA)
            continue;
        // The settings are tested on the resolved definition, but the slot is the icon's own id,
        // because that is how the drawing code looks it up.
        if (IsElementDisabled(d->GetId()) || IsCategoryDisabled(d->valueA) ||
            (!d->text.empty() && IsTextSizeDisabled(d->textSize)))
            continue;
        resolvedElements[static_cast<std::size_t>(e)] = std::move(d);
    }
}

// Steps through the icons one call at a time, with m_listingCursor holding the place. The cursor
// moves before it reads, so a listing from the first icon needs it at -1. An icon with level -1
// marks the end.
const WorldMapIcon& WorldMapState::NextListedElement()
{
    // Static because the function returns a reference, which has to outlive the call.
    static const WorldMapIcon kNoIcon = [] {
        WorldMapIcon icon;
        icon.level = -1;
        return icon;
    }();
    if (!m_resources)
        return kNoIcon;
    for (++m_listingCursor; m_listingCursor >= 0 && static_cast<std::size_t>(m_listingCursor) < elementIcons.size();
         ++m_listingCursor) {
        const WorldMapIcon& icon = elementIcons[static_cast<std::size_t>(m_listingCursor)];
        kor::shared_ptr<config::MapElementType> definition;
        // The icon's own definition must carry flagD, while visibility is taken from the
        // definition it resolves to. Icons that are not ready are passed over, not waited for.
        if (!m_resources->GetMapElement(icon.elementId, definition).IsReady() || !definition || !definition->flagD)
            continue;
        kor::shared_ptr<config::MapElementType> shown;
        bool visible = false;
        if (m_resources->ResolveElement(icon.elementId, shown, visible).IsReady() && visible)
            return icon;
    }
    // Parks the cursor at the end, so further calls keep returning the end marker without the
    // cursor growing.
    m_listingCursor = static_cast<std::int32_t>(elementIcons.size());
    return kNoIcon;
}

}  // namespace kor::game
