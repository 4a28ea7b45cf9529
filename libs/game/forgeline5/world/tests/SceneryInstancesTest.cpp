/*
 * Drives a batch group of scenery records through its life: building, delivery, removing and
 * restoring members, choosing a mask for each draw pass, highlighting, hit tests, picking,
 * emitters and unloading. Most tests build records with Object, hand them to the fixture's Make
 * and then compare three views of the same state: the instances, the per-key mask sets and the
 * tile counters. Recording models and particle systems note what the group passes on. Several
 * highlight tests change process-wide settings and put them back at their end, so the order of
 * those lines matters.
 */
#include "game/forgeline5/world/SceneryInstances.h"

#include "content/assets/testing/RecordingModel.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/SquareSceneryTask.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/testing/WorldFakes.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelAttachments.h"
#include "graphics/models/ModelViewSubmit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <tuple>

namespace kor::game {
namespace {

// Counters per (level, tile x, tile z): both amounts, added and taken tile by tile.
class CountingTiles final : public TileOccupancyCounters {
public:
    void AddTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                          std::int32_t depth, std::int16_t first, std::int16_t second) override
    {
        Change(level, tileX, tileZ, width, depth, first, second);
    }
    // Removal is the same walk with both amounts negated, so an add and a removal of equal size,
    // place and amounts cancel on each tile. The call count still rises for both.
    void RemoveTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                             std::int32_t depth, std::int16_t first, std::int16_t second) override
    {
        Change(level, tileX, tileZ, width, depth, static_cast<std::int16_t>(-first), static_cast<std::int16_t>(-second));
    }
    // Tiles touched once stay in the map with zero amounts, so the check looks at the values and
    // not at whether the map is empty. A map with no tiles passes too.
    bool AllZero() const
    {
        for (const auto& [tile, amounts] : tiles)
            if (amounts.first != 0 || amounts.second != 0)
                return false;
        return true;
    }
    // Packs both amounts into one number to compare: 3 means a first amount of 0 and a second of
    // 3, while 2 and 3 would read 2003. Asking for a tile not seen before inserts a zero pair,
    // which is why this is not const; AllZero accepts such pairs.
    std::int32_t At(std::int32_t level, std::int32_t x, std::int32_t z)
    {
        const auto& amounts = tiles[{level, x, z}];
        return amounts.first * 1000 + amounts.second;
    }

    // The sums are wider than the 16-bit amounts and signed, so a removal without its add shows up
    // as a negative value instead of being hidden.
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>> tiles;
    // Counts calls, not tiles. A test can thereby tell that nothing was called at all, which sums
    // that cancelled to zero could not show.
    std::int32_t changes = 0;

private:
    void Change(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width, std::int32_t depth,
                std::int32_t first, std::int32_t second)
    {
        ++changes;
        for (std::int32_t x = tileX; x < tileX + width; ++x)
            for (std::int32_t z = tileZ; z < tileZ + depth; ++z) {
                auto& amounts = tiles[{level, x, z}];
                amounts.first += first;
                amounts.second += second;
            }
    }
};

// Places a record at the centre of its tile, with 512 units to a tile: tile 2 gives 2 * 512 + 256
// = 1280. The box reaches 100 units to each side and 300 up from the ground. Definition 40 is
// shared by all records made here, so tests that filter by definition pass 40 for a match and
// another number for a miss.
SceneryInstanceRecord Object(std::uint32_t key, std::int32_t tileX, std::int32_t tileZ, std::uint8_t shape = 10,
                             bool entity = true)
{
    SceneryInstanceRecord record;
    record.key = key;
    record.tileX = tileX;
    record.tileZ = tileZ;
    record.shape = shape;
    record.hasEntity = entity;
    record.definitionId = 40;
    record.position = {static_cast<float>(tileX * 512 + 256), 0.0f, static_cast<float>(tileZ * 512 + 256)};
    record.bounds = {{record.position.x - 100.0f, 0.0f, record.position.z - 100.0f},
                     {record.position.x + 100.0f, 300.0f, record.position.z + 100.0f}};
    return record;
}

class SceneryInstancesTest : public ::testing::Test {
protected:
    std::unique_ptr<SceneryBatchGroup> Make(std::vector<SceneryInstanceRecord> records,
                                            math::Vector3 origin = {0.0f, 0.0f, 0.0f})
    {
        // The node gets its position and is marked dirty before the group is built, because the
        // group moves the records' boxes by the node's place during construction. Moving the node
        // afterwards would be a different case.
        graphics::SceneNode* node = graphics::SceneNode::Create(static_cast<std::int32_t>(records.size()));
        node->localPosition = origin;
        node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
        // The highlight pointer is handed over by value here, so a test that wants a context must
        // set the fixture's field before it calls Make. The last two arguments are the shadow and
        // no-reflection settings that the pass test varies.
        return std::make_unique<SceneryBatchGroup>(node, shared_ptr<WorldServices>(), SceneryGroupServices{&counters, &flags, highlight},
                                                   std::move(records), true, false);
    }

    // Groups keep pointers to the counters and flags and still take their footprints out while
    // being destroyed. The fixture's members therefore have to outlive them, which holds because
    // each test keeps its groups in local variables.
    CountingTiles counters;
    testing::FlagTable flags;
    const HighlightContext* highlight = nullptr;
};

TEST_F(SceneryInstancesTest, RecordsWithoutEntityStayInWorldSpace)
{
    auto group = Make({Object(1, 2, 3, 10, false), Object(2, 4, 4, 22, false)}, {32768.0f, 10.0f, 65536.0f});
    EXPECT_EQ(group->GetNode()->GetChildren().Size(), 0u);
    const SceneryInstanceRecord& record = group->GetRecords()[0];
    EXPECT_FALSE(record.instance);
    // Tile 2 has its centre at 2 * 512 + 256, and the box starts 100 before it, hence the 156; the
    // far side on z ends 100 after the centre, hence 356. The node's origin is added on top, and
    // the height 300 becomes 310.
    EXPECT_EQ(record.bounds.min.x, 32768.0f + 2 * 512 + 156);
    EXPECT_EQ(record.bounds.max.y, 310.0f);
    EXPECT_EQ(record.bounds.max.z, 65536.0f + 3 * 512 + 356);
    EXPECT_FALSE(group->RemoveAt(-1, 0, 2, 3, 10));  // nothing addressable
}

TEST_F(SceneryInstancesTest, InstancesAreTurnedOnTheirNodesAndTheirBoxesTurnedBack)
{
    SceneryInstanceRecord turned = Object(1, 2, 3, 11);
    turned.rotation = 1;
    // The box is deliberately lopsided, 30 units on one side of x and 10 on the others, so that a
    // turn in the wrong direction or a missing turn gives different numbers.
    turned.bounds = {{turned.position.x - 10.0f, -5.0f, turned.position.z - 10.0f},
                     {turned.position.x + 30.0f, 5.0f, turned.position.z + 10.0f}};
    SceneryInstanceRecord plain = turned;
    // Only key and shape differ from the first record, so the extra angle found below can come
    // from the shape alone.
    plain.key = 2;
    plain.shape = 10;
    auto group = Make({turned, plain});
    ASSERT_EQ(group->GetNode()->GetChildren().Size(), 2u);
    for (const SceneryInstanceRecord& record : group->GetRecords()) {
        SCOPED_TRACE(record.shape);
        ASSERT_TRUE(record.instance);
        // Turned back by one quarter only, also for shape 11.
        EXPECT_NEAR(record.bounds.min.x, -10.0f, 1e-4f);
        // Undoing the quarter turn maps (x, z) to (-z, x) about the instance's position. The range
        // -10 to 30 on x thus moves to z, and the -10 to 10 range on z moves to x. The result is
        // local to the instance and no longer holds world coordinates.
        EXPECT_NEAR(record.bounds.max.x, 10.0f, 1e-4f);
        EXPECT_NEAR(record.bounds.min.z, -10.0f, 1e-4f);
        EXPECT_NEAR(record.bounds.max.z, 30.0f, 1e-4f);
        const graphics::SceneNode* node = record.instance->GetNode();
        // Rotation 1 is a quarter turn, and shape 11 adds an eighth. A quaternion about the y axis
        // holds the sine and cosine of half the angle: shape 10 gives about 0.707 for both, shape
        // 11 about 0.924 and 0.383.
        const float angle = std::numbers::pi_v<float> / 2.0f + (record.shape == 11 ? std::numbers::pi_v<float> / 4.0f : 0.0f);
        EXPECT_NEAR(node->localRotation.y, std::sin(angle / 2.0f), 1e-6f);
        EXPECT_NEAR(node->localRotation.w, std::cos(angle / 2.0f), 1e-6f);
        EXPECT_EQ(node->localPosition.x, turned.position.x);
        // The node points back at its instance, so code that holds only the node can reach the
        // entity.
        EXPECT_EQ(node->GetOwner(), record.instance.Get());
    }
}

TEST_F(SceneryInstancesTest, RemoveSkipsRemovedAndRestoreTakesEveryMatch)
{
    SceneryInstanceRecord first = Object(1, 5, 5);
    SceneryInstanceRecord second = Object(2, 5, 5);
    SceneryInstanceRecord other = Object(3, 5, 5, 0);  // a wall on the same tile
    SceneryInstanceRecord upper = Object(4, 5, 5);     // the same place a level up, listed first
    upper.level = 1;
    // The order given here is the search order and the index used below: 0 is the upper one, 1 and
    // 2 are the two equal ones, 3 is the wall. Keys are 4, 1, 2 and 3, so a mask is asked by key
    // while a record is asked by index.
    auto group = Make({upper, first, second, other});
    EXPECT_TRUE(group->RemoveAt(40, 0, 5, 5, 11));  // same layer as 10
    EXPECT_TRUE(group->GetRecords()[1].instance->IsRemoved());
    // One removal has to reach all three mask sets, because each draw pass consults only one of
    // them; a set left out would keep drawing the object in its passes.
    EXPECT_TRUE(group->GetMainMask().TestA(1, InstanceMaskSet::kRemoved));
    EXPECT_TRUE(group->GetShadowMask().TestA(1, InstanceMaskSet::kRemoved));
    EXPECT_TRUE(group->GetExtraMask().TestA(1, InstanceMaskSet::kRemoved));
    // Definition -1 matches whatever definition is there. The first match is already removed, so
    // the search goes on to the second; once both are gone the next call finds nothing and reports
    // false.
    EXPECT_TRUE(group->RemoveAt(-1, 0, 5, 5, 10));  // the first is skipped
    EXPECT_TRUE(group->GetRecords()[2].instance->IsRemoved());
    EXPECT_FALSE(group->RemoveAt(-1, 0, 5, 5, 10));
    EXPECT_FALSE(group->RemoveAt(41, 0, 5, 5, 0));  // another definition
    EXPECT_FALSE(group->GetRecords()[3].instance->IsRemoved());
    EXPECT_FALSE(group->RestoreAt(-1, 0, 5, 5, 10, 1));  // another rotation
    // One restore brings back both removed objects but can return only one, and that is the last
    // match in record order. With the right rotation both masks' entries disappear, since no other
    // flag keeps them.
    const shared_ptr<SceneryInstanceEntity> restored = group->RestoreAt(-1, 0, 5, 5, 10, 0);
    EXPECT_EQ(restored.Get(), group->GetRecords()[2].instance.Get());
    EXPECT_FALSE(group->GetRecords()[1].instance->IsRemoved());
    EXPECT_TRUE(group->GetMainMask().GetEntries().empty());
    // Found whether hidden or not, by place and shape layer only.
    EXPECT_EQ(group->FindAt(0, 5, 5, 0).Get(), group->GetRecords()[3].instance.Get());
    EXPECT_FALSE(group->FindAt(0, 5, 6, 10));
    // The upper object sits first in the list and shares tile and shape, so it would have been
    // taken by the earlier calls if the level were not compared.
    EXPECT_FALSE(group->GetRecords()[0].instance->IsRemoved());
    EXPECT_TRUE(group->RemoveAt(-1, 1, 5, 5, 10));
    EXPECT_TRUE(group->GetRecords()[0].instance->IsRemoved());
    EXPECT_FALSE(group->RemoveAt(-1, 1, 5, 5, 10));
}

TEST(SceneryShapeSlotTest, LayersAndCornerParts)
{
    struct Case {
        std::uint8_t a, b;
        bool same;
    };
    // The pairs show which shapes compete for one place on a tile: 0 with 2, 4 with 8, 9 with 21
    // and 22 with 25. Shapes 23 and 24 lie between 22 and 25 by number but do not behave like that
    // pair: they match themselves, not each other, and not the 0 or 5 tried against them.
    const Case cases[] = {{0, 2, true},   {0, 23, false}, {23, 23, true}, {23, 24, false}, {5, 24, false},
                          {24, 24, true}, {4, 8, true},   {9, 21, true},  {22, 25, true},  {21, 22, false}};
    // The casts make a failing pair print as numbers; a std::uint8_t would be streamed as a
    // character.
    for (const Case& c : cases)
        EXPECT_EQ(SceneryBatchGroup::SameShapeSlot(c.a, c.b), c.same) << int(c.a) << " " << int(c.b);
}

TEST_F(SceneryInstancesTest, OnlyBlockingShapesTouchTheTilesThroughTheirInstance)
{
    struct Case {
        std::uint8_t shape;
        std::int32_t blocking, groundBlocking;
        bool noFootprint, touches;
    };
    // Shapes 10 and 11 touch the tiles with a blocking value of 1, but not of 2. Shape 22 looks at
    // the ground value instead, so blocking 1 alone does nothing for it. Shapes 0 and 9 stay out
    // even with both values set, and the no-footprint mark overrides a blocking value that would
    // count.
    const Case cases[] = {{10, 1, 0, false, true}, {11, 1, 0, false, true},  {10, 2, 0, false, false},
                          {22, 0, 1, false, true}, {22, 1, 0, false, false}, {0, 1, 1, false, false},
                          {9, 1, 1, false, false}, {10, 1, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        SceneryInstanceRecord record = Object(1, 8, 8, c.shape);
        record.blocking = c.blocking;
        record.groundBlocking = c.groundBlocking;
        record.noFootprint = c.noFootprint;
        record.occupancyA = 3;
        record.definitionSizeX = 2;
        auto group = Make({record});
        // Taken after the group is built, so only the removal and the restore below can make the
        // difference.
        const std::int32_t before = counters.changes;
        // The removal must come first: a restore looks for objects that are hidden and would
        // otherwise have nothing to bring back.
        group->RemoveAt(-1, 0, 8, 8, c.shape);
        group->RestoreAt(-1, 0, 8, 8, c.shape, 0);
        EXPECT_EQ(counters.changes != before, c.touches);
        if (c.touches) {
            EXPECT_EQ(counters.At(0, 9, 8), 3);  // two tiles along x, amount A second
        }
        // No Unload is called here, so destroying the group alone has to take the footprint out
        // again.
        group.reset();
        EXPECT_TRUE(counters.AllZero());
    }
}

// A batched member's occupancy lives in one ledger, its instance's footprint: added at delivery,
// taken away by a removal and brought back by a restore exactly once, gone at unload.
TEST_F(SceneryInstancesTest, AMemberKeepsItsOccupancyInItsInstanceFootprintAlone)
{
    SceneryBatchMember member;
    member.instanceKey = 77;
    member.definitionId = 40;
    member.level = 0;
    member.renderLevel = 0;
    member.shape = 10;
    member.rotation = 1;
    member.worldTileX = 8;
    member.worldTileZ = 8;
    // The member carries its size as it lies on the tiles, already turned. The record needs the
    // definition's own size, so the conversion swaps the two for rotation 1: 3 x 1 becomes 1 x 3.
    // The instance turns it again when it places its footprint.
    member.sizeX = 3;  // a 1 x 3 definition turned once
    member.sizeZ = 1;
    member.occupies = true;
    member.modelHeight = 5;
    member.anchor = {9000.0f, 0.0f, 4352.0f};
    member.boundsMin[0] = 8500.0f;
    member.boundsMax[0] = 9500.0f;
    member.boundsMax[1] = 300.0f;
    const math::Vector3 offset{1000.0f, 0.0f, 0.0f};
    // The offset is taken off the position and the box, 9000 - 1000 = 8000 and 8500 - 1000 = 7500.
    // The tile is not shifted, which is why the calls below still name tile 8, 8.
    const SceneryInstanceRecord record = SceneryRecordOfMember(member, offset);
    EXPECT_EQ(record.key, 77u);
    EXPECT_TRUE(record.hasEntity);
    EXPECT_EQ(record.position.x, 8000.0f);  // about the re-centred group node
    EXPECT_EQ(record.bounds.min.x, 7500.0f);
    EXPECT_EQ(record.definitionSizeX, 1);
    EXPECT_EQ(record.definitionSizeZ, 3);
    flags.Set(1, 10, 8, WorldTileFlags::kBridge);  // not under the footprint's lowest tile
    auto group = Make({record});
    group->Deliver();
    // The footprint covers tiles 8, 9 and 10 along x and a single row along z. Each gets the model
    // height 5 as its second amount and nothing as its first. All are found on level 0, although
    // the last tile has a bridge flag.
    for (std::int32_t x = 8; x < 11; ++x)
        EXPECT_EQ(counters.At(0, x, 8), 5) << x;
    EXPECT_EQ(counters.At(0, 8, 9), 0);
    // The counters reaching exactly zero shows that delivery added the amounts once; a second copy
    // kept elsewhere would leave 5 behind on each tile.
    EXPECT_TRUE(group->RemoveAt(-1, 0, 8, 8, 10));
    EXPECT_TRUE(counters.AllZero());
    // The restore has to name rotation 1, the one the member was given.
    EXPECT_TRUE(group->RestoreAt(-1, 0, 8, 8, 10, 1));
    EXPECT_EQ(counters.At(0, 9, 8), 5);
    group->Unload();
    EXPECT_TRUE(counters.AllZero());
    // A member that occupies nothing never touches the counters.
    member.occupies = false;
    auto quiet = Make({SceneryRecordOfMember(member, {})});
    // The first group still exists and shares the counters, so the test compares the number of
    // calls. Sums would also look right after an add that was taken back.
    const std::int32_t before = counters.changes;
    quiet->Deliver();
    quiet->RemoveAt(-1, 0, 8, 8, 10);
    quiet->RestoreAt(-1, 0, 8, 8, 10, 1);
    // Destroyed before the comparison so that calls made by the destructor are counted as well.
    quiet.reset();
    EXPECT_EQ(counters.changes, before);
}

TEST_F(SceneryInstancesTest, SeededScriptsLeaveEveryCounterAtItsStart)
{
    // A fixed seed lets a failing round be run again with the same build; the round, step and key
    // are printed for that purpose.
    std::mt19937 random(89);
    for (std::int32_t round = 0; round < 20; ++round) {
        std::vector<SceneryInstanceRecord> records;
        // Twelve records share sixteen tiles on two levels, so many meet on one tile, and about a
        // quarter have no instance at all. Keys start at 0, which makes zero an ordinary key here.
        for (std::uint32_t i = 0; i < 12; ++i) {
            const std::uint8_t shapes[] = {10, 11, 22, 0, 5};
            SceneryInstanceRecord record = Object(i, static_cast<std::int32_t>(random() % 4),
                                                  static_cast<std::int32_t>(random() % 4), shapes[random() % 5],
                                                  random() % 4 != 0);
            record.rotation = static_cast<std::uint8_t>(random() % 4);
            record.level = static_cast<std::int32_t>(random() % 2);
            record.occupancyLevel = record.level;
            record.occupancyA = static_cast<std::int16_t>(random() % 3);
            record.occupancyB = static_cast<std::int16_t>(random() % 3);
            record.sizeX = 1 + static_cast<std::int32_t>(random() % 2);
            record.definitionSizeZ = 1 + static_cast<std::int32_t>(random() % 3);
            record.blocking = static_cast<std::int32_t>(random() % 2);
            record.groundBlocking = static_cast<std::int32_t>(random() % 2);
            // Some records begin hidden, so delivery must leave their footprints out, and later
            // restores can bring back objects that no step removed.
            record.initiallyRemoved = random() % 5 == 0;
            record.levelLimit = random() % 2 != 0 ? 3 : -1;
            record.switchable = random() % 4 == 0;
            records.push_back(record);
        }
        // A bridge under some tiles lifts their instances' footprints a level.
        flags.Set(1, 1, 1, WorldTileFlags::kBridge);
        auto group = Make(records);
        group->Deliver();
        for (std::int32_t step = 0; step < 60; ++step) {
            const auto level = static_cast<std::int32_t>(random() % 2);
            const auto x = static_cast<std::int32_t>(random() % 4);
            const auto z = static_cast<std::int32_t>(random() % 4);
            switch (random() % 5) {
            case 0:
                // Removals name shape 10 and restores name shape 22, which belong to different
                // layers. They therefore do not simply undo each other, and the area restore below
                // mixes both.
                group->RemoveAt(-1, level, x, z, 10);
                break;
            case 1:
                group->RestoreAt(-1, level, x, z, 22, static_cast<std::uint8_t>(random() % 4));
                break;
            case 2:
                group->RestoreInstances(level, 0, 0, x + 1, z + 1);
                break;
            case 3: {
                // The level and switchable rules of a colour pass.
                SceneryMaskView view;
                view.visibleLevel = static_cast<std::int32_t>(random() % 5);
                view.switchableOn = random() % 2 != 0;
                group->SelectMask({SceneryDrawTarget::kForward}, view);
                break;
            }
            default:
                // Applies the level rule straight to the main set, without the pass choice in
                // front of it, so both ways into the rule are mixed in one script.
                group->ApplyLevelRule(static_cast<std::int32_t>(random() % 5), true, group->GetMainMask());
                break;
            }
            // Live: whatever hides an instance keeps its footprint out.
            for (const SceneryInstanceRecord& record : group->GetRecords()) {
                // Checked after each step and not just at the end: a footprint that was added
                // under a hidden instance and taken out later would leave the final counters at
                // zero and go unnoticed.
                if (record.instance && group->GetMainMaskView().TestA(static_cast<std::int32_t>(record.key), 7)) {
                    ASSERT_FALSE(record.instance->GetFootprint().IsAdded()) << round << " " << step << " " << record.key;
                }
            }
        }
        // Even rounds unload before destruction and odd rounds only destroy. Both ways have to end
        // at zero, and doing both must not take the amounts away twice.
        if (round % 2 == 0)
            group->Unload();
        group.reset();
        ASSERT_TRUE(counters.AllZero()) << round;
    }
}

// The merged model's side as the draw and the sphere tests reach it.
class RecordingGroupModel final : public SceneryGroupModel {
public:
    // Keeps the address of the filter and no copy of its content, so a test can tell which mask
    // set was chosen. A null entry means the draw came without a filter.
    void Draw(const math::Matrix4&, const InstanceMaskSet* filter) override { drawnWith.push_back(filter); }
    bool SphereTest(std::int32_t kind, std::uint32_t key, const math::Vector3&, float, std::uint32_t,
                    std::int32_t selector) override
    {
        // Stored as kind, key and selector in the order of the calls, so a test can check the
        // sequence as well as the set.
        tests.push_back({kind, static_cast<std::int32_t>(key), selector});
        return hits;
    }
    void SetHighlight(const ModelHighlight& steadyBlock, const ModelHighlight& pulseBlock) override
    {
        steady = steadyBlock;
        pulse = pulseBlock;
        ++highlights;
    }
    std::vector<const InstanceMaskSet*> drawnWith;
    ModelHighlight steady;
    ModelHighlight pulse;
    std::int32_t highlights = 0;
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> tests;
    // The one answer given to each sphere test; switching it shows whether the group goes on or
    // stops after a hit.
    bool hits = false;
};

// Three objects on levels 1, 2 and 3 that hide above a visible level.
std::vector<SceneryInstanceRecord> LeveledObjects()
{
    std::vector<SceneryInstanceRecord> records;
    for (std::int32_t level = 1; level <= 3; ++level) {
        // Key, level and tile x are the same number, so a list of hidden keys reads directly as a
        // list of hidden levels.
        SceneryInstanceRecord record = Object(static_cast<std::uint32_t>(level), level, 0);
        record.level = level;
        record.levelLimit = 3;
        records.push_back(record);
    }
    return records;
}

std::vector<std::int32_t> LevelHiddenKeys(const InstanceMaskSet& set)
{
    std::vector<std::int32_t> keys;
    // Entries come in key order, so the expected lists are written in ascending order. An entry
    // that is hidden for another reason only, such as a removal, is left out.
    for (const InstanceMaskSet::Entry& entry : set.GetEntries())
        if ((entry.flagsA & InstanceMaskSet::kHiddenByLevel) != 0)
            keys.push_back(entry.key);
    return keys;
}

TEST_F(SceneryInstancesTest, PassWordsSelectTheMaskSetAndItsLevel)
{
    enum Which { None, Main, Shadow, Extra };
    struct Case {
        std::uint32_t flags;
        Which set;
        std::vector<std::int32_t> hidden;
    };
    // Visible level 1; the extra pass's level parameter is 2.
    const Case cases[] = {{0x1, Shadow, {}},     {0x2, Shadow, {}},      {0x4, Shadow, {}},
                          {0x100, Shadow, {}},   {0x20, Main, {2, 3}},   {0x200, Main, {2, 3}},
                          {0x40, Extra, {3}},    {0x0, None, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Built anew for each case because mask sets keep what an earlier pass wrote into them.
        auto group = Make(LeveledObjects());
        group->RemoveAt(-1, 1, 1, 0, 10);  // something hidden in every set
        SceneryMaskView view;
        view.visibleLevel = 1;
        SceneryDrawTarget target{c.flags, true, 2};
        const InstanceMaskSet* chosen = group->SelectMask(target, view);
        const InstanceMaskSet* expected = c.set == Main     ? &group->GetMainMask()
                                          : c.set == Shadow ? &group->GetShadowMask()
                                          : c.set == Extra  ? &group->GetExtraMask()
                                                            : nullptr;
        EXPECT_EQ(chosen, expected);
        if (chosen) {
            // Object 1 is removed in whichever set was chosen, yet is missing from the expected
            // lists because only the level flag is counted.
            EXPECT_EQ(LevelHiddenKeys(*chosen), c.hidden);
        }
    }
}

TEST_F(SceneryInstancesTest, LevelRuleHidesAboveTheViewerUnlessAnUpperFloorHoldsThem)
{
    std::vector<SceneryInstanceRecord> records = LeveledObjects();
    // A 2 x 1 table on level 2 with an upper-floor flag under one of its tiles only, and a wall with
    // the flag under its own tile.
    SceneryInstanceRecord table = Object(10, 6, 0, 10);
    table.level = 2;
    table.levelLimit = 3;
    table.sizeX = 2;
    SceneryInstanceRecord wall = Object(11, 8, 0, 0);
    wall.level = 2;
    wall.levelLimit = 3;
    records.push_back(table);
    records.push_back(wall);
    flags.Set(2, 6, 0, RoofGrid::kUpperFloor);
    flags.Set(2, 8, 0, RoofGrid::kUpperFloor);
    auto group = Make(records);
    InstanceMaskSet& main = group->GetMainMask();
    // A new set starts out dirty, so the mark is cleared by hand to see whether the next call sets
    // it.
    main.dirty = 0;
    group->ApplyLevelRule(4, true, main);  // nothing pending: nothing done
    EXPECT_TRUE(main.GetEntries().empty());
    EXPECT_EQ(main.dirty, 0);

    group->ApplyLevelRule(1, true, main);
    // Objects 2 and 3 lie above level 1. The table, key 10, is hidden too because just one of its
    // two tiles carries the flag, while the wall, key 11, has the flag under its single tile and
    // stays.
    EXPECT_EQ(LevelHiddenKeys(main), (std::vector<std::int32_t>{2, 3, 10}));
    EXPECT_EQ(main.levelDirty, 1);
    EXPECT_EQ(main.dirty, 1);
    EXPECT_TRUE(group->GetRecords()[1].instance->IsHiddenByLevel());
    flags.Set(2, 7, 0, RoofGrid::kUpperFloor);  // now under both tiles of the table
    // With both tiles flagged the rule takes back the hiding it applied before, so a call corrects
    // earlier results and does not only add to them.
    group->ApplyLevelRule(1, true, main);
    EXPECT_EQ(LevelHiddenKeys(main), (std::vector<std::int32_t>{2, 3}));
    // Viewer level 4 is the same value that did nothing at the start. It does work this time
    // because the earlier calls left the pending mark set, and that mark is what tells the rule
    // there is something to undo.
    group->ApplyLevelRule(4, true, main);  // pending: everything shown again, nothing pending after
    EXPECT_TRUE(main.GetEntries().empty());
    EXPECT_EQ(main.levelDirty, 0);
    EXPECT_FALSE(group->GetRecords()[1].instance->IsHiddenByLevel());
}

TEST_F(SceneryInstancesTest, HiddenObjectsKeepTheirFootprintsOutWhateverElseShowsThem)
{
    SceneryInstanceRecord record = Object(1, 4, 4);
    record.level = 2;
    record.levelLimit = 3;
    record.blocking = 1;
    record.occupancyA = 1;
    record.switchable = true;
    auto group = Make({record});
    const SceneryInstanceEntity& instance = *group->GetRecords()[0].instance;
    SceneryMaskView view;
    view.visibleLevel = 1;
    // Viewer level 1 is below the object's level 2, so choosing the mask also hides the instance
    // and takes its footprint out. Selecting a pass is thus not a plain read.
    group->SelectMask({SceneryDrawTarget::kForward}, view);
    EXPECT_FALSE(instance.GetFootprint().IsAdded());
    // The object now has two reasons to be hidden. Each is lifted on its own, and the footprint
    // may return only after the last one is gone.
    EXPECT_TRUE(group->RemoveAt(-1, 2, 4, 4, 10));
    view.visibleLevel = 3;
    group->SelectMask({SceneryDrawTarget::kForward}, view);  // above the viewer no more, still removed
    EXPECT_FALSE(instance.GetFootprint().IsAdded());
    EXPECT_EQ(counters.At(2, 4, 4), 0);
    // The level no longer hides it, so undoing the removal lifts the last reason and the footprint
    // goes in at once, without waiting for a draw.
    group->RestoreAt(-1, 2, 4, 4, 10, 0);
    EXPECT_TRUE(instance.GetFootprint().IsAdded());
    view.switchableOn = true;  // switched off by the option
    EXPECT_EQ(group->SelectMask({SceneryDrawTarget::kForward}, view), &group->GetMainMask());
    // The option hides the object through the same removed state that RemoveAt uses, so IsRemoved
    // alone does not tell which of the two was the cause.
    EXPECT_TRUE(instance.IsRemoved());
    EXPECT_FALSE(instance.GetFootprint().IsAdded());
    view.switchableOn = false;
    group->SelectMask({SceneryDrawTarget::kForward}, view);
    EXPECT_FALSE(instance.IsRemoved());
    // After two rounds of hiding and showing the tile holds the amount 1 once, which rules out a
    // doubled add.
    EXPECT_EQ(counters.At(2, 4, 4), 1);
}

TEST_F(SceneryInstancesTest, NothingHiddenDrawsWithoutFilterAndShadowPassesSkipSomeGroups)
{
    auto group = Make(LeveledObjects());
    RecordingGroupModel model;
    group->SetModel(&model);
    SceneryMaskView view;  // visible level 3: nothing hidden
    group->Draw({SceneryDrawTarget::kForward}, view, math::Matrix4{});
    ASSERT_EQ(model.drawnWith.size(), 1u);
    // With no entry in the main set the model receives null instead of an empty set, so it can
    // draw everything without looking up keys.
    EXPECT_EQ(model.drawnWith[0], nullptr);
    group->RemoveAt(-1, 2, 2, 0, 10);
    group->Draw({SceneryDrawTarget::kForward}, view, math::Matrix4{});
    EXPECT_EQ(model.drawnWith.back(), &group->GetMainMask());

    struct Case {
        std::uint32_t flags;
        bool shadows, noReflections;
        std::uint8_t loadState;
        bool draws;
    };
    // Passes 0x1 and 0x2 depend on the group's shadow setting, and 0x1 is also refused in load
    // state 3 though it is accepted in state 2. Pass 0x4 depends on the no-reflection setting.
    // Pass 0x20 draws even with shadows off, reflections off and load state 5.
    const Case cases[] = {{0x1, true, false, 2, true},  {0x2, false, false, 0, false}, {0x1, true, false, 3, false},
                          {0x4, true, true, 0, false},  {0x4, true, false, 0, true},   {0x20, false, true, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        graphics::SceneNode* node = graphics::SceneNode::Create(1);
        SceneryBatchGroup other(node, {}, {}, {}, c.shadows, c.noReflections);
        other.SetLoadState(c.loadState);
        EXPECT_EQ(other.DrawsInPass({c.flags}), c.draws);
    }
}

TEST_F(SceneryInstancesTest, HitTestsRunKindsTwoFourOneAndStopAtTheFirstHitWithoutAList)
{
    auto group = Make({Object(1, 2, 2), Object(2, 9, 9)});
    const math::Vector3 centre{2 * 512 + 256, 100.0f, 2 * 512 + 256};
    // The results mean 0 for no known kind asked, 1 for tested without a hit and 2 for a hit. Here
    // a missing model still counts as tested.
    EXPECT_EQ(group->HitTest(nullptr, centre, 50.0f, 7, 5), 1);  // no model: nothing hit
    RecordingGroupModel model;
    group->SetModel(&model);
    // The bits 0x18 name none of the kinds 1, 2 and 4, so the call returns before the model is
    // asked.
    EXPECT_EQ(group->HitTest(nullptr, centre, 50.0f, 0x18, 5), 0);
    EXPECT_TRUE(model.tests.empty());
    using Test = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    // Bits 7 ask for all three kinds. The second record has its centre at 9 * 512 + 256 = 4864,
    // far from the sphere at 1280, so its box rules it out before the model is called.
    EXPECT_EQ(group->HitTest(nullptr, centre, 50.0f, 7, 5), 1);
    // Only the record near the sphere is tested; kind 4 with its fixed selector.
    EXPECT_EQ(model.tests, (std::vector<Test>{{2, 1, 5}, {4, 1, 7}, {1, 1, 5}}));
    model.tests.clear();
    model.hits = true;
    // Without a list the caller learns only whether something was hit, so the first hit, of kind
    // 2, ends the search.
    EXPECT_EQ(group->HitTest(nullptr, centre, 50.0f, 7, 5), 2);
    EXPECT_EQ(model.tests, (std::vector<Test>{{2, 1, 5}}));
    model.tests.clear();
    std::vector<SceneryGroupHit> hits;
    // With a list the search goes on after a hit. Bits 5 ask for kinds 4 and 1, which report hit
    // types 1 and 3, so a hit type is not the same number as its kind.
    EXPECT_EQ(group->HitTest(&hits, centre, 50.0f, 5, 5), 2);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].hitType, 1);  // kind 4 first
    EXPECT_EQ(hits[1].hitType, 3);
    EXPECT_EQ(hits[1].key, 1u);
}

// Without a stand-in the group tests its merged model, each record only against its own key's
// triangles (both records' boxes hold each sphere here); the scene's query form adds the group.
TEST_F(SceneryInstancesTest, TheMergedModelAnswersEachRecordsSphereTestWithItsOwnParts)
{
    SceneryInstanceRecord first = Object(1, 0, 0, 10, false);
    SceneryInstanceRecord second = Object(2, 1, 1, 10, false);
    // Both boxes are made large enough for the box check to let every sphere through, which leaves
    // the decision to the triangles.
    first.bounds = second.bounds = {{-1000.0f, -100.0f, -1000.0f}, {2000.0f, 500.0f, 2000.0f}};
    auto group = Make({first, second});
    std::vector<SceneryGroupHit> hits;
    EXPECT_EQ(group->HitTest(&hits, {256.0f, 50.0f, 256.0f}, 60.0f, 1, -1), 1) << "no merged model: nothing hit";
    group->SetMergedModel(testing::KeyedTrianglesModel({{1, {256.0f, 0.0f, 256.0f}}, {2, {768.0f, 0.0f, 768.0f}}}));

    struct Case {
        math::Vector3 centre;
        std::int32_t result;
        std::vector<std::uint32_t> keys;
    };
    // At height 50 a radius of 60 reaches the ground, so a sphere over a triangle finds that key
    // alone. The third sphere lies midway, 256 units away on each axis from both places, and the
    // fourth is 440 units above the ground at its lowest point; both are tested without a hit.
    const Case cases[] = {{{256.0f, 50.0f, 256.0f}, 2, {1}},
                          {{768.0f, 50.0f, 768.0f}, 2, {2}},
                          {{512.0f, 50.0f, 512.0f}, 1, {}},
                          {{256.0f, 500.0f, 256.0f}, 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.centre.x << " " << c.centre.y);
        hits.clear();
        EXPECT_EQ(group->HitTest(&hits, c.centre, 60.0f, 1, -1), c.result);
        std::vector<std::uint32_t> keys;
        for (const SceneryGroupHit& hit : hits)
            keys.push_back(hit.key);
        EXPECT_EQ(keys, c.keys);
    }
    EXPECT_EQ(group->HitTest(nullptr, {768.0f, 50.0f, 768.0f}, 60.0f, 0, -1), 0);
    graphics::SceneHitList found;
    // This form packs the radius into the fourth component and reports the group itself, once,
    // where the other form lists one hit for each record.
    EXPECT_EQ(group->HitTest(&found, math::Vector4{768.0f, 50.0f, 768.0f, 60.0f}, 26, 7), 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], group.get());
    // Moved with the group's node: the same point no longer touches.
    group->GetNode()->localPosition = {5000.0f, 0.0f, 0.0f};
    // Without the dirty mark the node could go on using its former world transform, and the sphere
    // would still meet the triangles at their old place.
    group->GetNode()->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    EXPECT_EQ(group->HitTest(nullptr, {768.0f, 50.0f, 768.0f}, 60.0f, 1, -1), 1);
}

TEST_F(SceneryInstancesTest, HighlightShowsIdleInstancesSteadilyAndPulsesTheEarliestOfTheNearest)
{
    HighlightCategories::Live().SetMode(5, 2);
    HighlightCategories::Live().SetScale(5, 4);
    auto group = Make({Object(1, 1, 1), Object(2, 2, 2), Object(3, 3, 3), Object(4, 4, 4, 10, false)});
    RecordingGroupModel model;
    group->SetModel(&model);
    HighlightContext context;
    // All three switches have to be on for the group to highlight; the end of the test turns one
    // off to show it.
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    // Reads the instance without a check, so it may be used for records 0 to 2 only; the fourth
    // record has no entity.
    auto state = [&](std::size_t i) -> HighlightState& { return group->GetRecords()[i].instance->GetHighlight(); };
    state(0).intensity = 1.0f;  // steady
    state(1).intensity = 1.0f;  // two pulses at the same point: the earlier record pulses
    state(1).phase = 0.5f;
    state(2).intensity = 1.0f;
    state(2).phase = 0.5f;
    group->UpdateHighlight(context, 0.0f, 100);
    std::map<std::int32_t, std::uint8_t> bits;
    for (const InstanceMaskSet::Entry& entry : group->GetMainMask().GetEntries())
        bits[entry.key] = entry.flagsB;
    // Value 1 is the steady bit alone and 3 adds the pulse bit. Records 2 and 3 stand at the same
    // phase, so the one listed first pulses and the other falls back to steady. Key 4 has no
    // instance and gets no entry.
    EXPECT_EQ(bits, (std::map<std::int32_t, std::uint8_t>{{1, 1}, {2, 3}, {3, 1}}));
    EXPECT_TRUE(group->IsHighlightActive());
    EXPECT_FLOAT_EQ(model.steady.colour[3], HighlightSettings::kOutlineAlpha);
    EXPECT_EQ(model.steady.width, 4.0f);
    EXPECT_EQ(model.steady.silhouette, 0.0f);
    // The pulse outline is wider than the steady one by half: 4 * 1.5 = 6.
    EXPECT_FLOAT_EQ(model.pulse.width, 4.0f * 1.5f);
    EXPECT_GT(model.pulse.colour[3], 0.0f);
    // The later record nearer the start of its pulse takes over.
    state(2).phase = 0.2f;
    group->UpdateHighlight(context, 0.0f, 101);
    EXPECT_FALSE(group->GetMainMask().GetEntries()[1].flagsB & InstanceMaskSet::kHighlighted);
    EXPECT_TRUE(group->GetMainMask().GetEntries()[2].flagsB & InstanceMaskSet::kHighlighted);

    // Highlighting switched off in the context: both blocks cleared every frame, nothing active.
    context.enable[1] = 0;
    group->UpdateHighlight(context, 0.0f, 102);
    EXPECT_EQ(model.steady.colour[3], 0.0f);
    EXPECT_EQ(model.pulse.width, 0.0f);
    EXPECT_FALSE(group->IsHighlightActive());
    // The categories are shared by the whole process, so the changed one is put back for the tests
    // that run after this.
    HighlightCategories::Live().Reset(5);
}

TEST_F(SceneryInstancesTest, InstanceHighlightRequestsMarkTheirGroupAndTakeTheirKey)
{
    HighlightContext context;
    context.targetKey = 9;
    context.farLimitSquared = 1000.0f;
    // Has to be set before Make, which passes the pointer on to the group and through it to the
    // instances.
    highlight = &context;
    SceneryInstanceRecord quiet = Object(2, 2, 2);
    quiet.quietHighlight = true;
    auto group = Make({Object(1, 1, 1), quiet});
    RecordingGroupModel model;
    group->SetModel(&model);
    SceneryInstanceEntity& plain = *group->GetRecords()[0].instance;
    SceneryInstanceEntity& hushed = *group->GetRecords()[1].instance;

    // A flash starts the fade from the present intensity; a hover takes the key; both mark the group.
    plain.GetHighlight().intensity = 0.25f;
    plain.FlashHighlight(5);
    EXPECT_TRUE(group->IsHighlightActive());
    EXPECT_EQ(plain.GetHighlight().key, 5u);
    EXPECT_FLOAT_EQ(plain.GetHighlight().phase, -0.75f);
    HighlightCategories::Live().SetMode(5, 0);
    group->UpdateHighlight(context, 0.0f, 1);  // blocks cleared, the mark goes
    EXPECT_FALSE(group->IsHighlightActive());
    hushed.HoverHighlight(6);
    EXPECT_TRUE(group->IsHighlightActive());
    EXPECT_EQ(hushed.GetHighlight().key, 6u);

    // Requests: nothing without a world; then by the category's mode, the switch and the far limit.
    group->UpdateHighlight(context, 0.0f, 2);
    HighlightCategories::Live().SetMode(5, 2);
    // The instance has no world yet, so the request is dropped although mode 2 would accept it;
    // the key stays at the 5 set by the flash.
    plain.RequestHighlight(7, true, 50.0f);
    EXPECT_EQ(plain.GetHighlight().key, 5u);
    plain.SetOwnerWorld(testing::RootedWorld::Make());
    hushed.SetOwnerWorld(testing::RootedWorld::Make());
    struct Case {
        std::int32_t mode;
        std::int32_t requestSwitch;
        float scale;
        bool force;
        bool taken;
    };
    // Mode 2 takes a forced request whatever the switch and distance say. Mode 1 needs the switch
    // on and the value within the limit; mode 0 refuses. The value is compared as it stands with
    // the squared limit of 1000: 50 passes and 5000 does not. If it were squared first, 50 would
    // become 2500 and be refused.
    for (const Case& c : {Case{2, 0, 5000.0f, true, true}, Case{1, 1, 50.0f, true, true},
                          Case{1, 1, 5000.0f, true, false}, Case{1, 0, 50.0f, true, false},
                          Case{0, 1, 50.0f, true, false}}) {
        HighlightCategories::Live().SetMode(5, c.mode);
        context.requestSwitch = c.requestSwitch;
        // Key and distance are set to values that no request uses, so a refused request can be
        // told from one taken in an earlier case.
        plain.GetHighlight().key = 1;
        plain.GetHighlight().distance = 0.0f;
        plain.RequestHighlight(7, c.force, c.scale);
        EXPECT_EQ(plain.GetHighlight().key == 7u, c.taken) << c.mode << c.requestSwitch << c.scale;
        EXPECT_EQ(plain.GetHighlight().distance == c.scale, c.taken) << c.mode << c.requestSwitch << c.scale;
    }
    // Not forced: only the context's target key is replaced; -1 keeps the distance.
    HighlightCategories::Live().SetMode(5, 2);
    plain.GetHighlight().key = 3;
    plain.GetHighlight().distance = 50.0f;
    // The context's target key is 9 and the instance holds 3, so an unforced request leaves it
    // alone. Once the instance holds 9 the same kind of request replaces it.
    plain.RequestHighlight(7, false, -1.0f);
    EXPECT_EQ(plain.GetHighlight().key, 3u);
    plain.GetHighlight().key = 9;
    plain.ProximityHighlight(7, false, -1);
    EXPECT_EQ(plain.GetHighlight().key, 7u);
    EXPECT_EQ(plain.GetHighlight().distance, 50.0f);
    // A quiet instance refuses unless the override is on.
    hushed.RequestHighlight(8, true, 10.0f);
    EXPECT_EQ(hushed.GetHighlight().key, 6u);
    HighlightSettings::Live().quietOverride = true;
    hushed.RequestHighlight(8, true, 10.0f);
    EXPECT_EQ(hushed.GetHighlight().key, 8u);
    // This setting is shared by the process as well, so it must not stay on for later tests.
    HighlightSettings::Live().quietOverride = false;
    HighlightCategories::Live().Reset(5);
}

// A group drawn from its merged model alone (no highlight seam, as in the running client) still
// steps its highlight: a hovered member shows the steady block in the group, with neither model
// nothing changes.
TEST_F(SceneryInstancesTest, AMergedModelAloneKeepsTheHoveredMembersHighlightInTheGroup)
{
    // Mode 0 stops requests for this category, while a hover is still accepted and highlighted
    // below.
    HighlightCategories::Live().SetMode(5, 0);
    HighlightCategories::Live().SetScale(5, 3);
    auto group = Make({Object(1, 1, 1), Object(2, 2, 2)});
    HighlightContext context;
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    SceneryInstanceEntity& hovered = *group->GetRecords()[1].instance;
    hovered.HoverHighlight(7);
    // Set by hand to full strength so that one update with no time passing is enough to show the
    // block.
    hovered.GetHighlight().intensity = 1.0f;
    group->UpdateHighlight(context, 0.0f, 7);
    EXPECT_EQ(group->GetSteadyHighlight().colour[3], 0.0f);  // no model of any kind: untouched
    // Once a merged model is present the group computes its highlight blocks itself and keeps
    // them, so they can be read without a model that receives them.
    group->SetMergedModel(MakeShared<kor::testing::RecordingModel>("merged", std::make_shared<kor::testing::CallLog>()));
    group->UpdateHighlight(context, 0.0f, 7);
    EXPECT_TRUE(group->IsHighlightActive());
    EXPECT_FLOAT_EQ(group->GetSteadyHighlight().colour[3], HighlightSettings::kOutlineAlpha);
    EXPECT_EQ(group->GetSteadyHighlight().width, 3.0f);
    // Only the hovered member gets an entry; the idle one with zero intensity stays out of the
    // set.
    ASSERT_EQ(group->GetMainMask().GetEntries().size(), 1u);
    EXPECT_EQ(group->GetMainMask().GetEntries()[0].key, 2);
    // The hover gone and faded out: the blocks are cleared and the group rests.
    hovered.GetHighlight().intensity = 0.0f;
    // Both the key and the intensity are cleared: the key stands for the hover and the intensity
    // for what is still fading, and the group should rest only when neither is left.
    hovered.GetHighlight().key = 0;
    group->UpdateHighlight(context, 0.0f, 8);
    EXPECT_EQ(group->GetSteadyHighlight().colour[3], 0.0f);
    EXPECT_FALSE(group->IsHighlightActive());
    HighlightCategories::Live().Reset(5);
}

// The merged model's placement carries the highlight to the renderer for the highlighted members'
// parts alone: idle ones in the steady layer (1), the pulsing one in both (3) with the pulse as the
// second colour; a removed member stays left out whatever its bits; nothing highlighted, no layers.
TEST_F(SceneryInstancesTest, HighlightedMembersDrawAloneInTheHighlightLayersOfTheMergedModel)
{
    HighlightCategories::Live().SetMode(5, 0);
    HighlightCategories::Live().SetScale(5, 3);
    auto group = Make({Object(1, 1, 1), Object(2, 2, 2), Object(3, 3, 3), Object(4, 4, 4)});
    group->SetMergedModel(MakeShared<kor::testing::RecordingModel>("merged", std::make_shared<kor::testing::CallLog>()));
    group->RemoveAt(-1, 0, 4, 4, 10);
    HighlightContext context;
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    auto instance = [&](std::size_t i) -> SceneryInstanceEntity& { return *group->GetRecords()[i].instance; };

    // Even without a highlight the removed member has to be listed as hidden. It appears in the
    // plain list of keys, while the layer list stays empty because no member needs a layer.
    graphics::ModelViewPlacement plain = group->MakeDrawPlacement();
    EXPECT_TRUE(plain.materialLayers.empty());
    EXPECT_EQ(plain.highlightColour[3], 0.0f);
    ASSERT_EQ(plain.hiddenMaterials.size(), 1u);
    EXPECT_EQ(plain.hiddenMaterials[0], 4);

    instance(1).HoverHighlight(7);
    instance(1).GetHighlight().intensity = 1.0f;
    group->UpdateHighlight(context, 0.0f, 7);
    graphics::ModelViewPlacement hovered = group->MakeDrawPlacement();
    std::vector<std::tuple<std::int32_t, int, int>> layers;
    for (const graphics::HiddenMaterial& entry : hovered.materialLayers)
        layers.emplace_back(entry.key, entry.hidden, entry.layer);
    // The layer list also carries the hidden keys, in key order: key 2 shown in layer 1, key 4
    // hidden with layer 0. Members 1 and 3 are not listed, so they draw as usual and in no
    // highlight layer.
    EXPECT_EQ(layers, (std::vector<std::tuple<std::int32_t, int, int>>{{2, 0, 1}, {4, 1, 0}}));
    EXPECT_FLOAT_EQ(hovered.highlightColour[3], group->GetSteadyHighlight().colour[3]);
    EXPECT_GT(hovered.highlightColour[3], 0.0f);
    EXPECT_EQ(hovered.highlightWidth, 3.0f);
    EXPECT_EQ(hovered.secondHighlightColour[3], 0.0f);

    // A second member flashed: it pulses, drawn in both layers, the pulse block as second colour.
    instance(2).GetHighlight().intensity = 1.0f;
    instance(2).FlashHighlight(7);
    // The phase must be set after the flash, which writes its own starting value. The intensity is
    // set before it because the flash reads it.
    instance(2).GetHighlight().phase = 0.5f;
    group->UpdateHighlight(context, 0.0f, 8);
    graphics::ModelViewPlacement pulsing = group->MakeDrawPlacement();
    // Keys 2, 3 and 4 in order: the hovered one, the pulsing one and the removed one. The hovered
    // member keeps its steady layer while the other pulses.
    ASSERT_EQ(pulsing.materialLayers.size(), 3u);
    EXPECT_EQ(pulsing.materialLayers[1].key, 3);
    EXPECT_EQ(pulsing.materialLayers[1].layer, 3);
    EXPECT_GT(pulsing.secondHighlightColour[3], 0.0f);
    EXPECT_EQ(pulsing.secondHighlightWidth, group->GetPulseHighlight().width);
    HighlightCategories::Live().Reset(5);
}

// A group delivered into a world on screen fades its merged model in over its time; one without a
// fade shows at once.
TEST_F(SceneryInstancesTest, TheMergedModelFadesInFromItsStart)
{
    auto group = Make({Object(1, 1, 1)});
    EXPECT_EQ(group->MakeDrawPlacement(5000).fade, 0.0f);
    // The fade runs from -1 to 0, and 0 means fully shown. Time 1150 is half way at -0.5, so the
    // fade lasts 300: (1150 - 1000) / 300 - 1 = -0.5. Times before the start, such as 900, are
    // held at -1.
    group->SetFadeIn(1000, SceneryBatchGroup::kFadeInTime);
    EXPECT_FLOAT_EQ(group->MakeDrawPlacement(900).fade, -1.0f);
    EXPECT_FLOAT_EQ(group->MakeDrawPlacement(1150).fade, -0.5f);
    EXPECT_EQ(group->MakeDrawPlacement(1300).fade, 0.0f);
    // At time 1000 the formula alone would give -1 again. Reaching the end at 1300 has closed the
    // fade, so a later call with an earlier time cannot make the model vanish.
    EXPECT_EQ(group->MakeDrawPlacement(1000).fade, 0.0f) << "faded in for good";
}

// A member marked important highlights in the important category (on by default) with the request
// category off and no hover, quiet or not; the group rests again once the mark is taken off.
TEST_F(SceneryInstancesTest, AMemberMarkedImportantShowsTheImportantHighlightInItsGroup)
{
    // With this category off, any highlight found later must come from the important mark.
    HighlightCategories::Live().SetMode(5, 0);
    SceneryInstanceRecord quiet = Object(2, 2, 2);
    quiet.quietHighlight = true;
    auto group = Make({Object(1, 1, 1), quiet});
    group->SetMergedModel(MakeShared<kor::testing::RecordingModel>("merged", std::make_shared<kor::testing::CallLog>()));
    HighlightContext context;
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    group->UpdateHighlight(context, 0.1f, 1);
    EXPECT_FALSE(group->IsHighlightActive());
    EXPECT_EQ(group->GetSteadyHighlight().colour[3], 0.0f);

    SceneryInstanceEntity& marked = *group->GetRecords()[1].instance;
    marked.SetShownAsImportant(true);
    // The mark wakes the group at once, before any update; a resting group would otherwise have no
    // reason to look at its members.
    EXPECT_TRUE(group->IsHighlightActive());
    group->UpdateHighlight(context, 0.1f, 2);
    // Colour and width are compared with the live category and not with fixed numbers, so changed
    // defaults do not break the test.
    const HighlightCategories::Category& important = GetLiveCategory(7);
    const ModelHighlight& steady = group->GetSteadyHighlight();
    EXPECT_FLOAT_EQ(steady.colour[0], important.red);
    EXPECT_FLOAT_EQ(steady.colour[1], important.green);
    EXPECT_FLOAT_EQ(steady.colour[2], important.blue);
    EXPECT_FLOAT_EQ(steady.colour[3], HighlightSettings::kOutlineAlpha);
    EXPECT_EQ(steady.width, static_cast<float>(important.scale));
    ASSERT_EQ(group->GetMainMask().GetEntries().size(), 1u);
    EXPECT_EQ(group->GetMainMask().GetEntries()[0].key, 2);

    marked.SetShownAsImportant(false);
    // Removing the mark does not clear the block by itself; the next update does that and then
    // lets the group rest.
    group->UpdateHighlight(context, 0.2f, 3);
    EXPECT_EQ(group->GetSteadyHighlight().colour[3], 0.0f);
    EXPECT_FALSE(group->IsHighlightActive());
    HighlightCategories::Live().Reset(5);
}

TEST_F(SceneryInstancesTest, PickCandidatesAreShownInteractiveInstancesOnTheLevelWhileTheListHasRoom)
{
    std::vector<SceneryInstanceRecord> records;
    for (std::uint32_t key = 1; key <= 5; ++key) {
        // Each key differs in one respect: 2 is removed below, 3 fails the screen check, 4 has no
        // interaction and 5 is on level 1. Only key 1 passes all the rules on level 0.
        SceneryInstanceRecord record = Object(key, static_cast<std::int32_t>(key), 0);
        record.interaction = key == 4 ? 0 : 1;
        record.level = key == 5 ? 1 : 0;
        records.push_back(record);
    }
    auto group = Make(records);
    group->RemoveAt(-1, 0, 2, 0, 10);
    std::int32_t asked = 0;
    const auto passes = [&](graphics::SceneNode& node) {
        ++asked;
        // Tile 3 has its centre at 3 * 512 + 256 = 1792, a value that a float holds exactly, so
        // the plain comparison is enough.
        return node.GetWorldPosition().x != 3 * 512 + 256;  // key 3 is off the screen
    };
    std::vector<shared_ptr<Entity>> candidates;
    // The group adds candidates only while the list has spare capacity, so the caller has to
    // reserve before the call. A list without room would stay as it is.
    candidates.reserve(8);
    group->CollectPickCandidates(0, passes, candidates);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].Get(), group->GetRecords()[0].instance.Get());
    // Only keys 1 and 3 reach the callback. The cheaper rules on level, removal and interaction
    // are applied first, which matters because the callback stands for a screen test.
    EXPECT_EQ(asked, 2);
    // Level -1 accepts each level. The list is added to and not cleared, so the earlier entry for
    // key 1 stays and keys 1 and 5 follow, three in all.
    group->CollectPickCandidates(-1, passes, candidates);
    EXPECT_EQ(candidates.size(), 3u);  // key 5 on level 1 too

    std::vector<shared_ptr<Entity>> full;
    full.reserve(1);
    full.push_back(group->GetRecords()[2].instance);
    group->CollectPickCandidates(-1, passes, full);
    EXPECT_EQ(full.size(), 1u);
    // An unchanged capacity shows that the list was not reallocated to make room for further
    // candidates.
    EXPECT_EQ(full.capacity(), 1u);
}

// An emitter system per three-point attachment, recording the last update it was handed.
class RecordingEmitterSystem final : public graphics::AttachmentParticleSystem {
public:
    // An emitter is recognised by the address of the attachment last passed to UpdateEmitter, so a
    // new system belongs to none until its first update.
    bool IsEmittingFor(const graphics::EmitterAttachment& a) const override { return source == &a; }
    void UpdateEmitter(const graphics::EmitterAttachment& a, const math::Vector3 (&world)[3], bool off) override
    {
        source = &a;
        // One corner of the triangle is enough to check where the emitter was placed.
        first = world[0];
        disabled = off;
    }
    const graphics::EmitterAttachment* source = nullptr;
    math::Vector3 first;
    bool disabled = false;
};

class RecordingEmitterSide final : public graphics::AttachmentParticleSide {
public:
    kor::shared_ptr<graphics::AttachmentParticleSystem> CreateEmitterSystem(const graphics::EmitterAttachment&) override
    {
        // The list keeps a share in each system, so its last state can still be read after the
        // group lets go of it, and its length counts how many were ever made.
        made.push_back(MakeShared<RecordingEmitterSystem>());
        return made.back();
    }
    kor::shared_ptr<graphics::AttachmentParticleSystem> CreateSystem(const kor::shared_ptr<graphics::EffectAttachment>&,
                                                                     const game::PoseProvider*,
                                                                     const math::Matrix4&) override
    {
        return {};
    }
    // Whether the system fed by the attachment of key was switched off at its last update.
    bool DisabledFor(std::int32_t key) const
    {
        // Systems without an update so far have no source and are skipped.
        for (const auto& system : made)
            if (system->source && system->source->ownerKey == key)
                return system->disabled;
        // Records the failure without ending the test, so a value still has to be returned
        // afterwards.
        ADD_FAILURE() << "no system for key " << key;
        return false;
    }
    std::vector<kor::shared_ptr<RecordingEmitterSystem>> made;
};

// The merged model's emitter attachments (one per record, at the record's key, a triangle at the
// model's origin) feed the world's particle systems at the group's node each tick. The emitter mask
// switches off the emitters of records the main set hides, taken again after the set changed, and
// always those of records whose definition has no emitter flag; without a side nothing is made and
// the node keeps its no-effects flag.
TEST_F(SceneryInstancesTest, TheMergedModelsEmittersRunUnderTheEmitterMask)
{
    constexpr std::uint16_t kNoEffects = 0x80;
    auto world = MakeShared<testing::ParticleWorldServices>();
    RecordingEmitterSide side;
    std::vector<SceneryInstanceRecord> records{Object(1, 2, 2), Object(2, 4, 2), Object(3, 6, 2)};
    // The third record is left without the emitter flag, so its emitter is the one that must stay
    // off throughout.
    records[0].emitterFlag = true;
    records[1].emitterFlag = true;
    graphics::SceneNode* node = graphics::SceneNode::Create(3);
    node->localPosition = {1000.0f, 0.0f, 0.0f};
    node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    // Built directly because Make passes no world, and the group reaches the particle systems
    // through the world.
    auto group = std::make_unique<SceneryBatchGroup>(node, shared_ptr<WorldServices>(world),
                                                     SceneryGroupServices{&counters, &flags, nullptr},
                                                     std::move(records), true, false);
    auto model = MakeShared<graphics::Model>();
    for (const std::int32_t key : {1, 2, 3}) {
        auto emitter = graphics::EmitterAttachment::Make();
        emitter->kind = 1;
        emitter->recordId = static_cast<std::uint32_t>(10 + key);
        emitter->ownerKey = key;
        for (int i = 0; i < 3; ++i)
            emitter->blocks[i][3] = emitter->blocks[i][4] = -1;
        // The blocks hold integers, so the coordinates go in as the bit pattern of a float. With
        // the other coordinates left at their defaults, the second point lies 1 along x and the
        // third 1 along z.
        emitter->blocks[1][0] = std::bit_cast<std::int32_t>(1.0f);
        emitter->blocks[2][2] = std::bit_cast<std::int32_t>(1.0f);
        model->emitters.push_back(emitter);
    }
    group->SetMergedModel(shared_ptr<graphics::AssetModel>(model));

    // The world exists here but has no attachment side yet, which is a separate case from having
    // no world.
    group->PrepareModel(1);
    EXPECT_TRUE(side.made.empty());
    EXPECT_TRUE(node->HasFlag(kNoEffects)) << "no side: nothing to draw";

    world->particles.SetAttachmentSide([&side]() -> graphics::AttachmentParticleSide* { return &side; });
    group->PrepareModel(2);
    // Stops the test if a system is missing, because the next lines index the list.
    ASSERT_EQ(side.made.size(), 3u);
    EXPECT_FALSE(node->HasFlag(kNoEffects));
    EXPECT_FLOAT_EQ(side.made[0]->first.x, 1000.0f) << "placed at the group's node";
    EXPECT_FALSE(side.DisabledFor(1));
    EXPECT_FALSE(side.DisabledFor(2));
    EXPECT_TRUE(side.DisabledFor(3)) << "its definition lets no emitter run";

    // The change reaches the emitters only at the next PrepareModel, which compares the mask with
    // the changed main set.
    ASSERT_TRUE(group->RemoveAt(-1, 0, 4, 2, 10));
    group->PrepareModel(3);
    EXPECT_TRUE(side.DisabledFor(2));
    EXPECT_FALSE(side.DisabledFor(1));
    // The mask lists only emitters that are switched off: key 2 because it was removed and key 3
    // because of its definition. Key 1 runs and so has no entry.
    ASSERT_EQ(group->GetEmitterMask().size(), 2u);
    EXPECT_EQ(group->GetEmitterMask()[0].key, 2);
    EXPECT_EQ(group->GetEmitterMask()[1].key, 3);
    EXPECT_EQ(group->GetEmitterMask()[1].flag, 1);

    ASSERT_TRUE(group->RestoreAt(-1, 0, 4, 2, 10, 0));
    group->PrepareModel(4);
    EXPECT_FALSE(side.DisabledFor(2));
    EXPECT_EQ(side.made.size(), 3u) << "the systems are kept from tick to tick";

    group->Unload();
    EXPECT_TRUE(group->GetEmitterSystems().empty());
    // Preparing the model after an unload is allowed; it makes no systems and puts the node's
    // no-effects flag back.
    group->PrepareModel(5);
    EXPECT_TRUE(node->HasFlag(kNoEffects));
}

// The draw's placement brings the forward pass's rules up to date first: under a roofed area whose
// roofs the grid hides, an upper-floor object is left out of the merged model's draw (and its
// instance hidden by level); once the grid hides nothing, the level rule shows it again.
TEST_F(SceneryInstancesTest, TheDrawLeavesOutObjectsUnderHiddenRoofs)
{
    for (std::int32_t x = 20; x <= 22; ++x)
        for (std::int32_t z = 20; z <= 22; ++z)
            flags.Set(0, x, z, WorldTileFlags::kRoofed);
    RoofGrid grid;
    grid.Update(flags, 3, {0, 21, 21}, 0, 0);
    // Confirms that the grid hides the tile before the group is involved, so a failure further
    // down points at the group and not at the grid.
    ASSERT_TRUE(grid.IsTileHidden(1, 21, 21));
    std::vector<SceneryInstanceRecord> records{Object(5, 21, 21), Object(6, 40, 40)};
    // Both objects are on level 1, over the roofed area marked on level 0. The one on tile 40, 40
    // lies outside that area and shows that the rule goes by tile and not by level alone.
    for (SceneryInstanceRecord& record : records)
        record.level = 1;
    auto group = Make(std::move(records));
    SceneryMaskView view;
    view.roofMode = true;
    view.roofs = &grid;
    // Passing the view makes this call apply the level rule first, so it changes the masks and the
    // instances besides building a placement.
    const graphics::ModelViewPlacement placement = group->MakeDrawPlacement(0, &view);
    EXPECT_EQ(std::vector<std::int32_t>(placement.hiddenMaterials.begin(), placement.hiddenMaterials.end()),
              std::vector<std::int32_t>{5});
    EXPECT_TRUE(group->GetRecords()[0].instance->IsHiddenByLevel());
    EXPECT_FALSE(group->GetRecords()[1].instance->IsHiddenByLevel());
    // Turning the roof mode off is enough; the grid still marks the tile as hidden but is no
    // longer consulted.
    view.roofMode = false;
    EXPECT_TRUE(group->MakeDrawPlacement(0, &view).hiddenMaterials.empty());
    EXPECT_FALSE(group->GetRecords()[0].instance->IsHiddenByLevel());
}

}  // namespace
}  // namespace kor::game
