/*
 * Runs the camera commands by opcode on a script's stacks and checks the status, the stacks left
 * behind and the state of the game camera or the scripted camera. Most steps go through rows that
 * load the integers, run one opcode and compare; coordinates travel on the string stack and are
 * pushed separately. The cameras, scene, splines and clock live in one test world per test, so
 * rows build on one another in order. Many game camera commands suspend until a player with a
 * ready camera exists, and fixed points are taken only while the scripted camera has the view, so
 * tests set these up first. The last test sweeps the manifest to compare the stack counts of each
 * row in the camera families.
 */
#include "core/io/ByteReader.h"
#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/CameraEffects.h"
#include "game/forgeline5/script/ClientScript.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "sk2client/commands/testing/CameraTestWorld.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using Coordinate = game::ScriptValue::Coordinate;
using math::Vector3d;

// The values are the numbers the harness hands to Run. The enum is unscoped, so its names convert
// to a plain opcode in rows and lists without a cast. The script text further down writes 942 as a
// literal, which has to stay equal to kMoveTo.
enum CameraOpcode : std::uint16_t {
    kIsFollowing = 1746,
    kIsScripted = 202,
    kIsReady = 1563,
    kSetAngle = 1362,
    kGetPitch = 891,
    kGetYaw = 1442,
    kMoveTo = 942,
    kLookAt = 1664,
    kLookAtGround = 1188,
    kReset = 14,
    kResetFocus = 2052,
    kSetFocus = 310,
    kSetFocusCoord = 803,
    kYawLeft = 225,
    kYawRight = 663,
    kPitchUp = 916,
    kPitchDown = 1552,
    kSetFov = 1783,
    kGetFov = 1377,
    kSetZoom = 2157,
    kGetZoom = 204,
    kSetFovLimits = 1530,
    kGetViewSize = 1005,
    kClearSpline = 934,
    kAddSplinePoint = 927,
    kGetSplineCount = 324,
    kMoveAlong = 140,
    kCoordOffset = 300,
    kSetPositionMode = 728,
    kSetLookAtMode = 1944,
    kGetLookAtMode = 449,
    kGetPositionMode = 1553,
    kIsActive = 440,
    kSetLookAtPoint = 1502,
    kSetPositionPoint = 682,
    kGetPositionPoint = 1000,
    kSetLookAtSplineSpline = 808,
    kSetPositionEntityPlayer = 311,
    kSetPositionEntityNpc = 1846,
    kSetLookAtEntityPlayer = 50,
    kLookAtAngleOffsets = 594,
    kLookAtAngle = 2217,
    kLookAtDistance = 514,
    kAngleOffsets = 1566,
    kSetLookAtAcceleration = 1954,
    kSetPositionAcceleration = 806,
    kSetLookAtMaxSpeed = 704,
    kSetPositionMaxSpeed = 1678,
    kSetLookAtAccelerationXyz = 1315,
    kSetPositionMaxSpeedXyz = 501,
    kSetLookAtTime = 351,
    kSetMotionParams = 1595,
    kSetLookAtMotionParams = 1739,
    kSetControllerOption = 1353,
    kSetTerrainConstraint = 2149,
    kSetUpdateParams = 1034,
    kSetReferenceValue = 1293,
    kSetPositionUpdateParams = 26,
    kResetPositionUpdateParams = 1687,
    kCam2SetFov = 325,
    kCam2SetFovFromSize = 541,
    kOrientationVector = 1187,
    kOrientationYRotation = 1891,
    kOrientationXRotation = 986,
    kOrientationXMovement = 35,
    kOrientationZMovement = 193,
    kOrientationBounds = 1113,
    kAddEffect = 737,
    kAddEffectZTilt = 267,
    kUpdateEffectZTilt = 1592,
    kRemoveEffect = 1942,
    kClearEffects = 2171,
};

// The level starts at bit 28, x at bit 14, and z fills the low 14 bits: Packed(0, 10, 12) is 10 *
// 16384 + 12 = 163852. Nothing is masked, so x and z must lie in 0..16383 or they run into the
// field above.
constexpr std::int32_t Packed(std::int32_t level, std::int32_t x, std::int32_t z) { return level << 28 | x << 14 | z; }
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class CameraCommandsTest : public CommandFixture {
protected:
    CameraCommandsTest() { m_sides.camera = &m_world; }

    game::GameCamera& Game() { return m_world.cameras.Game(); }
    game::ScriptedCamera& Scripted() { return m_world.cameras.Scripted(); }
    // Returns only the status and compares no stacks, unlike a row. It serves steps that prepare a
    // test and loops where the status is all that counts.
    std::int32_t RunWith(std::uint16_t opcode, const StackImage& in)
    {
        Load(in);
        return Run(opcode).code;
    }
    // Writes the next slot and raises the count, so it adds to what is already there. Where a
    // command takes integers and a point, Load comes first and the point is pushed after it.
    void PushPoint(const Coordinate& point) { State().m_stringStack[State().m_stringCount++].SetCoordinate(point); }
    // Reads the slot without popping it, so several fields of one result can be checked by calling
    // it again.
    Coordinate TopPoint()
    {
        EXPECT_GT(State().m_stringCount, 0u);
        const game::ScriptValue& slot = State().m_stringStack[State().m_stringCount - 1];
        EXPECT_EQ(slot.GetType(), game::ScriptValue::Type::Coordinate);
        return slot.GetCoordinate();
    }
    // Runs the scripted camera's frame step (the look-at and position jump to their targets).
    void StepScripted()
    {
        // The clock and the frame step move together: 20 on the clock goes with the 0.02 given to
        // Update.
        m_world.clock.now += 20;
        Scripted().Update(0.02f, nullptr, nullptr, 720, 1280);
    }
    // Both scripted controllers follow entities: the position the local player (offset
    // (0, 300, -900), turned with it), the look-at the same player raised by 100.
    void FollowWithScriptedCamera()
    {
        // The order matters. Without a local player the entity command consumes its values and
        // changes nothing, and outside position mode 1 it fails. The look-at mode is not set here,
        // so the helper needs a camera whose look-at mode still takes an entity. A failed ASSERT
        // leaves only this helper, not the test that called it.
        m_world.FollowPlayer();
        Scripted().SetPositionMode(1, false);
        ASSERT_EQ(RunWith(kSetPositionEntityPlayer, {{0, 300, -900, 0, 0, 1, 200, 0}}), ScriptError::kContinue);
        ASSERT_EQ(RunWith(kSetLookAtEntityPlayer, {{0, 100, 0, 0}}), ScriptError::kContinue);
        for (int frame = 0; frame < 3; ++frame)
            StepScripted();
    }

    CameraTestWorld m_world;
};

// The game camera's values: field of view and zoom pairs (0 or less replaced), the limits, the
// view size and the coordinate sum.
TEST_F(CameraCommandsTest, FieldOfViewZoomLimitsAndQueries)
{
    // Each row reads or changes the state left by the one before. The field of view is 23040
    // divided by the given number: 128 gives 180, and 205 gives about 112.4, read back as 112. So
    // the pair (0, 0) reads as 90 and 112, the values of 256 and 205. Zooms of 0 or less become
    // 256 and 320. The coordinate row adds one to the level and to x and takes one from z.
    const std::vector<CommandRow> rows = {
        {kSetFov, 0, {{0, 0}}, ScriptError::kContinue, {}},
        {kGetFov, 0, {}, ScriptError::kContinue, {{90, 112}}},
        {kSetFov, 0, {{128, -3}}, ScriptError::kContinue, {}},
        {kGetFov, 0, {}, ScriptError::kContinue, {{180, 112}}},
        {kSetZoom, 0, {{-1, 0}}, ScriptError::kContinue, {}},
        {kGetZoom, 0, {}, ScriptError::kContinue, {{256, 320}}},
        {kSetZoom, 0, {{100, 900}}, ScriptError::kContinue, {}},
        {kGetZoom, 0, {}, ScriptError::kContinue, {{100, 900}}},
        {kGetViewSize, 0, {}, ScriptError::kContinue, {{-1, -1}}},
        {kCoordOffset, 0, {{Packed(0, 3200, 3200), 1, 1, -1}}, ScriptError::kContinue, {{Packed(1, 3201, 3199)}}},
        {kIsFollowing, 0, {}, ScriptError::kContinue, {{0}}},
        {kIsScripted, 0, {}, ScriptError::kContinue, {{0}}},
        {kIsReady, 0, {}, ScriptError::kContinue, {{0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    EXPECT_FLOAT_EQ(Game().GetFieldOfViewMinimum(), 180.0f);
    EXPECT_FLOAT_EQ(Game().GetFieldOfViewMaximum(), 23040.0f / 205.0f);

    // Until the world has a view size the query answers -1 for both numbers, as in the rows above.
    m_world.gameView = std::make_pair(800, 450);
    RunRow({kGetViewSize, 0, {}, ScriptError::kContinue, {{800, 450}}});
    m_world.FollowPlayer();
    RunRow({kIsFollowing, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({kIsReady, 0, {}, ScriptError::kContinue, {{1}}});

    // Limits: finite quotients, 0 for inputs of 0 or less; a first limit of 0 clears all four.
    RunRow({kSetFovLimits, 0, {{256, 128, 0, 35}}, ScriptError::kContinue, {}});
    // This refers to the camera's own array, not to a copy. The first two limits use the same
    // quotient, 23040 / 256 = 90 and 23040 / 128 = 180. The last divides a different constant by
    // 35, about 1009.1, and the third stays 0 because its input is 0.
    const float(&limits)[4] = Game().GetFieldOfViewLimits();
    EXPECT_FLOAT_EQ(limits[0], 90.0f);
    EXPECT_FLOAT_EQ(limits[1], 180.0f);
    EXPECT_FLOAT_EQ(limits[2], 0.0f);
    EXPECT_FLOAT_EQ(limits[3], 35318.8047f / 35.0f);
    // Valid limits are set before each try, so the -1 values can only come from the clearing call.
    // Its other three numbers are valid and are dropped all the same.
    for (const std::int32_t first : {0, -7}) {
        RunRow({kSetFovLimits, 0, {{256, 128, 0, 35}}, ScriptError::kContinue, {}});
        RunRow({kSetFovLimits, 0, {{first, 128, 64, 35}}, ScriptError::kContinue, {}});
        for (const float limit : Game().GetFieldOfViewLimits())
            EXPECT_EQ(limit, -1.0f);
    }
}

// The waiting commands suspend with their arguments on the stack until there is a local player
// and a ready camera, then run.
TEST_F(CameraCommandsTest, WaitingCommandsSuspendWithoutPopping)
{
    // Some entries carry a number the command does not take, such as the 5 for kGetPitch. It shows
    // that a suspended command neither removes what lies on the stack nor pushes an answer.
    const std::vector<std::pair<std::uint16_t, StackImage>> waiting = {
        {kSetAngle, {{200, 1024}}},  {kGetPitch, {{5}}},   {kGetYaw, {{5}}},
        {kMoveTo, {{Packed(0, 10, 12), 8, 5, 7}}},        {kLookAt, {{Packed(0, 10, 12), 8, 5, 7}}},
        {kLookAtGround, {{Packed(0, 10, 12)}}},           {kYawLeft, {{9}}},
        {kYawRight, {}},             {kPitchUp, {}},      {kPitchDown, {}},
        {kMoveAlong, {{0, 0, 1, 1, 0, 1}}},
    };
    for (const auto& [opcode, in] : waiting) {
        SCOPED_TRACE(opcode);
        // The input serves as the expected stack too: the same instruction runs again later and
        // must find its arguments where they were.
        RunRow({opcode, 0, in, ScriptError::kSuspend, in});
    }
    // A local player with a camera that has no controllers yet is still not ready.
    m_world.hasPlayer = true;
    RunRow({kMoveTo, 0, {{Packed(0, 10, 12), 8, 5, 7}}, ScriptError::kSuspend, {{Packed(0, 10, 12), 8, 5, 7}}});
    m_world.FollowPlayer();
    // The flag is cleared after the setup, so the check below sees only a change made by the move
    // command.
    m_world.scene.ClearCameraChanged();
    RunRow({kMoveTo, 0, {{Packed(0, 10, 12), 8, 5, 7}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Game().GetMode(), game::GameCamera::kMoveTo);
    EXPECT_TRUE(m_world.scene.IsCameraChanged());
    Vector3d target;
    Game().GetPositionControllerHandle()->GetTargetPoint(target);
    // A coordinate becomes the centre of its square, 512 units wide: 10 * 512 + 256 = 5376 for x
    // and 12 * 512 + 256 = 6400 for z. The height 8 is multiplied by 4, giving 32.
    EXPECT_EQ(target.x, 10 * 512 + 256);
    EXPECT_EQ(target.y, 8 * 4);
    EXPECT_EQ(target.z, 12 * 512 + 256);

    // The same centring applies here: x is 3 * 512 + 256 = 1792 and z is 4 * 512 + 256 = 2304. The
    // look-at point lies 200 above the ground.
    RunRow({kLookAtGround, 0, {{Packed(0, 3, 4)}}, ScriptError::kContinue, {}});
    Game().GetLookAtControllerHandle()->GetTargetPoint(target);
    EXPECT_EQ(target.x, 3 * 512 + 256);
    EXPECT_EQ(target.y, 200);  // no world: ground 0
    EXPECT_EQ(target.z, 4 * 512 + 256);
}

// In a running script a waiting command suspends the script with its arguments on the stack; the
// runner runs the same instruction on the next tick, and the script ends once the camera is ready.
TEST_F(CameraCommandsTest, RunningScriptWaitsForTheCamera)
{
    std::string error;
    // The script pushes the coordinate and three more numbers for opcode 942, then returns 3. It
    // can get past 942 only once the command stops suspending.
    const game::testing::AssembledScript assembled = game::testing::AssembleScript(
        "const_int " + std::to_string(Packed(0, 10, 12)) + "\nconst_int 8\nconst_int 5\nconst_int 7\n942\n"
        "const_int 3\nreturn\n", &error);
    ASSERT_TRUE(error.empty()) << error;
    auto script = MakeShared<game::ClientScript>(1);
    io::ByteReader reader(assembled.bytes);
    ASSERT_TRUE(script->Decode(reader, nullptr).IsReady());
    // The context is prepared by hand as a fresh run: marked in use, its locals sized for this
    // script, its stacks emptied and its pc at -1. The size has to be taken from the decoded
    // script, so decoding comes first.
    ScriptRunner::ExecutionContext& context = State();
    context.m_inUse = true;
    context.SizeLocals(*script);
    context.m_script = script;
    context.m_intCount = context.m_stringCount = context.m_longCount = 0;
    context.m_pc = -1;
    ASSERT_EQ(m_runner->Execute(context, 1000).code, ScriptError::kSuspend);
    EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{Packed(0, 10, 12), 8, 5, 7}));
    // A tick without a ready camera must change nothing: the script suspends again, stays in use
    // and still holds exactly one set of arguments. If the command popped them or the script
    // pushed them anew, the stack would differ here.
    m_runner->Tick();
    EXPECT_TRUE(context.m_inUse);
    EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{Packed(0, 10, 12), 8, 5, 7}));
    m_world.FollowPlayer();
    m_runner->Tick();
    EXPECT_FALSE(context.m_inUse);
    EXPECT_EQ(Game().GetMode(), game::GameCamera::kMoveTo);
}

// cam_setangle clamps the pitch to 128..384 and wraps the yaw; the angles read back are the ones
// set (the camera keeps them while it is within its tolerance).
TEST_F(CameraCommandsTest, AnglesRoundTripClampedAndWrapped)
{
    m_world.FollowPlayer();
    // Holds what is set and what must be read back. The yaw wraps at 2048, so 3000 becomes 952 and
    // -1 becomes 2047; the pitch stops at its bounds, so 50 becomes 128 and 999 becomes 384.
    struct Case {
        std::int32_t yaw, pitch;
        std::int32_t readYaw, readPitch;
    };
    const std::vector<Case> cases = {
        {1024, 200, 1024, 200}, {3000, 50, 952, 128}, {-1, 999, 2047, 384}, {0, 256, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        // The command takes the pitch first, the reverse of the order in Case. No frame step runs
        // between setting and reading, so the answers come from the command alone.
        RunRow({kSetAngle, 0, {{c.pitch, c.yaw}}, ScriptError::kContinue, {}});
        RunRow({kGetYaw, 0, {}, ScriptError::kContinue, {{c.readYaw}}});
        RunRow({kGetPitch, 0, {}, ScriptError::kContinue, {{c.readPitch}}});
    }
    // The scripted camera with fixed points has no orbit: pitch 0, yaw 0 (read as 1024).
    m_world.scene.FocusCameraOnEntity(true);
    // The scripted camera was given the view just above because its position point is not taken
    // otherwise. Both modes are then set to 0, the fixed point, before the points are pushed.
    Scripted().SetPositionMode(0, true);
    Scripted().SetLookAtMode(0, true);
    PushPoint({0, 100.0f, 0.0f, 100.0f});
    ASSERT_EQ(Run(kSetPositionPoint).code, ScriptError::kContinue);
    PushPoint({0, 500.0f, 0.0f, 900.0f});
    ASSERT_EQ(Run(kSetLookAtPoint).code, ScriptError::kContinue);
    // The angle queries suspend while the camera is not ready, so this check keeps a setup mistake
    // apart from a wrong angle.
    ASSERT_TRUE(Scripted().IsReady());
    RunRow({kGetYaw, 0, {}, ScriptError::kContinue, {{1024}}});
    RunRow({kGetPitch, 0, {}, ScriptError::kContinue, {{0}}});
}

// Nudges move the rotation impulses halfway to the key's limit, once per axis and frame, only in
// follow modes.
TEST_F(CameraCommandsTest, NudgesOncePerFrameInFollowModesOnly)
{
    m_world.FollowPlayer();
    RunRow({kYawLeft, 0, {}, ScriptError::kContinue, {}});
    // From 0 halfway to a yaw limit of 24 is 12. The second nudge to the left and the one to the
    // right fall in the same frame and change nothing, because both directions share the one turn
    // of the yaw axis.
    EXPECT_DOUBLE_EQ(Game().GetYawImpulse(), 12.0);
    RunRow({kYawLeft, 0, {}, ScriptError::kContinue, {}});
    RunRow({kYawRight, 0, {}, ScriptError::kContinue, {}});
    EXPECT_DOUBLE_EQ(Game().GetYawImpulse(), 12.0);
    RunRow({kPitchDown, 0, {}, ScriptError::kContinue, {}});
    RunRow({kPitchUp, 0, {}, ScriptError::kContinue, {}});
    // The pitch has its own turn in this frame, even though the yaw has used its own. Down goes
    // halfway to -12, which is -6, and the nudge up that follows is ignored.
    EXPECT_DOUBLE_EQ(Game().GetPitchImpulse(), -6.0);
    // The next frame takes a new yaw nudge.
    m_world.clock.now += 20;
    // Moving the clock and running Update begins a new frame. The update may itself alter the
    // impulse, so the check asks only for a value above 12 and not for an exact one.
    Game().Update(0.02f, nullptr, nullptr, 384, 1024);
    RunRow({kYawLeft, 0, {}, ScriptError::kContinue, {}});
    EXPECT_GT(Game().GetYawImpulse(), 12.0);
    // A flight (mode 2) takes none.
    Game().ResetRotationImpulses();
    // The impulses were reset just before, so an exact 0 at the end shows that the nudge was
    // ignored. It also does not suspend, since the camera is ready.
    RunRow({kMoveTo, 0, {{Packed(0, 10, 12), 8, 5, 7}}, ScriptError::kContinue, {}});
    RunRow({kPitchUp, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(Game().GetPitchImpulse(), 0.0);
}

// The stored splines: only indexes 0 and 1 and point numbers below the sample count count.
TEST_F(CameraCommandsTest, StoredSplinesAndTheFlightAlongThem)
{
    // The first number is the spline and the second its sample count. Spline 0 reports the 4 it
    // was given, while a count of 1 leaves spline 1 at 0. Index 2 is accepted without an error but
    // stores nothing.
    const std::vector<CommandRow> rows = {
        {kClearSpline, 0, {{0, 4}}, ScriptError::kContinue, {}},
        {kClearSpline, 0, {{2, 5}}, ScriptError::kContinue, {}},
        {kClearSpline, 0, {{1, 1}}, ScriptError::kContinue, {}},
        {kGetSplineCount, 0, {{0}}, ScriptError::kContinue, {{4}}},
        {kGetSplineCount, 0, {{1}}, ScriptError::kContinue, {{0}}},
        {kGetSplineCount, 0, {{2}}, ScriptError::kContinue, {{0}}},
        {kGetSplineCount, 0, {{-1}}, ScriptError::kContinue, {{0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    // Passes the spline, the point's number, the point with its height, the control point with its
    // height, and an angle. The control point lies one square further in x and z.
    const auto addPoint = [this](std::int32_t index, std::int32_t number, std::int32_t x) {
        RunRow({kAddSplinePoint, 0, {{index, number, Packed(0, x, 20), 50, Packed(0, x + 1, 21), 60, 4096}},
                ScriptError::kContinue, {}});
    };
    addPoint(0, 0, 10);
    addPoint(0, 4, 11);   // past the sample count
    addPoint(2, 1, 11);   // no such spline
    addPoint(0, -1, 11);  // negative number
    // One accepted point makes no segment yet, and the three refused ones have added nothing.
    // Points 0, 1 and 2 together give the two segments counted below.
    EXPECT_TRUE(m_world.splines.Get(0).IsEmpty());
    addPoint(0, 1, 14);
    addPoint(0, 2, 18);
    ASSERT_EQ(m_world.splines.Get(0).SegmentCount(), 2);
    const math::BezierSegment& first = m_world.splines.Get(0).Path().segments[0];
    // Points are square centres as well, so x is 10.5 * 512 = 5376, and the height 50 becomes 200
    // through the factor 4.
    EXPECT_EQ(first.p0.x, 10.5 * 512);
    EXPECT_EQ(first.p0.y, 200.0);
    EXPECT_EQ(first.p0.z, 20.5 * 512);
    EXPECT_EQ(first.p1.x, 11.5 * 512);
    // With 16,384 units to a full turn, 4096 is a quarter turn, about 1.5708 radians.
    EXPECT_DOUBLE_EQ(m_world.splines.Get(0).Path().values[0], math::AngleUnitsToRadians(4096));

    // Flying needs both splines; the position spline is reported first.
    m_world.FollowPlayer();
    // The first number picks the position spline and the fifth the look-at spline. Both are 1
    // here, which is empty, so this call shows which one is reported first. The next call has 0
    // and 1 and so reaches the look-at error, and the last has 0 in both places and flies.
    Load({{1, 0, 100, 100, 1, 0}});
    EXPECT_EQ(Run(kMoveAlong).code, ScriptError::kError);
    EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: position spline is undefined!");
    RunRow({kMoveAlong, 0, {{0, 0, 100, 100, 1, 0}}, ScriptError::kError, {}, "%s: lookat spline is undefined!"});
    RunRow({kMoveAlong, 0, {{0, 1, 65535, 65535, 0, 0}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Game().GetMode(), game::GameCamera::kPath);
    EXPECT_EQ(Game().GetPositionMode(), 4);
    EXPECT_EQ(Game().GetLookAtMode(), 6);
}

// Focus, focus coordinate and reset through the scene manager.
TEST_F(CameraCommandsTest, FocusAndReset)
{
    // The packed number is taken apart into level 2, x 100 and z 200. The value -1 is no
    // coordinate: it removes the focus coordinate again.
    RunRow({kSetFocusCoord, 0, {{Packed(2, 100, 200)}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_world.scene.GetCameraFocusCoord().set);
    EXPECT_EQ(m_world.scene.GetCameraFocusCoord().level, 2);
    EXPECT_EQ(m_world.scene.GetCameraFocusCoord().x, 100);
    EXPECT_EQ(m_world.scene.GetCameraFocusCoord().z, 200);
    RunRow({kSetFocusCoord, 0, {{-1}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_world.scene.GetCameraFocusCoord().set);

    // The reset waits for a local player with a camera that takes it.
    RunRow({kReset, 0, {{3}}, ScriptError::kSuspend, {{3}}});
    m_world.FollowPlayer();
    // The reset takes no arguments, so the 3 stays on the stack both when it suspends and when it
    // runs.
    RunRow({kReset, 0, {{3}}, ScriptError::kContinue, {{3}}});

    RunRow({kSetFocus, 0, {{1}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Game().GetMode(), game::GameCamera::kScripted);
    RunRow({kIsScripted, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({kIsActive, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({kResetFocus, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(Game().GetMode(), game::GameCamera::kFollow);
    // The reset of the focus goes to the default and not always to the player: with this flag set,
    // the same command ends in the scripted mode.
    m_world.defaultFocus = true;
    RunRow({kResetFocus, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(Game().GetMode(), game::GameCamera::kScripted);
}

// Speeds and accelerations: -1 is +infinity, 0 fails and changes nothing; times are seconds.
TEST_F(CameraCommandsTest, ScriptedCameraMotionValues)
{
    // The first number sets all three axes, and the second is the smoothing time in thousandths of
    // a second, so 250 becomes 0.25.
    RunRow({kSetLookAtAcceleration, 0, {{-1, 250}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().LookAtAcceleration().x, kInfinity);
    EXPECT_EQ(Scripted().LookAtAcceleration().y, kInfinity);
    EXPECT_EQ(Scripted().LookAtAcceleration().z, kInfinity);
    EXPECT_DOUBLE_EQ(Scripted().GetLookAtSmoothing(), 0.25);
    RunRow({kSetLookAtAcceleration, 0, {{0, 900}}, ScriptError::kError, {}, "%s: Acceleration cannot be zero"});
    // The 900 sent along with the refused 0 must not be stored either. An implementation that
    // wrote the smoothing before checking the acceleration would fail here.
    EXPECT_EQ(Scripted().LookAtAcceleration().y, kInfinity);
    EXPECT_DOUBLE_EQ(Scripted().GetLookAtSmoothing(), 0.25);
    RunRow({kSetPositionAcceleration, 0, {{40, 1500}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().PositionAcceleration().z, 40.0);
    EXPECT_DOUBLE_EQ(Scripted().GetPositionSmoothing(), 1.5);

    // A maximum speed of 0 is refused with the same text as an acceleration of 0, so the word in
    // the message does not tell which command failed.
    RunRow({kSetLookAtMaxSpeed, 0, {{0, 3}}, ScriptError::kError, {}, "%s: Acceleration cannot be zero"});
    RunRow({kSetLookAtMaxSpeed, 0, {{7, 3}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().LookAtMaximumSpeed().z, 7.0);
    EXPECT_EQ(Scripted().LookAtAcceleration().x, kInfinity);  // the accelerations stay
    RunRow({kSetPositionMaxSpeed, 0, {{0, 3}}, ScriptError::kError, {}, "%s: Acceleration cannot be zero"});

    // The form with one value for each axis accepts 0, unlike the single value above. Each axis is
    // converted by itself: 1 stays 1, -1 becomes infinity and 0 stays 0.
    RunRow({kSetLookAtAccelerationXyz, 0, {{1, -1, 0, 2000}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().LookAtAcceleration().x, 1.0);
    EXPECT_EQ(Scripted().LookAtAcceleration().y, kInfinity);
    EXPECT_EQ(Scripted().LookAtAcceleration().z, 0.0);
    EXPECT_DOUBLE_EQ(Scripted().GetLookAtSmoothing(), 2.0);
    RunRow({kSetPositionMaxSpeedXyz, 0, {{4, 5, 6, 99}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().PositionMaximumSpeed().x, 4.0);
    EXPECT_EQ(Scripted().PositionMaximumSpeed().z, 6.0);
    RunRow({kSetLookAtTime, 0, {{125}}, ScriptError::kContinue, {}});
    EXPECT_DOUBLE_EQ(Scripted().GetLookAtSmoothing(), 0.125);

    // The last number is again in thousandths of a second, so 4000 reads as 4.0. The two sets use
    // different numbers, so a value stored for the wrong controller would show up.
    RunRow({kSetMotionParams, 0, {{1, 2, 3, 4000}}, ScriptError::kContinue, {}});
    RunRow({kSetLookAtMotionParams, 0, {{5, 6, 7, 500}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().LookAtMotionParams().a, 5.0);
    EXPECT_EQ(Scripted().LookAtMotionParams().n, 7);
    EXPECT_EQ(Scripted().PositionMotionParams().b, 2.0);
    EXPECT_DOUBLE_EQ(Scripted().PositionMotionParams().seconds, 4.0);

    // The controller option takes 0..2 only; other values are consumed.
    for (const std::int32_t bad : {3, -1})
        RunRow({kSetControllerOption, 0, {{9, bad}}, ScriptError::kContinue, {{9}}});
    // The kind is still 1 after both refused values. The 9 lying below them shows that just one
    // number is popped each time.
    EXPECT_EQ(Scripted().GetMovementKind(), 1);
    RunRow({kSetControllerOption, 0, {{2}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().GetMovementKind(), 2);

    // The first number switches the ground lookup and the second the keeping above ground. Giving
    // them different values shows they are not exchanged.
    RunRow({kSetTerrainConstraint, 0, {{1, 0}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(Scripted().GetGroundLookup());
    EXPECT_FALSE(Scripted().GetKeepAboveGround());
    RunRow({kSetUpdateParams, 0, {{30, 2500}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().GetUpdateParams().value, 30);
    EXPECT_DOUBLE_EQ(Scripted().GetUpdateParams().seconds, 2.5);

    RunRow({kSetReferenceValue, 0, {{1000, 5}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().GetNearClip(), 1000.0);
    // A value of 0 does not store 0 but brings back 460.
    RunRow({kSetReferenceValue, 0, {{0, 5}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().GetNearClip(), 460.0);

    std::int32_t away = 0, nearby = 0, spring = 0;
    RunRow({kSetPositionUpdateParams, 0, {{100, 20, 3}}, ScriptError::kContinue, {}});
    Scripted().GetSnapDistances(away, nearby, spring);
    EXPECT_EQ(away, 100);
    EXPECT_EQ(spring, 3);
    // The reset must replace all three distances, whatever the command before it has set.
    RunRow({kResetPositionUpdateParams, 0, {}, ScriptError::kContinue, {}});
    Scripted().GetSnapDistances(away, nearby, spring);
    EXPECT_EQ(away, 5120);
    EXPECT_EQ(nearby, 10);
    EXPECT_EQ(spring, 1);
}

// Fields of view: a negative angle gets half a turn, the heights and focal lengths of 0 fail
// before anything changes, and no value that is not finite reaches the camera.
TEST_F(CameraCommandsTest, ScriptedFieldOfViewDivisionsGuarded)
{
    // Half a turn is 8192 units, so -4096 becomes 4096, a quarter turn. The horizontal field is
    // the vertical one times 1280 / 720, a plain ratio without a tangent.
    RunRow({kCam2SetFov, 0, {{0, -4096}}, ScriptError::kContinue, {}});
    EXPECT_FLOAT_EQ(Scripted().GetBaseFieldOfView(), static_cast<float>(std::numbers::pi / 2));
    EXPECT_FLOAT_EQ(Scripted().GetHorizontalFieldOfView(), static_cast<float>(1280.0 / 720.0 * std::numbers::pi / 2));
    // With a view height of 0 that ratio cannot be formed. The base field must keep its old value,
    // so the height has to be checked before anything is written.
    m_world.viewSize = {1280, 0};
    RunRow({kCam2SetFov, 0, {{0, 2048}}, ScriptError::kError, {}, "Divide by zero error"});
    EXPECT_FLOAT_EQ(Scripted().GetBaseFieldOfView(), static_cast<float>(std::numbers::pi / 2));

    struct Case {
        std::int32_t width, height, focal;
        float scale;
        double vertical;  // expected, from the formula with the scaled size
    };
    // For a height of 1080 and a focal length of 800 this is 4 * atan(540 / 1600), about 1.30
    // radians.
    const auto vertical = [](double h, double f) { return 4.0 * std::atan((h / 2.0) / (2.0 * f)); };
    // The second case gives the same vertical angle as the first: the focal length grows to about
    // 888.9, which keeps 600 / 1777.8 at 0.3375. In the third, the scale of 1.5 makes the size
    // 1500 by 750, while the focal length stays 400.
    const std::vector<Case> cases = {
        {1920, 1080, 800, 1.0f, vertical(1080, 800)},
        {1600, 1200, 800, 1.0f, vertical(1200, 800.0 * 1200 / 1080)},  // above 1080 the focal scales
        {1000, 500, 400, 1.5f, vertical(750, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        m_world.interfaceScale = c.scale;
        RunRow({kCam2SetFovFromSize, 0, {{c.width, c.height, c.focal}}, ScriptError::kContinue, {}});
        // The size is scaled and then rounded, and the ratios below use these rounded numbers.
        const double w = std::round(c.width * c.scale);
        const double h = std::round(c.height * c.scale);
        EXPECT_FLOAT_EQ(Scripted().GetBaseFieldOfView(), static_cast<float>(c.vertical));
        EXPECT_FLOAT_EQ(Scripted().GetHorizontalFieldOfView(),
                        static_cast<float>(4.0 * std::atan(std::tan(c.vertical / 4.0) * w / h)));
        EXPECT_FLOAT_EQ(Scripted().GetAspectRatio(), static_cast<float>(w / h));
        // The zoom is the aspect ratio over 16:9 and never falls below 1. The 1600 by 1200 case
        // would give 0.75 and is raised to 1; the third has a ratio of 2 and gives 1.125.
        EXPECT_FLOAT_EQ(Scripted().GetZoom(), static_cast<float>(std::max(w / h / 1.7777778, 1.0)));
    }
    const float before = Scripted().GetBaseFieldOfView();
    m_world.interfaceScale = 1.0f;
    RunRow({kCam2SetFovFromSize, 0, {{1920, 1080, 0}}, ScriptError::kError, {}, "Divide by zero error"});
    // Here the height itself is valid: 400 * 0.001 is 0.4, which rounds to 0. The check for 0 must
    // therefore look at the scaled height, not at the number the script passed.
    m_world.interfaceScale = 0.001f;  // the scaled height rounds to 0
    RunRow({kCam2SetFovFromSize, 0, {{1920, 400, 800}}, ScriptError::kError, {}, "Divide by zero error"});
    EXPECT_EQ(Scripted().GetBaseFieldOfView(), before);
    EXPECT_TRUE(std::isfinite(Scripted().GetAspectRatio()));
}

// Modes, points and the entity controllers.
TEST_F(CameraCommandsTest, ScriptedModesPointsAndEntities)
{
    RunRow({kSetPositionMode, 0, {{0}}, ScriptError::kContinue, {}});
    RunRow({kSetLookAtMode, 0, {{0}}, ScriptError::kContinue, {}});
    RunRow({kGetPositionMode, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({kGetLookAtMode, 0, {}, ScriptError::kContinue, {{0}}});
    // No fixed point yet: the empty point.
    Load({});
    ASSERT_EQ(Run(kGetPositionPoint).code, ScriptError::kContinue);
    // A level of -1 marks the empty point. The command still pushes a slot, so a script finds one
    // result in either case.
    EXPECT_EQ(TopPoint().level, -1);
    // While the scripted camera does not have the view the point is not taken.
    PushPoint({1, 640.0f, 80.0f, 1280.0f});
    ASSERT_EQ(Run(kSetPositionPoint).code, ScriptError::kContinue);
    ASSERT_EQ(Run(kGetPositionPoint).code, ScriptError::kContinue);
    EXPECT_EQ(TopPoint().level, -1);
    m_world.FollowPlayer();
    // Giving the scripted camera the view is what makes the same command take the point this time.
    // The stacks are emptied before the push, so the point read back cannot be a leftover.
    m_world.scene.FocusCameraOnEntity(true);
    Load({});
    PushPoint({1, 640.0f, 80.0f, 1280.0f});
    ASSERT_EQ(Run(kSetPositionPoint).code, ScriptError::kContinue);
    ASSERT_EQ(Run(kGetPositionPoint).code, ScriptError::kContinue);
    EXPECT_EQ(TopPoint().level, 1);
    EXPECT_EQ(TopPoint().x, 640.0f);
    EXPECT_EQ(TopPoint().z, 1280.0f);

    // Outside their modes: the entity commands name ENTITY, the spline check SPLINE; the point of
    // another mode is the empty point (the string stack stays balanced).
    RunRow({kSetPositionEntityPlayer, 0, {{0, 0, 0, 0, 0, 0, 0, 0}}, ScriptError::kError, {},
            "%s: position mode is not %s"});
    RunRow({kSetLookAtEntityPlayer, 0, {{0, 0, 0, 0}}, ScriptError::kError, {}, "%s: position mode is not %s"});
    RunRow({kSetLookAtSplineSpline, 0, {}, ScriptError::kError, {}, "%s: camera is not in %s mode"});
    RunRow({kLookAtAngle, 0, {}, ScriptError::kError, {}, "%s: lookat and/or position mode is not %s"});
    RunRow({kAngleOffsets, 0, {}, ScriptError::kError, {}, "%s: position mode is not %s"});
    // Position mode 1 follows an entity, so the fixed point stored before must not be returned in
    // it.
    RunRow({kSetPositionMode, 0, {{1}}, ScriptError::kContinue, {}});
    Load({});
    ASSERT_EQ(Run(kGetPositionPoint).code, ScriptError::kContinue);
    EXPECT_EQ(State().m_stringCount, 1u);
    EXPECT_EQ(TopPoint().level, -1);
    RunRow({kSetLookAtMode, 0, {{4}}, ScriptError::kContinue, {}});
    RunRow({kSetLookAtSplineSpline, 0, {}, ScriptError::kContinue, {}});

    // Before the local player exists its eight values are consumed and nothing changes.
    m_world.hasPlayer = false;
    // The 5 lies below the command's eight values and is still there afterwards, so exactly those
    // eight were popped.
    RunRow({kSetPositionEntityPlayer, 0, {{5, 0, 300, -900, 0, 0, 1, 200, 0}}, ScriptError::kContinue, {{5}}});
    EXPECT_FALSE(Scripted().GetPositionControllerHandle()->IsReady());
    // The subject form needs the script's subject entity; without one it changes nothing either.
    RunRow({kSetPositionEntityNpc, 0, {{0, 300, -900, 0, 0, 1, 200, 0}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(Scripted().GetPositionControllerHandle()->IsReady());
    // The subject comes from the script's context, so it is set there by hand. The player is still
    // missing at this point, which shows that this form does not depend on it.
    State().m_subject = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{1}, 0);
    RunRow({kSetPositionEntityNpc, 0, {{0, 300, -900, 0, 0, 1, 200, 0}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().GetPositionControllerHandle()->GetEntity(), m_world.subject);
    State().m_subject = {};
}

// The entity geometry against a separate double-precision computation from the camera's points.
TEST_F(CameraCommandsTest, EntityGeometryMatchesAnIndependentComputation)
{
    FollowWithScriptedCamera();
    Vector3d eye;
    Vector3d look;
    ASSERT_TRUE(Scripted().GetEyePoint(eye));
    ASSERT_TRUE(Scripted().GetLookAtPoint(look));
    // The vector runs from the look-at point to the eye, and the geometry below treats the look-at
    // point as the origin.
    const long double dx = static_cast<long double>(eye.x) - look.x;
    const long double dy = static_cast<long double>(eye.y) - look.y;
    const long double dz = static_cast<long double>(eye.z) - look.z;
    // A yaw means nothing when the eye stands almost straight above the look-at point, so the
    // setup must keep them apart horizontally.
    ASSERT_GT(std::sqrt(dx * dx + dz * dz), 100.0L);
    // Brings an angle into one full turn and cuts it to whole units. The remainder from fmod keeps
    // the sign of its input, so a negative one gets a turn added: minus a quarter turn becomes
    // 12288, not -4096.
    const auto units = [](long double radians) {
        const long double turn = 2.0L * std::numbers::pi_v<long double>;
        long double r = std::fmod(radians, turn);
        if (r < 0)
            r += turn;
        return static_cast<std::int32_t>(r * 16384.0L / turn);
    };
    RunRow({kLookAtAngle, 0, {}, ScriptError::kContinue, {{units(-std::atan2(dx, dz))}}});
    RunRow({kLookAtDistance, 0, {}, ScriptError::kContinue,
            {{static_cast<std::int32_t>(std::sqrt(dx * dx + dy * dy + dz * dz))}}});

    // The crossing of the line from the raised look-at point through the eye with the sphere of
    // the orbit's radius about the look-at point, found by bisection along the line.
    const std::int32_t raise = 50;
    // The position offset (0, 300, -900) sets the radius: the root of 90,000 + 810,000, about
    // 948.7.
    const long double radius = std::sqrt(300.0L * 300.0L + 900.0L * 900.0L);
    // The direction starts at the point raised by 50 above the origin and ends at the eye. Divided
    // by its length ul, it makes t a distance: t = 0 is the eye and t = -ul the raised point.
    long double ux = dx, uy = dy - raise, uz = dz;
    const long double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= ul, uy /= ul, uz /= ul;
    const auto outside = [&](long double t) {
        const long double px = dx + t * ux, py = dy + t * uy, pz = dz + t * uz;
        return px * px + py * py + pz * pz > radius * radius;
    };
    long double lo = -ul, hi = 0;  // from the raised point (inside) to the eye
    // The search needs one end inside the sphere and one outside. If the eye is inside too, the
    // far end moves on by four radii, which surely leaves the sphere.
    if (outside(lo) == outside(hi))
        hi = 4 * radius;
    // Each round replaces the end that lies on the same side as the middle, so the crossing stays
    // between the two. After 200 halvings the interval is as narrow as the number type allows.
    for (int i = 0; i < 200; ++i) {
        const long double mid = (lo + hi) / 2;
        (outside(mid) == outside(lo) ? lo : hi) = mid;
    }
    const long double ix = dx + lo * ux, iz = dz + lo * uz;
    Load({{raise}});
    ASSERT_EQ(Run(kLookAtAngleOffsets).code, ScriptError::kContinue);
    const StackImage out = Stacks();
    ASSERT_EQ(out.ints.size(), 2u);
    EXPECT_EQ(out.ints[0], 0);
    // The yaw points from the crossing back to the look-at point, hence the negated coordinates.
    // Both sides are cut to whole units, so a difference of 1 is allowed.
    EXPECT_NEAR(out.ints[1], units(-std::atan2(-ix, -iz)), 1);

    // The orbit's own angles: pitch and yaw of its orientation in 16,384 units.
    Load({});
    ASSERT_EQ(Run(kAngleOffsets).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks().ints.size(), 2u);
}

// A sphere of no size, or a look-at point on the eye, has no crossing: the error, never a division
// by zero.
TEST_F(CameraCommandsTest, AngleOffsetsWithoutACrossingFail)
{
    m_world.FollowPlayer();
    Scripted().SetPositionMode(1, false);
    // With every offset 0, the eye, the look-at point and the orbit's centre coincide and the
    // radius is 0. A height of 0 then leaves the line without a direction as well, while 25 gives
    // it one but still no sphere to cross.
    ASSERT_EQ(RunWith(kSetPositionEntityPlayer, {{0, 0, 0, 0, 0, 1, 200, 0}}), ScriptError::kContinue);
    ASSERT_EQ(RunWith(kSetLookAtEntityPlayer, {{0, 0, 0, 0}}), ScriptError::kContinue);
    StepScripted();
    for (const std::int32_t height : {0, 25})
        RunRow({kLookAtAngleOffsets, 0, {{height}}, ScriptError::kError, {},
                "%s: Line does not intersect with camera sphere"});
}

// Effect ids run 1..125, then 0 and 1 again, replacing the holders; the list stays within 126.
TEST_F(CameraCommandsTest, EffectIdsWrapAndReplace)
{
    for (std::int32_t n = 1; n <= 125; ++n)
        RunRow({kAddEffectZTilt, 0, {{n}}, ScriptError::kContinue, {{n}}});
    // The ids 1 to 125 are taken, so this effect gets 0 and the next one comes round to 1.
    RunRow({kAddEffect, 0, {{0, 10, 1000}}, ScriptError::kContinue, {{0}}});
    RunRow({kAddEffect, 0, {{2, 20, 500}}, ScriptError::kContinue, {{1}}});
    // The ids 0 to 125 make 126 holders, so the second oscillation took the place of the first
    // tilt and did not add to the list.
    EXPECT_EQ(Scripted().Effects().Size(), 126u);
    // The cast succeeds only if the effect under id 1 is now the oscillation and no longer the
    // tilt added first.
    const auto replaced = std::dynamic_pointer_cast<game::CameraOscillation>(Scripted().FindEffect(1));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->GetChannel(), 2);
    EXPECT_EQ(replaced->GetAmplitude(), 20.0f);
    EXPECT_FLOAT_EQ(replaced->GetFrequency(), 0.5f);
    // 300 more effects go round the 126 ids more than twice and must not make the list grow.
    for (std::int32_t n = 0; n < 300; ++n)
        ASSERT_EQ(RunWith(kAddEffectZTilt, {{n}}), ScriptError::kContinue);
    EXPECT_EQ(Scripted().Effects().Size(), 126u);

    // Removing id 0 leaves 125 effects. Id 900 does not exist, and removing it is no error.
    RunRow({kRemoveEffect, 0, {{0}}, ScriptError::kContinue, {}});
    RunRow({kRemoveEffect, 0, {{900}}, ScriptError::kContinue, {}});
    EXPECT_EQ(Scripted().Effects().Size(), 125u);
    RunRow({kClearEffects, 0, {}, ScriptError::kContinue, {}});
    EXPECT_TRUE(Scripted().Effects().IsEmpty());
}

// Angles for the rotation channels (kinds 3, 4 and 5 here) are wrapped into one turn: -4096
// becomes 12288, three quarters of a turn. The third number is divided by 1000, so 250 gives a
// frequency of 0.25.
TEST_F(CameraCommandsTest, EffectValuesAndTiltUpdates)
{
    struct Case {
        std::int32_t kind, value;
        float amplitude;
    };
    const std::vector<Case> cases = {
        {4, -4096, static_cast<float>(3 * std::numbers::pi / 2)},
        {3, 4096, static_cast<float>(std::numbers::pi / 2)},
        {5, 12288, static_cast<float>(3 * std::numbers::pi / 2)},
        {1, -4096, -4096.0f},  // a translation channel keeps the number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Load({{c.kind, c.value, 250}});
        ASSERT_EQ(Run(kAddEffect).code, ScriptError::kContinue);
        const auto effect = std::dynamic_pointer_cast<game::CameraOscillation>(Scripted().FindEffect(Stacks().ints[0]));
        ASSERT_TRUE(effect);
        EXPECT_FLOAT_EQ(effect->GetAmplitude(), c.amplitude);
        EXPECT_FLOAT_EQ(effect->GetFrequency(), 0.25f);
    }
    Load({{-4096}});
    ASSERT_EQ(Run(kAddEffectZTilt).code, ScriptError::kContinue);
    const std::int32_t tiltId = Stacks().ints[0];
    const auto tilt = std::dynamic_pointer_cast<game::CameraZTilt>(Scripted().FindEffect(tiltId));
    ASSERT_TRUE(tilt);
    // A tilt keeps its sign, unlike the rotation channels above: -4096 is minus a quarter turn and
    // not three quarters.
    EXPECT_FLOAT_EQ(tilt->GetAngle(), static_cast<float>(-std::numbers::pi / 2));
    RunRow({kUpdateEffectZTilt, 0, {{tiltId, 8192}}, ScriptError::kContinue, {}});
    // The pointer was fetched before the update, so the new angle shows that the effect was
    // changed in place and not replaced.
    EXPECT_FLOAT_EQ(tilt->GetAngle(), static_cast<float>(std::numbers::pi));
    // Id 1 belongs to the first oscillation added above, which has no tilt to update. An id
    // without an effect gets a message of its own.
    RunRow({kUpdateEffectZTilt, 0, {{1, 100}}, ScriptError::kError, {}, "%s: Requested effect is not a ZTilt!"});
    RunRow({kUpdateEffectZTilt, 0, {{77, 100}}, ScriptError::kError, {}, "%s: Requested effect does not exist!"});
}

// The orientation look-at: its commands need look-at mode 3; the bounds take their values first.
TEST_F(CameraCommandsTest, OrientationLookAt)
{
    const std::vector<std::pair<std::uint16_t, StackImage>> commands = {
        {kOrientationVector, {{1, 0, 0}}}, {kOrientationYRotation, {{10}}}, {kOrientationXRotation, {{20}}},
        {kOrientationXMovement, {{30}}},   {kOrientationZMovement, {{40}}},
    };
    for (const auto& [opcode, in] : commands)
        RunRow({opcode, 0, in, ScriptError::kError, {}, "%s: position mode is not %s"});
    Load({{1, 1, 1, 1, 1, 1}});
    PushPoint({0, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(Run(kOrientationBounds).code, ScriptError::kError);
    // The six numbers and the point must all be gone although the command failed, so the stacks
    // stay balanced.
    EXPECT_EQ(Stacks(), StackImage{});

    RunRow({kSetLookAtMode, 0, {{3}}, ScriptError::kContinue, {}});
    for (const auto& [opcode, in] : commands)
        RunRow({opcode, 0, in, ScriptError::kContinue, {}});
    // The turns and moves are read from the orientation controller itself, so the cast also
    // confirms that look-at mode 3 installed that type.
    auto* orientation =
        dynamic_cast<game::LookAtOrientationController*>(Scripted().GetLookAtControllerHandle().get());
    ASSERT_NE(orientation, nullptr);
    EXPECT_TRUE(orientation->IsReady());
    EXPECT_EQ(orientation->GetYawTurn(), 10);
    EXPECT_EQ(orientation->GetPitchTurn(), 20);
    EXPECT_EQ(orientation->GetSidewaysMove(), 30.0f);
    EXPECT_EQ(orientation->GetForwardMove(), 40.0f);

    // a, b: x min and max; c, d: z; e, f: y; -1 leaves a side open.
    Load({{1, 2, 3, 4, 5, -1}});
    PushPoint({0, 10240.0f, 600.0f, 20480.0f});
    ASSERT_EQ(Run(kOrientationBounds).code, ScriptError::kContinue);
    const double(&limits)[6] = orientation->GetLimits();
    // The distances are in squares of 512 units around the point, and the array holds the three
    // minimums x, y, z before the three maximums. With a = 1 the x minimum is 10240 - 512 = 9728,
    // and with e = 5 the y minimum is 600 - 2560 = -1960. The open side stays at -1, without the
    // point being added.
    const double expected[6] = {10240 - 512, 600 - 5 * 512, 20480 - 3 * 512, 10240 + 2 * 512, -1, 20480 + 4 * 512};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(limits[i], expected[i]) << i;
    // The bounds set before are still in place, so this call must also open sides that were
    // closed.
    Load({{-1, -1, -1, -1, -1, -1}});
    PushPoint({0, 10240.0f, 600.0f, 20480.0f});
    ASSERT_EQ(Run(kOrientationBounds).code, ScriptError::kContinue);
    for (const double limit : orientation->GetLimits())
        EXPECT_EQ(limit, -1.0);
}

// Without the client's cameras every camera command fails with status 5.
TEST_F(CameraCommandsTest, NoCamerasFails)
{
    // The fixture's constructor connected the cameras. Taking them away afterwards leaves the rest
    // of the harness working, and the opcodes below come from commands of both cameras.
    m_sides.camera = nullptr;
    for (const std::uint16_t opcode : {kSetAngle, kGetFov, kSetPositionMode, kAddEffect, kClearEffects})
        RunRow({opcode, 0, {{1, 1, 1, 1}}, ScriptError::kError, {}, "%s: The client has no cameras"});
}

// Every row of the three families changes the stacks by its manifest counts, in a world where it
// can run: a followed player, the scripted camera's controllers on the player (look-at mode 3 for
// the orientation commands, spline modes for the spline checks), a z-tilt under id 1, a stored spline, coordinate values for the string pops.
TEST_F(CameraCommandsTest, StackEffectsOfEveryRow)
{
    // Rows of other families are skipped, so a family renamed in the manifest would drop out
    // without a failure of its own. The count at the end catches that.
    const std::set<std::string> families = {"game/GameCameraCommands", "game/ScriptedCameraCommands",
                                            "game/CameraOrientationLookAtCameraEffects"};
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (!families.count(row.family))
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        // A row may change modes, targets or effects, so each one starts with new cameras.
        // Everything below has to be set up again after this call.
        m_world.cameras.Rebuild();
        // Spline 1 is filled because each number on the stack will be 1, spline indexes included.
        // Two points are enough for one segment.
        m_world.splines.Reset(1, 3);
        for (std::int32_t n = 0; n < 2; ++n)
            m_world.splines.AddPoint(1, n, {n * 512.0, 0.0, 0.0}, {n * 512.0 + 100, 0.0, 0.0}, 0.0);
        // The helper sets position mode 1 and both entities, so the special modes below must come
        // after it.
        FollowWithScriptedCamera();
        if (row.name.rfind("cam2_setlookatorientation", 0) == 0)
            Scripted().SetLookAtMode(3, false);
        if (row.name == "cam2_setlookatspline_spline")
            Scripted().SetLookAtMode(4, false);
        if (row.name == "cam2_setpositionspline_spline")
            Scripted().SetPositionMode(2, false);
        // The effect is stored under id 1 for the same reason: the tilt update reads its id from a
        // stack full of ones.
        Scripted().Effects().GetOrAdd(1) = std::make_shared<game::CameraZTilt>(1, 0.0f);
        StackImage in;
        // Two numbers more than the command pops lie on the stack. The value 1 also works as an
        // acceleration or speed, where 0 would be refused.
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 2, 1);
        Load(in);
        for (std::int32_t n = 0; n < row.pops[1]; ++n)
            PushPoint({0, 512.0f, 0.0f, 512.0f});
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, ScriptError::kContinue);
        const StackImage out = Stacks();
        // Only the change is compared for the integers, since the two extra ones remain. The
        // string stack starts with just the points to be popped, so there the final size must
        // equal the pushes.
        EXPECT_EQ(static_cast<std::int32_t>(out.ints.size()) - static_cast<std::int32_t>(in.ints.size()),
                  row.pushes[0] - row.pops[0]);
        EXPECT_EQ(static_cast<std::int32_t>(out.strings.size()), row.pushes[1]);
        EXPECT_TRUE(out.longs.empty());
        ++swept;
    }
    // The exact number keeps the sweep from passing with fewer rows. It has to be changed together
    // with the manifest when a row of these families is added or removed.
    EXPECT_EQ(swept, 79u);
}

}  // namespace
}  // namespace kor::opcode::testing
