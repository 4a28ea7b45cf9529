/*
 * Checks how the look-at and position controllers take targets, follow entities, apply turns, keep
 * clear of the ground and decode their records. Entities, ground and tiles are fakes, and the
 * records come from the message builders and are read back through a ByteReader. The movement laws
 * do not run here: where a look-at point has to arrive, the test copies the target over the
 * current value through the motion state. Orbit tests share a fixture, but loops over cases create
 * new controllers so that no case inherits state from the one before.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/CameraControllers.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"

namespace kor::game {
namespace {

using math::Quaterniond;
using math::Vector3d;
using testing::FakeCameraTarget;
using testing::FlatGround;
using testing::UniformTiles;

TEST(LookAtPointControllerTest, FirstScriptTargetIsTakenAtOnce)
{
    LookAtPointController point;
    EXPECT_FALSE(point.IsReady());
    point.SetScriptTarget(0, {100.0, 200.0, 300.0});
    Vector3d at;
    point.GetPoint(at);
    EXPECT_DOUBLE_EQ(at.x, 100.0);
    // Later targets are only headed for.
    point.SetScriptTarget(0, {900.0, 200.0, 300.0});
    point.GetPoint(at);
    EXPECT_DOUBLE_EQ(at.x, 100.0);
    Vector3d target;
    point.GetTargetPoint(target);
    EXPECT_DOUBLE_EQ(target.x, 900.0);
}

TEST(LookAtEntityControllerTest, DespawnedEntityKeepsTheLastAnchorPlusOffset)
{
    auto entity = std::make_shared<FakeCameraTarget>();
    entity->position = {1000.0f, 50.0f, 2000.0f};
    // Facing a quarter turn: a turned offset (0, 0, 100) points along x.
    entity->orientation = {0.0f, std::sin(std::numbers::pi_v<float> / 4.0f), 0.0f,
                           std::cos(std::numbers::pi_v<float> / 4.0f)};
    LookAtEntityController look;
    look.SetTarget(entity, {0.0, 0.0, 100.0}, true);
    LookAtMotion motion;
    ASSERT_TRUE(look.GetMotionState(motion));
    *motion.current = *motion.target;  // the movement law snaps
    Vector3d at;
    look.GetPoint(at);
    // The entity's x of 1000 plus the offset's length of 100, now along x; z gets no share.
    EXPECT_NEAR(at.x, 1100.0, 1e-3);
    EXPECT_NEAR(at.z, 2000.0, 1e-3);

    // This drops the owning pointer the test holds. The controller must not keep the entity alive,
    // or the next check would still find a motion state.
    entity.reset();
    EXPECT_FALSE(look.GetMotionState(motion));
    EXPECT_TRUE(look.IsReady());
    look.GetPoint(at);
    // The anchor stays; the offset is no longer turned.
    EXPECT_NEAR(at.x, 1000.0, 1e-3);
    // 2000 plus the unturned offset of 100 along z.
    EXPECT_NEAR(at.z, 2100.0, 1e-3);
}

TEST(LookAtEntityControllerTest, DecodingWithoutAResolverFollowsNoEntity)
{
    io::ByteWriter out = io::ByteWriter::Growable(32);
    testing::WriteLookAtEntity(out, 0, 7, {0.0, 400.0, 0.0}, false);
    const auto bytes = testing::BytesOf(out);
    io::ByteReader reader(bytes);
    LookAtEntityController look;
    // The empty resolver does not fail the decoding. The controller ends up ready but with no
    // entity, so IsReady() alone does not promise a motion state.
    ASSERT_TRUE(look.Decode(reader, CameraTargetResolver{}));
    EXPECT_TRUE(look.IsReady());
    EXPECT_EQ(look.GetEntity(), nullptr);
    LookAtMotion motion;
    EXPECT_FALSE(look.GetMotionState(motion));
}

TEST(LookAtOrientationControllerTest, TurnsAloneKeepTheTargetAndMovesStayInTheBox)
{
    LookAtOrientationController look;
    look.SetAnchor({1000.0, 500.0, 1000.0});
    look.SetTurns(0, 4096);  // a quarter turn of yaw
    // The result tells whether the target moved. A turn alone gives false, though the turn state
    // has changed.
    EXPECT_FALSE(look.ApplyTurns());
    Vector3d target;
    look.GetTargetPoint(target);
    EXPECT_EQ(target.x, 0.0);
    EXPECT_NE(look.GetTurnState().w, 1.0f);

    LookAtOrientationController boxed;
    boxed.SetAnchor({1000.0, 500.0, 1000.0});
    // An entry of -1 leaves that side open. Only the last entry is set, and it caps z at 1200.
    const double limits[6] = {-1.0, -1.0, -1.0, -1.0, -1.0, 1200.0};
    boxed.SetLimits(limits);
    // From the anchor, x goes to 1000 - 600 = 400. For z, 1000 + 900 = 1900 is cut to 1200.
    boxed.SetMoves(-600.0f, 900.0f);
    EXPECT_TRUE(boxed.ApplyTurns());
    boxed.GetTargetPoint(target);
    EXPECT_NEAR(target.x, 400.0, 1e-3);  // x has no limits: open on both sides
    EXPECT_NEAR(target.z, 1200.0, 1e-3);
    // The moves were used up.
    EXPECT_FALSE(boxed.ApplyTurns());
}

TEST(PathSyncControllerTest, WithoutALinkLooksAtTheOrigin)
{
    LookAtPathSyncController sync;
    // Starts at 5 so that an output left alone can be told from one set to 0. Without a link the
    // anchor reads 0, while GetPoint leaves x as it was.
    Vector3d at{5.0, 5.0, 5.0};
    EXPECT_EQ(sync.GetAnchor().x, 0.0);
    sync.GetPoint(at);
    EXPECT_EQ(at.x, 5.0);
    EXPECT_EQ(sync.GetKeyValue(), 0.0);
}

class OrbitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        entity->position = {5000.0f, 0.0f, 5000.0f};
        orbit.Follow(entity, {0.0, 0.0, -1000.0}, {}, false, 200, 0, 0);
    }

    // Member initialisers run before SetUp, so the entity exists when SetUp places it.
    std::shared_ptr<FakeCameraTarget> entity = std::make_shared<FakeCameraTarget>();
    PositionEntityController orbit;
};

TEST_F(OrbitTest, SmoothingMovesAShareOfTheWayThatGrowsWithTheFrameTime)
{
    const Quaterniond turned = math::QuaternionFromAxisAngle({0.0, 1.0, 0.0}, 0.5);
    struct Case {
        double smoothing;
        float dt;
        double share;
    };
    // The share is smoothing * sqrt(dt / 0.02). Doubling the frame time to 0.04 turns 0.05 into
    // about 0.0707, and smoothing 1 at 0.02 goes the whole way.
    const Case cases[] = {{0.05, 0.02f, 0.05}, {0.05, 0.04f, 0.05 * std::sqrt(2.0)}, {1.0, 0.02f, 1.0}};
    for (const Case& c : cases) {
        // GetMotionState advances the smoothed orientation, so reusing one controller would start
        // the next case partway.
        PositionEntityController fresh;
        fresh.Follow(entity, {0.0, 0.0, -1000.0}, {}, false, 200, 0, 0);
        fresh.SetTargetOrientation(turned, 0);
        PositionMotion motion;
        ASSERT_TRUE(fresh.GetMotionState(motion, c.smoothing, c.dt));
        // The start is the identity (0, 0, 0, 1), so w mixes as 1 - share + w * share and the
        // other parts are just scaled. The mix is then normalised.
        const Quaterniond mixed = math::QuaternionNormalised(
            {turned.x * c.share, turned.y * c.share, turned.z * c.share, 1.0 - c.share + turned.w * c.share});
        EXPECT_NEAR(fresh.GetSmoothedOrientation().y, mixed.y, 1e-6) << c.smoothing << " " << c.dt;
    }
}

TEST_F(OrbitTest, PitchClampRefusesTurnsOutsideTheRange)
{
    // From level, a turn to pitch 400 (2,048ths) about the x axis.
    const double angle = -400.0 / 2048.0 * 2.0 * std::numbers::pi;
    const Quaterniond tooSteep = math::QuaternionFromAxisAngle({1.0, 0.0, 0.0}, angle);
    // Both units occur here: 256 * 8 = 2048 is an eighth of a turn where 4096 is a quarter, the
    // same angle as 256 in 2048ths.
    orbit.SetTargetOrientation(math::QuaternionFromPitchYaw(256 * 8, 0), 0);
    const Quaterniond before = orbit.GetTargetOrientation();
    // The turn is -400 + 256 = -144, and a negative turn about x raises the pitch: 256 + 144 =
    // 400. The clamp refuses the turn as a whole, so the target stays as it was and is not moved
    // to the edge of the range.
    orbit.RotateOrbit(math::QuaternionFromAxisAngle({1.0, 0.0, 0.0}, angle + 256.0 / 2048.0 * 2.0 * std::numbers::pi), 0);
    EXPECT_DOUBLE_EQ(orbit.GetTargetOrientation().x, before.x);
    orbit.SetPitchClamp(false);
    // Back to level, so that tooSteep alone leads to 400. Reaching it now shows that the clamp
    // caused the refusal above.
    orbit.SetTargetOrientation({}, 0);
    orbit.RotateOrbit(tooSteep, 0);
    EXPECT_EQ(math::PitchYawFromQuaternion(orbit.GetTargetOrientation()).pitch, 400);
}

TEST_F(OrbitTest, TerrainCorrectionRunsOnlyBelowTheClearance)
{
    FlatGround ground;
    UniformTiles tiles;
    struct Case {
        double eyeHeight;
        bool corrected;
    };
    for (const Case c : {Case{700.0, false}, Case{600.0, true}}) {
        PositionEntityController fresh;
        fresh.Follow(entity, {0.0, c.eyeHeight, -1000.0}, {}, false, 200, 0, 0);
        PositionMotion motion;
        ASSERT_TRUE(fresh.GetMotionState(motion, 1.0, 0.02f));
        std::int32_t clearance = 0;
        ASSERT_TRUE(fresh.CameraClearance(ground, &tiles, true, true, clearance));
        // With the ground at 0, an eye at 700 gives -86 and one at 600 gives 14. A positive value
        // means the eye is too low, and only then is the orbit corrected.
        EXPECT_EQ(clearance, 614 - static_cast<std::int32_t>(c.eyeHeight));
        const Quaterniond before = fresh.GetTargetOrientation();
        fresh.AvoidTerrain(&ground, &tiles, true, true, 0);
        // The correction changes the pitch, which shows in the x part of the orientation.
        EXPECT_EQ(fresh.GetTargetOrientation().x != before.x, c.corrected) << c.eyeHeight;
    }
    // Ground that is not loaded skips the correction.
    ground.loaded = false;
    PositionEntityController low;
    // An eye at 100 would be 514 short of the clearance on loaded ground, so an unchanged
    // orientation can only come from the pending query.
    low.Follow(entity, {0.0, 100.0, -1000.0}, {}, false, 200, 0, 0);
    PositionMotion motion;
    ASSERT_TRUE(low.GetMotionState(motion, 1.0, 0.02f));
    low.AvoidTerrain(&ground, &tiles, true, true, 0);
    EXPECT_DOUBLE_EQ(low.GetTargetOrientation().w, 1.0);
}

TEST_F(OrbitTest, BridgeTilesRaiseTheGroundLevelWhenTheEntityMayClimb)
{
    FlatGround ground;
    UniformTiles tiles;
    tiles.flags = WorldTileFlags::kBridge;
    std::int32_t clearance = 0;
    ASSERT_TRUE(orbit.CameraClearance(ground, &tiles, true, true, clearance));
    // The fake ground keeps the level it was last asked for, which shows the level chosen without
    // needing different heights.
    EXPECT_EQ(ground.lastLevel, orbit.GetEffectiveLevel() + 1);
    // The tile flags are the same; only the climbing argument differs, and the level is no longer
    // raised.
    ASSERT_TRUE(orbit.CameraClearance(ground, &tiles, false, true, clearance));
    EXPECT_EQ(ground.lastLevel, orbit.GetEffectiveLevel());
}

TEST_F(OrbitTest, DecodedTransitionOfZeroAppliesAtOnce)
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    const Quaterniond turned = math::QuaternionFromAxisAngle({0.0, 1.0, 0.0}, 1.0);
    testing::WriteOrbit(out, 0, 3, {0.0, 300.0, -2000.0}, turned, false, 200, 0);
    const auto bytes = testing::BytesOf(out);
    io::ByteReader reader(bytes);
    // The resolver ignores type and index and hands back the fixture's entity.
    ASSERT_TRUE(orbit.Decode(reader, [this](std::int32_t, std::int32_t) { return entity; }, 500));
    Vector3d offset;
    orbit.GetOffset(offset);
    // The new offset replaces the -1000 from SetUp without any time passing. -2000 is exact as a
    // float, so it can be compared exactly; the orientation below was rounded to float and needs a
    // tolerance.
    EXPECT_DOUBLE_EQ(offset.z, -2000.0);
    EXPECT_NEAR(orbit.GetTargetOrientation().y, turned.y, 1e-7);
    EXPECT_EQ(orbit.GetEntity(), entity);
    // Every shorter record fails and leaves the orbit as it was.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        io::ByteReader shortReader(bytes.data(), size);
        // A new controller for each length, because the fixture's is already ready and would hide
        // a record taken over by half.
        PositionEntityController fresh;
        EXPECT_FALSE(fresh.Decode(shortReader, {}, 0)) << size;
        EXPECT_FALSE(fresh.IsReady());
    }
}

TEST_F(OrbitTest, OrientationsStayUnitLengthOverManyRandomUpdates)
{
    // A set seed gives the same generator sequence on each run, so a failing step can be
    // reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> angle(-0.2, 0.2);
    // At smoothing 1.5 and a frame of 0.1 the formula gives a share of 1.5 * sqrt(5), about 3.35.
    // The unit length has to hold even for such values past 1.
    std::uniform_real_distribution<double> smoothing(0.0, 1.5);
    std::uniform_real_distribution<float> frame(0.001f, 0.1f);
    // With the clamp on, turns out of the pitch range would be refused and not tested.
    orbit.SetPitchClamp(false);
    PositionMotion motion;
    for (int i = 0; i < 1000000; ++i) {
        // The axes alternate, so the turns combine into general orientations instead of staying on
        // one axis.
        const Vector3d axis = (i & 1) ? Vector3d{0.0, 1.0, 0.0} : Vector3d{1.0, 0.0, 0.0};
        orbit.RotateOrbit(math::QuaternionFromAxisAngle(axis, angle(random)), static_cast<std::uint64_t>(i));
        orbit.GetMotionState(motion, smoothing(random), frame(random));
        const Quaterniond& t = orbit.GetTargetOrientation();
        const Quaterniond& s = orbit.GetSmoothedOrientation();
        // The dot product with itself is the squared length. ASSERT stops at the first step that
        // drifts, where EXPECT could report up to a million failures.
        ASSERT_NEAR(math::QuaternionDot(t, t), 1.0, 1e-5) << i;
        ASSERT_NEAR(math::QuaternionDot(s, s), 1.0, 1e-5) << i;
    }
}

}  // namespace
}  // namespace kor::game
