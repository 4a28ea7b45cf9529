/*
 * Checks how the shadow caster pool sizes its atlas, hands out casters and takes them back, and
 * how a caster's face tiles become viewports and texture rectangles. Leasing needs a successful
 * Init first; a lease takes an index and places six faces for each level in the atlas, and a
 * release returns both. The leased count and the allocator's list are read along the way to check
 * that failed leases and repeated or outdated releases leave the bookkeeping unchanged.
 */
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"

#include "hal/render/TextureFormat.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

PointLightShadowSettings AtlasSettings(std::uint32_t count, std::uint32_t levels, std::uint32_t tile)
{
    PointLightShadowSettings settings;
    settings.casterCount = count;
    settings.levelCount = levels;
    settings.tileSize = tile;
    return settings;
}

TEST(PointLightShadowAtlasTest, SizesFromCountLevelsAndTile)
{
    struct Case {
        std::uint32_t count, levels, tile, cells, grid, atlas;
    };
    // A cell is the smallest tile, tile >> (levels - 1), and a tile one level up takes four of
    // them. With 4 casters, 4 levels and tile 1024 that is 4 * 6 * (64 + 16 + 4 + 1) = 2040 cells;
    // the grid side is rounded up to a power of two, 64, and 64 * 128 gives an atlas side of 8192.
    const Case cases[] = {
        {4, 4, 1024, 2040, 64, 8192}, {2, 2, 256, 60, 8, 1024},   {2, 3, 256, 252, 16, 1024},
        {3, 3, 512, 378, 32, 4096},   {4, 4, 512, 2040, 64, 4096},
    };
    for (const Case& c : cases) {
        const PointLightShadowCasterPool::AtlasSize size =
            PointLightShadowCasterPool::ComputeAtlasSize(AtlasSettings(c.count, c.levels, c.tile));
        EXPECT_EQ(size.cells, c.cells) << c.count << " " << c.levels << " " << c.tile;
        EXPECT_EQ(size.gridSide, c.grid) << c.count << " " << c.levels << " " << c.tile;
        EXPECT_EQ(size.atlasSide, c.atlas) << c.count << " " << c.levels << " " << c.tile;
    }
    EXPECT_EQ(PointLightShadowCasterPool::ComputeAtlasSize(AtlasSettings(4, 4, 1024)).cellSize, 128u);
    EXPECT_EQ(PointLightShadowCasterPool::ComputeAtlasSize(AtlasSettings(0, 3, 512)).gridSide, 0u);
    EXPECT_EQ(PointLightShadowCasterPool::ComputeAtlasSize(AtlasSettings(2, 0, 512)).gridSide, 0u);
    // Halving 512 eleven times leaves no texel for the last level, so the grid side comes back as
    // 0, as it does for no casters or no levels.
    EXPECT_EQ(PointLightShadowCasterPool::ComputeAtlasSize(AtlasSettings(2, 12, 512)).gridSide, 0u);
    EXPECT_EQ(PointLightShadowCasterPool::DepthFormatOf(16), render::TextureFormat_D16);
    EXPECT_EQ(PointLightShadowCasterPool::DepthFormatOf(24), render::TextureFormat_D24);
    EXPECT_EQ(PointLightShadowCasterPool::DepthFormatOf(32), render::TextureFormat_D32F);
    EXPECT_EQ(PointLightShadowCasterPool::DepthFormatOf(8), render::TextureFormat_None);
}

// A pool whose tile search fails at a chosen call of the next lease.
class FailingTilePool final : public PointLightShadowCasterPool {
public:
    std::int32_t m_failAt = -1;
    std::int32_t m_calls = 0;

protected:
    // Returns an empty position on call number m_failAt, standing for an atlas with no room. Calls
    // count from 1, so -1 leaves the search alone.
    render::AtlasPosition FindTileSpace(std::uint32_t size) override
    {
        if (++m_calls == m_failAt)
            return {};
        return PointLightShadowCasterPool::FindTileSpace(size);
    }
};

TEST(PointLightShadowAtlasTest, LeasesTakeIndicesFromTheTopOfTheStackAndPlaceEveryLevel)
{
    PointLightShadowCasterPool pool;
    ASSERT_TRUE(pool.Init(AtlasSettings(3, 3, 256)));
    PointLightShadowCaster* casters[3] = {pool.Lease(), pool.Lease(), pool.Lease()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(casters[i], nullptr);
        EXPECT_EQ(casters[i]->index, 2 - i);
        EXPECT_EQ(casters[i]->level, -1);
        EXPECT_EQ(casters[i]->GetLevelTiles(), nullptr);  // draws nothing until a level is given
        ASSERT_EQ(casters[i]->faceTiles.size(), 3u);
        for (std::uint32_t level = 0; level < 3; ++level)
            for (int face = 0; face < 6; ++face)
                EXPECT_EQ(casters[i]->faceTiles[level].faceViewports[static_cast<std::size_t>(face)][2], 256 >> level);
    }
    EXPECT_EQ(pool.Lease(), nullptr);
    // Each caster holds 3 levels * 6 faces = 18 allocations.
    EXPECT_EQ(pool.GetAllocator()->GetAllocations().size(), 3u * 18u);
    pool.Release(casters[1]);
    EXPECT_EQ(pool.GetAllocator()->GetAllocations().size(), 2u * 18u);
    PointLightShadowCaster* again = pool.Lease();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->index, 1);
    EXPECT_EQ(pool.GetLeasedCount(), 3);
}

TEST(PointLightShadowAtlasTest, ALeaseWhoseTileDoesNotFitFreesWhatItPlaced)
{
    FailingTilePool pool;
    ASSERT_TRUE(pool.Init(AtlasSettings(3, 3, 256)));
    PointLightShadowCaster* first = pool.Lease();
    ASSERT_NE(first, nullptr);
    const std::size_t placed = pool.GetAllocator()->GetAllocations().size();
    // Level 0 and 1 (12 faces), then four faces of level 2: the fifth fails.
    pool.m_calls = 0;
    pool.m_failAt = 17;
    EXPECT_EQ(pool.Lease(), nullptr);
    // The count stops at 17, so the lease gives up at the first face that fails; the 16 tiles it
    // had already placed are freed again.
    EXPECT_EQ(pool.m_calls, 17);
    EXPECT_EQ(pool.GetAllocator()->GetAllocations().size(), placed);
    EXPECT_EQ(pool.GetLeasedCount(), 1);
    pool.m_failAt = -1;
    PointLightShadowCaster* next = pool.Lease();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->index, 1);  // the stack did not move
}

TEST(PointLightShadowAtlasTest, ReleasesOfNoneTwiceOrOfAForgottenSetChangeNothing)
{
    PointLightShadowCasterPool pool;
    ASSERT_TRUE(pool.Init(AtlasSettings(2, 2, 256)));
    PointLightShadowCaster* old = pool.Lease();
    PointLightShadowCaster* kept = pool.Lease();
    ASSERT_NE(old, nullptr);
    pool.Release(nullptr);
    pool.Release(kept);
    pool.Release(kept);
    EXPECT_EQ(pool.GetLeasedCount(), 1);

    // A new set: the caster of the old one stays readable and its release does nothing.
    pool.ReleaseResources();
    ASSERT_TRUE(pool.Init(AtlasSettings(2, 2, 256)));
    PointLightShadowCaster* fresh = pool.Lease();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(old->faceTiles.size(), 2u);
    // old and fresh carry the same index, 1, from different sets, so the index alone can't tell
    // them apart: releasing old must leave fresh and its 2 * 6 = 12 tiles in place.
    pool.Release(old);
    EXPECT_EQ(pool.GetLeasedCount(), 1);
    EXPECT_EQ(pool.GetAllocator()->GetAllocations().size(), 12u);

    // A failed Init leaves no casters: nothing is leased, nothing released.
    pool.ReleaseResources();
    EXPECT_FALSE(pool.Init(AtlasSettings(2, 0, 256)));
    EXPECT_EQ(pool.Lease(), nullptr);
    pool.Release(fresh);
    EXPECT_EQ(pool.GetLeasedCount(), 0);
}

TEST(PointLightShadowAtlasTest, MoreThanFourCastersGiveFour)
{
    PointLightShadowCasterPool pool;
    ASSERT_TRUE(pool.Init(AtlasSettings(64, 2, 128)));
    EXPECT_EQ(pool.GetCap(), 4);
    EXPECT_EQ(pool.GetSettings().casterCount, 4u);
}

TEST(PointLightShadowCasterTest, FaceViewportAndRectangleComeFromTheAllocationAtItsCell)
{
    render::AtlasLayout layout;
    layout.cellSize = 16;
    layout.gridSide = 256;
    render::AtlasAllocator atlas(layout, true, false);
    // One allocation serves all six faces, as the cells below name the same spot. Cell (3, 5) with
    // 16 texels to a cell starts at texel (48, 80), and the atlas side is 16 * 256 = 4096.
    ASSERT_TRUE(atlas.Allocate(1, 0, 128, {3, 5, 128}));
    std::array<PointLightFaceCell, 6> cells;
    cells.fill({3, 5, 128});
    const PointLightFaceTiles tiles = PointLightFaceTiles::Build(atlas, cells);
    EXPECT_EQ(tiles.faceViewports[2], (std::array<std::int32_t, 4>{48, 80, 128, 128}));
    // The rectangle holds the start and end corners as fractions of the atlas: 48 / 4096 and 80 /
    // 4096, then (48 + 128) / 4096 and (80 + 128) / 4096.
    EXPECT_FLOAT_EQ(tiles.faceRects[2][0], 0.01171875f);
    EXPECT_FLOAT_EQ(tiles.faceRects[2][1], 0.01953125f);
    EXPECT_FLOAT_EQ(tiles.faceRects[2][2], 0.04296875f);
    EXPECT_FLOAT_EQ(tiles.faceRects[2][3], 0.05078125f);
    EXPECT_EQ(tiles.tileWidth, 128u);
    EXPECT_FLOAT_EQ(tiles.tileScale[0], 128.0f / 4096.0f);
    EXPECT_FLOAT_EQ(tiles.tileScale[2], 1.0f / 4096.0f);
}

}  // namespace
}  // namespace kor::graphics
