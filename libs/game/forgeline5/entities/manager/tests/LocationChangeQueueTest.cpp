/*
 * Checks how location changes wait, replace one another, take effect and are remembered. A change
 * starts in the pending list; Apply tries it on the scenery container of its tile and, if it
 * altered something there, moves it to the kept map, from which Refresh applies it again once the
 * container was rebuilt. The queue's area and its region kind decide what is dropped on the way.
 * The first tests drive the queue by hand, the later ones against a World whose squares must load
 * first.
 */
#include "game/forgeline5/entities/manager/LocationChangeQueue.h"

#include "content/assets/AssetWorkerPool.h"
#include "game/forgeline5/world/SquareLoader.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/testing/WorldFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace kor::game {
namespace {

using testing::MakeLocationChange;

shared_ptr<LocationChange> Change(std::int32_t kind, std::int32_t id, std::int32_t x, std::int32_t z,
                                  std::uint8_t shape = 10, std::int32_t level = 0)
{
    return MakeShared<LocationChange>(MakeLocationChange(kind, id, x, z, shape, level));
}

// Folds each pending change into kind * 100 + id in queue order, so one comparison covers content
// and order: kind 4 with id 3 reads 403. Tile, shape and level do not show.
std::vector<std::int32_t> Kinds(const LocationChangeQueue& queue)
{
    std::vector<std::int32_t> kinds;
    for (const auto& change : queue.GetPending())
        kinds.push_back(change->kind * 100 + change->locationId);
    return kinds;
}

// The key holds z from bit 0, x from bit 14, the level from bit 28 and a slot derived from the
// shape from bit 30. Shapes 23, 24, 10 and 22 give slots 0, 1, 2 and 3; of these, 10 and 22 also
// set bit 32.
TEST(LocationChangeQueueTest, LocationKeyBits)
{
    const LocationChange change = MakeLocationChange(2, 1, 0x1234, 0x0567, 10, 2);
    EXPECT_EQ(LocationKey(change), 0x0567u | 0x1234ull << 14 | 2ull << 28 | 2ull << 30 | 1ull << 32);
    EXPECT_EQ(LocationKey(MakeLocationChange(2, 1, 0, 0, 23, 3)), 3ull << 28);
    EXPECT_EQ(LocationKey(MakeLocationChange(2, 1, 0, 0, 24, 0)), 1ull << 30);
    EXPECT_EQ(LocationKey(MakeLocationChange(2, 1, 0, 0, 22, 0)), 3ull << 30 | 1ull << 32);
}

TEST(LocationChangeQueueTest, AKindFourReplacesAPendingKindTwoNotTheReverse)
{
    LocationChangeQueue queue(0, 0, 104);
    queue.Add(Change(2, 1, 10, 10));
    queue.Add(Change(2, 2, 11, 10));
    queue.Add(Change(4, 3, 10, 10));
    // 201 is gone and 403 stands behind 202: the replacement joins the end of the queue instead of
    // taking the old place.
    EXPECT_EQ(Kinds(queue), (std::vector<std::int32_t>{202, 403}));
    queue.Add(Change(2, 4, 10, 10));
    EXPECT_EQ(Kinds(queue), (std::vector<std::int32_t>{202, 403, 204}));
    // A change of another slot of the tile is not replaced.
    queue.Add(Change(2, 5, 11, 10, 0));
    queue.Add(Change(4, 6, 11, 10, 4));
    // Shapes 10, 0 and 4 on tile (11, 10) fall into three slots, so the kind 4 change removes
    // neither 202 nor 205.
    EXPECT_EQ(Kinds(queue).size(), 5u);
    // Matching goes by tile and slot, not by shape, kind or id: a shape 11 change takes out both
    // shape 10 changes at (10, 10), 403 and 204.
    queue.RemoveAt(*Change(3, -1, 10, 10, 11));
    EXPECT_EQ(Kinds(queue), (std::vector<std::int32_t>{202, 205, 406}));
}

TEST(LocationChangeQueueTest, AreaUpdateReplacesWidensOrKeeps)
{
    LocationChangeQueue queue(3200, 3200, 256);
    // A reference into the queue: it shows what each SetArea wrote, and a regionKind set through
    // it steers the next call.
    RegionArea& area = queue.GetArea();
    EXPECT_EQ(std::tuple(area.xMin, area.xMax, area.zMin, area.zMax), std::tuple(3200, 3456, 3200, 3456));
    const auto keep = [&](std::int32_t x, std::int32_t z, std::uint8_t shape, std::int32_t id) {
        auto change = Change(2, id, x, z, shape);
        queue.Keep(KeptChangeKey::Of(*change), change);
        return change;
    };
    // The upper bound belongs to the area: 3200 + 256 = 3456 is kept, 3457 is refused.
    keep(3456, 3300, 10, 1);
    keep(3457, 3300, 10, 2);
    EXPECT_EQ(queue.GetKept().size(), 1u);
    // An equal key keeps the change in place and takes no reference to the new one.
    auto second = keep(3456, 3300, 11, 3);
    EXPECT_EQ(second.UseCount(), 1);
    EXPECT_EQ(queue.GetKept().begin()->second->locationId, 1);
    // Shapes 22 and 23 on one tile are two keys.
    keep(3300, 3300, 22, 4);
    keep(3300, 3300, 23, 5);
    EXPECT_EQ(queue.GetKept().size(), 3u);

    area.regionKind = 7;
    // Kind 7 joins the old and new areas: x 3200..3456 with 3300..3556 gives 3200..3556, and z
    // 3200..3456 with 3100..3356 gives 3100..3456.
    queue.SetArea(3300, 3100, 256);
    EXPECT_EQ(std::tuple(area.xMin, area.xMax, area.zMin, area.zMax), std::tuple(3200, 3556, 3100, 3456));
    EXPECT_EQ(queue.GetKept().size(), 3u);

    area.regionKind = 3;
    // Kind 3 replaces the area and empties the kept map. This extra reference keeps the change
    // alive past that, so the test can see that its scenery entity was let go.
    shared_ptr<LocationChange> held = queue.GetKept().begin()->second;
    held->held = MakeShared<SceneryEntity>(nullptr, shared_ptr<WorldServices>(), SceneryEntityPlacement{}, nullptr);
    queue.SetArea(3400, 3400, 256);
    EXPECT_TRUE(queue.GetKept().empty());
    EXPECT_FALSE(held->held);

    area.regionKind = 6;
    queue.SetArea(0, 0, 10);
    EXPECT_EQ(std::tuple(area.xMin, area.xMax), std::tuple(0, 10));
    // Under kind 6 a change far outside 0..10 is still kept.
    keep(5000, 5000, 10, 6);
    EXPECT_EQ(queue.GetKept().size(), 1u);
    queue.Clear();
    EXPECT_TRUE(queue.GetKept().empty());
}

TEST(LocationChangeQueueTest, DropInBoxTakesTheBoxsKeptAndPendingChangesOfItsLevel)
{
    LocationChangeQueue queue(0, 0, 256);
    for (const auto& [x, z, level] : {std::tuple(8, 8, 0), std::tuple(15, 15, 0), std::tuple(16, 8, 0),
                                      std::tuple(8, 16, 0), std::tuple(7, 8, 0), std::tuple(8, 8, 1)}) {
        // The id spells the tile as x * 100 + z, so survivors can be read back: 1608 is (16, 8).
        queue.Add(Change(2, x * 100 + z, x, z, 10, level));
        auto kept = Change(2, x * 100 + z, x, z, 10, level);
        queue.Keep(KeptChangeKey::Of(*kept), kept);
    }
    auto inBox = Change(2, 1, 9, 9, 4);
    inBox->held = MakeShared<SceneryEntity>(nullptr, shared_ptr<WorldServices>(), SceneryEntityPlacement{}, nullptr);
    queue.Keep(KeptChangeKey::Of(*inBox), inBox);

    // The box covers 8..15 on both axes of level 0, so 15 goes and 16 stays. The 808 that survives
    // in both lists stands for the change on level 1.
    queue.DropInBox(0, 8, 8, 8);
    EXPECT_EQ(Kinds(queue), (std::vector<std::int32_t>{200 + 1608, 200 + 816, 200 + 708, 200 + 808}));
    std::vector<std::int32_t> kept;
    for (const auto& [key, change] : queue.GetKept())
        kept.push_back(change->locationId);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::int32_t>{708, 808, 816, 1608}));
    EXPECT_FALSE(inBox->held);
}

TEST(LocationChangeQueueTest, CanApplyByTargetKindAndWhatStandsThere)
{
    // A container of square (1, 1) over its first 16 x 16 tiles with one loaded object at (5, 5).
    SceneryPlacementDefinition own;
    own.ownEntity = true;
    SceneryContainer container({}, graphics::SceneNode::Create(8), {}, 1, 1, 0, 0, 15, 15,
                               {testing::MakePlacement(9, 5, 5, 10, own)});
    // The object has to finish loading before the table runs, because a loading one accepts only
    // kind 3.
    container.SetTargetLoadState(0);
    container.Advance(false, false, false);
    LocationChangeQueue queue(0, 0, 256);
    struct Case {
        const char* name;
        std::int32_t kind;
        // World tile used for both x and z: 69 is 64 + 5, where the object stands, and 70 is
        // empty.
        std::int32_t tile;
        std::uint8_t shape;
        bool expected;
    };
    const Case cases[] = {
        {"animate", 1, 69, 10, false},
        {"place on an empty tile", 2, 70, 10, true},
        {"replace on an empty tile", 4, 70, 10, true},
        {"kind 3 on an empty tile", 3, 70, 10, false},
        {"wall decoration on an empty tile", 2, 70, 4, false},
        {"over a loaded object", 2, 69, 10, true},
        {"kind 3 over a loaded object", 3, 69, 10, true},
    };
    // The refusals below need target 1; at target 0 even the kind 1 change of the first row is
    // accepted, as the last check shows.
    container.SetTargetLoadState(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queue.CanApply(container, MakeLocationChange(c.kind, 1, c.tile, c.tile, c.shape)), c.expected);
    }
    // A pending removal (kind 3) at the slot holds back a placement there.
    queue.Add(Change(3, -1, 70, 70, 11));
    // The table accepted this same placement while the queue was empty. Shapes 10 and 11 differ
    // but share a slot.
    EXPECT_FALSE(queue.CanApply(container, MakeLocationChange(2, 1, 70, 70, 10)));
    // An object still loading takes only a kind-3 change; at target 0 everything applies.
    container.GetOwnEntities()[0]->SetTargetLoadState(1);
    EXPECT_FALSE(queue.CanApply(container, MakeLocationChange(2, 1, 69, 69, 10)));
    container.SetTargetLoadState(0);
    EXPECT_TRUE(queue.CanApply(container, MakeLocationChange(1, 1, 69, 69, 10)));
}

// A world of squares 0..2 loading through the square load step; square (1, 1) holds one own
// object at (5, 5).
class LocationChangeWorldTest : public ::testing::Test {
protected:
    LocationChangeWorldTest()
    {
        SceneryPlacementDefinition own;
        own.ownEntity = true;
        content.placements = {testing::MakePlacement(9, 5, 5, 10, own)};
        SquareLoaderContext context;
        context.jobs = &pool;
        context.contentSide = &content;
        context.makeTerrain = [](MapSquare& square, graphics::SceneNode* node, const MapSquareTerrainInput& input) {
            return std::make_unique<testing::DelayedTerrain>(node, square.GetOwnerWorld(), input, 1);
        };
        // The loader has to exist before World::Create, which receives it as its load step.
        loader = std::make_unique<SquareLoader>(context);
        WorldContext worldContext;
        worldContext.renderer = &renderer;
        worldContext.loadStep = loader.get();
        world = World::Create(worldContext, {}, 3, 0, 0, 2, 2, {});
        world->SetDrawDistanceSetting(4);
    }
    ~LocationChangeWorldTest() override { world->ResetFrameLists(); }
    // Steps the world until it reports 100, at most 20 times, so one that never finishes cannot
    // hang the test. The focus is the centre of square (1, 1): a square is 64 tiles of 512 units,
    // or 32768.
    void Load()
    {
        const math::Vector3 focus{1.5f * 32768, 0, 1.5f * 32768};
        for (int i = 0; i < 20 && world->UpdateFocus(true, focus, nullptr, 0) < 100; ++i) {
        }
    }
    // Splits a world tile into square and tile within it: 72 >> 6 is 1 and 72 & 63 is 8. Gives
    // null while the slot has no square.
    SceneryContainer* Cell(std::int32_t x, std::int32_t z)
    {
        MapSquare* square = world->GetSquareSlot(x >> 6, z >> 6).square.Get();
        return square ? square->GetSceneryCell(x & 63, z & 63)->get() : nullptr;
    }

    // The order of these members matters: they are destroyed in reverse, so the world goes before
    // the loader and renderer it points to, and the loader before the pool and content.
    AssetWorkerPool pool{1};
    testing::ScriptedContentSide content;
    testing::RecordingRendererSide renderer;
    std::unique_ptr<SquareLoader> loader;
    shared_ptr<World> world;
    LocationChangeQueue queue{0, 0, 256};
};

TEST_F(LocationChangeWorldTest, ChangesWaitForTheirSquareAndApplyAgainAfterARebuild)
{
    queue.Add(Change(2, 7, 64 + 8, 64 + 8));
    queue.Apply(world.Get());
    EXPECT_EQ(queue.GetPending().size(), 1u);

    Load();
    ASSERT_NE(Cell(64 + 8, 64 + 8), nullptr);
    queue.Apply(world.Get());
    EXPECT_TRUE(queue.GetPending().empty());
    ASSERT_EQ(queue.GetKept().size(), 1u);
    ASSERT_EQ(Cell(64 + 8, 64 + 8)->GetAddedEntities().size(), 1u);
    EXPECT_EQ(Cell(64 + 8, 64 + 8)->GetAddedEntities()[0]->GetDefinitionId(), 7);

    // The square is released and loaded again: its new container registers its area and the
    // kept change comes back.
    world->ReleaseSquare(world->GetSquareSlot(1, 1));
    // Emptied so that an area found after Load can only come from the rebuild.
    world->GetChangedAreas().clear();
    Load();
    ASSERT_NE(Cell(64 + 8, 64 + 8), nullptr);
    EXPECT_TRUE(Cell(64 + 8, 64 + 8)->GetAddedEntities().empty());
    EXPECT_FALSE(world->GetChangedAreas().empty());
    queue.Refresh(world.Get());
    // With the list emptied the next Refresh has no area to work on; a count still at 1 shows that
    // it added no second entity.
    world->GetChangedAreas().clear();
    ASSERT_EQ(Cell(64 + 8, 64 + 8)->GetAddedEntities().size(), 1u);
    EXPECT_EQ(Cell(64 + 8, 64 + 8)->GetAddedEntities()[0]->GetDefinitionId(), 7);
    // Without a changed area nothing is applied again.
    queue.Refresh(world.Get());
    EXPECT_EQ(Cell(64 + 8, 64 + 8)->GetAddedEntities().size(), 1u);
}

TEST_F(LocationChangeWorldTest, ARemovalHidesTheObjectAndAnUnchangedLocationIsNotKept)
{
    Load();
    SceneryContainer& cell = *Cell(64 + 5, 64 + 5);
    ASSERT_EQ(cell.GetOwnEntities().size(), 1u);
    // The object is already there as the change asks: nothing is kept.
    queue.Add(Change(2, 9, 64 + 5, 64 + 5));
    queue.Apply(world.Get());
    EXPECT_TRUE(queue.GetKept().empty());
    queue.Add(Change(4, -1, 64 + 5, 64 + 5));
    queue.Apply(world.Get());
    // The square's own object stays in its container's list and is only marked hidden.
    EXPECT_TRUE(cell.GetOwnEntities()[0]->IsHidden());
    EXPECT_EQ(queue.GetKept().size(), 1u);
}

TEST_F(LocationChangeWorldTest, PendingChangesOutsideTheAreaAreDroppedUnlessTheKindKeepsThem)
{
    for (const std::int32_t kind : {3, 6, 7}) {
        SCOPED_TRACE(kind);
        LocationChangeQueue local(0, 0, 100);
        local.GetArea().regionKind = kind;
        local.Add(Change(2, 7, 150, 20));
        local.Add(Change(2, 8, 50, 20));
        // No square is loaded, so the change at x = 50 stays pending for each kind. The one at x =
        // 150 lies outside 0..100, and only kind 3 drops it.
        local.Apply(world.Get());
        EXPECT_EQ(local.GetPending().size(), kind == 3 ? 1u : 2u);
    }
}

}  // namespace
}  // namespace kor::game
