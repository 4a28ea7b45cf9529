/*
 * Exercises the scene manager's camera calls, entity lookup, ground height and world reload
 * against fakes that log what they are told. A camera test makes a manager call and then compares
 * the text lines it left, so arguments and order are both checked. Taking a log also empties it,
 * which keeps one check from seeing the lines of the one before. Steps inside a test build on the
 * camera mode, player and world left by earlier steps, so they cannot be reordered freely. The
 * reload test instead compares world pointers, the load percentage and the loading flag around
 * each reload.
 */
#include "game/forgeline5/entities/manager/tests/SceneManagerTestSupport.h"

namespace kor {
namespace {

using Calls = std::vector<std::string>;

class CameraServicesTest : public testing::SceneManagerFixture {
protected:
    void SetUp() override
    {
        MakeWorld(0, 1);
        AttachView();
        ground.flat = 300;
        // The fake cameras write into this fixture's own log, the same vector that Take empties.
        cameras.log = &log;
        SetPlayer({});
    }
    // Swapping with an empty vector hands over the lines and clears the log in one step, so a
    // later check cannot match old lines.
    Calls Take()
    {
        Calls taken;
        taken.swap(log);
        return taken;
    }

    Calls log;
};

TEST_F(CameraServicesTest, AnglesClampAndWrapOnlyForClampingCameras)
{
    manager.ClearCameraChanged();
    manager.SetCameraAngle(600, -1);
    // The first angle is held at 384 and the second becomes 1024 - (-1) = 1025, which wraps by
    // 2048 to -1023. The leading pair is the same angles times 8: 384 * 8 = 3072 and -1023 * 8 =
    // -8184.
    EXPECT_EQ(Take(), Calls{"orientation game 3072 -8184 384 -1023"});
    EXPECT_TRUE(manager.IsCameraChanged());
    cameras.clamps = false;
    cameras.gameMode = 6;
    manager.SetCameraAngle(600, -1);
    // Without clamping neither limit nor wrap applies: 600 * 8 = 4800 and 1025 * 8 = 8200. Mode 6
    // sends the call to the scripted camera instead of the game camera.
    EXPECT_EQ(Take(), Calls{"orientation scripted 4800 8200 600 1025"});
    cameras.clamps = true;
    manager.SetCameraAngle(10, 4097);
    // The lower limit is 128, so 10 is raised to it. For the other angle 1024 - 4097 = -3073, and
    // two turns of 2048 bring it to 1023.
    EXPECT_EQ(Take(), Calls{"orientation scripted 1024 8184 128 1023"});
}

TEST_F(CameraServicesTest, TrackableEntitiesResolveOnlyRealSlots)
{
    // With 0 as first argument the valid indices run from 1 to 2047. These four lie just outside
    // or far beyond, and must be refused before a handle is asked for, hence the empty log.
    for (std::int32_t index : {-1, 0, 2048, 70000})
        EXPECT_FALSE(manager.GetTrackableEntity(0, index)) << index;
    EXPECT_TRUE(sides.Take().empty());
    manager.GetTrackableEntity(0, 1);
    manager.GetTrackableEntity(0, 2047);
    // With a nonzero first argument the index goes through unchecked, so even -1 reaches the npc
    // lookup.
    manager.GetTrackableEntity(1, -1);
    manager.GetTrackableEntity(7, 12);
    EXPECT_EQ(sides.Take(), (Calls{"player handle 1", "player handle 2047", "npc handle -1", "npc handle 12"}));
}

TEST_F(CameraServicesTest, GroundAtTheFocusLevelAndCameraMoves)
{
    ground.flat = -1;
    ground.heights[{0, 5, 5}] = 700;
    ground.heights[{1, 5, 5}] = 1500;
    // The middle of tile 5 on both axes: 5 * 512 + 256 = 2816, the number seen in the camera lines
    // below.
    const std::int32_t x = 5 * 512 + 256;
    EXPECT_EQ(manager.GetGroundHeightAtFocusLevel(x, x), 700);
    flags.flags[{1, 5, 5}] = 2;  // a bridge: the level above
    EXPECT_EQ(manager.GetGroundHeightAtFocusLevel(x, x), 1500);
    flags.flags.clear();

    // Over an unloaded square: the override points loading at the target.
    ground.answers[{0, 5, 5}] = config::testing::FakeGroundQuery::Answer::Pending;
    // While the ground is pending the move is refused and no camera is touched, so the caller has
    // to try again.
    EXPECT_FALSE(manager.MoveCameraTo(x, x, 100, 4, 9, 0));
    EXPECT_EQ(manager.GetCameraPositionOverride().x, static_cast<float>(x));
    EXPECT_TRUE(Take().empty());
    ground.answers.clear();
    cameras.position = {10, 20, 30};
    cameras.lookAt = {40, 50, 60};
    // With the ground readable the same call succeeds and sets the override back to 0. The target
    // height is ground plus offset: 700 + 100 = 800.
    EXPECT_TRUE(manager.MoveCameraTo(x, x, 100, 4, 9, 0));
    EXPECT_EQ(manager.GetCameraPositionOverride().x, 0.0f);
    EXPECT_EQ(Take(), Calls{"position target 2816,800,2816 from 10,20,30 4 9 0"});
    // From the scripted camera the look-at holds where it is, at acceleration 100 and flag 1.
    cameras.gameMode = 6;
    EXPECT_TRUE(manager.MoveCameraTo(x, x, 100, 4, 9, 0));
    EXPECT_EQ(Take(), (Calls{"position target 2816,800,2816 from 10,20,30 4 9 0",
                             "look-at target 40,50,60 from 40,50,60 4 100 1"}));
    // Turning is the mirror image of moving: the look-at goes to the target and the position is
    // held, with the held part again at 100 and 1.
    EXPECT_TRUE(manager.TurnCameraTo(x, x, 100, 4, 9));
    EXPECT_EQ(Take(), (Calls{"look-at target 2816,800,2816 from 40,50,60 4 9 1",
                             "position target 10,20,30 from 10,20,30 4 100 1"}));
    // Without a world the ground is 0.
    holder.Reset();
    EXPECT_EQ(manager.GetGroundHeightAtFocusLevel(x, x), 0);
}

TEST_F(CameraServicesTest, ResetFocusAndFreeCamera)
{
    sides.now = 5000;
    EXPECT_TRUE(manager.ResetCamera());
    EXPECT_EQ(Take(), Calls{"refocus 5000"});
    cameras.acceptsReset = false;
    // A refusal by the cameras is passed on as false and leaves no line in the log; the next Take,
    // after the blend, would show it.
    EXPECT_FALSE(manager.ResetCamera());
    sides.player.reset();
    cameras.acceptsReset = true;
    EXPECT_FALSE(manager.ResetCamera());
    // With no player to refocus on, the reset succeeds only through this option, which blends to
    // mode 6 instead.
    sides.cameraOption = true;
    EXPECT_TRUE(manager.ResetCamera());
    EXPECT_EQ(Take(), Calls{"blend 5000 2000"});
    EXPECT_FALSE(manager.ResetCamera());  // already in mode 6

    // Outside mode 6 the toggle does nothing, so the free camera stays off.
    cameras.gameMode = 1;
    manager.ToggleFreeCamera();
    EXPECT_FALSE(manager.IsFreeCamera());
    cameras.gameMode = 6;
    // Switched on, the controller drives the free camera, unturned where the active camera stands.
    cameras.position = {100.0f, 50.0f, -20.0f};
    // Stale turn values are planted here to prove that switching on resets them rather than
    // keeping the last free camera's view.
    manager.GetFreeCameraTransform().yaw = 1.0f;
    manager.GetFreeCameraTransform().orientation = {0.0f, 1.0f, 0.0f, 0.0f};
    manager.ToggleFreeCamera();
    EXPECT_TRUE(manager.IsFreeCamera());
    EXPECT_EQ(manager.GetFreeCameraController().camera, &manager.GetFreeCameraTransform());
    EXPECT_EQ(manager.GetFreeCameraTransform().yaw, 0.0f);
    EXPECT_EQ(manager.GetFreeCameraTransform().orientation.w, 1.0f);
    EXPECT_FLOAT_EQ(manager.GetFreeCameraTransform().position.x, 100.0f);
    EXPECT_FLOAT_EQ(manager.GetFreeCameraTransform().position.y, 50.0f);
    EXPECT_FLOAT_EQ(manager.GetFreeCameraTransform().position.z, -20.0f);
    EXPECT_EQ(manager.GetFreeCameraController().speed, 2048.0f);
    EXPECT_EQ(manager.GetFreeCameraController().boost, 5.0f);
    EXPECT_EQ(manager.GetFreeCameraController().lookSpeed, 50.0f);
    manager.ToggleFreeCamera();
    EXPECT_FALSE(manager.IsFreeCamera());
    // Switching off detaches the controller, so it no longer points at the manager's transform.
    EXPECT_EQ(manager.GetFreeCameraController().camera, nullptr);

    // Drops the lines logged by the toggles, so that the check below starts with the follow call.
    Take();
    EXPECT_TRUE(manager.FocusCameraOnEntity(true));
    EXPECT_EQ(cameras.gameMode, 6);
    // With hasPlayer cleared, a fresh game camera is made before the switch back to mode 1.
    cameras.hasPlayer = false;
    manager.FocusCameraOnEntity(false);
    EXPECT_EQ(Take(), (Calls{"follow player", "mode 6", "fresh game camera", "mode 1"}));
}

}  // namespace
}  // namespace kor

namespace kor {
namespace {

class SceneReloadTest : public testing::SceneManagerFixture {};

// A reload makes a zone world again for its table, or rebuilds a region world's squares in place;
// in the game world the stream in use is dropped.
TEST_F(SceneReloadTest, LoadWorldRemakesZoneWorldsAndRebuildsRegionWorlds)
{
    manager.LoadWorld();  // no world: the lists and the stream only
    EXPECT_EQ(sides.Take(), (std::vector<std::string>{"definition loaders", "drop stream"}));

    const shared_ptr<game::RegionChunkMap> table = game::testing::MakeSubstitutionTable(1, {});
    holder.CreateWorld(table, 2, 3, 4, 5);
    // Kept for its address alone; after the reload it is compared but not read through.
    const game::World* zone = holder.GetCurrentWorld();
    manager.SetLoadedPercent(100);
    sides.Take();
    // Any state but in game will do here: it keeps the stream, so no drop line is expected below.
    sides.mainState = 10;
    manager.LoadWorld();
    const game::World* remade = holder.GetCurrentWorld();
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, zone);
    EXPECT_EQ(remade->GetSubstitutions(), table);
    EXPECT_EQ((std::vector<std::int32_t>{remade->GetMinX(), remade->GetMinZ(), remade->GetMaxX(), remade->GetMaxZ()}),
              (std::vector<std::int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(manager.GetLoadedPercent(), 0);
    EXPECT_TRUE(manager.IsLoading());
    EXPECT_EQ(sides.Take(), (std::vector<std::string>{"definition loaders", "loading starts 0"}));

    // A region world: the same world, its squares rebuilt; no loading phase starts.
    game::World& region = MakeWorld(0, 1);
    manager.SetLoadedPercent(100);
    EXPECT_FALSE(manager.IsLoading());
    sides.Take();
    sides.mainState = kSceneStateInGame;
    manager.LoadWorld();
    EXPECT_EQ(holder.GetCurrentWorld(), &region);
    EXPECT_EQ(region.GetMapSetKind(), ClientSceneManager::kReloadMapSetKind);
    EXPECT_EQ(manager.GetLoadedPercent(), 0);
    EXPECT_EQ(manager.GetLowestPercent(), 0);
    // The percentage is 0 and yet no loading runs: a region reload resets the number without
    // starting a phase, unlike SetLoadedPercent(0).
    EXPECT_FALSE(manager.IsLoading());
    EXPECT_EQ(sides.Take(), (std::vector<std::string>{"definition loaders", "drop stream"}));

    // A running phase ends there only under a leave threshold of 0.
    manager.SetLoadedPercent(5);
    ASSERT_TRUE(manager.IsLoading());
    manager.LoadWorld();
    EXPECT_TRUE(manager.IsLoading());
    // The new leave threshold of 0 already ends the running phase, so 5, being below the enter
    // threshold of 20, has to start another one. The reload then sets 0, which is not below 0, and
    // the phase ends.
    manager.SetLoadingThresholds(20, 0);
    manager.SetLoadedPercent(5);
    ASSERT_TRUE(manager.IsLoading());
    sides.Take();
    manager.LoadWorld();
    EXPECT_FALSE(manager.IsLoading());
    EXPECT_EQ(manager.GetLoadingTicks(), 0);
    EXPECT_EQ(sides.Take(), (std::vector<std::string>{"definition loaders", "loading ends 0", "drop stream"}));
}

}  // namespace
}  // namespace kor
