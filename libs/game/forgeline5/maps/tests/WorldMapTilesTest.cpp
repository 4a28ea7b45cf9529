#include "game/forgeline5/maps/WorldMapState.h"

#include "game/forgeline5/maps/WorldMapAreaList.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

// A state with a view of 2 x 1 squares (128 x 64 tiles), every chunk covered, and a base image
// whose pixel (x, y) is (x, y, 7, 200).
class WorldMapTilesTest : public ::testing::Test {
protected:
    WorldMapTilesTest() : state(areas, nullptr)
    {
        state.viewWidth = 128;
        state.viewHeight = 64;
        state.viewWidthChunks = 16;
        state.viewHeightChunks = 8;
        state.chunkCoverage.assign(16 * 8, 1);
        state.baseImage.width = 128;
        state.baseImage.height = 64;
        for (std::int32_t y = 0; y < 64; ++y) {
            for (std::int32_t x = 0; x < 128; ++x) {
                const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 200};
                state.baseImage.pixels.insert(state.baseImage.pixels.end(), pixel, pixel + 4);
            }
        }
        state.baseSquaresAcross = 2;
        state.baseSquaresDown = 1;
        state.overlays.resize(2);
    }

    static std::array<int, 4> PixelAt(const WorldMapImage& image, std::int32_t c, std::int32_t r)
    {
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(r) * image.width + c) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    WorldMapAreaList areas;
    WorldMapState state;
};

TEST_F(WorldMapTilesTest, TileSizeByZoom)
{
    const std::pair<float, std::int32_t> cases[] = {{2.0f, 32},  {2.99f, 32}, {3.0f, 64},   {4.0f, 64},   {4.01f, 128},
                                                    {6.0f, 128}, {6.5f, 256}, {8.0f, 256}, {8.01f, 512}, {16.0f, 512}};
    for (const auto& [zoom, size] : cases)
        EXPECT_EQ(WorldMapState::TileSizeForZoom(zoom), size) << zoom;
}

TEST_F(WorldMapTilesTest, BuildsFlippedAndScaledTiles)
{
    // 128 pixels: 2 x 2 per tile; output row 0 is the square's top tile row (63).
    const WorldMapImage big = state.BuildTileImage(1, 0, 128);
    EXPECT_EQ(PixelAt(big, 0, 0), (std::array{64, 63, 7, 200}));
    EXPECT_EQ(PixelAt(big, 3, 1), (std::array{65, 63, 7, 200}));
    EXPECT_EQ(PixelAt(big, 127, 127), (std::array{127, 0, 7, 200}));
    // 32 pixels: the mean of 2 x 2 tiles, alpha 255.
    const WorldMapImage small = state.BuildTileImage(0, 0, 32);
    EXPECT_EQ(PixelAt(small, 0, 0), (std::array{0, 62, 7, 255}));  // (0+1+0+1)/4, (63+63+62+62)/4
    EXPECT_EQ(PixelAt(small, 5, 31), (std::array{10, 0, 7, 255}));
    // Without a base image, or outside it: zero pixels.
    EXPECT_EQ(PixelAt(state.BuildTileImage(3, 0, 64), 10, 10), (std::array{0, 0, 0, 0}));
    state.baseImage = WorldMapImage();
    EXPECT_EQ(PixelAt(state.BuildTileImage(0, 0, 64), 0, 0), (std::array{0, 0, 0, 0}));
}

TEST_F(WorldMapTilesTest, PaintsOverlaysThroughTheShapeMasks)
{
    // Tile (2, 60) of square 0, shape 1 (mask 0: c <= r), rotation 0; B where set, A where clear.
    state.overlays[0].push_back(WorldMapOverlay{2, 60, 0x112233FFu, 0xAABBCCFFu, false, 1});
    const WorldMapImage image = state.BuildTileImage(0, 0, 512);  // 8 pixels a tile
    const std::int32_t left = 2 * 8;
    const std::int32_t top = (63 - 60) * 8;
    EXPECT_EQ(PixelAt(image, left + 0, top + 0), (std::array{0xAA, 0xBB, 0xCC, 0xFF}));
    EXPECT_EQ(PixelAt(image, left + 7, top + 0), (std::array{0x11, 0x22, 0x33, 0xFF}));
    EXPECT_EQ(PixelAt(image, left + 3, top + 7), (std::array{0xAA, 0xBB, 0xCC, 0xFF}));
    EXPECT_EQ(PixelAt(image, left + 8, top + 0), (std::array{3, 63 - 3, 7, 200}));  // next tile untouched

    // Blending with alpha 0: each channel c becomes c x 255 / 256, alpha 255.
    state.baseImage.pixels.assign(state.baseImage.pixels.size(), 255);
    state.overlays[0] = {WorldMapOverlay{0, 63, 0x00000000u, 0x00000000u, true, 5}};
    EXPECT_EQ(PixelAt(state.BuildTileImage(0, 0, 64), 0, 0), (std::array{254, 254, 254, 255}));
    EXPECT_EQ(PixelAt(state.BuildTileImage(0, 0, 64), 1, 0), (std::array{255, 255, 255, 255}));
}

TEST_F(WorldMapTilesTest, CacheKeepsTilesFor200Ms)
{
    state.zoom = 2.0f;
    // Squares of 64 pixels from x 0, bottom 64: both in a 200 x 64 rectangle.
    state.UpdateTiles(1000, 0, 64, 64, 0, 0, 200, 64);
    ASSERT_EQ(state.tiles.size(), 2u);
    EXPECT_EQ(state.tiles[1].builtSize, 32);
    EXPECT_TRUE(state.tiles[1].spriteWanted);
    state.tiles[1].spriteWanted = false;
    // Only square 0 in view now; square 1 stays until 200 ms have passed.
    state.UpdateTiles(1100, 0, 64, 64, 0, 0, 60, 64);
    state.UpdateTiles(1200, 0, 64, 64, 0, 0, 60, 64);
    ASSERT_EQ(state.tiles.size(), 2u);
    EXPECT_FALSE(state.tiles[1].spriteWanted);
    state.UpdateTiles(1201, 0, 64, 64, 0, 0, 60, 64);
    ASSERT_EQ(state.tiles.size(), 1u);
    EXPECT_EQ(state.tiles[0].column, 0);
    // A zoom across a size threshold rebuilds the wanted tiles.
    state.zoom = 8.01f;
    state.UpdateTiles(1300, 0, 64, 64, 0, 0, 60, 64);
    EXPECT_EQ(state.tiles[0].builtSize, 512);
    EXPECT_EQ(state.tiles[0].image.width, 512);
    // Squares without a covered chunk are never wanted.
    state.chunkCoverage.assign(16 * 8, 0);
    state.tiles.clear();
    state.UpdateTiles(1400, 0, 64, 64, 0, 0, 200, 64);
    EXPECT_TRUE(state.tiles.empty());
}

}  // namespace
}  // namespace kor::game
