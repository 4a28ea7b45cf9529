/*
 * Checks what one drawn game frame asks of the cameras, the view and the world, and in which
 * order. Each test sets fake camera and view values, draws through a helper and searches the list
 * of calls that comes back. Cameras and view write to one list, so their calls can be compared in
 * sequence. Loading matters throughout: a loading frame only clears the target, so tests of the
 * loaded path first tick the manager until the world around the player is complete, and keep the
 * camera target close to the focus so that drawing does not restart loading.
 */
#include "game/forgeline5/entities/manager/tests/SceneManagerTestSupport.h"

namespace kor {
namespace {

constexpr float kDrawSquare = 32768.0f;

class GameViewDrawTest : public testing::SceneManagerFixture {
protected:
    void SetUp() override
    {
        AttachView();
        // Camera lines go into the view's own list, which makes the order between camera and view
        // calls visible.
        cameras.log = &view.calls;
    }
    game::World& MakeWorld() { return SceneManagerFixture::MakeWorld(10, 14); }
    // Fixes the level at 1, the value the viewer and roof checks below rely on.
    void SetPlayer(const math::Vector3& position) { SceneManagerFixture::SetPlayer(position, 1); }
    // Loads fully around the player so that the draw is not loading.
    void LoadAroundPlayer()
    {
        // Both conditions are needed: loading already ends at the leave threshold, before every
        // square is built. The tick limit stops a load that does not finish.
        for (std::uint32_t tick = 1; tick < 50 && (manager.IsLoading() || manager.GetLoadedPercent() < 100); ++tick)
            manager.Tick(tick, 0, true);
        ASSERT_FALSE(manager.IsLoading());
    }
    std::vector<std::string> Draw()
    {
        // Clears first, so the copy returned holds this frame's calls alone.
        view.calls.clear();
        manager.DrawGameView(0, 0, 800, 600);
        return view.calls;
    }
};

TEST_F(GameViewDrawTest, AnInactiveCameraEndsTheDrawEarlyWithoutTheWait)
{
    manager.SetLoadingFocusKey({0, 5, 5});
    cameras.gameActive = false;
    // The two event lists are merged in ascending order, 1 2 3 4 6, not run one after the other.
    cameras.positionEvents = {1, 3};
    cameras.lookAtEvents = {2, 4, 6};
    const std::vector<std::string> calls = Draw();
    EXPECT_EQ(calls, (std::vector<std::string>{"skinning 5", "viewport 800x600", "constrain game", "trigger 1",
                                               "trigger 2", "trigger 3", "trigger 4", "trigger 6", "player pass 5",
                                               "npc frame 5"}));
    // The zone step runs even in a frame that ends early: the key set above has no zone behind it
    // and is cleared.
    EXPECT_EQ(manager.GetZoneFocusKey(), (game::TilePosition{-1, 0, 0}));
    // The free camera draws anyway and skips the terrain constraints.
    manager.SetFreeCamera(true);
    const std::vector<std::string> free = Draw();
    EXPECT_FALSE(Has(free, "constrain game"));
    EXPECT_TRUE(Has(free, "view free 460 20000"));
    EXPECT_EQ(free.back(), "wait skinning");
    // Told to, the free camera draws with its own field of view (never the cameras without it).
    manager.GetFreeCameraTransform().fovY = 0.5f;
    manager.SetFreeCameraFieldOfViewUsed(true);
    // The log prints the field of view in thousandths, so 0.5 appears as 500.
    EXPECT_TRUE(Has(Draw(), "view free 460 20000 fov 500"));
    manager.SetFreeCamera(false);
    cameras.gameActive = true;
    EXPECT_TRUE(Has(Draw(), "view game 460 20000"));
}

TEST_F(GameViewDrawTest, CinematicCamerasAndTheNearPlane)
{
    struct Case {
        std::int32_t gameMode;
        bool lookAtBusy;
        std::int32_t positionMode;
        bool cinematic;
    };
    // In mode 6 the camera is cinematic when the look-at is busy or the position mode is 2, 4, 5
    // or 6. Modes 2 and 3 are cinematic by themselves, and mode 0 is not, even with both
    // conditions met.
    const Case cases[] = {{6, true, -1, true},  {6, false, 2, true},  {6, false, 4, true}, {6, false, 5, true},
                          {6, false, 6, true},  {6, false, 1, false}, {6, false, -1, false}, {2, false, -1, true},
                          {3, false, -1, true}, {0, true, 2, false},  {1, false, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gameMode) + " " + std::to_string(c.positionMode));
        cameras.gameMode = c.gameMode;
        cameras.lookAtBusy = c.lookAtBusy;
        cameras.positionMode = c.positionMode;
        EXPECT_EQ(manager.IsCinematicCamera(c.gameMode == 6), c.cinematic);
        // The near plane only switches between 460 and 204. Any other value, such as the 300
        // below, was set by someone else and is left alone.
        cameras.nearPlane = 460.0f;
        Draw();
        EXPECT_EQ(cameras.nearPlane, c.cinematic ? 204.0f : 460.0f);
        cameras.nearPlane = 204.0f;
        Draw();
        EXPECT_EQ(cameras.nearPlane, c.cinematic ? 204.0f : 460.0f);
        cameras.nearPlane = 300.0f;
        Draw();
        EXPECT_EQ(cameras.nearPlane, 300.0f);
    }
}

TEST_F(GameViewDrawTest, FadeFactorByDistance)
{
    EXPECT_EQ(ClientSceneManager::FadeFactor(0.0f), 1.0f);
    EXPECT_EQ(ClientSceneManager::FadeFactor(1860.0f), 1.0f);
    // Between 1860 and 7600 the factor falls in a straight line: (7600 - 4730) / (7600 - 1860) =
    // 2870 / 5740 = 0.5.
    EXPECT_NEAR(ClientSceneManager::FadeFactor(4730.0f), 0.5f, 1e-6f);
    EXPECT_EQ(ClientSceneManager::FadeFactor(7600.0f), 0.0f);
    EXPECT_EQ(ClientSceneManager::FadeFactor(1e9f), 0.0f);

    game::World& world = MakeWorld();
    const math::Vector3 player{12.5f * kDrawSquare, 0.0f, 12.5f * kDrawSquare};
    SetPlayer(player);
    // Offset along x alone, so the distance from camera to player is exactly the 4730 used above.
    cameras.position = {player.x + 4730.0f, 0.0f, player.z};
    cameras.target = player;
    Draw();
    EXPECT_NEAR(world.GetViewFadeFactor(), 0.5f, 1e-6f);
    EXPECT_EQ(world.GetViewerValues().position.x, player.x);
    EXPECT_EQ(world.GetViewerValues().localPlayerLevel, 1);
    // With no player there is nothing to measure a fade against: the factor is 1, the camera
    // stands in as viewer and the level is -1.
    sides.player.reset();
    Draw();
    EXPECT_EQ(world.GetViewFadeFactor(), 1.0f);
    EXPECT_EQ(world.GetViewerValues().localPlayerLevel, -1);
    EXPECT_EQ(world.GetViewerValues().position.x, cameras.position.x);
}

TEST_F(GameViewDrawTest, GroundOptionsReachTheWorld)
{
    game::World& world = MakeWorld();
    // Only decor 0 turns the world's display option on, while the square option simply follows
    // blending.
    for (const auto& [decor, blending, display, squares] :
         {std::tuple{0, 1, 1, 1}, std::tuple{1, 0, 0, 0}, std::tuple{2, 1, 0, 1}}) {
        view.groundDecor = decor;
        view.groundBlending = blending;
        Draw();
        EXPECT_EQ(world.GetViewerValues().displayOption, display) << decor;
        EXPECT_EQ(world.GetSquareDisplayOption(), squares) << blending;
    }
}

TEST_F(GameViewDrawTest, LoadingClearsTheTargetAndTheReportFollowsTheFirstLoadedFrame)
{
    MakeWorld();
    const math::Vector3 player{12.5f * kDrawSquare, 0.0f, 12.5f * kDrawSquare};
    SetPlayer(player);
    // A target at the player keeps the distance check from restarting loading during the later
    // draws.
    cameras.target = player;
    sides.now = 1000;
    manager.OnRegionChanged(3, 768, 768);
    manager.SetLoadedPercent(0);
    sides.now = 1500;
    std::vector<std::string> calls = Draw();
    EXPECT_TRUE(Has(calls, "clear target"));
    EXPECT_TRUE(Has(calls, "post-process off"));
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("world view", 0) == 0; }));
    EXPECT_FALSE(Has(calls, "frame stats"));
    // A loading frame does not use up the report; it waits for the first loaded one.
    EXPECT_TRUE(manager.IsRegionReportWanted());

    LoadAroundPlayer();
    // The report holds the time since the region change as four bytes, highest first, so this
    // difference gives 01 02 03 04.
    sides.now = 1000 + 0x01020304;
    view.roofOption = 1;  // the player's level (1)
    calls = Draw();
    EXPECT_TRUE(Has(calls, "world view 5 limit 1 mode 3"));
    EXPECT_TRUE(Has(calls, "post-process"));
    EXPECT_TRUE(Has(calls, "frame stats"));
    EXPECT_TRUE(Has(calls, "report 01 02 03 04"));
    EXPECT_FALSE(manager.IsRegionReportWanted());
    calls = Draw();
    EXPECT_FALSE(Has(calls, "report 01 02 03 04"));  // once per region change

    // Disconnected: no message, but the flag is cleared all the same.
    manager.OnRegionChanged(3, 768, 768);
    view.connected = false;
    // Following changes the world view from mode 3 to mode 2; the level limit stays 1.
    cameras.following = true;
    calls = Draw();
    EXPECT_TRUE(Has(calls, "world view 5 limit 1 mode 2"));
    EXPECT_TRUE(Has(calls, "frame stats"));
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("report", 0) == 0; }));
    EXPECT_FALSE(manager.IsRegionReportWanted());

    // Without the render target the world steps are skipped and the report waits.
    manager.OnRegionChanged(3, 768, 768);
    view.renderTarget = false;
    calls = Draw();
    EXPECT_FALSE(Has(calls, "overlays"));
    EXPECT_TRUE(manager.IsRegionReportWanted());
    EXPECT_EQ(calls.back(), "wait skinning");
}

TEST_F(GameViewDrawTest, ACameraTargetAwayFromTheFocusStartsLoading)
{
    MakeWorld();
    const math::Vector3 player{12.5f * kDrawSquare, 0.0f, 12.5f * kDrawSquare};
    SetPlayer(player);
    LoadAroundPlayer();
    const math::Vector3 focus = manager.GetFocus().position;
    // Exactly one square away still counts as near; the strict comparison trips one unit later, at
    // 32769. Focus positions are whole numbers small enough for a float to keep that single unit.
    cameras.target = {focus.x + 32768.0f, 0.0f, focus.z};
    Draw();
    EXPECT_FALSE(manager.IsLoading());
    cameras.target = {focus.x + 32769.0f, 0.0f, focus.z};
    Draw();
    EXPECT_TRUE(manager.IsLoading());
    EXPECT_EQ(manager.GetLoadedPercent(), 0);
    // The override replaces the target while set.
    LoadAroundPlayer();
    // The target is still too far away, so only the override, placed right on the focus, keeps
    // this draw from restarting the load.
    manager.SetCameraPositionOverride(focus);
    Draw();
    EXPECT_FALSE(manager.IsLoading());
}

}  // namespace
}  // namespace kor
