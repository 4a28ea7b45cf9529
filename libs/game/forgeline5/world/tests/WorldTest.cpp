/*
 * Exercises a world through its public calls: slot lookup, eviction of keyed objects, reset, map
 * data changes, scenery ticks, terrain rebuilds and load weights, plus tagged objects that need no
 * world. The world tests share a pattern: the fixture makes a world over recording fakes,
 * UpdateFocus loads the squares near a position, and the state, the fakes' records or the captured
 * log lines then show what the step under test did. Where records are compared, they are cleared
 * or started just before that step, so that earlier loading does not count. Worlds must be in the
 * fixture's list to be reset at teardown.
 */
#include "core/testing/CapturedLog.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/entities/testing/RecordingEntitySounds.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/TaggedObjects.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"

#include <algorithm>
#include <map>

namespace kor::game {
namespace {

using testing::WorldFixture;
using WorldTest = WorldFixture;

// Bounds are inclusive, so x 10 to 14 makes five columns. A lookup outside them on either axis
// gives a slot without a square instead of failing, and its load state reads as failed. Code
// holding such a reference must not store into it, as other outside squares share it.
TEST_F(WorldTest, SlotLookupsOutsideTheGridAnswerTheSharedEmptySlot)
{
    auto world = Make(10, 20, 14, 22);
    EXPECT_EQ(world->GetColumnCount(), 5u);
    SquareSlot& below = world->GetSquareSlot(9, 21);
    SquareSlot& above = world->GetSquareSlot(15, 21);
    EXPECT_EQ(&below, &above);
    EXPECT_FALSE(below.square);
    EXPECT_TRUE(world->GetSquareLoadState(9, 21).IsFailed());
    EXPECT_TRUE(world->GetSquareLoadState(15, 21).IsFailed());
    EXPECT_TRUE(world->GetSquareLoadState(12, 23).IsFailed());
    EXPECT_NE(&world->GetSquareSlot(10, 20), &below);
    EXPECT_NE(&world->GetSquareSlot(14, 22), &below);

    // The smallest grid: 7,7 is inside, while 8,7 and 7,8 are each one step outside on a different
    // axis and meet in the same slot.
    auto single = Make(7, 7, 7, 7);
    EXPECT_EQ(single->GetColumnCount(), 1u);
    EXPECT_NE(&single->GetSquareSlot(7, 7), &single->GetSquareSlot(7, 8));
    EXPECT_EQ(&single->GetSquareSlot(8, 7), &single->GetSquareSlot(7, 8));
}

// An object goes when its last use lies more than 5 ticks back, the map holds the sole reference
// and both its work and job counts are 0. With last use 10, tick 15 gives 5 and keeps it, tick 16
// gives 6 and evicts it. A last use of 0 exempts an object: object 2 is still there at tick 1000.
TEST_F(WorldTest, KeyedObjectsAreEvictedWhenUnusedHeldNowhereAndIdle)
{
    auto world = Make(0, 0, 1, 1);
    auto object = [](std::int32_t kind, std::int32_t lastUse) {
        auto made = MakeShared<KeyedWorldObject>();
        made->kind = kind;
        made->lastUseTick = lastUse;
        return made;
    };
    world->AddKeyedObject(1, object(3, 10));
    world->AddKeyedObject(2, object(3, 0));
    auto held = object(4, 10);
    world->AddKeyedObject(3, held);
    auto busy = object(4, 10);
    busy->workCount = 1;
    world->AddKeyedObject(4, busy);
    // Dropping the local reference leaves the map as sole holder, so the work count alone keeps
    // this object; the queued one below does the same for the job count.
    busy.Reset();
    auto queued = object(4, 10);
    queued->jobCount = 2;
    world->AddKeyedObject(5, queued);
    queued.Reset();

    world->Tick(15);
    EXPECT_EQ(world->GetKeyedObjectCount(), 5u);
    world->Tick(16);
    EXPECT_EQ(world->GetKeyedObjectCount(), 4u);
    // Eviction moves the object to the deferred releases instead of dropping it at once; the list
    // is empty again after the next tick.
    ASSERT_EQ(world->GetDeferredReleases().size(), 1u);
    EXPECT_EQ(world->GetObjectsOfKind(3).size(), 1u);
    world->Tick(1000);
    EXPECT_EQ(world->GetKeyedObjectCount(), 4u);
    EXPECT_TRUE(world->GetDeferredReleases().empty());
    // With this reference gone nothing protects object 3, whose last use is 991 ticks back by tick
    // 1001. What remains is object 2 with last use 0, and objects 4 and 5 with their counts.
    held.Reset();
    world->Tick(1001);
    EXPECT_EQ(world->GetKeyedObjectCount(), 3u);
}

TEST_F(WorldTest, ResetFrameListsEmptiesEverythingInItsOrder)
{
    // Both fakes write into one log, which makes the order between renderer calls and square
    // unloads visible; two separate logs would lose it.
    step.sharedLog = &log;
    renderer.sharedLog = &log;
    auto world = Make(10, 10, 11, 10);
    world->UpdateFocus(false, Centre(10, 10), nullptr, 0);
    world->AddKeyedObject(1, MakeShared<KeyedWorldObject>());
    ASSERT_TRUE(world->HasFocusSquare());
    // Drops what creating and focusing the world wrote, leaving the reset's own entries.
    log.clear();
    world->ResetFrameLists();
    const std::vector<std::string> expected = {"draw lists", "unload 10,10", "unload 11,10", "sky",
                                               "probe queue", "point lights", "lighting"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(world->GetColumnCount(), 0u);
    EXPECT_FALSE(world->HasFocusSquare());
    EXPECT_EQ(world->GetKeyedObjectCount(), 0u);
    // The world still has a root node after the reset, just without children. TearDown resets it
    // once more, so a second reset of an emptied world has to work.
    EXPECT_NE(world->GetRootNode(), nullptr);
    EXPECT_TRUE(world->GetRootNode()->GetChildren().IsEmpty());
}

// Map data is compared by content: each makeGrid call gives a new grid object, yet equal
// references make SetMapData return false and touch no square.
TEST_F(WorldTest, SetMapDataReloadsOnlySquaresWhoseChunksChanged)
{
    auto makeGrid = [](std::uint32_t changedReference) {
        auto grid = MakeShared<RegionChunkGrid>(80, 80);
        for (std::int32_t level = 0; level < 4; ++level) {
            // At 8 chunks per square edge, 24 by 8 chunks cover three squares side by side:
            // columns 80 to 103 are squares 10 to 12, and rows 80 to 87 are square 10.
            std::vector<std::vector<std::uint32_t>> columns(24, std::vector<std::uint32_t>(8, 1u << 14 | 1u << 3));
            if (level == 2)
                columns[20][3] = changedReference;  // chunk (100, 83): square (12, 10)
            grid->SetLevel(level, std::move(columns));
        }
        return grid;
    };
    auto world = World::Create(Context(), {}, 5, 10, 10, 12, 10, makeGrid(1u << 14 | 1u << 3));
    // Make passes a fixed 3 where this world gets the same 5 as SetMapData below, so it is created
    // directly and has to be added by hand; otherwise TearDown would not reset it.
    worlds.push_back(world);
    world->SetDrawDistanceSetting(4);
    world->UpdateFocus(false, Centre(11, 10), nullptr, 0);
    ASSERT_EQ(world->CountLoadedSquares(), 3);
    ASSERT_TRUE(world->GetSquareSlot(12, 10).square->GetChunkTable());
    step.calls.clear();
    EXPECT_FALSE(world->SetMapData(makeGrid(1u << 14 | 1u << 3), 5, 0));
    EXPECT_TRUE(step.calls.empty());
    EXPECT_TRUE(world->SetMapData(makeGrid(7u << 14 | 1u << 3), 5, 0));
    EXPECT_EQ(step.calls, std::vector<std::string>{"chunks 12,10 0"});
    step.calls.clear();
    // The grid equals the current one, but the last argument went from 0 to 2, which alone is
    // enough for a reload: three calls for three loaded squares.
    EXPECT_TRUE(world->SetMapData(makeGrid(7u << 14 | 1u << 3), 5, 2));
    EXPECT_EQ(step.calls.size(), 3u);
}

// Near means the 3 by 3 block around the focus square, less the squares that are not built. With
// focus 12,12 that is 9 squares, and 13,13, held back by its step code, leaves 8. Before the first
// focus there is no block and nothing is visited.
TEST_F(WorldTest, SquaresNearTheFocusAndInABox)
{
    step.codes[{13, 13}] = 1;  // still building
    auto world = Make(10, 10, 20, 20);
    std::int32_t visited = 0;
    world->ForEachSquareNear([&visited](SquareSlot&) { ++visited; });
    EXPECT_EQ(visited, 0);
    EXPECT_EQ(CountPointLightsNearFocus(*world).textures, 0);
    world->UpdateFocus(false, Centre(12, 12), nullptr, 0);
    // The console's light counts visit the same squares: one light texture each.
    EXPECT_EQ(CountPointLightsNearFocus(*world).textures, 8);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> near;
    world->ForEachSquareNear([&near](SquareSlot& slot) {
        near.emplace_back(slot.square->GetSquareX(), slot.square->GetSquareZ());
    });
    EXPECT_EQ(near.size(), 8u);
    EXPECT_EQ(std::count(near.begin(), near.end(), std::pair<std::uint32_t, std::uint32_t>{13, 13}), 0);

    math::AABB box;
    // In squares, the box runs from 11.5 to 12.5 in x and from 12.5 to 12.6 in z, so it touches
    // squares 11 and 12 of one row. After the swap the minimum x exceeds the maximum, and such an
    // inverted box matches nothing.
    box.min = {11.5f * 32768, 0, 12.5f * 32768};
    box.max = {12.5f * 32768, 10, 12.6f * 32768};
    EXPECT_EQ(world->CollectSquaresInBox(box).size(), 2u);
    std::swap(box.min.x, box.max.x);
    EXPECT_TRUE(world->CollectSquaresInBox(box).empty());
}

// Scenery steps only on the built squares within one square of the focus square, and a square
// steps once per tick however often the world is asked: an object's sound slots move with every
// step it takes.
TEST_F(WorldTest, SceneryTicksOnlyAroundTheFocusSquareAndOncePerTick)
{
    struct SoundingModels final : SceneryModelSide {
        std::unique_ptr<EntitySounds> MakeSounds() override
        {
            // The sounds are made over a log that lives here, so logs is a map, whose elements
            // stay in place as more are added. The counter numbers them in the order they are
            // made.
            return std::make_unique<testing::RecordingEntitySounds>(logs[next++]);
        }
        std::map<std::int32_t, testing::EntitySoundLog> logs;
        std::int32_t next = 0;
    } models;
    auto definition = MakeShared<config::LocType>(nullptr, 7);
    definition->GetSoundSettings().soundId = 9;
    auto world = Make(10, 10, 13, 10);
    // The objects go before their sound logs.
    struct Unloaded {
        World& world;
        // The fixture's TearDown runs after the test body has destroyed models, too late for
        // entities whose sounds refer to its logs. Being declared after models, this guard resets
        // the world first on every way out, a failed ASSERT included.
        ~Unloaded() { world.ResetFrameLists(); }
    } unloaded{*world};
    world->SetDrawDistanceSetting(4);
    world->UpdateFocus(false, Centre(10, 10), nullptr, 0);
    // Squares 10 to 12 are built; 12 lies two squares from the focus square.
    for (std::int32_t x = 10; x <= 12; ++x) {
        const shared_ptr<MapSquare>& square = world->GetSquareSlot(x, 10).square;
        ASSERT_TRUE(square && square->IsLoadReady()) << x;
        // The grid has to exist before a container can be put into its first cell below.
        square->CreateContainerGrid();
        auto container = std::make_unique<SceneryContainer>(SceneryServices{}, graphics::SceneNode::Create(8),
                                                            shared_ptr<WorldServices>(), x, 10, 0, 0, 15, 15,
                                                            PlacementList{});
        SceneryEntityPlacement placement;
        placement.definitionId = 7;
        auto entity = MakeShared<SceneryEntity>(graphics::SceneNode::Create(1), shared_ptr<WorldServices>(), placement,
                                                &models);
        entity->SetDefinition(definition);
        container->GetOwnEntities().push_back(entity);
        square->GetContainerGrid()[0][0] = std::move(container);
    }
    auto& captured = core::testing::CapturedLog::Start();
    world->TickSceneryNearFocus(5);
    // The repeated tick 5 must add no step: ticks 5 and 6 give two moves per object, where three
    // would mean that the repeat was counted.
    world->TickSceneryNearFocus(5);
    world->TickSceneryNearFocus(6);
    // Made in square order as each first steps: 10 and 11 only, two steps each.
    ASSERT_EQ(models.logs.size(), 2u);
    for (const auto& [index, log] : models.logs)
        EXPECT_EQ(log.moves.size(), 2u) << index;
    const std::vector<std::string> lines = captured.Take();
    // Three calls leave a single such line, so the message is not repeated with each tick.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.ends_with("scenery ticks in 2 squares around square (10, 10)");
                            }),
              1)
        << ::testing::PrintToString(lines);
}

// A change of the floor-blend option reaches every loaded square, which builds its terrain again
// with it: the built terrain stays shown (as the previous one) until the new one is ready, and the
// next change drops the older one. The same option changes nothing.
TEST_F(WorldTest, TheFloorBlendOptionRebuildsEveryLoadedSquaresTerrain)
{
    auto world = Make(10, 10, 11, 10);
    world->SetDrawDistanceSetting(4);
    world->UpdateFocus(false, Centre(10, 10), nullptr, 0);
    MapSquare& square = *world->GetSquareSlot(11, 10).square;
    MapSquareTerrain* built = square.GetTerrain();
    ASSERT_TRUE(built && square.IsLoadReady());
    // Capturing starts after the first load, so the one line expected below is the rebuild's own;
    // setting option 1 again must log nothing.
    auto& captured = core::testing::CapturedLog::Start();
    world->SetSquareDisplayOption(1);
    EXPECT_EQ(square.GetTerrain(), built);
    world->SetSquareDisplayOption(0);
    EXPECT_EQ(square.GetSquareDetailStamp(), 0);
    EXPECT_EQ(square.GetTerrain(), nullptr);
    EXPECT_EQ(square.GetPreviousTerrain(), built);
    EXPECT_EQ(square.GetLoadState(), kNothingLoaded);
    const std::vector<std::string> lines = captured.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("floor blending off: 2 squares build their terrain again")) << lines[0];
    // The option change merely puts the squares back to nothing loaded; it takes the next focus
    // update to build the new terrain.
    world->UpdateFocus(false, Centre(10, 10), nullptr, 0);
    MapSquareTerrain* rebuilt = square.GetTerrain();
    ASSERT_TRUE(rebuilt && rebuilt != built);
    EXPECT_TRUE(square.IsLoadReady());
    world->SetSquareDisplayOption(1);
    EXPECT_EQ(square.GetPreviousTerrain(), rebuilt);
    EXPECT_EQ(square.GetSquareDetailStamp(), 1);
}

// The weight asked for is 0 until a focus update brings the flags, and an index the flags do not
// cover stays at 0. Covered ones do not weigh the same: index 1 gives 1 and index 9 gives 10.
TEST_F(WorldTest, LoadWeightsFollowTheLoadFlags)
{
    auto world = Make(0, 0, 0, 0);
    EXPECT_EQ(world->GetLoadWeight(1), 0.0f);
    const std::uint64_t flags = kLoadNpcs | kLoadSquareContent;
    world->UpdateFocus(false, Centre(0, 0), &flags, 0);
    EXPECT_EQ(world->GetLoadWeight(1), 1.0f);
    EXPECT_EQ(world->GetLoadWeight(2), 0.0f);
    EXPECT_EQ(world->GetLoadWeight(9), 10.0f);
    EXPECT_EQ(world->GetLoadWeight(10), 0.0f);
}

// The effective value follows the enable state only for objects whose definition gives a reference
// value, and an object's own disable flag holds it at 0; tags pick the map's objects in key order.
TEST(TaggedWorldObjectTest, EffectiveValueRulesAndLookupByTag)
{
    // The reference value 2 acts as a gate and not as a factor: once enabled, the object reports
    // its own 0.75.
    TaggedWorldObject counted(5, {false, 2.0f}, 0.75f);
    EXPECT_EQ(counted.GetEffectiveValue(), 0.0f);  // disabled by default
    counted.SetOverride(TaggedWorldObject::kEnable, 1, true);
    EXPECT_EQ(counted.GetEffectiveValue(), 0.75f);
    counted.SetDisabled(true);
    // Enabling again after SetDisabled shows that the object's own flag wins even over a later
    // override.
    counted.SetOverride(TaggedWorldObject::kEnable, 1, true);
    EXPECT_EQ(counted.GetEffectiveValue(), 0.0f);

    TaggedWorldObject uncounted(5, {true, 0.0f}, 0.75f);
    uncounted.SetOverride(TaggedWorldObject::kEnable, 1, true);
    EXPECT_EQ(uncounted.GetEffectiveValue(), 0.0f);  // never set: left alone
    EXPECT_EQ(uncounted.GetVisibility(), TaggedWorldObject::kShown);

    TaggedObjectMap map;
    const auto first = MakeShared<TaggedWorldObject>(5, TaggedWorldObject::Definition{}, 0.0f);
    const auto second = MakeShared<TaggedWorldObject>(5, TaggedWorldObject::Definition{}, 0.0f);
    // Key 9 is added before key 2, so a result in insertion order would come out reversed. The
    // object at key 4 carries tag 6 and must be skipped.
    map.Add(9, second);
    map.Add(2, first);
    map.Add(4, MakeShared<TaggedWorldObject>(6, TaggedWorldObject::Definition{}, 0.0f));
    EXPECT_EQ(map.FindByTag(5), (std::vector<shared_ptr<TaggedWorldObject>>{first, second}));
    EXPECT_TRUE(map.FindByTag(7).empty());
}

}  // namespace
}  // namespace kor::game
