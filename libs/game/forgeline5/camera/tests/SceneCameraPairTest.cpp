/*
 * Drives a SceneCameraPair through following, draw distances, server messages and the hand-over to
 * its scripted camera. The false/true argument of the getters picks the game or the scripted
 * camera. A fake clock and a resolver lambda stand in for the game, and the resolver finds nobody
 * until a test assigns player. The tests that follow therefore create the player, call
 * FollowLocalPlayer, then ConstrainToTerrain, and only then read or hand over a view.
 */
#include <algorithm>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "core/io/ByteReader.h"
#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"

namespace kor::game {
namespace {

using testing::FakeCameraClock;
using testing::FakeCameraTarget;

class SceneCameraPairTest : public ::testing::Test {
protected:
    // Declared before pair because members are initialised in order and pair's constructor
    // receives the clock.
    FakeCameraClock clock;
    std::shared_ptr<FakeCameraTarget> player;
    SceneCameraPair pair{[this](std::int32_t type, std::int32_t index) -> std::shared_ptr<CameraTarget> {
                             // Reads player at call time, so a test can assign it after pair is
                             // built.
                             return type == 0 && index == -1 ? player : nullptr;
                         },
                         clock};
};

TEST_F(SceneCameraPairTest, FollowsTheLocalPlayerWithTheOrbit)
{
    // The resolver still returns null here, so following is refused.
    EXPECT_FALSE(pair.FollowLocalPlayer());
    player = std::make_shared<FakeCameraTarget>();
    player->position = {6400.0f, 0.0f, 6400.0f};
    ASSERT_TRUE(pair.FollowLocalPlayer());
    EXPECT_EQ(pair.GetGameCameraMode(), GameCamera::kFollow);
    pair.SetGameCameraViewport(800, 384);
    pair.ConstrainToTerrain(false, 0.02f, 800, 384);
    ASSERT_TRUE(pair.IsActive(false));
    EXPECT_FALSE(pair.IsActive(true));
    const math::Vector3 look = pair.GetLookAt(false);
    EXPECT_FLOAT_EQ(look.x, 6400.0f);
    // The player stands at y 0, so the look-at point lies 400 above its position.
    EXPECT_FLOAT_EQ(look.y, 400.0f);
    // The eye sits behind and above the player, at the zoomed follow distance.
    const math::Vector3 eye = pair.GetPosition(false);
    EXPECT_GT(eye.y, 400.0f);
    // Asking consumes the answer: the second call without a move in between gives false.
    EXPECT_TRUE(pair.HasGameCameraMoved());
    EXPECT_FALSE(pair.HasGameCameraMoved());
    // The player walks: the orbit follows at once (the game camera's smoothing is 1).
    player->position.x += 512.0f;
    pair.ConstrainToTerrain(false, 0.02f, 800, 384);
    EXPECT_FLOAT_EQ(pair.GetPosition(false).x - eye.x, 512.0f);
}

// Both cameras' far planes come from the world's selected draw distance plus 1,024;
// a new selection or a world without distances is taken up at once, though the cameras cache it.
TEST_F(SceneCameraPairTest, TheFarPlanesFollowTheWorldsDrawDistance)
{
    EXPECT_EQ(pair.GetFarPlane(false), 49152.0f);
    CameraDrawDistances distances;
    const std::int32_t table[5] = {16384, 32768, 49152, 65536, 65536};
    std::copy(std::begin(table), std::end(table), std::begin(distances.distances));
    const struct {
        std::int32_t selector;
        float far;
    } cases[] = {{0, 17408.0f}, {2, 50176.0f}, {2, 50176.0f}, {4, 66560.0f}, {1, 33792.0f}};
    for (const auto& c : cases) {
        distances.selector = c.selector;
        // The same struct address is passed each round and only its selector differs, so a
        // comparison of pointers would miss the change. Example: selector 1 picks 32768, giving
        // 32768 + 1024 = 33792.
        pair.SetDrawDistances(&distances);
        EXPECT_EQ(pair.GetFarPlane(false), c.far) << c.selector;
        EXPECT_EQ(pair.GetFarPlane(true), c.far) << c.selector;
    }
    pair.SetDrawDistances(nullptr);
    EXPECT_EQ(pair.GetFarPlane(false), 49152.0f);
    EXPECT_EQ(pair.GetFarPlane(true), 49152.0f);
}

TEST_F(SceneCameraPairTest, ServerControlDropsTheRotationKeys)
{
    player = std::make_shared<FakeCameraTarget>();
    ASSERT_TRUE(pair.FollowLocalPlayer());
    pair.ConstrainToTerrain(false, 0.02f, 800, 384);
    pair.Game().YawLeft();
    // Without a live impulse here, the zero expected after the message would prove nothing.
    ASSERT_NE(pair.Game().GetYawImpulse(), 0.0);
    const auto message = testing::CameraStateBuilder().ClientControl(false).Build();
    io::ByteReader reader(message);
    ASSERT_TRUE(pair.ApplyStateMessage(reader));
    EXPECT_EQ(pair.Game().GetYawImpulse(), 0.0);
    EXPECT_FALSE(pair.Scripted().HasClientControl());
    // A cut message changes nothing.
    const auto cut = testing::CameraStateBuilder().ClientControl(true).MovementKind(2).Build();
    // One byte is missing, and the flag asks for the opposite of the current state, so a partly
    // applied message would show.
    io::ByteReader shortReader(cut.data(), cut.size() - 1);
    EXPECT_FALSE(pair.ApplyStateMessage(shortReader));
    EXPECT_FALSE(pair.Scripted().HasClientControl());
}

TEST_F(SceneCameraPairTest, HandOverBlendsTheScriptedCameraFromTheGameView)
{
    // Nothing is followed yet, so there is no game view to start from and the hand-over is
    // refused.
    EXPECT_FALSE(pair.StartScriptedBlend(clock.now, 2000));
    player = std::make_shared<FakeCameraTarget>();
    ASSERT_TRUE(pair.FollowLocalPlayer());
    pair.ConstrainToTerrain(false, 0.02f, 800, 384);
    ASSERT_TRUE(pair.StartScriptedBlend(clock.now, 2000));
    EXPECT_EQ(pair.GetGameCameraMode(), GameCamera::kScripted);
    EXPECT_EQ(&pair.Active(), &pair.Scripted());
    EXPECT_TRUE(pair.Scripted().IsBlending());
}

}  // namespace
}  // namespace kor::game
