/*
 * Checks the tile arithmetic of LocType: footprint height, flatness, contour grids, the roof
 * search and the placement of decorations and models. The definitions have no owning list; the
 * tests set just the fields the arithmetic reads. The ground fake keeps its samples in order, so
 * the tests check which tiles were asked as well as the result, and single corners set to Failed
 * or Pending show how incomplete ground is answered. Sample positions are in fine units, 512 to a
 * tile.
 */
#include "game/forgeline5/config/LocType.h"

#include "game/forgeline5/config/testing/FakeWorldQueries.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace {

using kor::config::HeightGrid;
using kor::config::LocType;
using kor::config::testing::FakeGroundQuery;
using kor::config::testing::FakeTileFlags;
using Answer = FakeGroundQuery::Answer;

std::unique_ptr<LocType> MakeLoc(std::int32_t sizeX, std::int32_t sizeZ, std::int32_t contourMode = 0)
{
    auto loc = std::make_unique<LocType>(nullptr, 1);
    loc->sizeX = sizeX;
    loc->sizeZ = sizeZ;
    loc->contourMode = contourMode;
    return loc;
}

// Shifting right by 9 divides by 512, so the position inside the tile is dropped and only the
// order of the visited tiles is compared.
std::vector<std::pair<std::int32_t, std::int32_t>> SampledTiles(const FakeGroundQuery& ground)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> tiles;
    for (const auto& sample : ground.samples)
        tiles.emplace_back(sample.fineX >> 9, sample.fineZ >> 9);
    return tiles;
}

// The first four corner heights add up to 502, and the expected 125 is a quarter of that with the
// half cut off, so the average is an integer division.
TEST(LocGeometryTest, FootprintHeightAveragesTheCentreCorners)
{
    FakeGroundQuery ground;
    const auto oneOwner = MakeLoc(1, 1);
    const LocType& one = *oneOwner;
    // Corners (10, 20), (11, 20), (11, 21), (10, 21): 120, 130, 131, 121.
    EXPECT_EQ(one.FootprintHeight(ground, 0, 10, 20, 0, 0), 125);
    EXPECT_EQ(SampledTiles(ground), (std::vector<std::pair<std::int32_t, std::int32_t>>{{10, 20}, {11, 20}, {11, 21}, {10, 21}}));

    const auto wideLoc = MakeLoc(2, 1);
    const LocType& wide = *wideLoc;
    // Odd rotations swap the two sizes and even ones keep them, so a 2 x 1 footprint measures 1 x
    // 2 at rotations 1 and 3.
    EXPECT_EQ(wide.RotatedSizeX(1), 1);
    EXPECT_EQ(wide.RotatedSizeZ(1), 2);
    EXPECT_EQ(wide.RotatedSizeX(2), 2);
    EXPECT_EQ(wide.RotatedSizeZ(3), 2);

    // 2 x 2: the centre is a whole corner, sampled four times.
    ground.samples.clear();
    // The fake's heights grow by 1000 per level, 10 per tile in x and 1 per tile in z. The centre
    // of a 2 x 2 footprint at (4, 6) is corner (5, 7), which on level 1 gives 1057.
    EXPECT_EQ(MakeLoc(2, 2)->FootprintHeight(ground, 1, 4, 6, 0, 0), 1000 + 50 + 7);
    ASSERT_EQ(ground.samples.size(), 4u);
    for (const auto& sample : ground.samples) {
        EXPECT_EQ(sample.fineX, 5 << 9);
        EXPECT_EQ(sample.fineZ, 7 << 9);
        EXPECT_EQ(sample.level, 1);
    }

    // Failed corners are skipped; none Ready gives 0; a Pending one gives -1.
    ground.answers[{0, 11, 20}] = Answer::Failed;
    // The sum is divided by the number of Ready corners: 372 / 3 = 124, where a fixed divisor of 4
    // would give 93.
    EXPECT_EQ(one.FootprintHeight(ground, 0, 10, 20, 0, 0), (120 + 131 + 121) / 3);
    for (auto corner : {std::make_tuple(0, 10, 20), std::make_tuple(0, 11, 21), std::make_tuple(0, 10, 21)})
        ground.answers[corner] = Answer::Failed;
    EXPECT_EQ(one.FootprintHeight(ground, 0, 10, 20, 0, 0), 0);
    // One Pending corner is enough for -1 even though the other three are Failed, so a caller can
    // tell "ask again" from the 0 that means no height.
    ground.answers[{0, 10, 21}] = Answer::Pending;
    EXPECT_EQ(one.FootprintHeight(ground, 0, 10, 20, 0, 0), -1);
}

TEST(LocGeometryTest, GroundIsFlatUnlessAReadySampleAboveZeroDiffers)
{
    FakeGroundQuery ground;
    // The ground answers the same 300 that is passed to IsGroundFlat, so a difference can only
    // come from the single tiles changed further down.
    ground.flat = 300;
    const auto locOwner = MakeLoc(1, 1);
    const LocType& loc = *locOwner;
    EXPECT_TRUE(loc.IsGroundFlat(300, ground, 0, 0, 5, 0, 0));
    // At x = 0 the walk starts at tile 0; it runs to x + 1 + ex and z - 1 to z + 1 + ez.
    const auto tiles = SampledTiles(ground);
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles.front(), std::make_pair(0, 4));
    EXPECT_EQ(tiles.back(), std::make_pair(2, 7));
    // Tiles 0 to 2 in x are three columns and tiles 4 to 7 in z are four rows.
    EXPECT_EQ(tiles.size(), 3u * 4u);

    ground.heights[{0, 2, 7}] = 0;  // at or below 0: ignored
    // A Pending sample does not hold up the answer here, unlike in FootprintHeight, where it gives
    // -1.
    ground.answers[{0, 1, 5}] = Answer::Pending;
    EXPECT_TRUE(loc.IsGroundFlat(300, ground, 0, 0, 5, 0, 0));
    ground.heights[{0, 2, 6}] = 301;
    EXPECT_FALSE(loc.IsGroundFlat(300, ground, 0, 0, 5, 0, 0));
    // The height of 301 is still stored, but a Failed sample is not compared, so the ground counts
    // as flat again.
    ground.answers[{0, 2, 6}] = Answer::Failed;
    EXPECT_TRUE(loc.IsGroundFlat(300, ground, 0, 0, 5, 0, 0));
}

TEST(LocGeometryTest, ContourGridsFollowTheModeAndLevel)
{
    struct Case {
        const char* name;
        std::int32_t mode;
        std::int32_t level;
        std::uint8_t flag;
        bool gridA;
        bool gridB;
        std::int32_t levelB;
        std::uint8_t flagB;
    };
    // Modes 1 and 3 fill grid A alone, mode 4 grid B alone and mode 5 both. The source of grid B
    // varies: mode 4 with flag 0 reads its own level 1 with flag 1, while mode 5 with flag 2 reads
    // level 0 + 1 and passes the 2 on. At level 3, mode 4 makes no grid.
    const Case cases[] = {
        {"none", 0, 0, 0, false, false, 0, 0},   {"mode 1", 1, 0, 0, true, false, 0, 0},
        {"mode 3", 3, 2, 0, true, false, 0, 0},  {"mode 4 same level", 4, 1, 0, false, true, 1, 1},
        {"mode 5 above", 5, 0, 2, true, true, 1, 2}, {"mode 4 at level 3", 4, 3, 0, false, false, 0, 0},
    };
    FakeGroundQuery ground;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto locOwner = MakeLoc(2, 1, c.mode);
        const LocType& loc = *locOwner;
        HeightGrid a;
        HeightGrid b;
        ground.samples.clear();
        // True means that no sample was Pending, not that a grid was made: the two cases without a
        // grid return true as well.
        ASSERT_TRUE(loc.SampleContourHeights(a, b, ground, c.level, 10, 20, 1, c.flag));
        // Rotation 1: 1 x 2 tiles, so 4 columns of 5 rows from tile (9, 19).
        EXPECT_EQ(a.columns, c.gridA ? 4 : 0);
        EXPECT_EQ(b.columns, c.gridB ? 4 : 0);
        if (c.gridA) {
            EXPECT_EQ(a.rows, 5);
            EXPECT_EQ(a.At(0, 0), ground.HeightAt(c.level, 9, 19));
            // At takes the column first, so (3, 4) is the far corner of the grid, tile (9 + 3, 19
            // + 4).
            EXPECT_EQ(a.At(3, 4), ground.HeightAt(c.level, 12, 23));
            EXPECT_EQ(ground.samples.front().flag, c.flag);
        }
        if (c.gridB) {
            EXPECT_EQ(b.At(1, 2), ground.HeightAt(c.levelB, 10, 21));
            // Grid A is sampled before grid B, so the last recorded sample belongs to B and the
            // first one to A whenever A is made.
            EXPECT_EQ(ground.samples.back().flag, c.flagB);
            EXPECT_EQ(ground.samples.back().level, c.levelB);
        }
    }
    // A Pending sample of grid B clears both grids.
    const auto bothOwner = MakeLoc(1, 1, 5);
    const LocType& both = *bothOwner;
    // With mode 5 and flag 1, grid B is read from level 1, so B alone meets this sample. Grid A
    // from level 0 was complete and must still come back empty, so that a caller never works with
    // half a result.
    ground.answers[{1, 11, 21}] = Answer::Pending;
    HeightGrid a;
    HeightGrid b;
    EXPECT_FALSE(both.SampleContourHeights(a, b, ground, 0, 10, 20, 0, 1));
    EXPECT_TRUE(a.heights.empty());
    EXPECT_TRUE(b.heights.empty());
}

TEST(LocGeometryTest, RoofLevelsLookThroughBridges)
{
    FakeTileFlags flags;
    const auto locOwner = MakeLoc(1, 1);
    const LocType& loc = *locOwner;
    // 255 is the answer when the walk finds no roof.
    EXPECT_EQ(loc.FindRoofLevel(flags, 3, 10, 10, 0), 255);
    // A roof at level 1 beside the footprint.
    flags.flags[{1, 11, 9}] = FakeTileFlags::kRoofed;
    EXPECT_EQ(loc.FindRoofLevel(flags, 3, 10, 10, 0), 1);
    // Over a bridge tile the roof of level l - 1 answers l + 1.
    flags.flags.clear();
    flags.flags[{1, 10, 10}] = FakeTileFlags::kBridge;
    // With l = 1 the roof lies on level l - 1 = 0 and the answer is l + 1 = 2. Without the bridge
    // above it, the same flag would answer 0.
    flags.flags[{0, 10, 10}] = FakeTileFlags::kRoofed;
    EXPECT_EQ(loc.FindRoofLevel(flags, 2, 10, 10, 0), 2);
    // At x = 0 the walk covers tile -1 (no flags) to ex.
    flags.flags.clear();
    // Tile (1, 0) is one past the 1 x 1 footprint, the last column the walk reaches.
    flags.flags[{0, 1, 0}] = FakeTileFlags::kRoofed;
    EXPECT_EQ(loc.FindRoofLevel(flags, 1, 0, 0, 0), 0);
}

TEST(LocGeometryTest, DecorationOffsetsAndPlacementTransforms)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    struct Case {
        const char* name;
        std::uint8_t shape;
        std::uint32_t rotation;
        std::int32_t offset;
        bool flag;
        float angle;
        std::int32_t dx, dz;
    };
    // Shape 6, rotation 0: k = 33 -> (33, -33); radius 180.99 at angle 0 -> (180, -180).
    const Case cases[] = {
        {"wall decoration", 5, 0, 0, false, 0.0f, 65, 0},
        {"wall decoration turned", 5, 1, 0, false, kPi / 2, 0, -65},
        {"wall decoration offset", 5, 2, 15, false, kPi, -16, 0},
        {"diagonal plain", 4, 0, 0, false, 0.0f, 0, 0},
        {"diagonal flagged", 4, 3, 64, true, 3 * kPi / 2, 33, 33},
        {"diagonal inside", 6, 0, 0, false, kPi / 4, 33 + 180, -33 - 180},
        {"diagonal outside", 8, 0, 0, false, kPi / 4, 180, -180},
        {"diagonal turned back", 7, 0, 0, false, kPi + kPi / 4, -180, 180},
        {"diagonal wall", 11, 1, 0, false, kPi / 2 + kPi / 4, 0, 0},
    };
    // The angle is a quarter turn per rotation plus a part that depends on the shape: an eighth
    // turn for 6, 8 and 11, and a further half turn for 7. For shape 5 the shift is the offset
    // plus 1, so 15 gives 16, and an offset of 0 gives 65. Shape 6 adds both shifts, 33 + 180,
    // while shape 8 has the 180 alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = LocType::DecorationPlacement(c.shape, c.rotation, c.offset, c.flag, 1.0f, 1.0f);
        EXPECT_NEAR(out.angle, c.angle, 1e-5f);
        EXPECT_EQ(out.dx, c.dx);
        EXPECT_EQ(out.dz, c.dz);
    }

    const auto placedOwner = MakeLoc(1, 1);
    LocType& loc = *placedOwner;
    loc.scale = {1.0f, 2.0f, 3.0f};
    loc.offset = {4.0f, 8.0f, 12.0f};
    kor::math::Matrix4 base;
    // Row 3 of the matrix holds the translation, so this 100 has to show up added to the turned
    // offset and must not be scaled.
    base.m[3][0] = 100.0f;
    // A quarter turn takes the offset (4, 12) in x and z to (-12, 4), and a half turn to (-4,
    // -12). Odd rotations also swap the x and z scales, 1 and 3, while the y values stay as they
    // are.
    const struct {
        std::uint32_t rotation;
        float kx, kz, tx, tz;
    } rotations[] = {{0, 1, 3, 4, 12}, {1, 3, 1, -12, 4}, {2, 1, 3, -4, -12}, {3, 3, 1, 12, -4}};
    for (const auto& r : rotations) {
        SCOPED_TRACE(r.rotation);
        kor::math::Matrix4 out;
        loc.ApplyPlacementTransform(out, base, r.rotation);
        EXPECT_FLOAT_EQ(out.m[0][0], r.kx);
        EXPECT_FLOAT_EQ(out.m[1][1], 2.0f);
        EXPECT_FLOAT_EQ(out.m[2][2], r.kz);
        EXPECT_FLOAT_EQ(out.m[3][0], 100.0f + r.tx);
        EXPECT_FLOAT_EQ(out.m[3][1], 8.0f);
        EXPECT_FLOAT_EQ(out.m[3][2], r.tz);
        EXPECT_FLOAT_EQ(out.m[3][3], 1.0f);
    }
}

}  // namespace
