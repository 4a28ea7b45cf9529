/*
 * Describes 32 tile shapes as tests on a cell's row and column and bakes them into byte masks for
 * tiles of 8, 4, 2 and 1 cells a side. BuildTileShapeMasks asks IsInTileShape about each cell and
 * stores 1 inside the shape and 0 outside, row by row. A mask number outside 0 to 31 gives an
 * empty shape.
 */
#include "game/forgeline5/maps/TileShapeMasks.h"

namespace kor::game {

bool IsInTileShape(std::int32_t mask, std::int32_t n, std::int32_t r, std::int32_t c)
{
    // Mirrored row and column let one formula serve several orientations. Mask 5 at n = 4 takes
    // all of row 0, columns 2 and 3 of row 1 and nothing below.
    const std::int32_t rr = n - 1 - r;  // r'
    const std::int32_t cc = n - 1 - c;  // c'
    const std::int32_t h = n / 2;
    switch (mask) {
    case 0: return c <= r;
    case 1: return c <= rr;
    case 2: return c >= r;
    case 3: return c >= rr;
    case 4: return c <= rr / 2;
    case 5: return c >= 2 * r;
    case 6: return cc <= r / 2;
    case 7: return cc >= 2 * rr;
    case 8: return cc <= rr / 2;
    case 9: return c >= 2 * rr;
    case 10: return c <= r / 2;
    case 11: return cc >= 2 * r;
    case 12: return c >= rr / 2;
    case 13: return c <= 2 * r;
    case 14: return cc >= r / 2;
    case 15: return cc <= 2 * rr;
    case 16: return cc >= rr / 2;
    case 17: return c <= 2 * rr;
    case 18: return c >= r / 2;
    case 19: return cc <= 2 * r;
    case 20: return c <= h;
    case 21: return r <= h;
    case 22: return c >= h;
    case 23: return r >= h;
    case 24: return c <= r - h;
    case 25: return c <= rr - h;
    case 26: return cc <= rr - h;
    case 27: return cc <= r - h;
    case 28: return c >= r - h;
    case 29: return c >= rr - h;
    case 30: return cc >= rr - h;
    case 31: return cc >= r - h;
    default: return false;
    }
}

void BuildTileShapeMasks(TileShapeMaskTable& table)
{
    table.assign(static_cast<std::size_t>(kTileShapeMaskCount * kTileShapeSizeCount), {});
    std::int32_t sizeIndex = 0;
    // Sizes 8, 4, 2, 1 get sizeIndex 0 to 3, so kTileShapeSizeCount has to be 4; with a smaller
    // count the entries of one mask would run into the next.
    for (std::int32_t n = 8; n >= 1; n /= 2, ++sizeIndex) {
        for (std::int32_t m = 0; m < kTileShapeMaskCount; ++m) {
            std::vector<std::uint8_t>& bytes = table[static_cast<std::size_t>(m * kTileShapeSizeCount + sizeIndex)];
            bytes.resize(static_cast<std::size_t>(n * n));
            for (std::int32_t r = 0; r < n; ++r) {
                for (std::int32_t c = 0; c < n; ++c)
                    bytes[static_cast<std::size_t>(r * n + c)] = IsInTileShape(m, n, r, c) ? 1 : 0;
            }
        }
    }
}

}  // namespace kor::game
