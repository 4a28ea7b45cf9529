/*
 * Checks how a scenery container takes its placements from a square, loads them in detail groups
 * and then follows changes to single locations. The constructor sorts placements into groups or
 * into a list of those with their own entity; after a target load state is set, Advance builds
 * entities until the state reaches it. A lower state means more is loaded: 6 is empty and 0 is
 * complete. Changes then add entities beside the static ones or hide static ones, and restoring a
 * region undoes both. Placements hold tiles within the square, while changes use world tiles, so
 * square (1, 2) adds 64 and 128.
 */
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using testing::FakeGroupEntity;
using testing::FlagTable;
using testing::MakeLocationChange;
using testing::MakePlacement;
using testing::ScriptedGroupSide;

// The default setting 5 with mode 0 leaves the choice of group to shape, size and roofs; settings
// 0 to 4 fix it directly.
SceneryPlacementDefinition Definition(std::int32_t sizeX, std::int32_t sizeZ, std::uint8_t setting = 5,
                                      std::uint8_t mode = 0)
{
    SceneryPlacementDefinition definition;
    definition.sizeX = sizeX;
    definition.sizeZ = sizeZ;
    definition.detailGroupSetting = setting;
    definition.detailMode = mode;
    return definition;
}

// A container of square (1, 2) over tiles [first, first + 15] on both axes.
std::unique_ptr<SceneryContainer> MakeContainer(const PlacementList& locations, std::int32_t first = 0,
                                                SceneryServices services = {},
                                                shared_ptr<WorldServices> world = {})
{
    // The last tile is inclusive, so first = 0 covers 0 to 15 and a neighbour has to start at 16.
    return std::make_unique<SceneryContainer>(services, graphics::SceneNode::Create(8), std::move(world), 1, 2, first,
                                              first, first + 15, first + 15, locations);
}

// Counts placements sorted into groups only; those with their own entity are kept in a separate
// list.
std::size_t EntryCount(SceneryContainer& container)
{
    std::size_t count = 0;
    for (std::int32_t group = 0; group < SceneryContainer::kGroups; ++group)
        count += container.GetGroup(group).entries.size();
    return count;
}

TEST(SceneryContainerTest, ContainersTakeTheirTilesAndTheFirstColumnTakesNegativeOnes)
{
    SceneryPlacementDefinition own;
    own.ownEntity = true;
    shared_ptr<SceneryPlacement> noDefinition = MakePlacement(9, 3, 3, 10);
    // A placement without a definition must be dropped, which is why 9 appears in neither
    // container's counts.
    noDefinition->definition.Reset();
    // Tile -1 falls to the container that starts at 0, tile 15 is still inside it and 16 belongs
    // to the next. Number 4 goes to the own locations.
    const PlacementList locations = {MakePlacement(1, -1, 4, 10), MakePlacement(2, 15, 15, 10),
                                     MakePlacement(3, 16, 20, 10), MakePlacement(4, 5, 5, 10, own), noDefinition};
    auto first = MakeContainer(locations, 0);
    auto second = MakeContainer(locations, 16);
    EXPECT_EQ(EntryCount(*first), 2u);
    EXPECT_EQ(first->GetOwnLocations().size(), 1u);
    EXPECT_EQ(EntryCount(*second), 1u);
    // The sum over groups 0 and 2 leaves open which of the two the default definition falls into.
    EXPECT_EQ(second->GetGroup(0).entries.size() + second->GetGroup(2).entries.size(), 1u);

    const graphics::SceneNode* node = first->GetNode();
    EXPECT_EQ(first->GetKind(), 9);
    EXPECT_FALSE(first->IsDrawable());
    // Sixteen tiles of 512 units, so 8192.
    EXPECT_EQ(node->GetLocalBounds().max.x, 16 * 512.0f);
    EXPECT_EQ(node->GetLocalBounds().max.y, 32768.0f);
}

TEST(SceneryContainerTest, DetailGroupBySettingModeShapeSizeAndRoofs)
{
    // Square (1, 2): its world tiles start at (64, 128). Roofed tiles are 4, open ones 0, tiles
    // outside the world -1.
    FlagTable flags;
    flags.fallback = 0;
    // Roofs all 64 x 64 tiles of the square, but on level 0 only.
    flags.Fill(0, 64, 128, 127, 191, WorldTileFlags::kRoofed);
    FlagTable open;
    struct Case {
        const char* name;
        SceneryPlacementDefinition definition;
        std::uint8_t shape;
        const WorldTileFlags* tiles;
        std::uint8_t group;
    };
    // The 2 x 2 cases show what takes precedence: in the open such an object goes to group 2, yet
    // settings 0 and 1 or mode 1 bring it to 0 and setting 4 to 4. Mode 2 goes by size, so 2 x 2
    // stays in group 2 even under a full roof, where mode 0 gives 0.
    const Case cases[] = {
        {"setting 0", Definition(2, 2, 0), 10, &open, 0},
        {"setting 1", Definition(2, 2, 1), 10, &open, 0},
        {"setting 2", Definition(2, 2, 2), 10, &open, 2},
        {"setting 3", Definition(2, 2, 3), 10, &open, 2},
        {"setting 4", Definition(2, 2, 4), 10, &open, 4},
        {"mode 1", Definition(2, 2, 5, 1), 10, &open, 0},
        {"mode 2, 1 x 1", Definition(1, 1, 5, 2), 10, &flags, 0},
        {"mode 2, 2 x 2", Definition(2, 2, 5, 2), 10, &flags, 2},
        {"wall", Definition(1, 1), 0, &open, 2},
        {"corner wall", Definition(1, 1), 23, &open, 2},
        {"wall decoration", Definition(1, 1), 4, &open, 0},
        {"ground decoration", Definition(1, 1), 22, &open, 0},
        {"roof shape", Definition(1, 1), 12, &open, 2},
        {"1 x 1 table roofed", Definition(1, 1), 10, &flags, 0},
        {"1 x 1 table open", Definition(1, 1), 10, &open, 0},
        {"2 x 2 open", Definition(2, 2), 10, &open, 2},
        {"2 x 2 fully roofed", Definition(2, 2), 10, &flags, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const shared_ptr<SceneryPlacement> placement = MakePlacement(1, 20, 20, c.shape, c.definition);
        // The square's coordinates are needed to read the flags: tile 20 of square (1, 2) is world
        // tile (84, 148).
        EXPECT_EQ(SceneryContainer::ChooseDetailGroup(*placement, c.tiles, 1, 2), c.group);
    }
}

TEST(SceneryContainerTest, RoofScanReachesTheSquaresLastTile)
{
    // A 2 x 2 object at tiles 61-62: the scan covers tiles 60 to 63 of square (1, 2); only the
    // last tile of the square lies in the open.
    FlagTable flags;
    flags.fallback = 0;
    flags.Fill(0, 64, 128, 127, 191, WorldTileFlags::kRoofed);
    // World x 127 is tile 63, one past the object's last column 62, so this open tile lies outside
    // the object itself and counts only through the margin of the scan.
    flags.Set(0, 127, 128 + 61, 0);
    const shared_ptr<SceneryPlacement> placement = MakePlacement(1, 61, 61, 10, Definition(2, 2));
    EXPECT_EQ(SceneryContainer::ChooseDetailGroup(*placement, &flags, 1, 2), 2);
    // With the last open tile closed the same object drops to group 0, so that tile alone decided
    // the result above.
    flags.Set(0, 127, 128 + 61, WorldTileFlags::kRoofed);
    EXPECT_EQ(SceneryContainer::ChooseDetailGroup(*placement, &flags, 1, 2), 0);
}

TEST(SceneryContainerTest, AdvanceQueuesGroupsCoarsestFirstWithTheirPriorities)
{
    ScriptedGroupSide groups;
    SceneryServices services;
    services.groups = &groups;
    const PlacementList locations = {MakePlacement(1, 1, 1, 10, Definition(1, 1, 4)),
                                     MakePlacement(2, 2, 2, 10, Definition(1, 1, 2)),
                                     MakePlacement(3, 3, 3, 10, Definition(1, 1, 0))};
    auto container = MakeContainer(locations, 0, services);
    container->SetTargetLoadState(0);
    container->Advance(false, false, true);
    // A single Advance queues all three groups. Each is prepared just before its task, and the
    // number after the group is the priority, which rises towards the finer groups.
    EXPECT_EQ(groups.calls, (std::vector<std::string>{"prepare 4", "task 4 4096", "prepare 2", "task 2 16384",
                                                      "prepare 0", "task 0 32768"}));
    EXPECT_EQ(container->GetLoadState(), 6);

    // Group 4's task fails: the group counts as done without entities (and is not asked for
    // again); group 2 gives one entity.
    groups.tasks[0]->resultCode = 2;
    groups.tasks[0]->jobState.store(SceneryGroupTask::kFinished);
    auto groupEntity = MakeShared<FakeGroupEntity>(shared_ptr<WorldServices>());
    groups.tasks[1]->entities.push_back(groupEntity);
    groups.tasks[1]->jobState.store(SceneryGroupTask::kFinished);
    container->Advance(false, false, true);
    // Groups 4 and 2 are done, but target 0 also needs group 0, so the state does not move yet.
    EXPECT_EQ(container->GetLoadState(), 6);
    EXPECT_TRUE(container->GetGroup(4).created);
    EXPECT_TRUE(container->GetGroup(4).entities.empty());
    EXPECT_TRUE(container->GetGroup(2).created);

    groups.tasks[2]->jobState.store(SceneryGroupTask::kFinished);
    container->Advance(false, false, true);
    EXPECT_EQ(container->GetLoadState(), 0);
    // Collected entities are brought to the container's state and hung under its node.
    EXPECT_EQ(groupEntity->GetLoadState(), 0);
    EXPECT_EQ(groupEntity->GetNode()->GetParent(), container->GetNode());
    // A task that is not ready yet is not started.
    EXPECT_EQ(groups.tasks.size(), 3u);
}

TEST(SceneryContainerTest, RaisingTheTargetReleasesTheFinerGroupsUnlessContentIsKept)
{
    const PlacementList locations = {MakePlacement(1, 1, 1, 10, Definition(1, 1, 0)),
                                     MakePlacement(2, 2, 2, 10, Definition(1, 1, 2)),
                                     MakePlacement(3, 3, 3, 10, Definition(1, 1, 4))};
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "released");
        auto container = MakeContainer(locations);
        container->SetTargetLoadState(0);
        // Without a group service one Advance builds everything, so no tasks have to be finished
        // by hand.
        container->Advance(false, keep, false);
        ASSERT_EQ(container->GetLoadState(), 0);
        EXPECT_EQ(container->GetGroupEntities().size(), 3u);
        EXPECT_EQ(container->GetNode()->GetChildren().Size(), 3u);

        // Going from 0 to 2 asks for less detail. Group 0 is then no longer needed, while groups 2
        // and 4 remain, which leaves two entities.
        container->SetTargetLoadState(2);
        container->Advance(false, keep, false);
        // The state follows the target in both runs, even where the finer content is kept.
        EXPECT_EQ(container->GetLoadState(), 2);
        EXPECT_EQ(container->GetGroupEntities().size(), keep ? 3u : 2u);
        EXPECT_EQ(container->GetNode()->GetChildren().Size(), keep ? 3u : 2u);
        // Demands a cleared group only in the released run; the kept run passes whatever the
        // value.
        EXPECT_FALSE(container->GetGroup(0).created && !keep);
    }
}

TEST(SceneryContainerTest, OwnEntitiesAreAttachedAndReleaseEmptiesEverything)
{
    SceneryPlacementDefinition own;
    own.ownEntity = true;
    auto container = MakeContainer({MakePlacement(4, 5, 6, 10, own), MakePlacement(5, 1, 1, 22)});
    container->SetTargetLoadState(0);
    container->Advance(false, false, false);
    ASSERT_EQ(container->GetOwnEntities().size(), 1u);
    const SceneryEntity& entity = *container->GetOwnEntities()[0];
    // World tile is 64 times the square plus the tile within it, while the placement keeps its
    // local tile.
    EXPECT_EQ(entity.GetWorldTileX(), 64 + 5);
    EXPECT_EQ(entity.GetWorldTileZ(), 128 + 6);
    EXPECT_EQ(entity.GetPlacement().cellX, 5);
    EXPECT_EQ(entity.GetLoadState(), 0);
    // One own entity and one group entity are counted together.
    EXPECT_EQ(container->CountEntities(), 2u);

    container->Release();
    EXPECT_EQ(container->CountEntities(), 0u);
    // Release goes back to the empty state 6, so the container reads as never loaded.
    EXPECT_EQ(container->GetLoadState(), 6);
    EXPECT_EQ(container->GetLoadedLevel(), 6);
    EXPECT_EQ(container->GetNode()->GetChildren().Size(), 0u);
}

class ContainerProgressTest : public testing::WorldFixture {};

TEST_F(ContainerProgressTest, ProgressCountsMaterialsAndTexturesWithLoadFlagBitsThreeAndFour)
{
    auto world = Make(0, 0, 3, 3);
    ScriptedGroupSide groups;
    SceneryServices services;
    services.groups = &groups;
    auto container =
        MakeContainer({MakePlacement(1, 1, 1, 10, Definition(1, 1, 4))}, 0, services, shared_ptr<WorldServices>(world));
    // Target 4 needs the coarsest group alone, so finishing one task makes the container ready.
    container->SetTargetLoadState(4);
    container->Advance(false, false, true);
    auto groupEntity = MakeShared<FakeGroupEntity>(shared_ptr<WorldServices>());
    groups.tasks[0]->entities.push_back(groupEntity);
    groups.tasks[0]->jobState.store(SceneryGroupTask::kFinished);
    container->Advance(false, false, true);
    ASSERT_TRUE(container->IsLoadReady());

    // A square is 64 * 512 = 32768 units wide, so 1.5 squares is the middle of square (1, 1).
    const math::Vector3 focus{1.5f * 32768, 0, 1.5f * 32768};
    struct Case {
        std::uint64_t flags;
        bool active;
        float weight;
        float progress;
    };
    // Weight appears only in the case that has flag value 4 and an active container. Progress is 1
    // throughout because everything the fake group reports is loaded.
    for (const Case& c : {Case{0, true, 0.0f, 1.0f}, Case{4, false, 0.0f, 1.0f}, Case{4 | 8, true, 10.0f, 1.0f},
                          Case{8 | 16, true, 0.0f, 1.0f}}) {
        // UpdateFocus takes a pointer to the flags, so each case hands over its own copy.
        std::uint64_t flags = c.flags;
        world->UpdateFocus(false, focus, &flags, 0);
        container->SetActive(c.active);
        EXPECT_EQ(container->GetLoadWeight(), c.weight) << c.flags;
        EXPECT_FLOAT_EQ(container->GetLoadProgress(), c.progress) << c.flags;
    }
    // Materials still loading: one of the three shares is missing.
    class LoadingGroup final : public testing::FakeGroupEntity {
    public:
        using FakeGroupEntity::FakeGroupEntity;
        bool AreMaterialsLoaded() const override { return false; }
    };
    // The group now holds one loaded and one loading entity. The whole share for materials is
    // lost, not half of it, so progress is 2/3.
    container->GetGroup(4).entities.push_back(MakeShared<LoadingGroup>(shared_ptr<WorldServices>()));
    std::uint64_t flags = 8 | 16;
    world->UpdateFocus(false, focus, &flags, 0);
    EXPECT_FLOAT_EQ(container->GetLoadProgress(), 2.0f / 3.0f);
    // State 5 is short of target 4, and then progress is 0 whatever the entities report.
    container->SetLoadState(5);
    EXPECT_EQ(container->GetLoadProgress(), 0.0f);
}

TEST(SceneryContainerTest, PlacementsCollideBySlotOfTheTile)
{
    struct Case {
        std::uint8_t a, b;
        bool collide;
    };
    // Shapes collide when they share a slot: 2 with 3 and 10 with 21 do, whereas 0 and 4 can stand
    // on one tile together. Shape 23 collides with itself but not with 1.
    for (const Case& c : {Case{0, 4, false}, Case{2, 3, true}, Case{23, 1, false}, Case{23, 23, true},
                          Case{10, 21, true}, Case{22, 9, false}, Case{24, 4, false}}) {
        LocationChange a = MakeLocationChange(2, 1, 70, 140, c.a);
        LocationChange b = MakeLocationChange(2, 1, 70, 140, c.b);
        EXPECT_EQ(PlacementsCollide(a, b), c.collide) << int(c.a) << " " << int(c.b);
        // The same tile on another level is another place, even for shapes that collided above.
        b.level = 1;
        EXPECT_FALSE(PlacementsCollide(a, b));
    }
}

// A container at target 0 with one own entity at tile (2, 3) (shape 10, id 4), one group entity
// at (5, 5) (shape 0, id 5) and a group task entity with an instance at (7, 7) (shape 10, id 6).
struct LoadedContainer {
    LoadedContainer()
    {
        SceneryPlacementDefinition own;
        own.ownEntity = true;
        container = MakeContainer({MakePlacement(4, 2, 3, 10, own), MakePlacement(5, 5, 5, 0, Definition(1, 1, 0))});
        container->SetTargetLoadState(0);
        container->Advance(false, false, false);
        // The fake group is added after loading, so the Advance above has not touched it. The test
        // shares the pointer and can read the calls made on it.
        group = MakeShared<FakeGroupEntity>(shared_ptr<WorldServices>());
        // The instance is given in world tiles, the two placements above in tiles of the square.
        SceneryPlacement instance = MakeLocationChange(0, 6, 64 + 7, 128 + 7, 10);
        group->instances.push_back({instance, false});
        container->GetGroup(2).entities.push_back(group);
    }
    std::unique_ptr<SceneryContainer> container;
    shared_ptr<FakeGroupEntity> group;
};

TEST(SceneryContainerTest, ChangesAddEntitiesAndInstancesTakeTheirOwn)
{
    LoadedContainer loaded;
    SceneryContainer& container = *loaded.container;

    LocationChange change = MakeLocationChange(2, 9, 64 + 8, 128 + 8, 10);
    shared_ptr<SceneryEntity> added = container.ApplyLocationChange(change);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetDefinitionId(), 9);
    EXPECT_EQ(added->GetChange()->locationId, -1);
    // World tile 72 less the square's 64 gives the local tile 8.
    EXPECT_EQ(added->GetPlacement().cellX, 8);
    EXPECT_EQ(added->GetNode()->GetParent(), container.GetNode());
    EXPECT_EQ(added->GetTargetLoadState(), 0);
    // The container loads again for it.
    EXPECT_EQ(container.GetLoadState(), 1);
    EXPECT_EQ(container.FindAtLocation(change, false), added.Get());
    EXPECT_EQ(container.FindAtLocation(change, true), nullptr);

    // A change the group instance takes makes no entity, and drops an added one there.
    LocationChange taken = MakeLocationChange(2, 6, 64 + 7, 128 + 7, 10);
    // Id 3 does not match the instance's 6, so this change gets its own entity. Shape 11 shares
    // the slot of shape 10, so the change with id 6 later displaces it.
    shared_ptr<SceneryEntity> extra = container.ApplyLocationChange(MakeLocationChange(2, 3, 64 + 7, 128 + 7, 11));
    ASSERT_TRUE(extra);
    const std::size_t before = container.GetAddedEntities().size();
    EXPECT_FALSE(container.ApplyLocationChange(taken));
    EXPECT_EQ(container.GetAddedEntities().size(), before - 1);
    // Only the change with id 6 reached the instance; the one with id 3 left no call here.
    EXPECT_EQ(loaded.group->calls, (std::vector<std::string>{"apply 6"}));

    // A wall decoration replacing one carries its value.
    shared_ptr<SceneryEntity> decoration = container.ApplyLocationChange(MakeLocationChange(2, 10, 64 + 9, 128 + 9, 4));
    decoration->SetCarriedValue(77);
    // Holding a model makes the decoration count as loaded; only then is it kept while its
    // successor loads.
    decoration->SetModelLevel(SceneryEntity::kModelHeld);
    // Shape 5 replaces shape 4 because both use the wall decoration slot; equal shapes are not
    // required.
    shared_ptr<SceneryEntity> replaced = container.ApplyLocationChange(MakeLocationChange(2, 11, 64 + 9, 128 + 9, 5));
    EXPECT_EQ(replaced->GetCarriedValue(), 77);
    // The loaded one stays until the new one takes over: once that has loaded.
    EXPECT_EQ(container.GetAddedEntities().size(), 3u);
    container.Advance(false, false, false);
    // The entity at (8, 8) and the new decoration remain, in the order they were added.
    ASSERT_EQ(container.GetAddedEntities().size(), 2u);
    EXPECT_EQ(container.GetAddedEntities()[1].Get(), replaced.Get());
    // The test's own pointer keeps the decoration alive after the container has dropped it, so its
    // node can still be asked.
    EXPECT_EQ(decoration->GetNode()->GetParent(), nullptr);
}

TEST(SceneryContainerTest, AChangeKeepsTheObjectItReplacesUntilTheNewOneHasLoaded)
{
    LoadedContainer loaded;
    SceneryContainer& container = *loaded.container;
    const shared_ptr<SceneryEntity>& own = container.GetOwnEntities()[0];
    // This is the tile and shape of the own entity with id 4, so the new object is to take its
    // place.
    shared_ptr<SceneryEntity> added = container.ApplyLocationChange(MakeLocationChange(2, 9, 64 + 2, 128 + 3, 10));
    ASSERT_TRUE(added);
    // Until the new object has loaded, the old one has to stay visible, or the tile would be empty
    // for a while.
    EXPECT_FALSE(own->IsHidden());
    EXPECT_TRUE(added->IsChangePending());
    container.Advance(false, false, false);
    EXPECT_EQ(added->GetLoadState(), 0);
    EXPECT_TRUE(own->IsHidden());
    EXPECT_FALSE(added->IsChangePending());

    // A further change there replaces the added object; the own one stays hidden, once.
    own->Show();
    shared_ptr<SceneryEntity> again = container.ApplyLocationChange(MakeLocationChange(2, 12, 64 + 2, 128 + 3, 10));
    container.Advance(false, false, false);
    ASSERT_EQ(container.GetAddedEntities().size(), 1u);
    EXPECT_EQ(container.GetAddedEntities()[0].Get(), again.Get());
    EXPECT_FALSE(own->IsHidden());
    container.Advance(false, false, false);
    EXPECT_FALSE(own->IsHidden());
}

TEST(SceneryContainerTest, RemoveOnlyIfNotReadyLeavesALoadedEntity)
{
    LoadedContainer loaded;
    SceneryContainer& container = *loaded.container;
    const LocationChange change = MakeLocationChange(2, 9, 64 + 8, 128 + 8, 10);
    shared_ptr<SceneryEntity> added = container.ApplyLocationChange(change);
    // A held model makes the entity ready, which is what the true argument of Remove protects.
    added->SetModelLevel(SceneryEntity::kModelHeld);
    EXPECT_FALSE(container.Remove(true, change));
    EXPECT_EQ(container.GetAddedEntities().size(), 1u);
    // The mark lifts that protection, so the same call now removes a loaded entity.
    added->SetMarkedForReplacement(true);
    EXPECT_TRUE(container.Remove(true, change));
    EXPECT_TRUE(container.GetAddedEntities().empty());
    EXPECT_EQ(added->GetNode()->GetParent(), nullptr);
    EXPECT_FALSE(added->GetOwnerWorld());
}

TEST(SceneryContainerTest, FindMatchingHidesAndRestoreRegionShowsAgain)
{
    LoadedContainer loaded;
    SceneryContainer& container = *loaded.container;
    // Removal (-1) of the own entity, the group entity (by id) and the instance.
    EXPECT_TRUE(container.FindMatching(MakeLocationChange(2, -1, 64 + 2, 128 + 3, 10)));
    EXPECT_TRUE(container.GetOwnEntities()[0]->IsHidden());
    EXPECT_FALSE(container.FindMatching(MakeLocationChange(2, 99, 64 + 5, 128 + 5, 1)));
    // The id has to match when one is given, but the shape need only share the slot: 1 finds the
    // wall of shape 0.
    EXPECT_TRUE(container.FindMatching(MakeLocationChange(2, 5, 64 + 5, 128 + 5, 1)));
    EXPECT_TRUE(container.FindMatching(MakeLocationChange(2, -1, 64 + 7, 128 + 7, 10)));
    // Hidden entities are passed over by the lookup by place and by the lookup by id.
    EXPECT_EQ(container.FindAtLocation(MakeLocationChange(2, -1, 64 + 2, 128 + 3, 10), false), nullptr);
    EXPECT_EQ(container.FindById(0, 64 + 2, 128 + 3, 4), nullptr);
    shared_ptr<SceneryEntity> added = container.ApplyLocationChange(MakeLocationChange(2, 9, 64 + 8, 128 + 8, 10));

    SceneryPlacement from = MakeLocationChange(0, 0, 64, 128, 0);
    SceneryPlacement to = from;
    // Both corners still have the same tile. The end is exclusive, so the rectangle is empty
    // although the levels run from 0 to 3.
    to.level = 3;
    // An empty rectangle touches nothing.
    container.RestoreRegion(from, to);
    EXPECT_EQ(container.GetAddedEntities().size(), 1u);
    EXPECT_TRUE(container.GetOwnEntities()[0]->IsHidden());

    // The exclusive end at 16 takes in tiles 0 to 15, so all four changed places lie inside.
    to.tileX = 64 + 16;
    to.tileZ = 128 + 16;
    container.RestoreRegion(from, to);
    // Restoring treats the two kinds differently: added entities are dropped, static ones are
    // shown again.
    EXPECT_TRUE(container.GetAddedEntities().empty());
    EXPECT_FALSE(container.GetOwnEntities()[0]->IsHidden());
    EXPECT_FALSE(container.GetGroupEntities()[0]->IsHidden());
    // A single show proves that the empty rectangle before did not reach the instance.
    EXPECT_EQ(loaded.group->calls, (std::vector<std::string>{"hide 6", "show 6"}));
    EXPECT_EQ(container.FindById(0, 64 + 2, 128 + 3, 4), container.GetOwnEntities()[0].Get());
    // The entity is visible again, but its id is 4, so asking for 5 finds nothing.
    EXPECT_EQ(container.FindById(0, 64 + 2, 128 + 3, 5), nullptr);
}

TEST(SceneryContainerTest, LocationChangeApplyRemovesAddedThenHidesStatic)
{
    LoadedContainer loaded;
    SceneryContainer& container = *loaded.container;
    LocationChange add = MakeLocationChange(2, 9, 64 + 2, 128 + 3, 10);
    add.Apply(container);
    ASSERT_EQ(container.GetAddedEntities().size(), 1u);
    // A loaded added object survives the first pass, goes in the second; the static one stays.
    container.GetAddedEntities()[0]->SetModelLevel(SceneryEntity::kModelHeld);
    LocationChange remove = MakeLocationChange(4, -1, 64 + 2, 128 + 3, 10);
    remove.Apply(container);
    EXPECT_TRUE(container.GetAddedEntities().empty());
    // One Apply removes one layer: as long as an added object was there to take away, the static
    // one below is left alone.
    EXPECT_FALSE(container.GetOwnEntities()[0]->IsHidden());
    // The same change again finds no added object and so goes on to hide the static one.
    remove.Apply(container);
    EXPECT_TRUE(container.GetOwnEntities()[0]->IsHidden());
}

}  // namespace
}  // namespace kor::game
