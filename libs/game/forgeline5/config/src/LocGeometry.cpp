/*
 * Works out where scenery stands on the ground: the height under its footprint, whether that
 * ground is level, the height grids for fitting a model to the terrain, the roof level above it,
 * and the offsets and matrix for placing it. The ground functions turn tile positions into fine
 * units and ask the world for one sample at a time, and they differ in how they treat a sample
 * that is still pending. Sizes are taken after rotation, so a quarter turn swaps the footprint's
 * sides. Nothing is stored in the definition, and the results go back through return values and
 * the caller's grids or matrix.
 */
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/WorldQueries.h"

#include <cmath>
#include <numbers>

// The footprint and placement functions of scenery definitions: pure functions of the definition
// and the world's ground and tile-flag queries (512 fine units a tile; samples at tile corners).
namespace kor::config {

namespace {

// -1 has every bit set and would pass any test, so it is ruled out first and counts as no flags.
bool HasFlag(std::int32_t flags, std::int32_t bit) { return flags != -1 && (flags & bit) != 0; }

// Fills grid (columns x rows from tile (x - 1, z - 1)); false on a Pending sample.
bool FillGrid(HeightGrid& grid, const game::WorldGroundQuery& ground, std::int32_t level, std::int32_t x,
              std::int32_t z, std::int32_t columns, std::int32_t rows, std::uint8_t flag)
{
    // The answers are compared by address, taken once: each sample is one virtual call and no more.
    const LoadResult* pending = &LoadResult::Pending();
    grid.columns = columns;
    grid.rows = rows;
    grid.heights.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    // Heights are stored column by column: the sample for column i and row j is at i * rows + j.
    // Readers of the grid must use the same order.
    std::int32_t* at = grid.heights.data();
    for (std::int32_t i = 0; i < columns; ++i) {
        const std::int32_t fineX = (x - 1 + i) << 9;
        for (std::int32_t j = 0; j < rows; ++j) {
            std::int32_t height = 0;
            if (&ground.GetGroundHeight(height, level, fineX, (z - 1 + j) << 9, flag, 0) == pending)
                return false;
            *at++ = height;
        }
    }
    return true;
}

}  // namespace

// Averages the ground at the four tile corners around the centre of the footprint. Any pending
// sample gives -1, and samples that failed are left out of the average. If none was ready the
// result is 0.
std::int32_t LocType::FootprintHeight(const game::WorldGroundQuery& ground, std::int32_t level, std::int32_t x,
                                      std::int32_t z, std::uint32_t rotation, std::uint8_t groundFlag) const
{
    const float cx = static_cast<float>(RotatedSizeX(rotation)) * 0.5f + static_cast<float>(x);
    const float cz = static_cast<float>(RotatedSizeZ(rotation)) * 0.5f + static_cast<float>(z);
    const auto x0 = static_cast<std::int32_t>(std::floor(cx));
    const auto x1 = static_cast<std::int32_t>(std::ceil(cx));
    const auto z0 = static_cast<std::int32_t>(std::floor(cz));
    const auto z1 = static_cast<std::int32_t>(std::ceil(cz));
    // A 1x1 footprint at x 10 has its centre at 10.5 and samples 10 and 11. With a width of 2 the
    // centre is 11 exactly, so both sides fall on the same corner, which does not change the
    // average.
    const std::int32_t corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    std::int32_t sum = 0;
    std::int32_t count = 0;
    for (const auto& corner : corners) {
        std::int32_t height = 0;
        const LoadResult& status = ground.GetGroundHeight(height, level, corner[0] << 9, corner[1] << 9, groundFlag, 0);
        if (status.IsPending())
            return -1;
        if (status.IsReady()) {
            sum += height;
            ++count;
        }
    }
    return count != 0 ? sum / count : 0;
}

// Compares the ground around the footprint with the given height, including a border of one tile.
// Samples that are not ready, or are 0 or less, are passed over, so true means that no usable
// sample differed, not that all of them were known.
bool LocType::IsGroundFlat(std::int32_t height, const game::WorldGroundQuery& ground, std::int32_t level,
                           std::int32_t x, std::int32_t z, std::uint32_t rotation, std::uint8_t groundFlag) const
{
    // The border is held at the map's edge, so x 0 starts at 0 instead of -1. For a 1x1 footprint
    // at x 10 the loop covers the corners 9 to 12.
    const auto x0 = static_cast<std::uint32_t>(x > 0 ? x - 1 : 0);
    const auto z0 = static_cast<std::uint32_t>(z > 0 ? z - 1 : 0);
    const auto x1 = static_cast<std::uint32_t>(x + 1 + RotatedSizeX(rotation));
    const auto z1 = static_cast<std::uint32_t>(z + 1 + RotatedSizeZ(rotation));
    const LoadResult* ready = &LoadResult::Ready();
    for (std::uint32_t tx = x0; tx <= x1; ++tx) {
        const auto fineX = static_cast<std::int32_t>(tx << 9);
        for (std::uint32_t tz = z0; tz <= z1; ++tz) {
            std::int32_t sample = 0;
            const LoadResult* status =
                &ground.GetGroundHeight(sample, level, fineX, static_cast<std::int32_t>(tz << 9), groundFlag, 0);
            if (status == ready && sample > 0 && sample != height)
                return false;
        }
    }
    return true;
}

// Fills the grids that the contour mode calls for: gridA for modes 1, 2, 3 and 5, gridB for modes
// 4 and 5 below level 3. Other modes leave both grids untouched and still give true. False means
// that a sample was pending and the call must be repeated.
bool LocType::SampleContourHeights(HeightGrid& gridA, HeightGrid& gridB, const game::WorldGroundQuery& ground,
                                   std::int32_t level, std::int32_t x, std::int32_t z, std::uint32_t rotation,
                                   std::uint8_t groundFlag) const
{
    // One tile of border on each side plus the closing corner: a width of 1 gives four columns,
    // from x - 1 to x + 2.
    const std::int32_t columns = RotatedSizeX(rotation) + 3;
    const std::int32_t rows = RotatedSizeZ(rotation) + 3;
    x &= 0xFFFFFF;
    if (contourMode == 1 || contourMode == 2 || contourMode == 3 || contourMode == 5) {
        if (!FillGrid(gridA, ground, level, x, z, columns, rows, groundFlag)) {
            gridA.Clear();
            return false;
        }
    }
    if (level < 3 && (contourMode == 4 || contourMode == 5)) {
        // With a ground flag the second surface is the level above, read with the same flag.
        // Without one it is the same level, read with flag 1.
        const std::int32_t above = groundFlag ? level + 1 : level;
        const std::uint8_t flag = groundFlag ? groundFlag : 1;
        if (!FillGrid(gridB, ground, above, x, z, columns, rows, flag)) {
            // gridA may already be complete in mode 5, but it is cleared too, so the caller does
            // not get one grid without the other.
            gridA.Clear();
            gridB.Clear();
            return false;
        }
    }
    return true;
}

// Searches from the top level down, over the footprint and one tile around it, and gives the first
// level with a roofed tile. 255 means there is none.
std::uint8_t LocType::FindRoofLevel(const game::WorldTileFlags& flags, std::int32_t levels, std::int32_t x,
                                    std::int32_t z, std::uint32_t rotation) const
{
    const std::int32_t ex = RotatedSizeX(rotation);
    const std::int32_t ez = RotatedSizeZ(rotation);
    for (std::int32_t l = levels - 1; l >= 0; --l) {
        for (std::int32_t tx = x - 1; tx <= x + ex; ++tx) {
            for (std::int32_t tz = z - 1; tz <= z + ez; ++tz) {
                const bool bridge = HasFlag(flags.GetTileFlags(1, tx, tz), game::WorldTileFlags::kBridge);
                // On a bridge tile the flags are read one level lower, while the level returned is
                // one higher: a hit at l 2 reads level 1 and gives 3. Level 0 has nothing below it
                // and is read as it is.
                const std::int32_t lv = l > 0 && bridge ? l - 1 : l;
                if (HasFlag(flags.GetTileFlags(lv, tx, tz), game::WorldTileFlags::kRoofed))
                    return static_cast<std::uint8_t>(bridge ? l + 1 : l);
            }
        }
    }
    return 255;
}

// Gives the turn and the shift in fine units for a decoration of the given shape. Shapes not
// handled here get the plain quarter-turn angle and no shift.
DecorationOffset LocType::DecorationPlacement(std::uint8_t shape, std::uint32_t rotation, std::int32_t decorOffset,
                                              bool flag, float scaleX, float scaleZ)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    const std::size_t r = rotation & 3;
    DecorationOffset out;
    out.angle = static_cast<float>(rotation) * kPi / 2.0f;
    std::int32_t ex2 = 0;
    std::int32_t ez2 = 0;
    if (shape == 5) {
        static constexpr std::int32_t kA[4] = {1, 0, -1, 0};
        static constexpr std::int32_t kB[4] = {0, -1, 0, 1};
        // An offset of 0 acts like 64, here giving 65 and in the diagonal case below 33. An offset
        // of 16 at rotation 1 and scale 1 gives 17, so dx is 0 and dz is -17.
        const std::int32_t k = decorOffset ? decorOffset + 1 : 65;
        out.dx = static_cast<std::int32_t>(static_cast<float>(k * kA[r]) * scaleX);
        out.dz = static_cast<std::int32_t>(static_cast<float>(k * kB[r]) * scaleZ);
        return out;
    }
    if (shape == 4 || shape == 6 || shape == 7 || shape == 8 || shape == 24) {
        if (shape == 6 || flag) {
            static constexpr std::int32_t kC[4] = {1, -1, -1, 1};
            static constexpr std::int32_t kD[4] = {-1, -1, 1, 1};
            const std::int32_t k = decorOffset ? decorOffset / 2 + 1 : 33;
            out.dx = static_cast<std::int32_t>(static_cast<float>(k * kC[r]) * scaleX);
            out.dz = static_cast<std::int32_t>(static_cast<float>(k * kD[r]) * scaleZ);
        }
        // These shapes are also pushed diagonally across the tile. At rotation 0 and scale 1 the
        // radius is about 181, and truncation makes the shift (180, -180); shape 7 is turned by
        // half a circle first and goes the opposite way.
        if (shape != 4) {
            if (shape == 7)
                out.angle += kPi;
            const float a = -out.angle;
            const float radius = scaleX * 256.0f * 0.707f;
            ex2 = static_cast<std::int32_t>(std::cos(a) * radius - std::sin(a) * -radius);
            ez2 = static_cast<std::int32_t>(std::sin(a) * radius + std::cos(a) * -radius);
            // The extra eighth of a turn is added after the shift is worked out, since the shift
            // must follow the angle without it.
            out.angle += kPi / 4.0f;
        }
    } else if (shape == 11) {
        out.angle += kPi / 4.0f;
    }
    out.dx += ex2;
    out.dz += ez2;
    return out;
}

// Copies the base matrix, scales its first three rows and adds the turned offset to the
// translation row. The translation already in the base is not scaled, and neither is the offset.
math::Matrix4& LocType::ApplyPlacementTransform(math::Matrix4& out, const math::Matrix4& base,
                                                std::uint32_t rotation) const
{
    out = base;
    const bool odd = IsOddRotation(rotation);
    // After an odd quarter turn the definition's x and z axes have changed places, so their scales
    // are swapped to match.
    const float k[3] = {odd ? scale[2] : scale[0], scale[1], odd ? scale[0] : scale[2]};
    for (int group = 0; group < 3; ++group)
        for (int j = 0; j < 3; ++j)
            out.m[group][j] *= k[group];
    const float ox = offset[0];
    const float oy = offset[1];
    const float oz = offset[2];
    float tx = ox;
    float tz = oz;
    // Turns the offset in quarter steps while its height stays the same: (10, 4) in x and z
    // becomes (-4, 10) at rotation 1, (-10, -4) at 2 and (4, -10) at 3.
    switch (rotation & 3) {
    case 1:
        tx = -oz;
        tz = ox;
        break;
    case 2:
        tx = -ox;
        tz = -oz;
        break;
    case 3:
        tx = oz;
        tz = -ox;
        break;
    default:
        break;
    }
    out.m[3][0] += tx;
    out.m[3][1] += oy;
    out.m[3][2] += tz;
    return out;
}

}  // namespace kor::config
