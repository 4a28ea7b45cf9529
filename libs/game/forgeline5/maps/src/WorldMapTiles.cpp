/*
 * Builds and caches square pixel images, each covering 64 by 64 map tiles of the base image with
 * overlays painted on top. UpdateTiles goes over the squares of the view, keeps a cache entry for
 * those that are both on screen and covered, drops entries that have gone unused, and rebuilds
 * images whose size no longer fits the zoom. BuildTileImage does the pixel work and flips the
 * rows, because base rows are counted from the bottom of a square and image rows from its top. A
 * rebuilt entry is only flagged as wanting a sprite; none is made here.
 */
#include "game/forgeline5/maps/WorldMapState.h"

#include <algorithm>
#include <cstring>

namespace kor::game {
namespace {

// An entry unused for exactly 200 ms still stays; the test that drops it is a strict greater-than.
constexpr std::uint64_t kTileKeepMs = 200;

// Paints one overlay into a tile image of n pixels per map tile, its tile's top-left pixel at
// (left, top).
void PaintTileOverlay(WorldMapImage& image, const WorldMapOverlay& overlay, const std::vector<std::uint8_t>& mask,
                      std::int32_t n, std::int32_t left, std::int32_t top)
{
    for (std::int32_t r = 0; r < n; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            const std::int32_t px = left + c;
            const std::int32_t py = top + r;
            // Clipping is done pixel by pixel, so an overlay that hangs over an edge keeps the
            // part that lies inside.
            if (px < 0 || py < 0 || px >= image.width || py >= image.height)
                continue;
            // The mask is read row by row and must hold at least n * n bytes; a nonzero byte picks
            // colourB, zero picks colourA.
            const std::uint32_t colour = mask[static_cast<std::size_t>(r * n + c)] ? overlay.colourB : overlay.colourA;
            std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(py) * static_cast<std::size_t>(image.width) +
                                                 static_cast<std::size_t>(px)) * 4];
            // Alpha sits in the low byte of the colour: 0x11223380 gives the channels 0x11, 0x22,
            // 0x33 and alpha 0x80.
            const std::uint32_t channels[3] = {colour >> 24, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF};
            if (overlay.blend) {
                const std::uint32_t a = colour & 0xFF;
                // The weights add up to 255 but the divisor is 256, so a channel of 255 at alpha
                // 255 is stored as 254.
                for (int k = 0; k < 3; ++k)
                    pixel[k] = static_cast<std::uint8_t>((pixel[k] * (255 - a) + channels[k] * a) / 256);
                pixel[3] = 255;
            } else {
                // Without blending the old pixel is replaced outright, alpha included, so the
                // result may be translucent.
                for (int k = 0; k < 3; ++k)
                    pixel[k] = static_cast<std::uint8_t>(channels[k]);
                pixel[3] = static_cast<std::uint8_t>(colour & 0xFF);
            }
        }
    }
}

}  // namespace

// Limits are tested from the highest down and the first match wins. The upper three are strict and
// the last is not: zoom 8.0 gives 256, 4.0 gives 64, and 3.0 still gives 64. Sizes 64 to 512 mean
// 1, 2, 4 or 8 pixels per map tile; 32 means two map tiles per pixel.
std::int32_t WorldMapState::TileSizeForZoom(float zoom)
{
    if (zoom > 8.0f)
        return 512;
    if (zoom > 6.0f)
        return 256;
    if (zoom > 4.0f)
        return 128;
    if (zoom >= 3.0f)
        return 64;
    return 32;
}

WorldMapImage WorldMapState::BuildTileImage(std::int32_t column, std::int32_t row, std::int32_t size) const
{
    WorldMapImage image;
    image.width = image.height = size;
    image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
    // With no base image the caller still gets an image of the requested size, all zero, and the
    // overlays are skipped as well.
    if (baseImage.IsEmpty() || size <= 0)
        return image;
    // Returns null outside the base image, so both branches below can treat squares that hang over
    // its edge.
    const auto basePixel = [this](std::int32_t x, std::int32_t y) -> const std::uint8_t* {
        if (x < 0 || y < 0 || x >= baseImage.width || y >= baseImage.height)
            return nullptr;
        return &baseImage.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(baseImage.width) +
                                  static_cast<std::size_t>(x)) * 4];
    };
    const std::int32_t baseX = column * 64;
    // The top image row comes from the square's highest base row: for row 2 that is 2 * 64 + 63 =
    // 191, and the last image row reads 128.
    const std::int32_t baseTop = row * 64 + 63;
    std::int32_t n = 1;
    if (size >= 64) {
        // Each tile row becomes k identical pixel rows: build the first, copy it k - 1 times.
        const std::int32_t k = size / 64;
        // n is the number of pixels per map tile used for the overlays; it stays 1 when size is
        // 32.
        n = k;
        const std::size_t rowBytes = static_cast<std::size_t>(size) * 4;
        for (std::int32_t tileRow = 0; tileRow < 64; ++tileRow) {
            // Rows and pixels beyond the base image are left at zero, alpha included.
            const std::int32_t by = baseTop - tileRow;
            if (by < 0 || by >= baseImage.height)
                continue;
            std::uint8_t* first = &image.pixels[static_cast<std::size_t>(tileRow * k) * rowBytes];
            for (std::int32_t tx = 0; tx < 64; ++tx) {
                const std::uint8_t* source = basePixel(baseX + tx, by);
                if (!source)
                    continue;
                std::uint32_t pixel;
                std::memcpy(&pixel, source, 4);
                std::uint8_t* out = first + static_cast<std::size_t>(tx * k) * 4;
                for (std::int32_t i = 0; i < k; ++i)
                    std::memcpy(out + static_cast<std::size_t>(i) * 4, &pixel, 4);
            }
            for (std::int32_t repeat = 1; repeat < k; ++repeat)
                std::memcpy(first + static_cast<std::size_t>(repeat) * rowBytes, first, rowBytes);
        }
    } else {
        // At half size each pixel averages a 2 by 2 block. A source pixel outside the base image
        // adds nothing, yet the divisor stays 4, so one lone value of 200 gives 50, and alpha is
        // 255 even where no source was found.
        for (std::int32_t r = 0; r < size; ++r) {
            for (std::int32_t c = 0; c < size; ++c) {
                std::uint32_t sums[3] = {0, 0, 0};
                for (std::int32_t dy = 0; dy < 2; ++dy) {
                    for (std::int32_t dx = 0; dx < 2; ++dx) {
                        if (const std::uint8_t* source = basePixel(baseX + 2 * c + dx, baseTop - 2 * r - dy)) {
                            for (int k = 0; k < 3; ++k)
                                sums[k] += source[k];
                        }
                    }
                }
                std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(r) * static_cast<std::size_t>(size) +
                                                   static_cast<std::size_t>(c)) * 4];
                for (int k = 0; k < 3; ++k)
                    out[k] = static_cast<std::uint8_t>(sums[k] / 4);
                out[3] = 255;
            }
        }
    }
    // The overlay lists form one flat array in row order, so the square must be checked before the
    // index is computed.
    if (column < 0 || row < 0 || column >= baseSquaresAcross || row >= baseSquaresDown)
        return image;
    // The masks of a shape are stored from the largest scale to the smallest: 8 pixels per map
    // tile is entry 0, 1 pixel is entry 3.
    std::int32_t resolution = 3;
    switch (n) {
    case 8: resolution = 0; break;
    case 4: resolution = 1; break;
    case 2: resolution = 2; break;
    default: resolution = 3; break;
    }
    const auto& list = overlays[static_cast<std::size_t>(row * baseSquaresAcross + column)];
    for (const WorldMapOverlay& overlay : list) {
        const std::int32_t shapeType = overlay.shape & 0x3F;
        if (shapeType < 1 || shapeType > 8)
            continue;
        // The low six bits of the shape are its type, counted from 1, and the bits above choose
        // one of its variants. Shape 0x43 is type 3, variant 1, so mask 2 * 4 + 1 = 9; at 4 pixels
        // per map tile it is entry 9 * 4 + 1 = 37.
        const std::int32_t mask = (shapeType - 1) * 4 + (overlay.shape >> 6);
        const std::vector<std::uint8_t>& bytes = m_tileMasks[static_cast<std::size_t>(mask * 4 + resolution)];
        // At size 32 positions are halved, so four neighbouring map tiles share one pixel and
        // later overlays paint over earlier ones.
        const std::int32_t left = size >= 64 ? overlay.x * n : overlay.x / 2;
        const std::int32_t top = size >= 64 ? (63 - overlay.y) * n : (63 - overlay.y) / 2;
        PaintTileOverlay(image, overlay, bytes, n, left, top);
    }
    return image;
}

void WorldMapState::UpdateTiles(std::uint64_t nowMs, std::int32_t mapLeft, std::int32_t mapBottom,
                                std::int32_t squareSize, std::int32_t rectX, std::int32_t rectY,
                                std::int32_t rectWidth, std::int32_t rectHeight)
{
    const std::int32_t wanted = TileSizeForZoom(zoom);
    const std::int32_t across = viewWidth / 64;
    const std::int32_t down = viewHeight / 64;
    for (std::int32_t i = 0; i < down; ++i) {
        for (std::int32_t j = 0; j < across; ++j) {
            const std::int32_t left = mapLeft + j * squareSize;
            // Squares are counted upwards from mapBottom: with mapBottom 600 and squareSize 128,
            // square row 1 has its top at 600 - 256 = 344.
            const std::int32_t top = mapBottom - (i + 1) * squareSize;
            // A square that merely touches the rectangle's edge counts as outside.
            if (left >= rectX + rectWidth || left + squareSize <= rectX || top >= rectY + rectHeight ||
                top + squareSize <= rectY)
                continue;
            // One covered chunk among the square's 8 by 8 is enough, and the search stops there.
            // Chunks beyond the end of chunkCoverage count as uncovered.
            bool covered = false;
            for (std::int32_t cy = i * 8; cy < i * 8 + 8 && !covered; ++cy) {
                for (std::int32_t cx = j * 8; cx < j * 8 + 8 && !covered; ++cx) {
                    const std::size_t index = static_cast<std::size_t>(cy * viewWidthChunks + cx);
                    covered = index < chunkCoverage.size() && chunkCoverage[index] != 0;
                }
            }
            if (!covered)
                continue;
            const auto it = std::find_if(tiles.begin(), tiles.end(), [i, j](const WorldMapTile& tile) {
                return tile.column == j && tile.row == i;
            });
            // Old and new entries get the same stamp, which the rebuild loop below uses to tell
            // what is in view now.
            if (it != tiles.end())
                it->lastUsedMs = nowMs;
            else
                tiles.push_back(WorldMapTile{j, i, nowMs, -1, {}, false, nullptr});
        }
    }
    // The age is unsigned, so nowMs must not run backwards: an entry stamped later than nowMs
    // would get a huge age and be dropped.
    std::erase_if(tiles, [nowMs](const WorldMapTile& tile) { return nowMs - tile.lastUsedMs > kTileKeepMs; });
    for (WorldMapTile& tile : tiles) {
        // Entries kept but out of view hold on to their old size, and are rebuilt only if they
        // come back into view.
        if (tile.lastUsedMs == nowMs && tile.builtSize != wanted) {
            tile.builtSize = wanted;
            tile.image = BuildTileImage(tile.column, tile.row, wanted);
            tile.spriteWanted = true;
        }
    }
}

}  // namespace kor::game
