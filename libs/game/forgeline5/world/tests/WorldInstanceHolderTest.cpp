#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"

namespace kor::game {
namespace {

using testing::MakeSubstitutionTable;
using testing::WorldFixture;
using WorldInstanceHolderTest = WorldFixture;

TEST_F(WorldInstanceHolderTest, RegionMessagesMakeSquareBoundsFromTheirOrigin)
{
    WorldInstanceHolder holder(Context());
    EXPECT_EQ(holder.GetCurrentWorld(), nullptr);
    EXPECT_TRUE(holder.CreateWorldFromPacket({0, 3200, 3200}, 104, 104, MakeShared<RegionChunkGrid>(400, 400), 5));
    const World* world = holder.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetMinX(), 50);
    EXPECT_EQ(world->GetMinZ(), 50);
    EXPECT_EQ(world->GetMaxX(), 63);
    EXPECT_EQ(world->GetMaxZ(), 63);
    EXPECT_EQ(world->GetMapSetKind(), 5);
    EXPECT_TRUE(world->GetChunkGrid());
    // A message whose extent is negative makes a world without squares, not a huge grid.
    EXPECT_TRUE(holder.CreateWorldFromPacket({0, 3200, 3200}, -64, 104, {}, 5));
    EXPECT_EQ(holder.GetCurrentWorld()->GetColumnCount(), 0u);
    EXPECT_EQ(holder.GetCurrentWorld()->UpdateFocus(false, {50.5f * 32768, 0, 50.5f * 32768}, nullptr, 0), 100);
    holder.Reset();
    EXPECT_EQ(holder.GetCurrentWorld(), nullptr);
}

TEST_F(WorldInstanceHolderTest, FocusZoneWorldKeepsItsWorldForTheSameTable)
{
    WorldInstanceHolder holder(Context());
    auto table = MakeSubstitutionTable(50, {});
    const std::int32_t loaded = holder.FocusZoneWorld(false, table, {0, 1000, 2000}, nullptr);
    World* first = holder.GetCurrentWorld();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loaded, 100);
    EXPECT_EQ(first->GetMaxX(), 98);
    EXPECT_EQ(first->GetMaxZ(), 198);
    EXPECT_EQ(first->CountLoadedSquares(), 9);
    step.calls.clear();
    holder.FocusZoneWorld(false, table, {0, 1000, 2000}, nullptr);
    EXPECT_EQ(holder.GetCurrentWorld(), first);
    EXPECT_EQ(std::count_if(step.calls.begin(), step.calls.end(),
                            [](const std::string& s) { return s.rfind("unload", 0) == 0; }),
              0);
    holder.FocusZoneWorld(false, MakeSubstitutionTable(51, {}), {0, 1000, 2000}, nullptr);
    World* second = holder.GetCurrentWorld();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetSubstitutions(), table);
    EXPECT_EQ(second->GetMinX(), 0);
    EXPECT_EQ(second->GetMaxZ(), 198);
    // The first world's squares were released when it was replaced.
    EXPECT_EQ(std::count_if(step.calls.begin(), step.calls.end(),
                            [](const std::string& s) { return s.rfind("unload", 0) == 0; }),
              9);
}

TEST_F(WorldInstanceHolderTest, GroundQuestionsAndBrightness)
{
    WorldInstanceHolder holder(Context());
    std::int32_t heights[5] = {7, 7, 7, 7, 7};
    EXPECT_FALSE(holder.GetTileLevelHeights(heights, {100, 0, 100}));
    holder.SetBrightnessOffset((4 - 2) * 0.25f);
    holder.CreateWorld(MakeSubstitutionTable(50, {}), 1, 1, 3, 3);
    EXPECT_EQ(holder.GetCurrentWorld()->GetBrightness(), 0.5f);
    EXPECT_TRUE(holder.IsEnvironmentRefreshWanted());
    EXPECT_FALSE(holder.GetTileLevelHeights(heights, {2.5f * 32768, 0, 2.5f * 32768}));
    EXPECT_EQ(heights[0], 7);
    holder.GetCurrentWorld()->UpdateFocus(false, {2.5f * 32768, 0, 2.5f * 32768}, nullptr, 0);
    EXPECT_TRUE(holder.GetTileLevelHeights(heights, {2.5f * 32768, 0, 2.5f * 32768}));
    EXPECT_EQ(heights[0], 100);
    EXPECT_EQ(heights[3], 400);
    EXPECT_EQ(heights[4], 4496);
    EXPECT_FALSE(holder.GetTileLevelHeights(heights, {40 * 32768, 0, 2.5f * 32768}));

    EXPECT_FALSE(holder.HasTileChanged({1000, 300, 1000}, {1020, 500, 1023}));
    EXPECT_TRUE(holder.HasTileChanged({1000, 300, 1000}, {1000, 520, 1000}));
    EXPECT_TRUE(holder.HasTileChanged({1000, 300, 1000}, {1030, 300, 1000}));
}

TEST(WorldBufferWarmUpTest, PoolsGetEveryCommonSizeWithAndWithoutUniformBuffers)
{
    auto total = [](const std::vector<WorldInstanceHolder::BufferWarmUp>& table) {
        std::size_t sum = 0;
        for (const auto& entry : table)
            sum += static_cast<std::size_t>(entry.count);
        return sum;
    };
    auto pooled = [](render::BufferPool& pool) {
        std::size_t sum = 0;
        for (const auto& [size, sizeClass] : pool.GetSizeClasses())
            sum += sizeClass.permanentFree.size();
        return sum;
    };
    EXPECT_EQ(total(WorldInstanceHolder::UniformBufferWarmUp()), 2704u);
    EXPECT_EQ(total(WorldInstanceHolder::IndexBufferWarmUp()), 44u);
    EXPECT_EQ(total(WorldInstanceHolder::VertexBufferWarmUp()), 1276u);
    for (bool uniform : {true, false}) {
        SCOPED_TRACE(uniform);
        render::FakeDevice fake;
        ASSERT_TRUE(fake.Create());
        fake.device->deviceCaps.m_GLUniformBufferObject = uniform;
        {
            WorldInstanceHolder holder(WorldContext{}, fake.device);
        }
        EXPECT_EQ(pooled(render::BufferPool::GetUniformBufferPool()), uniform ? 2704u : 0u);
        EXPECT_EQ(pooled(render::BufferPool::GetIndexBufferPool()), 44u);
        EXPECT_EQ(pooled(render::BufferPool::GetVertexBufferPool()), 1276u);
        EXPECT_EQ(render::BufferPool::GetVertexBufferPool().GetSizeClasses().at(49152).permanentFree.size(), 32u);
        render::BufferPool::DestroyPools();
    }
}

}  // namespace
}  // namespace kor::game
