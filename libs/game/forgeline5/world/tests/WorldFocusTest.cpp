/*
 * Drives a World through focus changes and checks which squares it wants, loads, releases and
 * reports as loaded. A focus point and a draw distance setting give a rectangle of wanted squares,
 * sorted by priority; UpdateFocus requests and drops squares to match and returns a percentage
 * together with a stage naming what holds it back. The later tests call RequestSquare directly to
 * check where a square's data comes from. The fixture's step, renderer and zones stand in for the
 * surroundings: tests set them up before a call and read the recorded calls after it.
 */
#include "game/forgeline5/world/tests/WorldTestSupport.h"

#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/scene/SceneNodeOwner.h"

#include <algorithm>

namespace kor::game {
namespace {

using testing::MakeSubstitutionTable;
using testing::WorldFixture;
using WorldFocusTest = WorldFixture;

// What the wanted list must hold for one square; a case lists just a few telling squares, not the
// whole rectangle.
struct Spot {
    std::int32_t x, z;
    std::uint32_t priority;
    std::uint8_t edges;
};
struct WantedCase {
    const char* name;
    std::uint8_t setting;
    math::Vector3 focus;
    // Lowest x, lowest z, highest x, highest z, with both ends included.
    std::int32_t rect[4];
    std::vector<Spot> spots;
};

// World bounds 10..20 on both axes.
const math::Vector3 kCentre{15.5f * 32768, 0, 15.5f * 32768};
// 100 units inside square (12, 12), next to its low corner, so the nearest squares are 11 and 12
// on each axis rather than 12 and 13.
const math::Vector3 kNearCorner{12 * 32768 + 100, 0, 12 * 32768 + 100};
// The middle of the first column of the world, where the rectangle would reach beyond the lowest
// x.
const math::Vector3 kEdge{10.5f * 32768, 0, 15.5f * 32768};

// Settings 0 and 1 reach one square from the focus square and 2 to 4 reach two, cut to the world's
// bounds: at x 10, setting 4 gives 10 to 12 instead of 8 to 12. The two by two squares nearest the
// focus have priority 0. Corners of an uncut rectangle carry edge bits 12, 6, 3 and 9, going round
// from lowest x and z by way of highest x; where the world's bound cuts it, as at (10, 14), the
// bits are 0.
TEST_F(WorldFocusTest, WantedRectangleOrderAndEdgesOverSettingsAndPoints)
{
    const WantedCase cases[] = {
        {"centre, setting 0", 0, kCentre, {14, 14, 16, 16}, {{15, 15, 0, 0}, {16, 16, 0, 3}, {14, 14, 2, 12}, {16, 14, 2, 6}}},
        {"centre, setting 1", 1, kCentre, {14, 14, 16, 16}, {{14, 16, 2, 9}}},
        {"centre, setting 2", 2, kCentre, {13, 13, 17, 17}, {{13, 13, 4, 12}, {17, 17, 4, 3}, {17, 15, 2, 0}, {14, 17, 3, 1}}},
        {"centre, setting 3", 3, kCentre, {13, 13, 17, 17}, {{13, 17, 4, 9}}},
        {"centre, setting 4", 4, kCentre, {13, 13, 17, 17}, {{16, 15, 0, 0}, {15, 13, 2, 0}}},
        {"near a corner, setting 0", 0, kNearCorner, {11, 11, 13, 13}, {{11, 11, 0, 12}, {12, 11, 0, 0}, {11, 12, 0, 0}, {12, 12, 0, 0}, {13, 13, 2, 3}}},
        {"near a corner, setting 2", 2, kNearCorner, {10, 10, 14, 14}, {{11, 11, 0, 0}, {10, 10, 4, 12}, {14, 10, 4, 6}}},
        {"minimum-x edge, setting 0", 0, kEdge, {10, 14, 11, 16}, {{10, 14, 1, 0}, {11, 14, 2, 6}, {11, 16, 0, 3}}},
        {"minimum-x edge, setting 4", 4, kEdge, {10, 13, 12, 17}, {{10, 13, 2, 0}, {12, 13, 4, 6}, {11, 17, 3, 1}}},
    };
    for (const WantedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = Make(10, 10, 20, 20);
        world->SetDrawDistanceSetting(c.setting);
        world->BuildWantedList(c.focus);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(world->GetWantedRectangle()[k], c.rect[k]) << k;
        const auto& wanted = world->GetWantedList();
        // One entry for each square of the rectangle: 9 or 25 when uncut, 2 * 3 = 6 for the edge
        // case with setting 0.
        ASSERT_EQ(wanted.size(), static_cast<std::size_t>((c.rect[2] - c.rect[0] + 1) * (c.rect[3] - c.rect[1] + 1)));
        // Sorted by priority, and within one priority in x-then-z order.
        for (std::size_t i = 1; i < wanted.size(); ++i) {
            const WantedSquare& a = wanted[i - 1];
            const WantedSquare& b = wanted[i];
            ASSERT_TRUE(a.priority < b.priority || (a.priority == b.priority && (a.x < b.x || (a.x == b.x && a.z < b.z))))
                << i;
        }
        for (const Spot& spot : c.spots) {
            SCOPED_TRACE(std::to_string(spot.x) + "," + std::to_string(spot.z));
            auto it = std::find_if(wanted.begin(), wanted.end(),
                                   [&spot](const WantedSquare& e) { return e.x == spot.x && e.z == spot.z; });
            ASSERT_NE(it, wanted.end());
            EXPECT_EQ(it->priority, spot.priority);
            EXPECT_EQ(it->edgeBits, spot.edges);
        }
    }
}

// Square (0, 0) is part of this world, so the position is within bounds; a focus at exactly zero
// is still ignored, even with the first argument true.
TEST_F(WorldFocusTest, TheOriginFocusDoesNothing)
{
    auto world = Make(0, 0, 4, 4);
    EXPECT_EQ(world->UpdateFocus(true, {0, 0, 0}, nullptr, 0), 0);
    EXPECT_TRUE(step.calls.empty());
    EXPECT_TRUE(world->GetWantedList().empty());
    EXPECT_EQ(world->CountLoadedSquares(), 0);
}

// Covers a move inside one square, which must not release anything, and then a move to the next
// square, which must release exactly the column left behind.
TEST_F(WorldFocusTest, SmallMovesKeepTheListAndFarMovesRelease)
{
    auto world = Make(10, 10, 20, 20);
    EXPECT_EQ(world->UpdateFocus(false, kCentre, nullptr, 0), 100);
    EXPECT_EQ(world->CountLoadedSquares(), 9);
    const std::vector<WantedSquare> before = world->GetWantedList();
    step.calls.clear();
    // From the middle of square 15, 1000 and 1500 units are far too little to leave it, as a side
    // is 32768.
    world->UpdateFocus(false, {kCentre.x + 1000, 0, kCentre.z + 1500}, nullptr, 0);
    EXPECT_EQ(std::count_if(step.calls.begin(), step.calls.end(), [](const std::string& s) { return s.rfind("unload", 0) == 0; }), 0);
    ASSERT_EQ(world->GetWantedList().size(), before.size());
    // Just the positions and their order are compared, so priorities and edge bits may differ.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), world->GetWantedList().begin(),
                           [](const WantedSquare& a, const WantedSquare& b) { return a.x == b.x && a.z == b.z; }));
    // Two squares along x: the first column leaves, a new one arrives.
    step.calls.clear();
    // The rectangle goes from x 14 to 16 to x 15 to 17, with z unchanged, so the three squares at
    // x 14 must go and those at x 17 arrive.
    world->UpdateFocus(false, Centre(16, 15), nullptr, 0);
    std::vector<std::string> unloads;
    std::copy_if(step.calls.begin(), step.calls.end(), std::back_inserter(unloads),
                 [](const std::string& s) { return s.rfind("unload", 0) == 0; });
    EXPECT_EQ(unloads, (std::vector<std::string>{"unload 14,14", "unload 14,15", "unload 14,16"}));
    // A released square reads as failed, not as pending, and its slot no longer holds an object.
    EXPECT_TRUE(world->GetSquareLoadState(14, 15).IsFailed());
    EXPECT_FALSE(world->GetSquareSlot(14, 15).square);
    EXPECT_TRUE(world->GetSquareLoadState(17, 15).IsReady());
    EXPECT_EQ(world->GetFocusSquare()->GetSquareX(), 16u);
}

// Levels change at half, one, one and a half and two square sides, and a distance exactly on a
// limit takes the farther level. The table holds no distance that gives level 4.
TEST_F(WorldFocusTest, DetailLevelsByDistance)
{
    auto world = Make(10, 10, 20, 20);
    const std::pair<float, int> levels[] = {{0, 0},     {16383, 0}, {16384, 1}, {32767.9f, 1}, {32768, 2},
                                            {49152, 3}, {65535, 3}, {65536, 5}, {1e6f, 5}};
    for (const auto& [distance, level] : levels)
        EXPECT_EQ(world->GetDetailLevel(distance), level) << distance;
    world->SetDrawDistanceSetting(4);
    world->UpdateFocus(false, kCentre, nullptr, 0);
    // Distance is to the nearest side of a square, not its middle. From 15.5, square 16 is 16384
    // away and gets level 1; 17 and 13 are 49152 away and get 3. Square (13, 13) is that far on
    // both axes, about 69511, and gets 5.
    EXPECT_EQ(world->GetSquareSlot(15, 15).square->GetTargetLoadState(), 0);
    EXPECT_EQ(world->GetSquareSlot(16, 15).square->GetTargetLoadState(), 1);
    EXPECT_EQ(world->GetSquareSlot(17, 15).square->GetTargetLoadState(), 3);
    EXPECT_EQ(world->GetSquareSlot(13, 15).square->GetTargetLoadState(), 3);
    EXPECT_EQ(world->GetSquareSlot(13, 13).square->GetTargetLoadState(), 5);
}

// An entity under a near square that is half loaded and weighs as much as ten squares.
class HalfLoadedFocusOwner final : public graphics::SceneNodeOwner {
public:
    bool IsStaticScenery() const override { return false; }
    bool IsDrawable() const override { return false; }
    std::int32_t HitTest(graphics::SceneHitList*, const math::Vector4&, std::int32_t, std::int32_t) override
    {
        return 0;
    }
    std::int8_t GetKind() const override { return 0; }
    float GetLoadWeight() const override { return 10.0f; }
    float GetLoadProgress() const override { return 0.5f; }
    // Does nothing, as does AdvanceLoadState, so the entity stays half loaded however often the
    // focus is updated.
    void Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&) override {}
    void AdvanceLoadState(bool) override {}
};

TEST_F(WorldFocusTest, LoadedPercentageFromReadySquaresBacklogAndNearSquares)
{
    auto world = Make(10, 10, 20, 20);
    world->SetDrawDistanceSetting(2);
    const std::uint64_t flags = kLoadProbeBacklog;
    renderer.backlog = 5;
    renderer.probes = true;
    EXPECT_EQ(world->UpdateFocus(false, kCentre, &flags, 1), 75);
    EXPECT_EQ(world->GetFocusStage(), FocusStage::Lighting);
    EXPECT_EQ(world->GetWantedList().size(), 25u);
    // One probe for each wanted square, 5 * 5 with setting 2.
    EXPECT_EQ(std::count_if(renderer.calls.begin(), renderer.calls.end(),
                            [](const std::string& s) { return s.rfind("probe ", 0) == 0; }),
              25);
    // The same call with the backlog gone reaches 100, so the missing quarter came from the
    // backlog alone.
    renderer.backlog = 0;
    EXPECT_EQ(world->UpdateFocus(false, kCentre, &flags, 1), 100);
    EXPECT_EQ(world->GetFocusStage(), FocusStage::Squares);

    // A near square's entity still loading holds the share back: the scenery stage.
    const auto near = std::find_if(world->GetWantedList().begin(), world->GetWantedList().end(),
                                   [](const WantedSquare& entry) { return entry.priority == 0; });
    ASSERT_NE(near, world->GetWantedList().end());
    graphics::SceneNode* squareNode = world->GetSquareSlot(near->x, near->z).square->GetNode();
    ASSERT_NE(squareNode, nullptr);
    HalfLoadedFocusOwner loading;
    graphics::SceneNode* child = graphics::SceneNode::Create();
    child->SetOwner(&loading);
    squareNode->AddChild(child);
    EXPECT_LT(world->UpdateFocus(false, kCentre, &flags, 1), 100);
    EXPECT_EQ(world->GetFocusStage(), FocusStage::Scenery);
    EXPECT_STREQ(World::GetFocusStageName(FocusStage::Scenery), "scenery");
    // The child points at an owner on this stack frame, which is destroyed before the world is, so
    // it has to leave the scene first.
    squareNode->RemoveChild(child);
    child->Destroy();

    // A near square without its terrain holds the whole percentage at 0.
    auto other = Make(10, 10, 20, 20);
    other->SetDrawDistanceSetting(2);
    // Square (16, 16) has priority 0 for this focus, which makes it a near square.
    step.withoutTerrain.insert({16, 16});
    EXPECT_EQ(other->UpdateFocus(false, kCentre, nullptr, 0), 0);
    EXPECT_EQ(other->GetFocusStage(), FocusStage::Terrain);
    EXPECT_STREQ(World::GetFocusStageName(other->GetFocusStage()), "terrain");
    // Replaces the set instead of adding to it. Square (14, 14) is wanted but has priority 2, so
    // its missing terrain does not force the result to 0.
    step.withoutTerrain = {{14, 14}};
    auto third = Make(10, 10, 20, 20);
    // Eight of nine squares are ready: 800 / 9 is 88.9, cut down to 88.
    EXPECT_EQ(third->UpdateFocus(false, kCentre, nullptr, 0), 88);
    EXPECT_EQ(third->GetFocusStage(), FocusStage::Squares);
}

// Square (3, 3) of a world with the map set's table (zone 50): listed squares have a substitute.
struct SourceCase {
    const char* name;
    const LoadResult* zone;  // null: no record (Failed)
    // Passed as the last argument of SetReady; the argument before it stays 9, so a match with
    // zone 50 can come from this id alone.
    std::int32_t wholeId;
    bool listed;
    bool created;
    bool table;
    // Whether IsEmptySquare must hold: the square exists but has no data to load.
    bool noData;
};

// A pending record creates nothing yet. Otherwise a listed square takes its substitute, unless its
// record names the table's own zone, 50, which uses the square's own data. An unlisted square
// becomes empty when its record is ready and names another zone or -1; a failed record does not
// make it empty.
TEST_F(WorldFocusTest, SourceChoiceOverZoneRecordsIdsAndEntries)
{
    const SourceCase cases[] = {
        {"pending", &LoadResult::Pending(), 0, true, false, false, false},
        {"failed, listed", &LoadResult::Failed(), 0, true, true, true, false},
        {"failed, not listed", &LoadResult::Failed(), 0, false, true, false, false},
        {"negative, listed", &LoadResult::Ready(), -1, true, true, true, false},
        {"negative, not listed", &LoadResult::Ready(), -1, false, true, false, true},
        {"the table's zone, listed", &LoadResult::Ready(), 50, true, true, false, false},
        {"the table's zone, not listed", &LoadResult::Ready(), 50, false, true, false, false},
        {"another zone, listed", &LoadResult::Ready(), 9, true, true, true, false},
        {"another zone, not listed", &LoadResult::Ready(), 9, false, true, false, true},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the cases in this loop, so the record left by the one before
        // has to go.
        zones.squares.clear();
        if (c.zone->IsReady())
            zones.SetReady(3, 3, 9, c.wholeId);
        else
            zones.SetResult(3, 3, *c.zone);
        std::vector<testing::SubstituteSquare> substitutes;
        // Positions in the table are in tiles, 64 to a square, so the source of square (3, 3) is
        // checked below as square (40, 41).
        if (c.listed)
            substitutes.push_back({3 * 64, 3 * 64, 40 * 64, 41 * 64});
        auto world = Make(3, 3, 3, 3, MakeSubstitutionTable(50, substitutes));
        const LoadResult& state = world->RequestSquare({3, 3, 0, 0}, Centre(3, 3), true, false, 0);
        const shared_ptr<MapSquare>& square = world->GetSquareSlot(3, 3).square;
        EXPECT_EQ(static_cast<bool>(square), c.created);
        if (!c.created) {
            EXPECT_TRUE(state.IsPending());
            continue;
        }
        EXPECT_EQ(static_cast<bool>(square->GetChunkTable()), c.table);
        EXPECT_EQ(square->IsEmptySquare(), c.noData);
        if (c.table) {
            EXPECT_EQ(square->GetChunkTable()->GetSources().at(0), (SquarePosition{40, 41}));
        }
    }
}

TEST_F(WorldFocusTest, AWorldWithoutChunkMapOrTableLoadsEverySquareFromItsOwnData)
{
    // With a table, an unlisted square whose record has -1 would be empty; without one, the same
    // record has no such effect.
    zones.SetReady(2, 2, 9, -1);
    auto world = Make(2, 2, 2, 2);
    world->RequestSquare({2, 2, 0, 0}, Centre(2, 2), true, false, 0);
    const shared_ptr<MapSquare>& square = world->GetSquareSlot(2, 2).square;
    ASSERT_TRUE(square);
    EXPECT_FALSE(square->GetChunkTable());
    EXPECT_FALSE(square->IsEmptySquare());
}

// The third argument of RequestSquare is what allows the retry: with false the square stays empty
// although its record has changed, with true the new record is used.
TEST_F(WorldFocusTest, ANoDataSquareIsRetriedOnlyWhenTheFocusChanges)
{
    zones.SetReady(3, 3, 9, 9);
    auto world = Make(3, 3, 3, 3, MakeSubstitutionTable(50, {}));
    world->RequestSquare({3, 3, 0, 0}, Centre(3, 3), true, false, 0);
    // Kept as a plain pointer so that the last check can show the retry reuses the same object
    // instead of replacing it.
    MapSquare* square = world->GetSquareSlot(3, 3).square.Get();
    ASSERT_TRUE(square->IsEmptySquare());
    zones.SetReady(3, 3, 50, 50);
    world->RequestSquare({3, 3, 0, 0}, Centre(3, 3), false, false, 0);
    EXPECT_TRUE(square->IsEmptySquare());
    world->RequestSquare({3, 3, 0, 0}, Centre(3, 3), true, false, 0);
    EXPECT_FALSE(square->IsEmptySquare());
    EXPECT_EQ(world->GetSquareSlot(3, 3).square.Get(), square);
}

}  // namespace
}  // namespace kor::game
