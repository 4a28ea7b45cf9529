/*
 * Checks the grid image that Rebuild produces, with the upload replaced by a counter so that no GL
 * context is needed. The image is 256 x 128 RGBA8 texels: the left half holds four 64 x 64 level
 * blocks whose texels list up to four light numbers, and the right half holds the numbered lights'
 * parameters. The first test compares a whole image with one from an independent writer; the
 * others probe single bytes for numbering, clipping and code ranges, or follow the hash that
 * decides uploads.
 */
#include "graphics/lighting/PointLightGrid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// A plain writer of the grid's layout, written from the layout table alone: tile bytes per level
// block, six parameter texels per light, big-endian words.
struct ReferenceGridImage {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(PointLightGrid::kImageBytes, 0);

    // A row is 256 texels of 4 bytes, or 1024 bytes; texel (10, 84) starts at 84 * 1024 + 40 =
    // 86056.
    std::uint8_t* Texel(int column, int row) { return &bytes[static_cast<std::size_t>(row * 1024 + column * 4)]; }
    // Odd levels go to the right-hand blocks and levels from 2 up to the lower ones, so level 5
    // lands on level 3's block. Byte 0 means a free slot, which works because light numbers start
    // at 1; once four bytes are taken, a further light is dropped from that tile.
    void AddToTile(int level, int tx, int tz, std::uint8_t n)
    {
        if (tx < 0 || tx > 63 || tz < 0 || tz > 63)
            return;
        std::uint8_t* t = Texel(tx + ((level & 1) ? 64 : 0), tz + (level >= 2 ? 64 : 0));
        for (int b = 0; b < 4; ++b)
            if (t[b] == 0) {
                t[b] = n;
                return;
            }
    }
    void Word(std::uint8_t* t, std::uint32_t v)
    {
        t[0] = v >> 24;
        t[1] = (v >> 16) & 255;
        t[2] = (v >> 8) & 255;
        t[3] = v & 255;
    }
    void Parameters(int n, const PointLightGridInput& l, int shadow)
    {
        // Lights 1..127 sit in column 128 at the row of their number; 128..255 move to column 192,
        // starting from row 0 again.
        std::uint8_t* t = Texel(n < 128 ? 128 : 192, n % 128);
        // The cast to signed comes first because a negative float has no defined conversion to
        // unsigned; -40.7 becomes -40.
        for (int i = 0; i < 3; ++i)
            Word(t + 4 * i, static_cast<std::uint32_t>(static_cast<std::int32_t>(l.position[i])));
        // The radius takes the upper 16 bits and the shadow index the lower 16, where -1 becomes
        // 0xFFFF. A radius of 256 gives 256 * 65535 / 33280 = 504.1, stored as 504.
        const auto radius = static_cast<std::uint32_t>(static_cast<double>(l.radius) * 65535.0 / 33280.0);
        Word(t + 12, radius << 16 | (static_cast<std::uint32_t>(shadow) & 0xFFFF));
        t[16] = static_cast<std::uint8_t>(l.colour[0] * 255.0f);
        t[17] = static_cast<std::uint8_t>(l.colour[1] * 255.0f);
        t[18] = static_cast<std::uint8_t>(l.colour[2] * 255.0f);
        t[19] = static_cast<std::uint8_t>(l.colour[3] * 255.0f);
        // Clamping to 0.1..10 keeps the code within 16 bits: 10 * 6553.5 = 65535, while 3.5 gives
        // 22937.
        const float falloff = l.falloff < 0.1f ? 0.1f : (l.falloff > 10.0f ? 10.0f : l.falloff);
        const auto code = static_cast<std::uint32_t>(falloff * 6553.5f);
        t[20] = code >> 8;
        t[21] = code & 255;
        t[22] = static_cast<std::uint8_t>((l.wrap < 0 ? 0 : (l.wrap > 1 ? 1 : l.wrap)) * 255.0f);
    }
};

// Makes a light whose footprint is a full square of 2r + 1 tiles a side, with a radius half a tile
// longer than r tiles: r = 2 gives 5 rows of 5 and radius 1280. The footprint refers to the
// caller's rows, so these must outlive the Rebuild, and changing them later changes the light.
PointLightGridInput GridLight(float x, float z, int level, int r, std::vector<std::uint32_t>& rows)
{
    rows.assign(static_cast<std::size_t>(2 * r + 1), static_cast<std::uint32_t>(2 * r + 1));  // full rows
    PointLightGridInput light;
    light.footprint = rows;
    light.x = x;
    light.z = z;
    light.level = level;
    light.position[0] = 1638400.0f + x;
    light.position[1] = -40.7f;
    light.position[2] = 1638400.0f + z;
    light.radius = static_cast<float>(r * 512 + 256);
    light.colour[0] = 1.0f;
    light.colour[1] = 0.5f;
    light.colour[2] = 0.25f;
    light.falloff = 3.5f;
    light.wrap = 0.3f;
    return light;
}

class PointLightGridTest : public ::testing::Test {
protected:
    PointLightGridTest()
    {
        grid.CreateTexture(nullptr, 50, 50, false);
        grid.SetUploadFunction([this](render::Texture_OGL*, const std::uint8_t*) { ++uploads; });
    }
    int uploads = 0;
    PointLightGrid grid;
};

TEST_F(PointLightGridTest, MatchesTheReferenceWriterByteForByte)
{
    std::array<std::vector<std::uint32_t>, 4> rows;
    std::vector<PointLightGridInput> lights;
    lights.push_back(GridLight(10 * 512 + 100, 20 * 512 + 7, 2, 0, rows[0]));
    lights.push_back(GridLight(63 * 512, 0, 0, 2, rows[1]));  // clipped at the square's edge
    lights.push_back(GridLight(30 * 512, 30 * 512, 1, 1, rows[2]));
    // Extending both ways puts the light in all four level blocks, not just that of level 1.
    lights[2].extendsAbove = true;
    lights[2].extendsBelow = true;
    lights[2].shadowIndex = 7;
    lights.push_back(GridLight(5 * 512, 60 * 512, 5, 1, rows[3]));  // level 5 shares level 3's block
    lights[3].falloff = 20.0f;
    grid.Rebuild(50, 50, lights, lights.size());

    ReferenceGridImage expected;
    expected.AddToTile(2, 10, 20, 1);
    // Tiles 61..65 by -2..2 are requested, but the writer keeps only 61..63 by 0..2, nine of the
    // 25.
    for (int z = -2; z <= 2; ++z)
        for (int x = 61; x <= 65; ++x)
            expected.AddToTile(0, x, z, 2);
    for (int level = 0; level < 4; ++level)
        for (int z = 29; z <= 31; ++z)
            for (int x = 29; x <= 31; ++x)
                expected.AddToTile(level, x, z, 3);
    for (int z = 59; z <= 61; ++z)
        for (int x = 4; x <= 6; ++x)
            expected.AddToTile(3, x, z, 4);
    for (int n = 1; n <= 4; ++n)
        expected.Parameters(n, lights[static_cast<std::size_t>(n - 1)], lights[static_cast<std::size_t>(n - 1)].shadowIndex);
    ASSERT_NE(grid.GetImage(), nullptr);
    EXPECT_EQ(0, std::memcmp(grid.GetImage()->texels, expected.bytes.data(), expected.bytes.size()));
    // Light 1: tile (10, 20) on level 2 is texel (10, 84), byte R; parameters from (128, 1).
    EXPECT_EQ(expected.Texel(10, 84)[0], 1);
    EXPECT_EQ(grid.GetImage()->texels[84 * 1024 + 10 * 4], 1);
    EXPECT_EQ(uploads, 1);
}

TEST_F(PointLightGridTest, HighNumbersUseTheRightColumnsAndLightsPast255AreLeftOut)
{
    std::vector<std::vector<std::uint32_t>> rows(300);
    std::vector<PointLightGridInput> lights;
    for (int i = 0; i < 300; ++i)
        lights.push_back(GridLight(static_cast<float>(i % 64) * 512, 0, 0, 0, rows[static_cast<std::size_t>(i)]));
    grid.Rebuild(50, 50, lights, lights.size());
    const std::uint8_t* image = grid.GetImage()->texels;
    const auto word = [&](int column, int row) {
        const std::uint8_t* t = image + row * 1024 + column * 4;
        return static_cast<std::uint32_t>(t[0]) << 24 | t[1] << 16 | t[2] << 8 | t[3];
    };
    // Light 128 at row 0 from column 192, light 255 at row 127; light 127 at row 127 from column 128.
    EXPECT_EQ(word(192, 0), static_cast<std::uint32_t>(lights[127].position[0]));
    EXPECT_EQ(word(192, 127), static_cast<std::uint32_t>(lights[254].position[0]));
    EXPECT_EQ(word(128, 127), static_cast<std::uint32_t>(lights[126].position[0]));
    EXPECT_EQ(word(128, 0), 0u);  // no light 0
    // Tile (0, 0) got lights 1, 65, 129, 193; the fifth (257) is past 255 anyway, and 4 bytes are full.
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[1], 65);
    EXPECT_EQ(image[2], 129);
    EXPECT_EQ(image[3], 193);
    // Columns 198..255 and 134..191 stay 0.
    for (int row = 0; row < 128; ++row) {
        EXPECT_EQ(word(198, row), 0u);
        EXPECT_EQ(word(140, row), 0u);
    }
}

TEST_F(PointLightGridTest, AFifthLightOnAFullTileIsLeftOutThere)
{
    std::vector<std::vector<std::uint32_t>> rows(5);
    std::vector<PointLightGridInput> lights;
    for (std::size_t i = 0; i < 5; ++i)
        lights.push_back(GridLight(3 * 512, 4 * 512, 0, 0, rows[i]));
    // Numbers follow the order of the list, so the first four lights fill the tile's bytes and the
    // fifth finds none free.
    grid.Rebuild(50, 50, lights, lights.size());
    const std::uint8_t* tile = grid.GetImage()->texels + 4 * 1024 + 3 * 4;
    EXPECT_EQ((std::vector<std::uint8_t>(tile, tile + 4)), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // It still has its number and parameters.
    EXPECT_NE(grid.GetImage()->texels[5 * 1024 + 128 * 4 + 16], 0);
}

TEST_F(PointLightGridTest, NeighbourLightsShiftIntoTheSquareAndClip)
{
    std::vector<std::uint32_t> rows;
    // Local x 100 in square 51 is tile 64 as seen from square 50, and a reach of 2 tiles gives
    // 62..66, of which 62 and 63 lie inside.
    PointLightGridInput east = GridLight(100, 10 * 512, 0, 2, rows);
    east.squareX = 51;
    east.squareZ = 50;
    grid.Rebuild(50, 50, std::span(&east, 1), 0);
    const std::uint8_t* image = grid.GetImage()->texels;
    for (int x = 0; x < 64; ++x)
        EXPECT_EQ(image[10 * 1024 + x * 4], x >= 62 ? 1 : 0) << x;
}

TEST_F(PointLightGridTest, CodesOfRadiusAndFalloff)
{
    struct Case {
        float radius;
        float falloff;
        std::uint32_t radiusCode;
        std::uint32_t falloffCode;
    };
    // 33024 * 65535 / 33280 = 65030.9 is stored as 65030; falloffs 20 and 0.05 lie outside the
    // range and take the codes of 10 and 0.1.
    for (const Case& c : {Case{33024.0f, 20.0f, 65030, 65535}, Case{256.0f, 0.05f, 504, 655}}) {
        std::vector<std::uint32_t> rows;
        PointLightGridInput light = GridLight(0, 0, 0, 0, rows);
        light.radius = c.radius;
        light.falloff = c.falloff;
        grid.Rebuild(50, 50, std::span(&light, 1), 1);
        const std::uint8_t* t = grid.GetImage()->texels + 1 * 1024 + 128 * 4;
        EXPECT_EQ(static_cast<std::uint32_t>(t[12] << 8 | t[13]), c.radiusCode);
        EXPECT_EQ(static_cast<std::uint32_t>(t[14] << 8 | t[15]), 0xFFFFu);  // no shadow caster
        EXPECT_EQ(static_cast<std::uint32_t>(t[20] << 8 | t[21]), c.falloffCode);
    }
}

TEST_F(PointLightGridTest, UploadsOnlyWhenTheHashChanges)
{
    std::vector<std::uint32_t> rows;
    PointLightGridInput light = GridLight(2048, 2048, 0, 2, rows);
    EXPECT_TRUE(grid.Rebuild(50, 50, std::span(&light, 1), 1));
    // Nothing differs from the previous rebuild, so the hash matches, no upload runs and Rebuild
    // returns false.
    EXPECT_FALSE(grid.Rebuild(50, 50, std::span(&light, 1), 1));
    EXPECT_EQ(uploads, 1);
    light.position[1] += 10.0f;
    EXPECT_TRUE(grid.Rebuild(50, 50, std::span(&light, 1), 1));
    // Same position, radius and window, another footprint: the image changed, so must the hash.
    rows[0] = 0x0001;
    EXPECT_TRUE(grid.Rebuild(50, 50, std::span(&light, 1), 1));
    EXPECT_EQ(uploads, 3);
    // An empty square hashes to 0 and uploads on every rebuild.
    EXPECT_TRUE(grid.Rebuild(50, 50, {}, 0));
    EXPECT_EQ(grid.GetImage()->hash, 0u);
    EXPECT_TRUE(grid.Rebuild(50, 50, {}, 0));
}

}  // namespace
}  // namespace kor::graphics
