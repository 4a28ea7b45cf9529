/*
 * Tests a placed world object from its build to its drawing: footprint, tile occupancy, roof
 * hiding, fitted models, variants, animation, lighting, caustics and sounds. The tests step the
 * object by hand with repeated BuildModel and Animate calls, while fakes for the ground, the tile
 * flags, the counters and the model side script what a step meets and record what it asks for. Two
 * fixtures share one Make helper: the base one scripts the whole build result, the derived one
 * scripts the model data and lets the test play the worker. There the order is BuildModel to
 * submit a ground fit, Finish to complete the last submitted task, then BuildModel again to take
 * the model. A load state of 0 means the build has ended, with or without a model.
 */
#include "game/forgeline5/world/SceneryEntity.h"

#include "content/assets/AssetTask.h"
#include "content/assets/GroundFitTask.h"
#include "content/assets/testing/RecordingModel.h"
#include "core/math/GlobalRandom.h"
#include "core/testing/CapturedLog.h"

#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/testing/FakeWorldQueries.h"
#include "game/forgeline5/entities/testing/RecordingEntitySounds.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"
#include "game/forgeline5/world/testing/WorldFakes.h"
#include "graphics/animation/testing/ModelDoubles.h"
#include "graphics/models/Model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <tuple>

namespace kor::game {
namespace {

// Occupancy amounts per (level, tile), changed tile by tile.
class EntityOccupancyTiles final : public TileOccupancyCounters {
public:
    // The amounts are summed onto what the tile already holds, so two adds without a removal
    // between them show up as doubled values.
    void AddTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                          std::int32_t depth, std::int16_t first, std::int16_t second) override
    {
        Change(level, tileX, tileZ, width, depth, first, second);
    }
    // A removal is an add of the negated amounts. The int16 values are promoted to int before the
    // negation, so even -32768 becomes 32768 without overflow. Removing other amounts than were
    // added leaves a rest that AllZero finds.
    void RemoveTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                             std::int32_t depth, std::int16_t first, std::int16_t second) override
    {
        Change(level, tileX, tileZ, width, depth, -first, -second);
    }
    // Tiles stay in the map after their amounts return to zero, and a test that reads one with
    // operator[] inserts a zero pair, so the check looks at the amounts and not at whether the map
    // is empty.
    bool AllZero() const
    {
        for (const auto& [tile, amounts] : tiles)
            if (amounts != std::pair<std::int32_t, std::int32_t>{0, 0})
                return false;
        return true;
    }

    // Keyed by level, tile x and tile z, in that order; the pair holds the sums of the first and
    // the second amounts.
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>> tiles;
    // Counts calls, not tiles: one add over a 2 x 1 footprint raises it by one. It tells a
    // footprint that was never touched from one added and removed again, which AllZero cannot.
    std::int32_t changes = 0;

private:
    void Change(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width, std::int32_t depth,
                std::int32_t first, std::int32_t second)
    {
        ++changes;
        // Covers a half-open rectangle from the origin tile: tileX 10 with width 2 changes x 10
        // and 11. A width or depth of 0 changes no tile but has still been counted as a change.
        for (std::int32_t x = tileX; x < tileX + width; ++x)
            for (std::int32_t z = tileZ; z < tileZ + depth; ++z) {
                auto& amounts = tiles[{level, x, z}];
                amounts.first += first;
                amounts.second += second;
            }
    }
};

// A model side that answers a scripted result and sets the model's top when it is Ready.
class ScriptedSceneryModels final : public SceneryModelSide {
public:
    // The top is set before Ready is returned, so it is known by the time the entity counts its
    // footprint. Pending and failed answers leave the top alone.
    const LoadResult& BuildModel(SceneryEntity& entity, bool) override
    {
        ++builds;
        if (answer == 1) {
            entity.SetModelTop(modelTop, true);
            return LoadResult::Ready();
        }
        return answer == 0 ? LoadResult::Pending() : LoadResult::Failed();
    }
    // Pending and failed answers return before out is written, so the caller's pointer stays as it
    // was. A ready answer for an id other than 7, the one Make places, hands out null instead of
    // failing.
    const LoadResult& FindDefinition(std::int32_t id, shared_ptr<const config::LocType>& out) override
    {
        ++lookups;
        if (findAnswer == 0)
            return LoadResult::Pending();
        if (findAnswer == 2)
            return LoadResult::Failed();
        out = id == 7 ? found : nullptr;
        return LoadResult::Ready();
    }
    std::int32_t answer = 1;  // 0 pending, 1 ready, 2 failed
    // Uses the same codes as answer, but for FindDefinition.
    std::int32_t findAnswer = 1;
    // Handed out by FindDefinition; null until a test sets it.
    shared_ptr<const config::LocType> found;
    std::int32_t lookups = 0;
    // The occupancy tests expect this value back as the second amount on each counted tile.
    std::int32_t modelTop = 300;
    std::int32_t builds = 0;
    // Slots recording into the log (none without one).
    std::unique_ptr<EntitySounds> MakeSounds() override
    {
        // Counted before the log is looked at, so a request that gets no slots counts too.
        ++soundsMade;
        return soundLog ? std::make_unique<testing::RecordingEntitySounds>(*soundLog) : nullptr;
    }
    // Not owned. A test points it at a local log, which has to outlive the entities whose slots
    // write to it.
    testing::EntitySoundLog* soundLog = nullptr;
    std::int32_t soundsMade = 0;
};

// A new fixture is built for each test, so the definition, the fakes and the switches start from
// their defaults. Entities made here point into the fixture's ground, flags and counters; the
// tests hold them as locals, which are gone before the fixture is.
class SceneryEntityTest : public ::testing::Test {
protected:
    // Reads side, lookUp, noOccupancy and castsShadows at the moment of the call, so a test
    // changes them first and makes the entity afterwards. The definition is shared and not copied,
    // thus a later change to it reaches entities already made.
    shared_ptr<SceneryEntity> Make(std::uint8_t shape, std::uint8_t rotation, std::int32_t cellX, std::int32_t cellZ,
                                   std::int32_t level = 0)
    {
        SceneryEntityPlacement placement;
        placement.level = level;
        placement.definitionId = 7;
        placement.shape = shape;
        placement.rotation = rotation;
        placement.cellX = cellX;
        placement.cellZ = cellZ;
        // World tile and cell are equal here, so the tests can reckon in one set of coordinates.
        placement.worldTileX = cellX;
        placement.worldTileZ = cellZ;
        placement.noOccupancy = noOccupancy;
        placement.castsShadows = castsShadows;
        // The world pointer is empty; a test that needs a world hands it over later with
        // SetOwnerWorld.
        shared_ptr<SceneryEntity> entity =
            MakeShared<SceneryEntity>(graphics::SceneNode::Create(1), shared_ptr<WorldServices>(), placement, side);
        // With lookUp set the entity starts without a definition and has to ask the model side for
        // it during BuildModel.
        if (!lookUp)
            entity->SetDefinition(definition);
        entity->SetFootprintWorld({&ground, &flags, &counters});
        entity->SetTargetLoadState(0);
        return entity;
    }

    // The uneven size of 2 x 1 makes rotation visible, since a quarter turn swaps the extents. A
    // test may change the object freely because the next test gets its own.
    shared_ptr<config::LocType> definition = [] {
        auto made = MakeShared<config::LocType>(nullptr, 7);
        made->sizeX = 2;  // a 2 x 1 object
        made->sizeZ = 1;
        made->occupiesTiles = 1;
        return made;
    }();
    config::testing::FakeGroundQuery ground;
    config::testing::FakeTileFlags flags;
    EntityOccupancyTiles counters;
    ScriptedSceneryModels models;
    // A pointer instead of a direct use of models, so that the derived fixture can put another
    // model side in its place.
    SceneryModelSide* side = &models;
    bool noOccupancy = false;
    bool lookUp = false;
    bool castsShadows = true;
};

TEST_F(SceneryEntityTest, TheNodeStandsOnTheFootprintsCentreOnceItsHeightIsKnown)
{
    ground.flat = 40;
    // Tile (11, 21) lies one row past the footprint on (10..11, 20), yet the height depends on it:
    // while it is pending the height stays at -1 and the model side is not even asked.
    ground.answers[{0, 11, 21}] = config::testing::FakeGroundQuery::Answer::Pending;
    auto entity = Make(10, 0, 10, 20);
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetFootprintHeight(), -1);
    EXPECT_EQ(models.builds, 0);
    EXPECT_NE(entity->GetLoadState(), 0);
    ground.answers.clear();
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetLoadState(), 0);
    const math::Vector3& at = entity->GetNode()->localPosition;
    // A tile is 512 units wide. The footprint spans x 10 to 12 and z 20 to 21, so its centre is 11
    // x 512 = 5632 and 20.5 x 512 = 10496, at the ground height of 40.
    EXPECT_EQ(at.x, 5632.0f);
    EXPECT_EQ(at.y, 40.0f);
    EXPECT_EQ(at.z, 10496.0f);
    // A quarter turn swaps the extents.
    auto turned = Make(10, 1, 10, 20);
    turned->BuildModel(false);
    // Turned, the footprint is 1 x 2 tiles from the same origin: 10.5 x 512 = 5376 and 21 x 512 =
    // 10752.
    EXPECT_EQ(turned->GetNode()->localPosition.x, 5376.0f);
    EXPECT_EQ(turned->GetNode()->localPosition.z, 10752.0f);
    // The rotation is a quaternion, whose y part is the sine of half the turn: 90 degrees gives
    // sin(45 degrees), about 0.7071.
    EXPECT_NEAR(turned->GetNode()->localRotation.y, std::sin(0.25f * 3.14159265f), 1e-6f);
}

TEST_F(SceneryEntityTest, ARoofLevelNotFoundStaysUnsetAndIsAskedAgain)
{
    auto entity = Make(10, 0, 10, 20, 2);
    // A pending model keeps the build unfinished, so the second BuildModel goes through its steps
    // again and looks for the roof once more.
    models.answer = 0;
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetRoofLevel(), SceneryEntity::kNoRoofLevel);
    // The flag is on the footprint's second tile and one level below the object, so a search of
    // the origin tile or of the object's own level alone would miss it.
    flags.flags[{1, 11, 20}] = WorldTileFlags::kRoofed;
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetRoofLevel(), 1);
}

// Each row is read at tile (11, 20), the second tile of the footprint, so counting just the origin
// tile would fail the rows that expect amounts.
TEST_F(SceneryEntityTest, OnlySolidBlockingShapesTouchTheCountersAndOnlyWithAReadyModel)
{
    struct Case {
        std::uint8_t shape;
        std::int32_t occupiesTiles, floorOccupancy;
        bool noOccupancy;
        std::int32_t answer;
        std::pair<std::int32_t, std::int32_t> amounts;  // at tile (11, 20)
    };
    // Shapes 10 and 11 count through occupiesTiles and shape 22 through floorOccupancy, while
    // shapes 0 and 12 do not count even with both set. In a counted row the first amount is
    // floorOccupancy and the second the model top, as in {25, 300} for shape 22. The last row
    // fails the model, so there is nothing to count.
    const Case cases[] = {
        {10, 1, 0, false, 1, {0, 300}}, {11, 1, 0, false, 1, {0, 300}}, {10, 0, 0, false, 1, {0, 0}},
        {22, 0, 0, false, 1, {0, 0}},   {22, 0, 25, false, 1, {25, 300}}, {10, 1, 0, true, 1, {0, 0}},
        {0, 1, 25, false, 1, {0, 0}},   {12, 1, 25, false, 1, {0, 0}},  {10, 1, 0, false, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        definition->occupiesTiles = c.occupiesTiles;
        definition->floorOccupancy = c.floorOccupancy;
        noOccupancy = c.noOccupancy;
        models.answer = c.answer;
        {
            // The inner scope drops the entity before the AllZero check that follows it, so that
            // check proves that destroying the entity takes its counts back.
            auto entity = Make(c.shape, 0, 10, 20);
            entity->BuildModel(false);
            EXPECT_EQ(entity->GetLoadState(), 0);
            // A ready model settles the question even for shapes that do not count, but a failed
            // one leaves the pending value at 1 although the build has ended.
            EXPECT_EQ(entity->GetPendingOccupancy(), c.answer == 1 ? 0 : 1);
            EXPECT_EQ((counters.tiles[{0, 11, 20}]), c.amounts);
        }
        EXPECT_TRUE(counters.AllZero());
    }
}

// Whatever order builds, suppressions, restores, updates and releases come in, an entity has to
// take away exactly the amounts it added, on the same tiles and level.
TEST_F(SceneryEntityTest, SeededScriptsLeaveEveryCounterAtItsStart)
{
    // The fixed seed lets a failing run be repeated, and the messages name its round and step. The
    // checks do not rest on particular draws; they hold for any script.
    std::mt19937 random(222);
    const std::uint8_t shapes[] = {10, 11, 22, 0};
    for (std::int32_t round = 0; round < 40; ++round) {
        definition->floorOccupancy = static_cast<std::int32_t>(random() % 2) * 20;
        definition->occupiesTiles = static_cast<std::int32_t>(random() % 2);
        models.answer = static_cast<std::int32_t>(random() % 3);
        // The origin is (5, 5) in each round, the tile the bridge flag is set on, while shape,
        // rotation and level vary.
        auto entity = Make(shapes[random() % 4], static_cast<std::uint8_t>(random() % 4), 5, 5,
                           static_cast<std::int32_t>(random() % 2));
        // A bridge under the tile lifts the footprint a level on some rounds.
        if (round % 3 == 0)
            flags.flags[{1, 5, 5}] = WorldTileFlags::kBridge;
        // The model answer can also change in mid-script, so an entity may pass from pending to
        // ready or failed between two of its builds.
        for (std::int32_t step = 0; step < 12; ++step) {
            switch (random() % 6) {
            case 0:
                entity->BuildModel(false);
                break;
            case 1:
                entity->Suppress();
                break;
            case 2:
                entity->Restore();
                break;
            case 3:
                entity->UpdateOccupancy(static_cast<std::int32_t>(random() % 3));
                break;
            case 4:
                models.answer = static_cast<std::int32_t>(random() % 3);
                break;
            // One draw in six lands here and a quarter of those release the entity, about one step
            // in 24. The script then goes on with the released entity, which has to stay balanced
            // too.
            default:
                if (random() % 4 == 0)
                    entity->ReleaseFromWorld();
                break;
            }
            // Checked after each step and not just at the end: as long as the entity is suppressed
            // its footprint must not be counted.
            if (entity->IsSuppressed()) {
                ASSERT_FALSE(entity->GetOccupancy().IsAdded()) << round << " " << step;
            }
        }
        // The entity goes before the flags are cleared, so the bridge that lifted its footprint is
        // still in place when it takes its counts back.
        entity.Reset();
        flags.flags.clear();
        ASSERT_TRUE(counters.AllZero()) << round;
    }
}

TEST_F(SceneryEntityTest, ARestoredObjectCountsItsFootprintAgainEvenWhenSuppressedBeforeItsBuild)
{
    auto entity = Make(10, 0, 10, 20);
    entity->Suppress();  // before anything was counted: nothing taken away
    EXPECT_EQ(counters.changes, 0);
    // The model becomes ready while the object is suppressed; the count is held back until
    // Restore.
    entity->BuildModel(false);
    EXPECT_EQ(counters.changes, 0);
    entity->Restore();
    EXPECT_EQ((counters.tiles[{0, 10, 20}]), (std::pair<std::int32_t, std::int32_t>{0, 300}));
    entity->Suppress();
    EXPECT_TRUE(counters.AllZero());
    entity->Restore();
    // The check after the first Restore reads tile (10, 20) and this one (11, 20), so both tiles
    // of the footprint are covered. A second add without the removal in between would read 600.
    EXPECT_EQ((counters.tiles[{0, 11, 20}]), (std::pair<std::int32_t, std::int32_t>{0, 300}));
}

TEST_F(SceneryEntityTest, TheDefinitionIsLookedUpOnceAndAMissingOneEndsTheBuild)
{
    lookUp = true;
    models.found = definition;
    models.findAnswer = 0;
    auto waiting = Make(10, 0, 10, 20);
    waiting->BuildModel(false);
    EXPECT_NE(waiting->GetLoadState(), 0);
    EXPECT_EQ(models.builds, 0);
    models.findAnswer = 1;
    waiting->BuildModel(false);
    EXPECT_EQ(waiting->GetDefinition().Get(), definition.Get());
    EXPECT_EQ(waiting->GetLoadState(), 0);
    // The centre at 11 x 512 needs the found definition's sizeX of 2, so the node is placed after
    // the lookup and not before.
    EXPECT_EQ(waiting->GetNode()->localPosition.x, 5632.0f);

    models.findAnswer = 2;
    auto missing = Make(10, 0, 10, 20);
    missing->BuildModel(false);
    EXPECT_EQ(missing->GetLoadState(), 0);  // done, without a model
    EXPECT_EQ(missing->GetModelLevel(), 0);
    // The first entity asks twice, once pending and once ready, and the second asks once and
    // fails, which makes 3 lookups. The model side is reached just by the first, so builds is 1.
    EXPECT_EQ(models.lookups, 3);
    EXPECT_EQ(models.builds, 1);
}

TEST_F(SceneryEntityTest, RoofsHideTheOriginTileOrAnyTileOfLargeObjectsUnlessTheOriginIsAnUpperFloor)
{
    for (std::int32_t x = 20; x <= 22; ++x)
        for (std::int32_t z = 20; z <= 22; ++z)
            flags.flags[{0, x, z}] = WorldTileFlags::kRoofed;
    RoofGrid grid;
    grid.Update(flags, 3, {0, 21, 21}, 0, 0);
    // The last tile outside the marked area, on its left.
    std::int32_t edge = 21;
    // The marked area need not end where the roofed tiles do, so its left edge is searched for and
    // not assumed.
    while (grid.IsTileHidden(1, edge - 1, 21))
        --edge;
    const std::int32_t outside = edge - 1;
    ASSERT_FALSE(grid.IsTileHidden(1, outside, 21));
    // Guards the search itself. Had the grid marked nothing, the loop would stop at once with
    // outside at 20, and tile 21 would fail here.
    ASSERT_TRUE(grid.IsTileHidden(1, outside + 1, 21));

    struct Case {
        std::uint8_t shape;
        std::int32_t sizeX, x;
        bool upperFloorOrigin, hidden;
    };
    // With sizeX 2 an object at outside also covers the first marked tile. That hides shapes 10
    // and 11, while shape 0 answers for its origin alone and stays shown. At x 21 the origin
    // itself is marked, which hides shape 0, yet an upper-floor origin keeps shape 10 shown.
    const Case cases[] = {
        {10, 2, outside, false, true},  // a tile of the footprint marked
        {10, 2, outside, true, false},  // the upper-floor origin keeps it shown
        {11, 2, outside, false, true},  {10, 1, outside, false, false}, {0, 2, outside, false, false},
        {0, 1, 21, false, true},        {10, 2, 21, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.shape) << " " << c.sizeX << " " << c.x << " " << c.upperFloorOrigin);
        definition->sizeX = c.sizeX;
        // The rows share tiles, so the flag has to be erased as well as set: left over from the
        // second row it would keep the object of the third row shown.
        if (c.upperFloorOrigin)
            flags.flags[{1, c.x, 21}] = RoofGrid::kUpperFloor;
        else
            flags.flags.erase({1, c.x, 21});
        // No BuildModel is needed here, as the answer does not depend on a model.
        auto entity = Make(c.shape, 0, c.x, 21, 1);
        EXPECT_EQ(entity->IsHiddenByRoofGrid(grid), c.hidden);
    }
}

TEST_F(SceneryEntityTest, LevelsAndPassesHideWhatTheyShould)
{
    for (std::int32_t x = 20; x <= 22; ++x)
        for (std::int32_t z = 20; z <= 22; ++z)
            flags.flags[{0, x, z}] = WorldTileFlags::kRoofed;
    // The model stays pending throughout; the roof level and the hiding by level do not wait for
    // it.
    models.answer = 0;
    auto entity = Make(10, 0, 21, 21, 2);
    entity->BuildModel(false);
    // The object stands on level 2 and the roof flag is on level 0, so the search goes down past
    // level 1.
    ASSERT_EQ(entity->GetRoofLevel(), 0);
    SceneryHideView view;
    view.frameLevelLimit = 0;
    // With the limit at 0 the roof level of 0 is not below it, and the object on level 2 is
    // hidden. With the limit at 1 it is, so the object shows although its own level is above the
    // limit.
    EXPECT_TRUE(entity->IsHiddenByLevel(0x20, view));
    EXPECT_FALSE(entity->IsHiddenByLevel(0x2, view)) << "shadow passes see level 4";
    view.frameLevelLimit = 1;
    EXPECT_FALSE(entity->IsHiddenByLevel(0x20, view)) << "roofed below the visible level";
    view.passLevel = 0;
    // The view is the same in this call and the next, so the differing answers show that passLevel
    // counts for mask 0x60 and not for 0x20.
    EXPECT_TRUE(entity->IsHiddenByLevel(0x60, view)) << "the pass's own level";
    EXPECT_FALSE(entity->IsHiddenByLevel(0x20, view));
    flags.flags[{2, 21, 21}] = RoofGrid::kUpperFloor;
    flags.flags[{2, 22, 21}] = RoofGrid::kUpperFloor;
    EXPECT_FALSE(entity->IsHiddenByLevel(0x60, view)) << "every footprint tile an upper floor";
}

// The default model build over scripted model data, recording the ground fits it submits.
class FittingSceneryModels final : public SceneryModelSide {
public:
    // The slot is filled just for a ready answer with withModel set, so Ready with an empty slot
    // stands for data that holds no model. The request count shows whether a later build step
    // asked again.
    const LoadResult& RequestModelData(const SceneryEntity&, const config::LocType&, util::AsyncModel& slot) override
    {
        ++requests;
        if (answer == 1 && withModel)
            slot.resource = MakeShared<kor::testing::RecordingModel>("data", log, std::uint8_t{4});
        return answer == 0 ? LoadResult::Pending() : answer == 1 ? LoadResult::Ready() : LoadResult::Failed();
    }
    // A task is recorded even when it is refused, so the list counts attempts, and its references
    // keep tasks alive that the entity has already let go.
    bool SubmitGroundFit(const shared_ptr<AssetTask>& task) override
    {
        submitted.push_back(task);
        return canSubmit;
    }
    // The variant is written to out before the result is chosen, so pending and failed answers
    // carry it too. The entity has to go by the result and not by what it finds in out.
    const LoadResult& ResolveVariant(const shared_ptr<const config::LocType>&,
                                     shared_ptr<const config::LocType>& out) override
    {
        ++resolved;
        out = variant;
        return variantAnswer == 0 ? LoadResult::Pending() : variantAnswer == 1 ? LoadResult::Ready() : LoadResult::Failed();
    }

    SequenceSource* GetSequences() override { return sequences; }
    // Without sequences there is no animated model and so no animator. Otherwise each double gets
    // the next stamp, starting at 1, and is kept with the built model it was made for, so a test
    // can check the pairing.
    shared_ptr<AnimatedModel> MakeAnimatedModel(const shared_ptr<graphics::AssetModel>& model) override
    {
        if (!sequences)
            return {};
        auto made = MakeShared<testing::ModelDouble>(++stamps);
        posed.push_back({made, model});
        return shared_ptr<AnimatedModel>(made);
    }

    // Sequences for animated objects (null: none animate) and the models they posed, with the
    // built model each stands for.
    SequenceSource* sequences = nullptr;
    std::vector<std::pair<shared_ptr<testing::ModelDouble>, shared_ptr<graphics::AssetModel>>> posed;
    std::uint32_t stamps = 0;
    std::int32_t answer = 1;  // 0 pending, 1 ready, 2 failed
    std::int32_t variantAnswer = 1;
    shared_ptr<const config::LocType> variant;
    std::int32_t resolved = 0;
    bool withModel = true;
    bool canSubmit = true;
    std::int32_t requests = 0;
    std::vector<shared_ptr<AssetTask>> submitted;
    // The cast is unchecked, since the list holds the fits as plain AssetTask, and the list must
    // not be empty.
    GroundFitTask& Last() const { return static_cast<GroundFitTask&>(*submitted.back()); }
    std::shared_ptr<kor::testing::CallLog> log = std::make_shared<kor::testing::CallLog>();
};

// A model takes two build steps here with Finish in between: the first requests the data and
// submits the fit, the second takes the finished result. A test that leaves Finish out sees an
// entity still waiting.
class SceneryModelBuildTest : public SceneryEntityTest {
protected:
    SceneryModelBuildTest()
    {
        side = &fitting;
        definition->modelLists = {{100}};
        // Shape 10 is what the tests of this fixture place, except for the pass table, which also
        // places 22 and changes this list row by row.
        definition->shapes = {10};
        // Level ground at height 40; tests add single heights to make it uneven.
        ground.flat = 40;
    }
    // Finishes the last submitted fit with the result code and, for code 0, a fitted model (given,
    // else a recording one).
    shared_ptr<graphics::AssetModel> Finish(std::int32_t code, bool tilted = false,
                                            shared_ptr<graphics::AssetModel> given = {})
    {
        // Takes the last submitted task whichever entity it belongs to, so with several entities
        // each fit has to be finished before the next entity submits its own. The list must not be
        // empty.
        AssetTask* task = fitting.submitted.back().Get();
        shared_ptr<graphics::AssetModel> fitted;
        // For other codes no result is attached and a null model is returned, which is how a
        // failed or empty fit looks to the entity.
        if (code == kAssetResultPresent) {
            auto result = MakeShared<GroundFitResult>();
            fitted = given ? given : MakeShared<kor::testing::RecordingModel>("fitted", fitting.log, std::uint8_t{4});
            result->model = fitted;
            result->tilted = tilted;
            // Element 12 is the x translation of the matrix; the 7 is a marker for tests to find
            // again in the entity's local transform.
            result->tilt[12] = 7.0f;
            task->m_result = result;
        }
        task->m_resultCode = code;
        // The state is set last, once result and code are in place, because being finished is what
        // lets the entity read them.
        task->SetState(kAssetFinished);
        return fitted;
    }

    FittingSceneryModels fitting;
};

TEST_F(SceneryModelBuildTest, ModelDataPendingFailedOrEmptyEndTheBuildAsTheyShould)
{
    struct Case {
        std::int32_t answer;
        bool withModel;
        bool done;
        std::size_t fits;
    };
    // Pending data keeps the build waiting. Failed data and ready data without a model both end it
    // without a fit. Ready data with a model submits one fit and waits for it, so that row is not
    // done either.
    for (const Case& c : {Case{0, true, false, 0}, Case{2, true, true, 0}, Case{1, false, true, 0},
                          Case{1, true, false, 1}}) {
        fitting.answer = c.answer;
        fitting.withModel = c.withModel;
        fitting.submitted.clear();
        auto entity = Make(10, 0, 10, 20);
        entity->BuildModel(false);
        EXPECT_EQ(entity->GetLoadState() == 0, c.done) << c.answer << c.withModel;
        EXPECT_FALSE(entity->GetModel());
        EXPECT_EQ(fitting.submitted.size(), c.fits);
    }
}

TEST_F(SceneryModelBuildTest, TheFittedModelIsTakenOnceItsTaskFinishesAndAFailedFitIsMadeAnew)
{
    definition->contourMode = 3;
    definition->contourParam = 0x0102;
    ground.heights[{0, 9, 20}] = 90;  // not flat: the fit takes the ground's samples
    auto entity = Make(10, 1, 10, 20);
    const std::uint16_t firstId = 65535;
    // The id counter is static and shared by all entities, so the test sets it instead of relying
    // on where earlier tests left it. Starting at 65535 lets the second task show the wrap.
    SceneryEntity::SetNextTaskId(firstId);
    entity->BuildModel(false);
    ASSERT_EQ(fitting.submitted.size(), 1u);
    const GroundFitRequest* request = fitting.Last().GetRequestObject();
    EXPECT_EQ(request->rotation, 1);
    EXPECT_EQ(request->groundParameter, 40);  // the footprint's height
    // Ground samples for the contour with their shape: the 2 x 1 footprint turned once, one tile
    // of margin before it and the corners past it.
    EXPECT_EQ(request->heightsA.columns, 4);
    // The turned footprint is 1 x 2 tiles and each extent gains 3 samples: 1 + 3 = 4 columns and 2
    // + 3 = 5 rows, 20 heights in all.
    EXPECT_EQ(request->heightsA.rows, 5);
    EXPECT_EQ(request->heightsA.heights.size(), 20u);
    EXPECT_EQ(fitting.submitted[0]->m_priority, SceneryEntity::kModelPriority);
    EXPECT_EQ(entity->GetBuildTaskId(), firstId);

    // Not finished: asked again without a new task or a new data request.
    entity->BuildModel(false);
    EXPECT_EQ(fitting.submitted.size(), 1u);
    EXPECT_EQ(fitting.requests, 1);
    EXPECT_NE(entity->GetLoadState(), 0);

    // An error drops the task; the next step makes a new one from the data held.
    Finish(kAssetResultFailed);
    entity->BuildModel(false);
    // This step sees the failure and just drops the task; the new one is left to the step after. A
    // failed fit therefore takes two build steps to be asked for again.
    EXPECT_FALSE(entity->GetBuildTask());
    entity->BuildModel(false);
    ASSERT_EQ(fitting.submitted.size(), 2u);
    EXPECT_EQ(entity->GetBuildTaskId(), 0);  // wrapped

    // Finished without a result: dropped as well.
    Finish(kAssetResultEmpty);
    entity->BuildModel(false);
    entity->BuildModel(false);
    ASSERT_EQ(fitting.submitted.size(), 3u);

    const shared_ptr<graphics::AssetModel> fitted = Finish(kAssetResultPresent, true);
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetLoadState(), 0);
    EXPECT_EQ(entity->GetModel().Get(), fitted.Get());
    EXPECT_FALSE(entity->GetBuildTask());
    EXPECT_TRUE(entity->HasLocalTransform());
    EXPECT_EQ(entity->GetLocalTransform()[12], 7.0f);
    EXPECT_EQ(entity->GetFadeInTime(), 0);  // no world fades it in
    EXPECT_EQ(entity->GetModelLevel(), SceneryEntity::kModelHeld);
}

TEST_F(SceneryModelBuildTest, GroundSamplesAreWaitedForUnlessTheGroundIsFlatOrTheModelIgnoresIt)
{
    struct Case {
        std::int32_t mode;
        bool flat;
        bool samplePending;
        std::size_t fits;
        bool groundFlat;
    };
    // Mode 0 goes ahead despite the pending sample and leaves the flatness unset. Mode 1 goes
    // ahead on flat ground and waits on uneven ground. Mode 4 waits for the samples even where the
    // ground is flat, and goes ahead once they answer.
    for (const Case& c : {Case{0, false, true, 1, false}, Case{1, true, true, 1, true}, Case{1, false, true, 0, false},
                          Case{4, true, true, 0, false}, Case{4, true, false, 1, false}}) {
        definition->contourMode = c.mode;
        ground.flat = 40;
        ground.heights.clear();
        ground.answers.clear();
        if (!c.flat)
            ground.heights[{0, 12, 21}] = 90;  // a corner of the margin around the footprint
        fitting.submitted.clear();
        auto entity = Make(10, 0, 10, 20);
        // Settles the height while all tiles still answer, so the tile made pending next can hold
        // up just the samples and not the placement.
        entity->PlaceOnGround();
        // Tile (9, 19) is the corner of the margin diagonally before the origin (10, 20). It is
        // held back on levels 0 and 1 alike.
        if (c.samplePending)
            for (std::int32_t level = 0; level < 2; ++level)
                ground.answers[{level, 9, 19}] = config::testing::FakeGroundQuery::Answer::Pending;
        entity->BuildModel(false);
        EXPECT_EQ(fitting.submitted.size(), c.fits) << c.mode << c.flat;
        EXPECT_EQ(entity->IsGroundFlat(), c.groundFlat) << c.mode << c.flat;
    }
}

TEST_F(SceneryModelBuildTest, AVariantSwitchKeepsTheOldModelUntilTheNewOneIsSettled)
{
    auto entity = Make(10, 0, 10, 20);
    entity->BuildModel(false);
    const shared_ptr<graphics::AssetModel> first = Finish(kAssetResultPresent);
    entity->BuildModel(false);
    ASSERT_EQ(entity->GetModel().Get(), first.Get());

    auto variant = MakeShared<config::LocType>(nullptr, 8);
    variant->sizeX = 2;
    variant->modelLists = {{101}};
    variant->shapes = {10};
    entity->ChangeVariant(variant);
    EXPECT_NE(entity->GetLoadState(), 0);
    // GetModel belongs to the current definition and is empty as soon as the variant changes,
    // while GetShownModel falls back to the model kept from before.
    EXPECT_FALSE(entity->GetModel());
    EXPECT_EQ(entity->GetShownModel().Get(), first.Get());
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetShownModel().Get(), first.Get());  // the variant's fit is on its way
    const shared_ptr<graphics::AssetModel> second = Finish(kAssetResultPresent);
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetLoadState(), 0);
    EXPECT_EQ(entity->GetShownModel().Get(), second.Get());
    // Neither definition has an animation to wait for here, so the old model is let go in the same
    // step that takes the new one.
    EXPECT_FALSE(entity->GetPreviousModel());
    EXPECT_EQ(entity->GetFadeInTime(), 0);

    // A variant whose model data fails: the kept model goes and the entity is done without one.
    auto broken = MakeShared<config::LocType>(nullptr, 9);
    broken->modelLists = {{102}};
    entity->ChangeVariant(broken);
    EXPECT_EQ(entity->GetShownModel().Get(), second.Get());
    fitting.answer = 2;
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetLoadState(), 0);
    EXPECT_FALSE(entity->GetShownModel());
    // The same definition again changes nothing.
    entity->ChangeVariant(broken);
    EXPECT_EQ(entity->GetLoadState(), 0);
}

// A runtime model as the uploads leave it: Ready with one level of detail (no level: no geometry).
shared_ptr<graphics::Model> UploadedSceneryModel(std::uint8_t loadState, bool geometry = true)
{
    auto model = MakeShared<graphics::Model>();
    if (geometry)
        model->AddLodMesh();
    model->loadState = loadState;
    return model;
}

// Drawn only with a definition, unsuppressed, and an uploaded model with geometry (the built one,
// else the one kept from before a variant change); a change that still has to replace an animated
// object waits. Passes then skip what they should.
// Each tick a definition with transforms follows the variant the variables choose: the old model
// stays shown until the variant's is ready; none chosen shows nothing until one is; a suppressed
// object and one without transforms never ask.
TEST_F(SceneryModelBuildTest, AnimateFollowsTheChosenVariantAndShowsNothingWhenNoneIsChosen)
{
    auto entity = Make(10, 0, 10, 20);
    entity->BuildModel(false);
    const shared_ptr<graphics::AssetModel> first = Finish(kAssetResultPresent);
    entity->BuildModel(false);
    entity->Animate(1);
    EXPECT_EQ(fitting.resolved, 0) << "no transforms";

    // The entity already shares this definition, so the transforms added here count from its next
    // tick on.
    definition->transforms = {8, 9};
    auto variant = MakeShared<config::LocType>(nullptr, 8);
    variant->modelLists = {{101}};
    variant->shapes = {10};
    fitting.variant = variant;
    fitting.variantAnswer = 0;
    entity->Animate(2);
    EXPECT_EQ(entity->GetDefinition().Get(), definition.Get()) << "pending: unchanged";
    fitting.variantAnswer = 1;
    entity->Animate(3);
    EXPECT_EQ(entity->GetDefinition().Get(), variant.Get());
    EXPECT_EQ(entity->GetShownModel().Get(), first.Get());
    entity->BuildModel(false);
    const shared_ptr<graphics::AssetModel> second = Finish(kAssetResultPresent);
    entity->BuildModel(false);
    EXPECT_EQ(entity->GetShownModel().Get(), second.Get());
    const std::int32_t asked = fitting.resolved;
    // The variant now in use has no transforms of its own, yet the tick asks again: the choice is
    // made from the placed definition and not from the variant it led to.
    entity->Animate(4);
    EXPECT_EQ(fitting.resolved, asked + 1);
    EXPECT_EQ(entity->GetShownModel().Get(), second.Get()) << "the same variant again";

    fitting.variantAnswer = 2;
    // A failed answer means that no variant is chosen. Unlike a switch between two variants, this
    // drops the shown model at once.
    entity->Animate(5);
    EXPECT_FALSE(entity->GetDefinition());
    EXPECT_FALSE(entity->GetShownModel());
    EXPECT_FALSE(entity->IsDrawable());
    entity->Suppress();
    // A variant could be chosen again from here on, so it is the suppression alone that keeps the
    // next tick from taking it.
    fitting.variantAnswer = 1;
    entity->Animate(6);
    EXPECT_FALSE(entity->GetDefinition()) << "suppressed";
    entity->Restore();
    entity->Animate(7);
    EXPECT_EQ(entity->GetDefinition().Get(), variant.Get());
    definition->transforms.clear();
}

TEST_F(SceneryModelBuildTest, OnlyUploadedModelsAreDrawnAndPassesSkipWhatTheyShould)
{
    auto entity = Make(10, 0, 10, 20);
    EXPECT_FALSE(entity->IsDrawable());
    entity->BuildModel(false);
    // Load state 4 is not the ready state, so the entity can take and hold the model without being
    // drawable yet.
    const shared_ptr<graphics::Model> first = UploadedSceneryModel(4);
    Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(first));
    entity->BuildModel(false);
    ASSERT_EQ(entity->GetModel().Get(), first.Get());
    EXPECT_FALSE(entity->IsDrawable()) << "upload queued";
    first->loadState = graphics::Model::kReady;
    EXPECT_TRUE(entity->IsDrawable());
    EXPECT_EQ(entity->GetDrawnModel(), first.Get());
    entity->Suppress();
    EXPECT_FALSE(entity->IsDrawable());
    entity->Restore();
    EXPECT_TRUE(entity->IsDrawable());
    // The definition gains an animation: drawn as before, but a change-placed copy waits.
    definition->animations.push_back({5, 1});
    EXPECT_TRUE(entity->IsDrawable());
    // Make does not pass a LocationChange, so this entity is put together by hand from the first
    // one's placement and given its definition and footprint world itself.
    auto changed = MakeShared<SceneryEntity>(graphics::SceneNode::Create(1), shared_ptr<WorldServices>(),
                                             entity->GetPlacement(), side, MakeShared<LocationChange>());
    changed->SetDefinition(definition);
    changed->SetFootprintWorld({&ground, &flags, &counters});
    changed->BuildModel(false);
    Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(UploadedSceneryModel(graphics::Model::kReady)));
    changed->BuildModel(false);
    ASSERT_TRUE(changed->GetModel());
    EXPECT_FALSE(changed->IsDrawable());
    changed->SetChangeApplied();
    EXPECT_TRUE(changed->IsDrawable());
    definition->animations.clear();
    // An uploaded model without geometry is not drawn.
    auto empty = Make(10, 0, 11, 20);
    empty->BuildModel(false);
    Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(UploadedSceneryModel(graphics::Model::kReady, false)));
    empty->BuildModel(false);
    EXPECT_FALSE(empty->IsDrawable());

    struct Case {
        std::uint8_t shape;
        bool noOccupancy, castsShadows;
        std::uint32_t pass;
        bool draws;
    };
    // The objects stand roofed on level 2 with the level limit at 0, which hides them from pass
    // 0x20 but not from 0x2, 0x4 or 0x8. Pass 0x4 leaves out shape 22 and objects placed without
    // occupancy, pass 0x2 leaves out shape 22, and pass 0x1 leaves out an object that casts no
    // shadows.
    const Case cases[] = {{22, false, true, 0x4, false}, {10, true, true, 0x4, false}, {10, false, true, 0x4, true},
                          {10, false, false, 0x1, false}, {22, false, true, 0x2, false}, {10, false, true, 0x2, true},
                          {10, false, true, 0x20, false},  {10, false, true, 0x8, true}};
    for (std::int32_t x = 20; x <= 22; ++x)
        for (std::int32_t z = 20; z <= 22; ++z)
            flags.flags[{0, x, z}] = WorldTileFlags::kRoofed;
    SceneryHideView low;
    low.frameLevelLimit = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.shape) << " " << c.pass);
        noOccupancy = c.noOccupancy;
        castsShadows = c.castsShadows;
        definition->shapes = {c.shape};
        auto placed = Make(c.shape, 0, 21, 21, 2);
        placed->BuildModel(false);
        // Pass 0x8 does draw this kind of object under the same view, as the last row shows, so
        // false here is due to the missing model alone.
        EXPECT_FALSE(placed->DrawsInPass(0x8, low)) << "nothing drawn before the model";
        Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(UploadedSceneryModel(graphics::Model::kReady)));
        placed->BuildModel(false);
        ASSERT_TRUE(placed->IsDrawable());
        EXPECT_EQ(placed->DrawsInPass(c.pass, low), c.draws);
    }
}

// A drawn object is offered to the pick query only with an interactive definition, on the
// query's level, passing the screen test and while the list has room; its sphere test answers
// from the drawn model where the node places it.
TEST_F(SceneryModelBuildTest, DrawnInteractiveObjectsArePickCandidatesAndAnswerSphereTestsFromTheirModel)
{
    auto entity = Make(10, 0, 10, 20);
    std::vector<shared_ptr<Entity>> candidates;
    // The reserved capacity is the room of the list: once two candidates are in, a further one is
    // dropped and the vector must not grow.
    candidates.reserve(2);
    std::int32_t asked = 0;
    // Turns down the second call and no other. The counter also shows whether an object was ruled
    // out before the screen test was reached.
    const auto passes = [&](graphics::SceneNode&) { return ++asked != 2; };
    definition->interactable = 1;
    entity->CollectPickCandidate(-1, passes, candidates);
    EXPECT_TRUE(candidates.empty()) << "nothing drawn yet";
    // The hit tests answer 2 for a hit, 1 for a miss and 0 when no test is selected. Even a sphere
    // with a radius of a million misses as long as nothing is drawn.
    EXPECT_EQ(entity->HitTest(nullptr, math::Vector4{0.0f, 0.0f, 0.0f, 1.0e6f}, 0, 7), 1);

    entity->BuildModel(false);
    const shared_ptr<graphics::Model> model = testing::KeyedTrianglesModel({{-1, {0.0f, 0.0f, 0.0f}}});
    Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(model));
    entity->BuildModel(false);
    ASSERT_TRUE(entity->IsDrawable());
    struct Case {
        std::int32_t interaction;
        std::int32_t level;
        bool joins;
    };
    // The first row stops at the definition and the second at the level, neither reaching the
    // screen test. The third is screen test 1 and joins, the fourth is screen test 2 and is turned
    // down. Level -1 stands for any level.
    for (const Case& c : {Case{0, -1, false}, Case{1, 1, false}, Case{1, 0, true}, Case{1, -1, false}}) {
        SCOPED_TRACE(::testing::Message() << c.interaction << " " << c.level);
        definition->interactable = c.interaction;
        const std::size_t before = candidates.size();
        entity->CollectPickCandidate(c.level, passes, candidates);
        EXPECT_EQ(candidates.size(), before + (c.joins ? 1u : 0u));
    }
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].Get(), entity.Get());
    EXPECT_EQ(asked, 2) << "the second screen test failed";
    // Fills the list to its capacity by hand, so the next call meets a full list while everything
    // else about the object would let it join.
    candidates.push_back(candidates[0]);
    entity->CollectPickCandidate(-1, passes, candidates);
    EXPECT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates.capacity(), 2u);

    const math::Vector3 placed = entity->GetNode()->GetWorldPosition();
    graphics::SceneHitList found;
    // The sphere is given in world coordinates with its radius last. Centred 50 above the node
    // with radius 60 it reaches the triangle, while from 500 above it falls short.
    EXPECT_EQ(entity->HitTest(&found, math::Vector4{placed.x, placed.y + 50.0f, placed.z, 60.0f}, 26, 7), 2);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(entity->HitTest(nullptr, math::Vector4{placed.x, placed.y + 500.0f, placed.z, 60.0f}, 26, 7), 1);
    EXPECT_EQ(entity->HitTest(nullptr, math::Vector4{placed.x, placed.y + 50.0f, placed.z, 60.0f}, 26, 0), 0);

    // The ray test meets the model's own triangle where the node places it: straight down onto it
    // from 400 above at the nearest distance, not 150 beside it, nothing without a test selected.
    const math::Vector3 down{0.0f, -2.0f, 0.0f};
    float distance = 0.0f;
    EXPECT_EQ(entity->HitTestRay({placed.x, placed.y + 400.0f, placed.z}, down, 1, -1, false, &distance), 2);
    // The distance counts lengths of the direction vector and not world units: 400 units down at 2
    // per step gives 200.
    EXPECT_FLOAT_EQ(distance, 200.0f);
    EXPECT_EQ(entity->HitTestRay({placed.x + 150.0f, placed.y + 400.0f, placed.z}, down, 7, -1, true), 1);
    EXPECT_EQ(entity->HitTestRay({placed.x, placed.y + 400.0f, placed.z}, down, 0, -1, false), 0);
    EXPECT_EQ(entity->HitTestRay({placed.x, placed.y + 400.0f, placed.z}, {0.0f, 2.0f, 0.0f}, 4, -1, false), 1)
        << "the triangle lies behind";
    entity->Suppress();
    EXPECT_EQ(entity->HitTestRay({placed.x, placed.y + 400.0f, placed.z}, down, 1, -1, false), 1) << "not drawn";
}

TEST_F(SceneryModelBuildTest, WithoutWorkersTheFitIsAskedForAgainAndADefinitionWithoutModelsHasNone)
{
    fitting.canSubmit = false;
    auto entity = Make(10, 0, 10, 20);
    entity->BuildModel(false);
    entity->BuildModel(false);
    // A refused task is not held, so each of the two build steps makes and submits a new one.
    EXPECT_EQ(fitting.submitted.size(), 2u);
    EXPECT_FALSE(entity->GetBuildTask());

    definition->modelLists.clear();
    auto bare = Make(10, 0, 10, 20);
    bare->BuildModel(false);
    // With no model lists the first build step already ends the build.
    EXPECT_EQ(bare->GetLoadState(), 0);
    EXPECT_FALSE(bare->GetModel());
}

// 0 is handed out like any other id, so it cannot serve as a mark for having no task.
TEST(SceneryTaskIdTest, IdsWrapFrom65535To0)
{
    SceneryEntity::SetNextTaskId(65535);
    EXPECT_EQ(SceneryEntity::NextTaskId(), 65535);
    EXPECT_EQ(SceneryEntity::NextTaskId(), 0);
    EXPECT_EQ(SceneryEntity::NextTaskId(), 1);
}

// A taken runtime model gives the node its local box (the culls test it), and the model draws at
// the ground fit's tilt followed by the node's placement.
TEST_F(SceneryModelBuildTest, TheTakenModelBoundsTheNodeAndDrawsTiltedThenPlaced)
{
    auto entity = Make(10, 0, 10, 20);
    entity->BuildModel(false);
    ASSERT_EQ(fitting.submitted.size(), 1u);
    auto model = MakeShared<graphics::Model>();
    for (int axis = 0; axis < 3; ++axis) {
        model->boundsMin[axis] = -100.0f;
        // The box reaches further up than down, so mixed-up axes or corners would fail the checks
        // on y.
        model->boundsMax[axis] = axis == 1 ? 300.0f : 100.0f;
    }
    // Set up by hand instead of through Finish, because the draw transform needs a complete tilt
    // matrix and not just the marker.
    auto result = MakeShared<GroundFitResult>();
    result->model = shared_ptr<graphics::AssetModel>(model);
    result->tilted = true;
    // The identity but for a shift of 7 along x in element 12, which is m[3][0] in the row form
    // the checks below read.
    result->tilt = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1};
    AssetTask* task = fitting.submitted.back().Get();
    task->m_result = result;
    task->m_resultCode = kAssetResultPresent;
    task->SetState(kAssetFinished);
    entity->BuildModel(false);
    ASSERT_EQ(entity->GetModel().Get(), model.Get());

    graphics::SceneNode* node = entity->GetNode();
    ASSERT_TRUE(node->HasFlag(graphics::SceneNode::kHasBounds));
    EXPECT_EQ(node->GetLocalBounds().min.y, -100.0f);
    EXPECT_EQ(node->GetLocalBounds().max.y, 300.0f);
    const math::Matrix4 world = entity->GetDrawTransform();
    // At rotation 0 the shift of the tilt keeps its direction and simply adds to the node's x.
    // Since the tilt comes before the placement, a turned object would turn the shift with it.
    EXPECT_EQ(world.m[3][0], node->localPosition.x + 7.0f);
    EXPECT_EQ(world.m[3][1], node->localPosition.y);
    EXPECT_EQ(world.m[3][2], node->localPosition.z);
}

// An animated object's built model is posed by its animator: the definition's single animation
// plays as its base sequence from the first ticks (logged once), a server request plays as the
// action after the next build step; suppressing stops both layers, restoring brings the base back.
// Without sequences, or without an animation, nothing animates.
TEST_F(SceneryModelBuildTest, TheAnimatorPlaysTheDefinitionsAnimationOnTheBuiltModel)
{
    testing::SequenceSourceDouble sequences;
    sequences.Add(5);
    sequences.Add(9, {2, 2});
    definition->animations = {{5, 100}};
    // Runs one object through submit, finish and take. Callers pass different tiles, so that the
    // tile in a log line tells the objects apart.
    const auto build = [&](std::int32_t tileX) {
        auto entity = Make(10, 0, tileX, 20);
        entity->BuildModel(false);
        Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(UploadedSceneryModel(graphics::Model::kReady)));
        entity->BuildModel(false);
        return entity;
    };
    EXPECT_EQ(build(10)->GetAnimator(), nullptr) << "no sequences";

    fitting.sequences = &sequences;
    // Capturing starts before the object is built, so a line logged during its build or its first
    // ticks is caught.
    auto& log = core::testing::CapturedLog::Start();
    auto entity = build(11);
    ASSERT_NE(entity->GetAnimator(), nullptr);
    ASSERT_EQ(fitting.posed.size(), 1u);
    const shared_ptr<testing::ModelDouble> posed = fitting.posed[0].first;
    EXPECT_EQ(fitting.posed[0].second.Get(), entity->GetModel().Get()) << "the built model is the one posed";
    // This reference is used across the later build step: a server animation sets the entity to
    // build again, but the same animator goes on with it.
    EntityAnimator& animator = *entity->GetAnimator();
    // Taking the model just queues the sequence as pending; it becomes current and starts during
    // the ticks that follow.
    EXPECT_EQ(animator.base.pending.sequenceId, 5);
    for (std::int32_t tick = 1; tick <= 3; ++tick)
        entity->Animate(tick);
    EXPECT_EQ(animator.base.current.sequenceId, 5);
    EXPECT_TRUE(animator.base.current.started);
    EXPECT_TRUE(posed->sharedPose) << "the animator poses the model";
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("scenery 7 on tile (11, 20) plays sequence 5") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(lines);

    // A server animation of the location plays on the object itself.
    EXPECT_TRUE(entity->CanAnimate());
    LocationAnimation animation;
    animation.id = 9;
    entity->SetAnimation(animation);
    EXPECT_NE(entity->GetLoadState(), 0) << "the container builds it again";
    entity->BuildModel(false);
    EXPECT_EQ(animator.action.pending.sequenceId, 9);
    entity->Animate(4);
    entity->Animate(5);
    EXPECT_EQ(animator.action.current.sequenceId, 9);

    entity->Suppress();
    EXPECT_FALSE(animator.base.current.HoldsSequence() || animator.action.current.HoldsSequence());
    entity->Animate(6);
    EXPECT_FALSE(animator.base.current.HoldsSequence()) << "a suppressed object does not animate";
    entity->Restore();
    EXPECT_EQ(animator.base.pending.sequenceId, 5);

    // The definition is shared with the entity above, so it is cleared after the last check on
    // that one.
    definition->animations.clear();
    EXPECT_EQ(build(12)->GetAnimator(), nullptr) << "nothing to play";
}

// A variant switch keeps the old model's animator playing with it until the variant's model is
// taken and its animation has begun; the variant's model gets an animator of its own.
TEST_F(SceneryModelBuildTest, AVariantSwitchKeepsTheOldAnimatorUntilTheNewModelIsTaken)
{
    testing::SequenceSourceDouble sequences;
    sequences.Add(5);
    fitting.sequences = &sequences;
    definition->animations = {{5, 100}};
    auto entity = Make(10, 0, 10, 20);
    entity->BuildModel(false);
    Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(UploadedSceneryModel(graphics::Model::kReady)));
    entity->BuildModel(false);
    // Owned by the entity and dropped at the end of the switch. The test therefore looks inside it
    // just while GetPreviousAnimator still returns it, and compares nothing but the address
    // elsewhere.
    EntityAnimator* first = entity->GetAnimator();
    ASSERT_NE(first, nullptr);

    auto variant = MakeShared<config::LocType>(nullptr, 8);
    variant->modelLists = {{101}};
    variant->shapes = {10};
    variant->animations = {{5, 100}};
    entity->ChangeVariant(variant);
    EXPECT_EQ(entity->GetAnimator(), nullptr);
    EXPECT_EQ(entity->GetPreviousAnimator(), first);
    // No tick has run before the switch, so the old animator starts its sequence while it is
    // already the previous one.
    entity->Animate(1);
    entity->Animate(2);
    EXPECT_TRUE(first->base.current.started) << "the old model keeps playing";

    entity->BuildModel(false);
    Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(UploadedSceneryModel(graphics::Model::kReady)));
    entity->BuildModel(false);
    ASSERT_NE(entity->GetAnimator(), nullptr);
    ASSERT_EQ(fitting.posed.size(), 2u);
    EXPECT_EQ(fitting.posed[1].second.Get(), entity->GetModel().Get());
    // Taking the variant's model does not end the switch. The old model and animator both stay
    // until the new base sequence has started, which here takes two more ticks.
    EXPECT_EQ(entity->GetPreviousAnimator(), first) << "the new animation has not begun";
    EXPECT_TRUE(entity->GetPreviousModel());
    entity->Animate(3);
    entity->Animate(4);
    EXPECT_TRUE(entity->GetAnimator()->base.current.started);
    EXPECT_EQ(entity->GetPreviousAnimator(), nullptr);
    EXPECT_FALSE(entity->GetPreviousModel());
}

// A world of 5 x 5 squares whose clock the test sets, loaded around square (2, 2).
struct LitSceneryWorld {
    // terrain, when given, makes the squares' terrains.
    explicit LitSceneryWorld(std::function<std::unique_ptr<MapSquareTerrain>(MapSquare&)> terrain = {})
    {
        step.makeTerrain = std::move(terrain);
        WorldContext context{nullptr, &renderer, nullptr, nullptr, &zones, &step};
        // The clock captures this, so the object must stay where it was built and cannot be copied
        // or moved while its world is in use.
        context.clock = [this] { return now; };
        world = World::Create(context, {}, 3, 0, 0, 4, 4, {});
        // A square is 64 tiles of 512 units, 32768 in all, so 2.5 squares along x and z is the
        // middle of square (2, 2).
        world->UpdateFocus(false, {2.5f * 32768.0f, 0.0f, 2.5f * 32768.0f}, nullptr, 0);
    }
    ~LitSceneryWorld() { world->ResetFrameLists(); }
    // Square (x, z) moves to a lighting whose first value is value over a second from the clock's now.
    void Light(std::int32_t x, std::int32_t z, float value)
    {
        // Row 0 carries the value under test in its first column. The 1 in the fourth column of
        // row 6 shows that the later rows and the last component are carried over too.
        SquareIrradiance target;
        target.rows[0][0] = value;
        target.rows[6][3] = 1.0f;
        world->GetSquareSlot(x, z).square->GetLighting().Start(target, 1000, now);
    }

    testing::ScriptedSquareStep step;
    testing::RecordingRendererSide renderer;
    testing::FakeZoneSource zones;
    std::uint64_t now = 1000;
    // Declared last so that it is destroyed first, while the step, renderer, zones and clock value
    // it refers to still exist.
    shared_ptr<World> world;
};

// Each tick an object's models take the light of the square under its origin tile at the world's
// clock, as it stands then (partway through a transition); an object outside the loaded squares
// keeps its model unlit.
TEST_F(SceneryModelBuildTest, EachTickTheModelTakesTheLightOfItsSquare)
{
    LitSceneryWorld lit;
    ASSERT_TRUE(lit.world->GetSquareSlot(2, 2).square);
    // The neighbouring square (1, 2) gets another value, so light taken from the wrong square
    // would show.
    lit.Light(2, 2, 0.8f);
    lit.Light(1, 2, 0.2f);
    struct Case {
        std::int32_t tileX;
        bool lit;
    };
    // Tile 2 x 64 + 63 = 191 is the last column of square 2. The object is 2 wide and reaches into
    // square 3, but its origin tile decides. Tile 9 x 64 lies in square 9, beyond the world's
    // squares 0 to 4.
    for (const Case c : {Case{2 * 64 + 63, true}, Case{9 * 64, false}}) {
        auto entity = Make(10, 0, c.tileX, 2 * 64 + 5);
        entity->SetOwnerWorld(shared_ptr<WorldServices>(lit.world));
        entity->BuildModel(false);
        const shared_ptr<graphics::Model> model = UploadedSceneryModel(graphics::Model::kReady);
        Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(model));
        entity->BuildModel(false);
        ASSERT_EQ(entity->GetModel().Get(), model.Get());
        // The transition began at 1000 and lasts 1000, so this is its middle.
        lit.now = 1500;
        entity->Animate(1);
        ASSERT_EQ(model->lighting.set, c.lit) << c.tileX;
        if (!c.lit)
            continue;
        // Sampling the square at the same time gives the expected rows, so the test does not
        // depend on how the transition is shaped.
        const SquareIrradiance expected = lit.world->GetSquareSlot(2, 2).square->GetLighting().Sample(1500);
        for (std::size_t row = 0; row < graphics::ModelLighting::kRows; ++row) {
            EXPECT_EQ(model->lighting.rows[row].x, expected.rows[row][0]) << row;
            EXPECT_EQ(model->lighting.rows[row].w, expected.rows[row][3]) << row;
        }
        EXPECT_NE(model->lighting.rows[0].x, 0.8f) << "partway to the square's target";
        // The end of the transition, so the light now equals the target.
        lit.now = 2000;
        entity->Animate(2);
        EXPECT_FLOAT_EQ(model->lighting.rows[0].x, 0.8f);
        entity->SetOwnerWorld({});
    }
}

// An animated object's model takes the caustics while the object's box reaches into the terrain of
// the squares it covers (the terrain's heights scaled by 100) and drops them once it does not; the
// test runs each tick and the first caustics are logged. An object that does not animate never
// takes them.
TEST_F(SceneryModelBuildTest, AnAnimatedObjectsModelTakesTheCausticsWhereItReachesIntoTheTerrain)
{
    // Square (2, 2) floored at tiles 9-10 x 9-10 on level 0 (records 10-11), ground 4 steps (128) up.
    LitSceneryWorld lit([](MapSquare& square) {
        auto terrain = std::make_unique<MapSquareTerrain>(graphics::SceneNode::Create(0), square.GetOwnerWorld());
        // The other squares get a terrain as well, but an empty one.
        if (square.GetSquareX() != 2 || square.GetSquareZ() != 2)
            return terrain;
        testing::TerrainFileWriter writer;
        writer.AddLevel(0, [](int r, int c) {
            // Record 10 is tile 9, one behind the record number. Records outside the floored part
            // have the same height but no floor.
            if (r < 10 || r > 11 || c < 10 || c > 11)
                return testing::Height(4);
            testing::TerrainRecordSpec spec;
            spec.full = true;
            spec.height = 4;
            spec.underlay = 0;
            return spec;
        });
        // The raw pointer comes from a temporary, which keeps the result alive until the end of
        // this statement.
        terrain->TakeBuildResult(testing::BuildTerrainResult(writer.bytes).Get());
        return terrain;
    });
    testing::SequenceSourceDouble sequences;
    sequences.Add(5);
    // The definition is shared by both builds, so its animation list is cleared and set anew each
    // time.
    const auto build = [&](bool animated) {
        definition->animations.clear();
        if (animated)
            definition->animations = {{5, 100}};
        auto entity = Make(10, 0, 2 * 64 + 9, 2 * 64 + 9);
        entity->SetOwnerWorld(shared_ptr<WorldServices>(lit.world));
        entity->BuildModel(false);
        shared_ptr<graphics::Model> model = testing::KeyedTrianglesModel({{-1, {0.0f, 0.0f, 0.0f}}});
        model->loadState = graphics::Model::kReady;
        Finish(kAssetResultPresent, false, shared_ptr<graphics::AssetModel>(model));
        entity->BuildModel(false);
        EXPECT_EQ(entity->GetAnimator() != nullptr, animated);
        return std::pair(entity, model);
    };
    fitting.sequences = &sequences;
    auto& log = core::testing::CapturedLog::Start();
    const auto built = build(true);
    const shared_ptr<SceneryEntity> entity = built.first;
    // The flag is read from the model's own primitive; built holds the model for as long as this
    // reference is in use.
    const graphics::LodPrimitive& part = *built.second->lodMeshes[0]->primitives[0];
    graphics::SceneNode& node = *entity->GetNode();
    // Moves the node and not the placement, so the entity keeps its tile while its box moves. The
    // height 12800 is the ground's 128 times 100, and z 5376 is 10.5 tiles, inside the floored
    // part. The position is written directly, so the node has to be marked dirty for its world box
    // to follow.
    const auto standAt = [&](float x, std::int32_t tick) {
        node.localPosition = {2.0f * 32768.0f + x, 12800.0f, 2.0f * 32768.0f + 5376.0f};
        node.MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
        entity->Animate(tick);
        return (part.m_drawFlags & graphics::kPrimitiveDrawFlag_Caustics) != 0;
    };
    // An x of 5376 is 10.5 tiles, on the floored tiles 9 to 10. An x of 6900 is about 13.5 tiles,
    // more than two tiles past their end at 11 x 512 = 5632.
    EXPECT_TRUE(standAt(5376.0f, 1));
    EXPECT_FALSE(standAt(6900.0f, 2));
    EXPECT_TRUE(standAt(5376.0f, 3));
    const std::vector<std::string> lines = log.Take();
    // The caustics are taken on ticks 1 and 3 but logged once. The line names the placed tile, 2 x
    // 64 + 9 = 137, and not where the node was moved to.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.ends_with("scenery 7 on tile (137, 137) takes the caustics");
                            }),
              1)
        << ::testing::PrintToString(lines);
    entity->SetOwnerWorld({});

    const auto [still, stillModel] = build(false);
    // The same spot that gave the animated object its caustics, so the missing animation makes the
    // difference.
    still->GetNode()->localPosition = {2.0f * 32768.0f + 5376.0f, 12800.0f, 2.0f * 32768.0f + 5376.0f};
    still->GetNode()->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    still->Animate(4);
    EXPECT_EQ(stillModel->lodMeshes[0]->primitives[0]->m_drawFlags & graphics::kPrimitiveDrawFlag_Caustics, 0u);
    still->SetOwnerWorld({});
}

// A scenery group's merged model takes the light of the square under its first record's
// footprint centre each tick: a 2 x 1 record starting on the last tile of square 1 reaches into
// square 2 and takes its light.
TEST(SceneryGroupLightingTest, TheMergedModelTakesTheLightOfItsFirstRecordsSquare)
{
    LitSceneryWorld lit;
    lit.Light(1, 2, 0.2f);
    lit.Light(2, 2, 0.6f);
    // The first record starts on tile 127. With size 1 its centre is at 127.5 tiles, in square 1
    // with light 0.2; with size 2 it is at 128, where square 2 with light 0.6 begins.
    for (const std::int32_t sizeX : {1, 2}) {
        SceneryInstanceRecord first;
        first.tileX = 2 * 64 - 1;
        first.tileZ = 2 * 64 + 3;
        first.sizeX = sizeX;
        first.hasEntity = false;
        SceneryInstanceRecord second = first;
        // Tile 148 lies well inside square 2, so the size 1 case would read 0.6 if the second
        // record had a say.
        second.tileX = 2 * 64 + 20;
        auto group = MakeShared<SceneryBatchGroup>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>(lit.world),
                                                   SceneryGroupServices{}, std::vector{first, second}, true, false);
        auto model = MakeShared<graphics::Model>();
        group->SetMergedModel(shared_ptr<graphics::AssetModel>(model));
        // Both transitions started at 1000 and are over by now, so the model carries the target
        // values themselves.
        lit.now = 2000;
        group->PrepareModel(1);
        ASSERT_TRUE(model->lighting.set);
        EXPECT_FLOAT_EQ(model->lighting.rows[0].x, sizeX == 1 ? 0.2f : 0.6f);
        EXPECT_EQ(model->lighting.rows[6].w, 1.0f);
        group->Unload();
        lit.now = 1000;
    }
}

// A sounding definition: loop sound 9 heard 5 tiles out (full within 1), volume 200, random
// sounds from the list every 10 to 20 ticks.
config::LocSoundSettings& MakeSounding(config::LocType& definition, std::vector<std::int32_t> randomSounds)
{
    // The record is returned so that a caller can change single values, as the random sound test
    // does with soundId to leave the loop out.
    config::LocSoundSettings& sound = definition.GetSoundSettings();
    sound.soundId = 9;
    sound.soundRange = 5;
    // The inner range in tiles; the sound tests expect it as an inner radius of 1 x 512.
    sound.valueE = 1;
    sound.level = 200;
    sound.randomDelayMin = 10;
    sound.randomDelayMax = 20;
    sound.randomSounds = std::move(randomSounds);
    return sound;
}

// The loop sound plays once on channel 1 (group 15, endless, type 1, its two ranges) after the
// channel faded out, and is left alone while a slot holds it; a record without a loop only fades
// the channel; a definition without a record makes no slots; the slots stop when the entity leaves
// the world.
TEST_F(SceneryEntityTest, TheLoopSoundKeepsPlayingOnChannelOne)
{
    // Declared before the entities, so it is still there when they are destroyed and their slots
    // go.
    testing::EntitySoundLog log;
    models.soundLog = &log;
    shared_ptr<SceneryEntity> silent = Make(10, 0, 3, 4);
    silent->TickSounds(100);
    EXPECT_EQ(models.soundsMade, 0);

    MakeSounding(*definition, {});
    shared_ptr<SceneryEntity> entity = Make(10, 0, 3, 4);
    EXPECT_TRUE(entity->UpdateSounds());
    ASSERT_EQ(log.plays.size(), 1u);
    const EntitySoundPlay& play = log.plays[0];
    EXPECT_EQ(play.soundId, 9);
    EXPECT_EQ(play.volume, 200);
    EXPECT_EQ(play.type, 1);
    EXPECT_EQ(play.innerRadius, 512);
    EXPECT_EQ(play.outerRadius, 5 * 512);
    EXPECT_EQ(play.loopCount, -1);
    EXPECT_EQ(play.group, 15);
    EXPECT_EQ(play.channel, 1);
    EXPECT_EQ(play.rate, 256);
    EXPECT_EQ(log.channelStops, (std::vector<std::pair<std::int32_t, float>>{{1, 0.15f}}));
    EXPECT_TRUE(entity->UpdateSounds());
    EXPECT_EQ(log.plays.size(), 1u) << "held";
    // A held loop nothing is heard of stops, and the next update starts it again.
    log.silent.insert(9);
    // This update just stops the loop and does not start it again in the same call, so a second
    // play is not there until the next one.
    EXPECT_TRUE(entity->UpdateSounds());
    EXPECT_EQ(log.silencedStops, std::vector<std::int32_t>{9});
    EXPECT_TRUE(entity->UpdateSounds());
    EXPECT_EQ(log.plays.size(), 2u);

    definition->sound->soundId = -1;
    EXPECT_TRUE(entity->UpdateSounds());
    EXPECT_EQ(log.plays.size(), 2u);
    // One fade for each of the two starts and one for the record without a loop make 3. The update
    // that found the loop held and the one that stopped it added none.
    EXPECT_EQ(log.channelStops.size(), 3u);
    log.audio = false;
    // Without audio the update answers false, unlike an update that merely has nothing to play.
    EXPECT_FALSE(entity->UpdateSounds());
    entity->ReleaseFromWorld();
    EXPECT_EQ(log.stopAlls, 1);
}

// Random sounds: the first tick fires (elapsed 0 on a zeroed countdown), then each countdown of 10
// to 20 ticks; never while a channel-2 sound plays; index ((count - 1) x r) >> 15, so of three ids
// the last is never drawn and a single id always is; (range + inner) x 512 out, once.
TEST_F(SceneryEntityTest, RandomSoundsWaitTheirCountdownAndForChannelTwo)
{
    testing::EntitySoundLog log;
    models.soundLog = &log;
    MakeSounding(*definition, {20, 21, 22}).soundId = -1;
    shared_ptr<SceneryEntity> entity = Make(10, 0, 3, 4);
    std::map<std::int32_t, std::int32_t> drawn;
    // A fixed state of the global generator makes the drawn ids and countdowns repeatable.
    math::GlobalRandom::SetState(4321);
    std::int32_t tick = 1;
    entity->TickSounds(tick);
    ASSERT_EQ(log.plays.size(), 1u) << "the first tick fires";
    EXPECT_EQ(log.plays[0].channel, 2);
    EXPECT_EQ(log.plays[0].group, 14);
    EXPECT_EQ(log.plays[0].loopCount, 0);
    EXPECT_EQ(log.plays[0].innerRadius, 512);
    // The outer radius of a random sound adds the inner range: (5 + 1) x 512 = 3072, against 5 x
    // 512 for the loop.
    EXPECT_EQ(log.plays[0].outerRadius, 6 * 512);
    entity->TickSounds(++tick);
    // This is tick 32, 31 after the first sound and past the longest countdown of 20, so the held
    // channel alone keeps it quiet.
    entity->TickSounds(tick += 30);
    EXPECT_EQ(log.plays.size(), 1u) << "channel 2 still plays";
    for (std::int32_t i = 0; i < 400; ++i) {
        // Emptying the held sounds frees channel 2 before each tick, which leaves the countdown
        // alone to set the pace.
        log.holding.clear();
        const std::size_t before = log.plays.size();
        entity->TickSounds(++tick);
        if (log.plays.size() > before)
            ++drawn[log.plays.back().soundId];
    }
    // With three ids the index is (2 x r) >> 15 for r up to 32767: 16383 gives 0, 16384 gives 1
    // and 32767 still 1, so index 2 is out of reach. The lookup uses count because operator[]
    // would insert the id.
    EXPECT_EQ(drawn.count(22), 0u);
    EXPECT_GT(drawn[20], 0);
    EXPECT_GT(drawn[21], 0);
    const std::int32_t played = drawn[20] + drawn[21];
    // Over 400 ticks at least one sound falls in each 21, which gives 19. At most one falls in
    // each 10, plus one for a countdown that had already run out when the loop began, which gives
    // 41.
    EXPECT_GE(played, 400 / 21);
    EXPECT_LE(played, 400 / 10 + 1);

    definition->sound->randomSounds = {22};
    log.plays.clear();
    for (std::int32_t i = 0; i < 50; ++i) {
        log.holding.clear();
        entity->TickSounds(++tick);
    }
    // 50 ticks are more than twice the longest countdown, so something has to play. Without this
    // check the loop below would also pass on an empty list.
    ASSERT_FALSE(log.plays.empty());
    for (const EntitySoundPlay& play : log.plays)
        EXPECT_EQ(play.soundId, 22);
}

}  // namespace
}  // namespace kor::game
