/*
 * Drives the scene manager tick by tick and checks when it loads, where its focus lies and what it
 * resets. Most tests place a player in a small world, set the main state and call Tick, which runs
 * the entity lists first and the focus update last; the load percentage that results decides the
 * loading flag. That flag has two thresholds and so depends on the previous state, which is why
 * tests set a percentage beforehand to reach a known start. The fake square step decides by its
 * default code whether squares get built, and the zone tests call the zone step directly instead
 * of ticking.
 */
#include "game/forgeline5/entities/manager/tests/SceneManagerTestSupport.h"

namespace kor {
namespace {

using game::TilePosition;

// Edge of a map square in world units, 64 tiles of 512. Thus 12.5 * 32768 = 409600 is the middle
// of square 12, the centre of the test world.
constexpr float kSquare = 32768.0f;

class SceneManagerTest : public testing::SceneManagerFixture {
protected:
    // A 5 x 5-square world around square 12.
    game::World& MakeWorld() { return SceneManagerFixture::MakeWorld(10, 14); }
    // Hides the fixture's method and swaps the last two arguments: size comes before level here,
    // but after it in the call below.
    void SetPlayer(float x, float z, std::int32_t size = 1, std::int32_t level = 0)
    {
        SceneManagerFixture::SetPlayer({x, 0.0f, z}, level, size);
    }
};

TEST_F(SceneManagerTest, TickRunsItsStepsInOrderAndTheWorldStepsOnlyInGame)
{
    game::World& world = MakeWorld();
    SetPlayer(12.5f * kSquare, 12.5f * kSquare);
    // Square updates go into the same list as the other calls; with separate logs their order
    // against the tick's steps could not be checked.
    step.sharedLog = &sides.calls;
    // Gives the tick a pending change to consume; the list must be empty afterwards.
    world.AddChangedArea(12, 12, 0, 0, 3, 3);
    manager.Tick(7, 3, true);
    std::vector<std::string> calls = sides.Take();
    const std::vector<std::string> head = {"animated models", "players 7 last", "npcs 7",   "projectiles 7 3",
                                           "ground items",    "spot anims 7",   "location changes", "hints",
                                           "world markers",   "world scene 7",  "world models"};
    ASSERT_GT(calls.size(), head.size());
    // Only the leading steps are compared exactly, since the number of square updates that follow
    // depends on the world.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    // The focus update (the square loads) comes last.
    EXPECT_EQ(calls[head.size()].rfind("update ", 0), 0u) << calls[head.size()];
    EXPECT_TRUE(world.GetChangedAreas().empty());

    // Outside the game the entity lists still run, but the two world steps are left out even
    // though a world exists.
    for (std::int32_t state : {0, 10, 35}) {
        sides.mainState = state;
        manager.Tick(8, 4, false);
        calls = sides.Take();
        EXPECT_FALSE(Has(calls, "world scene 8")) << state;
        EXPECT_FALSE(Has(calls, "world models")) << state;
        EXPECT_TRUE(Has(calls, "players 8")) << state;
    }
    // Without a world nothing but the lists runs, and the percentage is 0.
    holder.Reset();
    sides.mainState = kSceneStateInGame;
    manager.Tick(9, 5, false);
    EXPECT_FALSE(Has(sides.Take(), "world scene 9"));
    EXPECT_EQ(manager.GetLoadedPercent(), 0);
}

TEST_F(SceneManagerTest, DrawRadiusRampsByTheFrameTime)
{
    game::WorldInstanceHolder::DrawRadius& ramp = holder.GetDrawRadius();
    ramp.fadeState = 1;
    // The radius grows by 960 a tick up to 8000: tick 8 gives 7680, and tick 9 would give 8640 but
    // is capped. The inner radius trails by 1000 and stops at 0, as in tick 1, where 960 - 1000 is
    // negative.
    for (std::uint32_t tick = 1; tick <= 9; ++tick) {
        manager.Tick(tick, 0, true);
        SCOPED_TRACE(tick);
        EXPECT_EQ(ramp.currentTick, tick);
        EXPECT_EQ(ramp.previousTick, tick - 1);
        const float expected = std::min(960.0f * static_cast<float>(tick), 8000.0f);
        EXPECT_NEAR(ramp.radius, expected, 0.01f);
        // The tolerance grows with the radius, because squaring magnifies a small rounding error
        // in it.
        EXPECT_NEAR(ramp.radiusSquared, expected * expected, expected);
        EXPECT_NEAR(ramp.innerRadius, std::max(expected - 1000.0f, 0.0f), 0.01f);
    }
    EXPECT_EQ(ramp.radius, 8000.0f);
    ramp.fadeState = 2;
    std::uint32_t tick = 10;
    // The upper bound keeps a fade that does not finish from hanging the test. Shrinking starts in
    // tick 10 and ends in tick 34, and the final increment leaves 35.
    while (ramp.fadeState == 2 && tick < 40)
        manager.Tick(tick++, 0, true);
    EXPECT_EQ(ramp.fadeState, 0);
    EXPECT_EQ(ramp.radius, 0.0f);
    // 8,000 shrinks by 320 a tick: 25 ticks.
    EXPECT_EQ(tick, 35u);
}

TEST_F(SceneManagerTest, LoadingHysteresisBetweenTheThresholds)
{
    struct Case {
        bool loading;
        std::int32_t percent;
        bool expected;
    };
    // Loading starts below 20 and ends at 90, so 19 starts it and 20 does not, while 89 keeps it
    // and 90 ends it. Between the two the earlier state holds.
    for (const Case& c : {Case{false, 19, true}, Case{false, 20, false}, Case{true, 89, true}, Case{true, 90, false},
                          Case{true, 10, true}}) {
        ClientSceneManager scene{sides, &holder};
        // A new manager per case is first brought to the wanted state: 0 is below the enter
        // threshold, 100 above the leave threshold.
        scene.SetLoadedPercent(c.loading ? 0 : 100);
        ASSERT_EQ(scene.IsLoading(), c.loading);
        scene.SetLoadedPercent(c.percent);
        EXPECT_EQ(scene.IsLoading(), c.expected) << c.loading << " " << c.percent;
        EXPECT_EQ(scene.GetLoadedPercent(), c.percent);
    }
    // New thresholds keep the loading flag only below the new leave threshold.
    manager.SetLoadedPercent(0);
    manager.SetLoadedPercent(50);
    // At 50 percent the phase was still running under the leave threshold of 90; lowering that to
    // 40 ends it at once.
    manager.SetLoadingThresholds(10, 40);
    EXPECT_FALSE(manager.IsLoading());
    manager.SetLoadedPercent(5);
    EXPECT_TRUE(manager.IsLoading());
    manager.SetLoadingThresholds(10, 60);
    EXPECT_TRUE(manager.IsLoading());
}

TEST_F(SceneManagerTest, LoadingStartsInTheTickOnlyWhenTheFocusHadToMove)
{
    game::World& world = MakeWorld();
    step.defaultCode = 1;  // nothing ever builds: 0 %
    SetPlayer(12.5f * kSquare, 12.5f * kSquare);
    // The first focus lies far from the unset one: it had to move.
    manager.Tick(1, 0, true);
    EXPECT_EQ(manager.GetLoadedPercent(), 0);
    EXPECT_TRUE(manager.IsLoading());
    manager.SetLoadedPercent(100);
    ASSERT_FALSE(manager.IsLoading());
    const float reach = static_cast<float>(world.GetDrawDistance());
    // 600 units short of the draw distance, so the focus stays and the low percentage alone does
    // not start loading.
    SetPlayer(12.5f * kSquare + reach - 600.0f, 12.5f * kSquare);
    manager.Tick(2, 0, true);
    EXPECT_FALSE(manager.IsLoading());
    // Past the draw distance: the focus moves onto the player's corner tile and loading starts.
    const float x = 12.5f * kSquare + reach + 1000.0f;
    const float z = 12.5f * kSquare - 300.0f;
    SetPlayer(x, z, 3, 1);
    manager.Tick(3, 0, true);
    EXPECT_TRUE(manager.IsLoading());
    EXPECT_EQ(manager.GetFocus().level, 1);
    // For a player of size 3 the corner tile lies one tile before the centre tile. For z, 409300 /
    // 512 - 1 = 798.4, cut to 798, which gives 408576.
    EXPECT_EQ(manager.GetFocus().position.x, static_cast<float>(static_cast<std::int32_t>(x / 512 - 1)) * 512.0f);
    EXPECT_EQ(manager.GetFocus().position.z, static_cast<float>(static_cast<std::int32_t>(z / 512 - 1)) * 512.0f);
    EXPECT_EQ(sides.Take().back(), "loading starts 0");
}

TEST_F(SceneManagerTest, FocusFlagsLoseThePatientBitsAfter200LoadingTicks)
{
    manager.SetLoadedPercent(0);
    ASSERT_TRUE(manager.IsLoading());
    std::uint32_t tick = 0;
    for (; tick < 200; ++tick)
        manager.Tick(tick, 0, false);
    // Ticks 0 to 199 are the 200 patient ones; the next tick is the first to drop bits, 0x2F
    // losing 0x0B to become 0x24.
    EXPECT_EQ(manager.GetFocusFlags(), 0x2Fu);
    manager.Tick(tick++, 0, false);
    EXPECT_EQ(manager.GetFocusFlags(), 0x24u);
    EXPECT_EQ(manager.GetLoadingTicks(), 201);
    // Reaching the leave threshold of 90 ends the phase and zeroes its tick count. The flags come
    // back only when a new phase ticks.
    manager.SetLoadedPercent(95);
    EXPECT_EQ(manager.GetLoadingTicks(), 0);
    manager.Tick(tick++, 0, false);
    EXPECT_EQ(manager.GetFocusFlags(), 0x24u);  // left alone while not loading
    manager.SetLoadedPercent(0);
    manager.Tick(tick++, 0, false);
    EXPECT_EQ(manager.GetFocusFlags(), 0x2Fu);
}

TEST_F(SceneManagerTest, FocusModesAndTheInitialLoad)
{
    MakeWorld();
    SetPlayer(12.5f * kSquare, 12.5f * kSquare);
    // A region change marks the load as initial, which the focus mode below depends on.
    manager.OnRegionChanged(3, 640, 640);
    ASSERT_TRUE(manager.IsInitialLoad());
    sides.mainState = 10;
    manager.SetLoadedPercent(0);
    manager.Tick(1, 0, true);
    // Mode 1 holds during an initial load that is not complete; at 100 percent the next tick moves
    // to mode 2.
    EXPECT_EQ(manager.GetFocusMode(), 1);
    std::uint32_t tick = 2;
    while (manager.GetLoadedPercent() < 100 && tick < 50)
        manager.Tick(tick++, 0, true);
    ASSERT_EQ(manager.GetLoadedPercent(), 100);
    EXPECT_TRUE(manager.IsInitialLoad());  // not in game yet
    manager.Tick(tick++, 0, true);
    EXPECT_EQ(manager.GetFocusMode(), 2);
    sides.mainState = kSceneStateInGame;
    manager.Tick(tick++, 0, true);
    EXPECT_FALSE(manager.IsInitialLoad());
    // A loading focus key switches the next tick to mode 0, but only while zone focus is enabled.
    manager.SetLoadingFocusKey({0, 20, 30});
    manager.Tick(tick++, 0, true);
    EXPECT_EQ(manager.GetFocusMode(), 0);
    manager.SetZoneFocusEnabled(false);
    manager.Tick(tick++, 0, true);
    EXPECT_EQ(manager.GetFocusMode(), 2);
}

TEST_F(SceneManagerTest, MainStateTable)
{
    struct Case {
        std::int32_t from, to;
        bool reset;
        bool restart;  // SetLoadedPercent(0)
        bool cameras;
    };
    // Going to 10 from a game state drops the world and the focus as well as the percentage. A
    // change to 30 only restarts loading, with the cameras reset too unless it comes from 35, and
    // 30 to 35 or 35 to 36 leaves the loaded world as it is.
    const Case cases[] = {
        {30, 35, false, false, false}, {30, 10, true, true, false},  {35, 30, false, true, false},
        {35, 36, false, false, false}, {35, 10, true, true, false},  {36, 30, false, true, true},
        {36, 10, true, true, false},   {10, 30, false, true, true},  {10, 37, false, true, false},
        {10, 20, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        MakeWorld();
        // Each row gets its own manager on the shared holder, so focus and loading state do not
        // carry over between rows.
        ClientSceneManager scene{sides, &holder};
        SetPlayer(12.5f * kSquare, 12.5f * kSquare);
        scene.Tick(1, 0, true);
        while (scene.GetLoadedPercent() < 100)
            scene.Tick(2, 0, true);
        // Key, free camera and region base are set to non-default values first, so that the checks
        // after the change show they were really cleared.
        scene.SetLoadingFocusKey({0, 1, 1});
        scene.SetFreeCamera(true);
        scene.OnRegionChanged(3, 640, 640);
        sides.Take();
        scene.OnMainStateChanged(c.from, c.to);
        EXPECT_EQ(holder.GetCurrentWorld() == nullptr, c.reset);
        EXPECT_EQ(scene.GetLoadedPercent(), c.restart ? 0 : 100);
        EXPECT_EQ(scene.IsLoading(), c.restart);
        EXPECT_EQ(scene.GetFocus().level == -1, c.reset);
        const std::vector<std::string> calls = sides.Take();
        EXPECT_EQ(Has(calls, "cameras"), c.cameras);
        // The zone focus key becomes {-1, 0, 0} in exactly those rows that reset the cameras.
        EXPECT_EQ(scene.GetZoneFocusKey() == (TilePosition{-1, 0, 0}), c.cameras);
        EXPECT_FALSE(scene.IsFreeCamera());
        EXPECT_EQ(scene.GetRegionBaseX(), 0);
        EXPECT_EQ(scene.GetRegionBaseZ(), 0);
        holder.Reset();
    }
}

TEST_F(SceneManagerTest, RegionChangeRebasesAndClearsTheCameraOverride)
{
    sides.now = 123456;
    // Set before the region change, since a target in the old region's coordinates must not
    // survive the new base.
    manager.SetCameraPositionOverride({1.0f, 2.0f, 3.0f});
    manager.OnRegionChanged(6, 3200, 6400);
    EXPECT_EQ(sides.Take(), std::vector<std::string>{"areas 6 3200,6400 256"});
    EXPECT_EQ(manager.GetRegionKind(), 6);
    EXPECT_EQ(manager.GetRegionBaseX(), 3200);
    EXPECT_EQ(manager.GetRegionBaseZ(), 6400);
    EXPECT_EQ(manager.GetRegionChangeTime(), 123456u);
    EXPECT_TRUE(manager.IsRegionReportWanted());
    EXPECT_TRUE(manager.IsInitialLoad());
    EXPECT_EQ(manager.GetCameraPositionOverride().x, 0.0f);
    EXPECT_EQ(manager.GetCameraPositionOverride().z, 0.0f);
}

TEST_F(SceneManagerTest, ZoneFocusWaitsClearsAndCycles)
{
    const TilePosition a{0, 64, 64};
    const TilePosition b{0, 200, 200};
    const TilePosition failed{0, 300, 300};
    const shared_ptr<game::RegionChunkMap> table = game::testing::MakeSubstitutionTable(1, {});
    // Key a is still loading and has no table, b is ready with one, and the third key is left out
    // of the map to get a failure.
    sides.zones[a] = {&LoadResult::Pending(), {}};
    sides.zones[b] = {&LoadResult::Ready(), table};

    manager.StepZoneFocus(true);  // no key: nothing
    EXPECT_TRUE(sides.Take().empty());
    manager.SetLoadingFocusKey(a);
    manager.StepZoneFocus(true);
    EXPECT_EQ(sides.Take(), std::vector<std::string>{"zone 0,64,64"});
    // A pending zone already becomes the focus key, though no world can be made until its table
    // arrives.
    EXPECT_EQ(manager.GetZoneFocusKey(), a);
    EXPECT_FALSE(holder.GetCurrentWorld());

    manager.SetLoadingFocusKey(failed);
    manager.StepZoneFocus(true);
    // A failed zone clears the key rather than leaving a, the previous one, in place.
    EXPECT_EQ(manager.GetZoneFocusKey(), (TilePosition{-1, 0, 0}));

    manager.SetZoneKeyCycle({a, b}, true);
    manager.SetLoadingFocusKey(b);
    // Keeps the squares unbuilt, so the zone world exists but stays in its loading phase for the
    // checks that follow.
    step.defaultCode = 1;
    manager.StepZoneFocus(false);
    ASSERT_TRUE(holder.GetCurrentWorld());
    EXPECT_TRUE(manager.HasZoneData());
    EXPECT_EQ(manager.GetZoneFocusKey(), b);
    EXPECT_TRUE(manager.IsLoading());
    // The square steps see the tick's last-tick-of-frame flag.
    ASSERT_FALSE(step.updates.empty());
    EXPECT_FALSE(step.updates.back().lastTickOfFrame);
    manager.StepZoneFocus(true);
    EXPECT_TRUE(step.updates.back().lastTickOfFrame);

    step.defaultCode = 0;
    // Ends as soon as the key moves on, which happens once b is fully loaded; the limit of 20
    // guards against a zone that does not finish.
    for (int i = 0; i < 20 && manager.GetZoneFocusKey() == b; ++i)
        manager.StepZoneFocus(true);
    EXPECT_EQ(manager.GetLoadedPercent(), 100);
    // b is the last entry, so the cycle wraps to the first. That zone is still pending, hence no
    // zone data.
    EXPECT_EQ(manager.GetZoneFocusKey(), a);  // the next key of the cycle
    EXPECT_FALSE(manager.HasZoneData());
}

}  // namespace
}  // namespace kor
