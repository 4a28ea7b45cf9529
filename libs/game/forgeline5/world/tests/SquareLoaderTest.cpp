/*
 * Drives map squares through the loader one Update call at a time and checks the codes, terrain,
 * containers and releases that result. The fixture supplies a worker pool, scripted content and a
 * terrain factory whose delays are counted in calls, so each wait takes a chosen number of
 * updates. A test builds a loader, makes a square that points to it, sets a target level and
 * updates until the answer is 0. Level 0 is the finest, higher numbers are coarser, 5 is the
 * placeholder level and 6 means nothing is loaded.
 */
#include "game/forgeline5/world/SquareLoader.h"

#include "content/assets/AssetWorkerPool.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/testing/WorldFakes.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using testing::DelayedTerrain;
using testing::MakePlacement;
using testing::ScriptedContentSide;

class SquareLoaderTest : public ::testing::Test {
protected:
    // The context holds raw pointers into the fixture and a factory that captures it, so the
    // loader made from it must not outlive the test object. Loaders are locals of the test bodies
    // and are gone before the fixture's members.
    SquareLoaderContext Context()
    {
        SquareLoaderContext context;
        context.jobs = &pool;
        context.contentSide = &content;
        // Runs when a terrain is created, not when the context is made. A test can therefore
        // change buildCalls after building its loader, and the next terrain picks it up.
        context.makeTerrain = [this](MapSquare& square, graphics::SceneNode* node, const MapSquareTerrainInput& input) {
            auto terrain = std::make_unique<DelayedTerrain>(node, square.GetOwnerWorld(), input, buildCalls);
            terrain->materialCalls = materialCalls;
            // Only a borrowed pointer is kept, because ownership goes to the caller. Entries stay
            // in the list after their terrain is destroyed, so use the list for counting terrains
            // made and don't dereference old entries.
            terrains.push_back(terrain.get());
            return terrain;
        };
        return context;
    }
    // The table selects the layout: with one, the square gets 8 x 8 containers of 8 tiles; without
    // one, 4 x 4 of 16 tiles. The loader is passed by address, so declare it before the square to
    // have it destroyed after.
    shared_ptr<MapSquare> MakeSquare(SquareLoader& loader, bool withTable, std::uint32_t x = 0, std::uint32_t z = 0,
                                     shared_ptr<WorldServices> world = {})
    {
        shared_ptr<SquareChunkTable> table;
        if (withTable) {
            table = SquareChunkTable::Create();
            table->FillEmpty();
        }
        return ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), std::move(world), x, z, table,
                                                 &loader);
    }
    // Updates until the square answers 0 (at most limit calls); the codes answered.
    static std::vector<std::int32_t> RunToDone(MapSquare& square, const SquareUpdateArgs& args, int limit = 20)
    {
        std::vector<std::int32_t> codes;
        // The limit stops a square that never finishes from hanging the test. In that case the
        // last code is not 0, which is why callers can check back() alone.
        for (int i = 0; i < limit; ++i) {
            codes.push_back(square.Update(args));
            if (codes.back() == 0)
                break;
        }
        return codes;
    }
    // The default focus is 100 units into the square on both axes. A tile is 512 units, so it
    // falls in tile (0, 0) and thus in container (0, 0) of either layout.
    static SquareUpdateArgs Args(math::Vector3 focus = {100.0f, 0.0f, 100.0f}, std::uint8_t edges = 0)
    {
        SquareUpdateArgs args;
        args.focus = focus;
        args.edgeBits = edges;
        return args;
    }
    // Counts filled slots, not grid size: a dropped container leaves a null slot behind, and an
    // empty grid gives 0.
    static std::size_t ContainerCount(MapSquare& square)
    {
        std::size_t count = 0;
        for (auto& column : square.GetContainerGrid())
            for (auto& slot : column)
                count += slot ? 1 : 0;
        return count;
    }
    // Neither the indices nor the slot are checked, so the grid must exist and the container must
    // still be in place.
    static SceneryContainer& Cell(MapSquare& square, std::size_t i, std::size_t j)
    {
        return *square.GetContainerGrid()[i][j];
    }

    AssetWorkerPool pool{1};
    ScriptedContentSide content;
    std::int32_t buildCalls = 1;
    std::int32_t materialCalls = 0;
    std::vector<DelayedTerrain*> terrains;
};

TEST_F(SquareLoaderTest, CodesFollowTheStepsUntilTheSquareReachesItsTarget)
{
    content.waterDelay = 1;
    content.requestDelay = 2;
    content.locationDelay = 1;
    buildCalls = 2;
    // With 16-tile containers, tile 3 falls in index 3 / 16 = 0 and tile 40 in index 40 / 16 = 2,
    // so the two placements land in cells (0, 0) and (2, 2).
    content.placements = {MakePlacement(1, 3, 3, 10), MakePlacement(2, 40, 40, 10)};
    SquareLoader loader(Context());
    std::vector<std::string> done;
    // Set after the loader is built, through its own context. Recording the level as text shows
    // that the square already has its final level when the report is made.
    loader.GetContext().onSquareDone = [&](MapSquare& square) { done.push_back(std::to_string(square.GetLoadState())); };
    auto square = MakeSquare(loader, false);
    square->SetTargetLoadState(0);
    // Water block, terrain build, terrain ready with the placements still coming, then done.
    EXPECT_EQ(RunToDone(*square, Args()), (std::vector<std::int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(content.requestsMade, 1);
    EXPECT_EQ(square->GetLoadState(), 0);
    EXPECT_EQ(done, (std::vector<std::string>{"0"}));
    ASSERT_NE(square->GetTerrain(), nullptr);
    EXPECT_EQ(square->GetTerrain()->GetNode()->GetParent(), square->GetNode());
    EXPECT_EQ(square->GetTerrain()->GetLoadState(), 0);
    // A square read from its own data: 4 x 4 containers of 16 tiles.
    EXPECT_EQ(ContainerCount(*square), 16u);
    EXPECT_EQ(square->GetLocations().size(), 2u);
    EXPECT_EQ(Cell(*square, 2, 2).GetFirstX(), 32);
    EXPECT_EQ(Cell(*square, 2, 2).GetNode()->localPosition.x, 32 * 512.0f);
    // The near cell loads its finest group; the far one a coarser level without it.
    EXPECT_EQ(Cell(*square, 0, 0).GetGroupEntities().size(), 1u);
    EXPECT_EQ(Cell(*square, 2, 2).GetTargetLoadState(), 1);
    EXPECT_TRUE(Cell(*square, 2, 2).GetGroupEntities().empty());
    // Once done, a further call stays done without a new report.
    EXPECT_EQ(square->Update(Args()), 0);
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(SquareLoaderTest, ASquareAssembledFromChunksHasEightByEightContainers)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, true);
    square->SetTargetLoadState(0);
    RunToDone(*square, Args());
    EXPECT_EQ(ContainerCount(*square), 64u);
    // Containers are 8 tiles wide here: index 7 starts at tile 7 * 8 = 56, and index 1 covers
    // tiles 8 to 15.
    EXPECT_EQ(Cell(*square, 7, 1).GetFirstX(), 56);
    EXPECT_EQ(Cell(*square, 7, 1).GetLastZ(), 15);
}

TEST_F(SquareLoaderTest, ManagerNotRunningHoldsTheSquareBeforeAnyTerrain)
{
    config::testing::FakeKx5Client kx5;
    config::DefinitionManager manager(kx5, nullptr, nullptr, 1, nullptr, {}, true);
    SquareLoaderContext context = Context();
    context.definitions = &manager;
    SquareLoader loader(context);
    auto square = MakeSquare(loader, false);
    square->SetTargetLoadState(0);
    // Code 1 is also the answer while the water block is awaited. The second call shows that the
    // square holds at this step instead of moving on.
    EXPECT_EQ(square->Update(Args()), 1);
    EXPECT_EQ(square->Update(Args()), 1);
    EXPECT_EQ(square->GetTerrain(), nullptr);
    EXPECT_TRUE(square->GetContainerGrid().empty());
}

TEST_F(SquareLoaderTest, EdgeBitsLeaveTheEdgeContainersInactive)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, true);
    square->SetTargetLoadState(0);
    RunToDone(*square, Args({100.0f, 0.0f, 100.0f}, WantedSquare::kMinX | WantedSquare::kMinZ));
    // The first two entries are the lowest active indices and the last two are exclusive ends: 8
    // still leaves index 7 active. Cutting both minimum edges turns 8 + 8 - 1 = 15 of the 64
    // containers off.
    const std::int32_t(&active)[4] = square->GetActiveContainers();
    EXPECT_EQ(active[0], 1);
    EXPECT_EQ(active[1], 1);
    EXPECT_EQ(active[2], 8);
    EXPECT_EQ(active[3], 8);
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 8; ++j) {
            const SceneryContainer& cell = Cell(*square, i, j);
            const bool edge = i == 0 || j == 0;
            EXPECT_EQ(cell.IsActive(), !edge) << i << "," << j;
            // Edge containers are never given a level: nothing loads there.
            EXPECT_EQ(cell.GetLoadState() == kNothingLoaded, edge) << i << "," << j;
        }
    }
}

TEST_F(SquareLoaderTest, ContainerLevelsByDistanceForcedLevelAndKeptContent)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, false);
    square->SetTargetLoadState(0);
    RunToDone(*square, Args());
    // Focus in cell (0, 0); cells 16 tiles (8,192 units) apart.
    SquareDetailSettings settings;
    // The near edge of cell (1, 0) is 8192 - 100 = 8092 units from the focus, between 4000 and
    // 9000, hence level 1. That of (2, 0) is 16284 away, below 17000, hence level 2. Cell (3, 3)
    // is over 34000 away on the diagonal, past the last distance.
    settings.drawDistances[0] = 4000;
    settings.drawDistances[1] = 9000;
    settings.drawDistances[2] = 17000;
    settings.drawDistances[3] = 25000;
    settings.drawDistances[4] = 25000;
    struct Case {
        const char* name;
        std::uint8_t forced;
        std::uint8_t setting;
        bool keep;
        std::uint8_t expected[4];  // cells (0, 0), (1, 0), (2, 0), (3, 3)
    };
    // A forced level of 5 leaves the choice to distance, while 2 overrides it even for the far
    // cell. The draw distance setting caps the levels: at 1, cell (2, 0) would need level 2 and is
    // unloaded instead. An expected 6 stands for an unloaded container.
    const Case cases[] = {
        {"by distance", 5, 4, false, {0, 1, 2, 6}},
        {"forced 2", 2, 4, false, {2, 2, 2, 2}},
        {"setting 1", 5, 1, false, {0, 1, 6, 6}},
        {"kept beyond the last distance", 5, 4, true, {0, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.forcedLevel = c.forced;
        settings.drawDistanceSetting = c.setting;
        SquareUpdateArgs args = Args();
        args.instancedMapSet = c.keep;
        // Gives each case the same start. It also explains the last case: the far cell's expected
        // 0 is this value left untouched, not a level worked out from distance.
        for (auto& column : square->GetContainerGrid())
            for (auto& slot : column)
                slot->SetTargetLoadState(0);
        square->SetContainerTargetsDirty(true);
        loader.UpdateCellTargets(*square, 4, args, settings);
        const SceneryContainer* cells[4] = {&Cell(*square, 0, 0), &Cell(*square, 1, 0), &Cell(*square, 2, 0),
                                            &Cell(*square, 3, 3)};
        // An unloaded container shows it in its load state, so that is read for an expected 6. For
        // the rest only the target is compared, as this call sets targets without loading them.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.expected[k] == 6 ? cells[k]->GetLoadState() : cells[k]->GetTargetLoadState(), c.expected[k])
                << k;
    }
}

TEST_F(SquareLoaderTest, CoarseContainersWaitUntilEveryWantedSquareIsBuilt)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, false);
    square->SetTargetLoadState(0);
    RunToDone(*square, Args());
    SquareDetailSettings settings;
    settings.forcedLevel = 2;
    settings.allWantedBuilt = false;
    square->SetContainerTargetsDirty(true);
    // False means content is still outstanding. The container keeps its loaded level 0 although
    // level 2 is wanted, so the finer scenery remains until the coarse one may replace it.
    EXPECT_FALSE(loader.LoadContent(*square, Args(), 0, settings));
    EXPECT_EQ(Cell(*square, 1, 1).GetLoadState(), 0);
    settings.allWantedBuilt = true;
    square->SetContainerTargetsDirty(true);
    EXPECT_TRUE(loader.LoadContent(*square, Args(), 0, settings));
    EXPECT_EQ(Cell(*square, 1, 1).GetLoadState(), 2);
}

TEST_F(SquareLoaderTest, APlaceholderTargetUnloadsTheContainersAndKeepsTheTerrain)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, false);
    square->SetTargetLoadState(0);
    RunToDone(*square, Args());
    ASSERT_EQ(ContainerCount(*square), 16u);
    // Taken after the first load, so the later comparison counts only releases caused by dropping
    // the containers.
    const std::int32_t releases = content.lightReleases;
    square->SetTargetLoadState(5);
    EXPECT_EQ(RunToDone(*square, Args()).back(), 0);
    EXPECT_EQ(square->GetLoadState(), 5);
    EXPECT_TRUE(square->GetContainerGrid().empty());
    EXPECT_FALSE(square->AreContainersCreated());
    EXPECT_GT(content.lightReleases, releases);
    ASSERT_NE(square->GetTerrain(), nullptr);
    // The terrain stays fully built.
    EXPECT_EQ(square->GetTerrain()->GetLoadState(), 0);
    EXPECT_EQ(terrains.size(), 1u);

    // Kept content stays at a placeholder target.
    square->SetTargetLoadState(0);
    // The containers were dropped above, so they have to be loaded again before the next part can
    // show that they are kept.
    RunToDone(*square, Args());
    SquareUpdateArgs keep = Args();
    keep.instancedMapSet = true;
    square->SetTargetLoadState(5);
    RunToDone(*square, keep);
    EXPECT_EQ(ContainerCount(*square), 16u);
}

TEST_F(SquareLoaderTest, AnEmptySquareEndsAtOnceWithItsTerrainHidden)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, false);
    square->SetEmptySquare(true);
    square->SetTargetLoadState(1);
    // The very first call already answers 0: no containers are made, and the terrain object exists
    // but stays hidden.
    EXPECT_EQ(square->Update(Args()), 0);
    EXPECT_EQ(square->GetLoadState(), 1);
    ASSERT_NE(square->GetTerrain(), nullptr);
    EXPECT_TRUE(square->GetTerrain()->IsHidden());
    EXPECT_TRUE(square->GetContainerGrid().empty());
}

TEST_F(SquareLoaderTest, MaterialsStillLoadingKeepTheSquareLoading)
{
    // Must be set before the first update, since each terrain takes its count when it is created.
    // Pending materials are answered with code 2, the same as a running terrain build.
    materialCalls = 2;
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, false);
    square->SetTargetLoadState(0);
    EXPECT_EQ(RunToDone(*square, Args()), (std::vector<std::int32_t>{2, 2, 0}));
    EXPECT_FALSE(square->GetTerrain()->IsHidden());
}

TEST_F(SquareLoaderTest, AChangedChunkDropsOnlyItsContainerAndThePreviousTerrainHandsOverOccupancy)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, true);
    square->SetTargetLoadState(0);
    RunToDone(*square, Args());
    // Stored while the first terrain is current. The height of 40 is read back at the end from its
    // replacement, which proves that it was carried over.
    square->AddOccupancy(1, 10, 12, 1, 1, 40, 0);
    SceneryContainer* kept = &Cell(*square, 0, 0);

    shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
    table->FillEmpty();
    // The table has a border of one chunk, so container (3, 5) is at index (4, 6). A change on a
    // single level, here 2, is enough to drop the whole container.
    ChunkSource& changed = table->At(2, 3 + 1, 5 + 1);
    changed.level = 1;
    changed.chunkX = 7;
    // Mode 0 compares the tables, so 64 - 1 = 63 containers survive. The terrain is not patched:
    // it moves to the previous slot and the square goes back to level 6, to be built again by
    // later updates.
    square->OnChunkMapChanged(table, 0);
    EXPECT_EQ(ContainerCount(*square), 63u);
    EXPECT_FALSE(square->GetContainerGrid()[3][5]);
    EXPECT_EQ(&Cell(*square, 0, 0), kept);
    EXPECT_EQ(square->GetChunkTable(), table);
    EXPECT_EQ(square->GetLoadState(), 6);
    EXPECT_EQ(square->GetTerrain(), nullptr);
    ASSERT_NE(square->GetPreviousTerrain(), nullptr);

    // Stretches the rebuild over more than one update; otherwise there would be no moment at which
    // both terrains can be seen.
    buildCalls = 2;
    EXPECT_EQ(square->Update(Args()), 2);
    // The new terrain appears at once, while the previous one still answers.
    EXPECT_FALSE(square->GetTerrain()->IsFadingIn());
    EXPECT_NE(square->GetPreviousTerrain(), nullptr);
    EXPECT_EQ(RunToDone(*square, Args()).back(), 0);
    EXPECT_EQ(square->GetPreviousTerrain(), nullptr);
    EXPECT_EQ(square->GetTerrain()->GetOccupancyHeight(1, 10, 12, 1), 40);
    EXPECT_EQ(ContainerCount(*square), 64u);
    EXPECT_EQ(&Cell(*square, 0, 0), kept);

    // Any other mode drops every container.
    square->OnChunkMapChanged(table, 1);
    EXPECT_TRUE(square->GetContainerGrid().empty());
}

TEST_F(SquareLoaderTest, UnloadReleasesEverythingAndTheWorld)
{
    SquareLoader loader(Context());
    auto square = MakeSquare(loader, false);
    square->SetTargetLoadState(0);
    RunToDone(*square, Args());
    square->Unload();
    EXPECT_EQ(square->GetTerrain(), nullptr);
    EXPECT_TRUE(square->GetContainerGrid().empty());
    EXPECT_FALSE(square->GetContentRequest());
    EXPECT_EQ(square->GetLoadState(), 6);
    // An exact count, so a second release of the same light set would fail as well as a missing
    // one.
    EXPECT_EQ(content.lightSetReleases, 1);
    EXPECT_EQ(square->GetNode()->GetChildren().Size(), 0u);
}

}  // namespace
}  // namespace kor::game

namespace kor::game {
namespace {

// A 3 x 3 region with instant content loads in the three ticks the step needs: the terrain builds
// start on the first; on the second they are taken and the containers made and registered as
// changed areas (which the scene manager empties after each tick); on the third the square is done.
// Every square reaches its target.
TEST_F(SquareLoaderTest, ARegionWithInstantContentLoadsInThreeTicks)
{
    buildCalls = 2;
    SquareLoader loader(Context());
    testing::RecordingRendererSide renderer;
    WorldContext worldContext;
    worldContext.renderer = &renderer;
    worldContext.loadStep = &loader;
    shared_ptr<World> world = World::Create(worldContext, {}, 3, 50, 50, 52, 52, {});
    // A square is 64 tiles of 512 units, or 32768 units wide, so 51.5 puts the focus in the middle
    // of square (51, 51), the centre of the region.
    const math::Vector3 focus{51.5f * 32768, 0, 51.5f * 32768};
    const auto tick = [&] {
        const std::int32_t percent = world->UpdateFocus(true, focus, nullptr, 0);
        world->GetChangedAreas().clear();
        return percent;
    };
    // The first two ticks must stay below 100, so finishing early fails the test just as finishing
    // late does.
    EXPECT_LT(tick(), 100);
    EXPECT_LT(tick(), 100);
    EXPECT_EQ(tick(), 100);
    for (const WantedSquare& entry : world->GetWantedList()) {
        const MapSquare& square = *world->GetSquareSlot(entry.x, entry.z).square;
        EXPECT_EQ(square.GetLoadState(), square.GetTargetLoadState()) << entry.x << "," << entry.z;
        // Only the square holding the focus aims for the finest level; its eight neighbours aim
        // for 1.
        EXPECT_EQ(square.GetTargetLoadState(), entry.x == 51 && entry.z == 51 ? 0 : 1);
    }
    // One terrain for each of the nine squares: none was built a second time during the three
    // ticks.
    EXPECT_EQ(terrains.size(), 9u);
    world->ResetFrameLists();
}

}  // namespace
}  // namespace kor::game
