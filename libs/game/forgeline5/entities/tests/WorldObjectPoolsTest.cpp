/*
 * Checks the pools that world objects are allocated from and the ordering of entities by distance.
 * Objects get slots in blocks that are added on demand, and a destroyed holder's slot goes to the
 * next one made, which must then start empty. Tests that look into a pool's blocks hold its mutex
 * meanwhile. The ordering works on plain indexes and a position lookup.
 */
#include "game/forgeline5/entities/pools/WorldObjectPools.h"

#include "game/forgeline5/entities/SpotAnimEntity.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <new>
#include <vector>

namespace kor::game {
namespace {

TEST(WorldObjectPoolsTest, AFullHolderPoolAddsABlockAsLargeAsAllBefore)
{
    // A pool of its own with the holders' traits, so that no other test's holders count.
    ObjectPool<AttachmentSlots> pool;
    std::vector<std::uint64_t> capacities;
    for (int i = 0; i < 41; ++i) {
        void* slot = pool.AllocateLocked();
        ASSERT_NE(slot, nullptr);
        ::new (slot) AttachmentSlots();
        // Held only for the rest of this pass, so the next allocation starts with the mutex free
        // again.
        std::lock_guard lock(pool.GetMutex());
        if (pool.GetBlockCount() > capacities.size())
            capacities.push_back(pool.GetBlock(pool.GetBlockCount() - 1).capacity);
        if (i == 19 || i == 20 || i == 39 || i == 40) {
            // Blocks of 20, 20 and 40 mean that holder 21 opens the second and holder 41 the
            // third.
            EXPECT_EQ(pool.GetBlockCount(), i < 20 ? 1u : i < 40 ? 2u : 3u) << "holder " << i + 1;
        }
    }
    EXPECT_EQ(capacities, (std::vector<std::uint64_t>{20, 20, 40}));
}

TEST(WorldObjectPoolsTest, HoldersComeBackEmptyAndNullIsHarmless)
{
    DestroyAttachmentSlots(nullptr);
    DestroySpotAnimEntity(nullptr);
    AttachmentSlotsDeleter()(nullptr);

    const float transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
    AttachmentSlots* first = CreateAttachmentSlots();
    ASSERT_NE(first, nullptr);
    for (std::int32_t slot = 0; slot < 12; ++slot)
        first->SetModelAttachment(slot, 100 + static_cast<std::uint32_t>(slot), transform);
    EXPECT_EQ(first->GetSlots().size(), 12u);
    DestroyAttachmentSlots(first);

    // The slot is taken again at once, as an empty holder.
    AttachmentSlotsHandle second = MakeAttachmentSlots();
    ASSERT_TRUE(second);
    // Only the address of the destroyed holder is compared; nothing is read through it.
    EXPECT_EQ(second.get(), first);
    EXPECT_TRUE(second->GetSlots().empty());
}

TEST(WorldObjectPoolsTest, AppearanceBuildersLiveInTheirPool)
{
    testing::FakeAppearanceSources sources;
    shared_ptr<PlayerAppearance> builder = MakeAppearanceBuilder(sources);
    ASSERT_TRUE(builder);
    ObjectPool<PlayerAppearance>& pool = ObjectPool<PlayerAppearance>::GetBlockList();
    // Declared after the builder and so destroyed before it: the mutex is free again when the
    // builder goes away.
    std::lock_guard lock(pool.GetMutex());
    ASSERT_NE(pool.FindBlock(builder.Get()), nullptr);
    EXPECT_EQ(pool.GetBlock(0).capacity, 32u);
}

TEST(WorldObjectPoolsTest, NearestFirstPutsUnknownPositionsLast)
{
    const std::map<std::int32_t, math::Vector3> positions = {
        {1, {900.0f, 0.0f, 0.0f}}, {2, {0.0f, 0.0f, -100.0f}}, {4, {300.0f, 0.0f, 300.0f}}, {6, {0.0f, 50.0f, 0.0f}}};
    const auto positionOf = [&](std::int32_t index) -> std::optional<math::Vector3> {
        const auto found = positions.find(index);
        return found == positions.end() ? std::nullopt : std::optional<math::Vector3>(found->second);
    };
    std::vector<std::int32_t> indexes = {5, 1, 2, 4, 6};
    OrderNearestFirst(indexes, positionOf, {0.0f, 0.0f, 0.0f});
    // The distances are 50, 100, about 424 and 900 for 6, 2, 4 and 1. 5 has no position and goes
    // last, although it came first.
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{6, 2, 4, 1, 5}));

    // Measured from elsewhere; an entity far beyond any map still comes before one with none.
    indexes = {5, 1, 2, 4, 6};
    OrderNearestFirst(indexes, positionOf, {1000.0f, 0.0f, 0.0f});
    // From x = 1000 the distances are 100 for 1, then about 762 for 4, 1001 for 6 and 1005 for 2.
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{1, 4, 6, 2, 5}));

    std::vector<std::int32_t> none;
    OrderNearestFirst(none, positionOf, {});
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace kor::game
