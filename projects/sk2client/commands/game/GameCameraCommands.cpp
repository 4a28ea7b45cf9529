// The game camera of the 3-D view as scripts steer it: orbit angles, flights to tiles, focus,
// rotation nudges, field of view and zoom, the two stored splines the camera flies along, and a
// few queries. Angles on the stacks are 2,048ths of a turn; tiles are 512 fine units, heights on
// the stacks quarter units.
#include "core/math/Quaternion.h"
#include "game/forgeline5/camera/CameraPath.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "sk2client/commands/opcodes/CameraCommandSupport.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <memory>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Implements script commands that read and steer the game camera. Commands that touch the camera
// first fetch a CameraWorld and fail with NoCameras without one; CoordOffset is plain arithmetic
// and needs none. Those that must wait test GameCamReady, or a refusal from the scene manager,
// while their arguments are still on the stack, so a suspended command finds them again when it is
// retried. Packed coordinates go through UnpackGameCamTile and become tile centres in fine units
// where a position is needed. RegisterGameCameraCommands binds the functions and template
// instances to their opcodes.
constexpr std::int32_t kTileUnits = 512;

// A tile position taken out of one packed script int; x and z are whole tiles, not fine units.
struct GameCamTile {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
};

// Layout from the top: two ignored bits, 2 bits of level, 14 of x, 14 of z. For example
// 320,867,456 is 1 << 28 plus 3,200 << 14 plus 3,200, giving level 1, x 3,200, z 3,200. Nothing is
// rejected here: -1 comes out as level 3, x 16,383, z 16,383, so a caller that uses -1 for "no
// tile" has to test for it first.
GameCamTile UnpackGameCamTile(std::int32_t packed)
{
    // Unsigned, so that the right shifts bring in zeros even when the top bit is set.
    const auto bits = static_cast<std::uint32_t>(packed);
    return {static_cast<std::int32_t>((bits >> 28) & 3), static_cast<std::int32_t>((bits >> 14) & 0x3fff),
            static_cast<std::int32_t>(bits & 0x3fff)};
}

// The waiting commands' test: a local player and an active camera that is ready.
bool GameCamReady(CameraWorld& world)
{
    return world.side->GetLocalPlayer() != nullptr && world.cameras->Active().IsReady();
}

// The n ints on top of the int stack, pushed first first, without popping them.
template <std::size_t N>
bool PeekGameCamInts(const ScriptState& state, std::int32_t (&out)[N])
{
    // Must come before the loop: with fewer than N values the index below would fall under the
    // start of the stack.
    if (!HasInts(state, N))
        return false;
    // out[0] is the deepest of the N values. With a count of 10 and N of 4, slots 6, 7, 8 and 9
    // are read in that order.
    for (std::size_t i = 0; i < N; ++i)
        out[i] = state.m_intStack[state.m_intCount - N + i];
    return true;
}

// Turns a yes/no test into a command that pushes 1 or 0. It never suspends, so a script can ask
// about a camera that isn't ready yet.
template <bool (*Test)(CameraWorld&)>
const ScriptError& GameCamFlag(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    return PushIntResult(state, Test(world) ? 1 : 0);
}

// These three tests look at the game camera itself, while GameCamReady asks whichever camera is
// active.
bool GameCamIsFollowing(CameraWorld& world) { return world.cameras->Game().GetMode() == game::GameCamera::kFollow; }
bool GameCamIsScripted(CameraWorld& world) { return world.cameras->Game().GetMode() == game::GameCamera::kScripted; }
bool GameCamIsReady(CameraWorld& world) { return world.cameras->Game().IsReady(); }

// The order of checks matters: the count is tested without popping, then readiness, and the pop
// comes last. Popping before a suspend would lose both angles for the retry.
const ScriptError& CamSetAngle(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    if (!HasInts(state, 2))
        return StackFault();
    if (!GameCamReady(world))
        return game::kScriptSuspend;
    std::int32_t yaw = 0;
    std::int32_t pitch = 0;
    // The result needs no test, because HasInts has already proved that two values are there.
    PopInts(state, yaw, pitch);
    world.scene->SetCameraAngle(pitch, yaw);
    return game::kScriptContinue;
}

// The active camera's orbit pitch and yaw in 2,048 units (0 and 0 without an orbit controller).
void GameCamOrbitAngles(CameraWorld& world, std::int32_t& pitch, std::int32_t& yaw)
{
    math::Quaterniond orientation;
    pitch = 0;
    yaw = 0;
    // A failed call may have written to the outputs, so both are set back to 0.
    if (!world.cameras->Active().GetOrbitAngles(orientation, pitch, yaw)) {
        pitch = 0;
        yaw = 0;
    }
}

std::int32_t GameCamPitchOf(std::int32_t pitch, std::int32_t) { return pitch; }
// Half a turn minus the yaw, brought into 0 to 2,047. 3,072 is 1,024 plus one full turn; the
// second remainder mends the negative result C++ gives for larger yaws. Yaw 0 gives 1,024, yaw
// 1,024 gives 0, and yaw 4,000 gives -928, then 1,120. Without an orbit controller the yaw is 0,
// so scripts read 1,024, not 0.
std::int32_t GameCamYawOf(std::int32_t, std::int32_t yaw) { return ((3072 - yaw) % 2048 + 2048) % 2048; }

// Fetches both angles and lets Pick choose and convert the one to push, so the pitch and yaw
// commands share their checks and waiting.
template <std::int32_t (*Pick)(std::int32_t, std::int32_t)>
const ScriptError& GameCamAngle(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    if (!GameCamReady(world))
        return game::kScriptSuspend;
    std::int32_t pitch = 0;
    std::int32_t yaw = 0;
    GameCamOrbitAngles(world, pitch, yaw);
    return PushIntResult(state, Pick(pitch, yaw));
}

// cam_moveto and cam_lookat: the four values stay on the stack until the scene manager takes them.
template <bool Turn>
const ScriptError& GameCamAim(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t values[4];
    if (!PeekGameCamInts(state, values))
        return StackFault();
    if (!GameCamReady(world))
        return game::kScriptSuspend;
    // Follows the order of pushing: the coordinate is deepest, the acceleration on top.
    const auto [coordinate, height, speed, acceleration] = values;
    const GameCamTile tile = UnpackGameCamTile(coordinate);
    // The extra half tile aims at the centre of the tile: tile 3,200 becomes 3,200 * 512 + 256 =
    // 1,638,656. The level of the coordinate plays no part; the height comes from the script,
    // times 4 to reach fine units.
    const std::int32_t x = tile.x * kTileUnits + kTileUnits / 2;
    const std::int32_t z = tile.z * kTileUnits + kTileUnits / 2;
    const bool taken = Turn ? world.scene->TurnCameraTo(x, z, height * 4, speed, acceleration)
                            : world.scene->MoveCameraTo(x, z, height * 4, speed, acceleration, 1);
    // A refusal leaves the stack as it was and does not mark the camera as changed, so the whole
    // command can run again.
    if (!taken)
        return game::kScriptSuspend;
    // Drops the four peeked values, only now that the request has been accepted.
    state.m_intCount -= 4;
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

// Turns the game camera towards a point 200 above the ground at a tile's centre. It peeks at its
// one argument and drops it only once a ground height is known, since it can suspend twice before
// that.
const ScriptError& CamLookAtGround(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    if (!HasInts(state, 1))
        return StackFault();
    if (!GameCamReady(world))
        return game::kScriptSuspend;
    const GameCamTile tile = UnpackGameCamTile(state.m_intStack[state.m_intCount - 1]);
    const std::int32_t x = tile.x * kTileUnits + kTileUnits / 2;
    const std::int32_t z = tile.z * kTileUnits + kTileUnits / 2;
    // Only x and z are passed: the height is taken at the focus level, not at the level packed in
    // the coordinate.
    const std::int32_t ground = world.scene->GetGroundHeightAtFocusLevel(x, z);
    // -1 stands for no height yet, so the command waits with the coordinate still on the stack.
    if (ground == -1)
        return game::kScriptSuspend;
    --state.m_intCount;
    game::GameCamera& camera = world.cameras->Game();
    math::Vector3d from;
    // The turn is given the current look-at point, so it has to be read before TurnTo.
    camera.GetLookAtPoint(from);
    camera.TurnTo(x, z, ground + 200, 0, 100, true, from);
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

// Has no readiness test of its own; the scene manager's answer decides between going on and
// waiting. There are no arguments to preserve.
const ScriptError& CamReset(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    return world.scene->ResetCamera() ? game::kScriptContinue : game::kScriptSuspend;
}

// Same call as CamSetFocus, but the flag is the client's default instead of one from the script.
const ScriptError& CamResetFocus(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    world.scene->FocusCameraOnEntity(world.side->GetDefaultFocusFlag());
    return game::kScriptContinue;
}

const ScriptError& CamSetFocus(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    // Only exactly 1 counts as true; 0, 2 and -1 all pass false.
    world.scene->FocusCameraOnEntity(flag == 1);
    return game::kScriptContinue;
}

// Sets the focus to a tile, or hands over a default-constructed focus for -1. Level and tiles are
// passed on as unpacked, with no conversion to fine units.
const ScriptError& CamSetFocusCoord(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t coordinate = 0;
    if (!PopInt(state, coordinate))
        return StackFault();
    ClientSceneManager::CameraFocusCoord focus;
    // Tested before unpacking, because -1 would otherwise become a real-looking tile at level 3.
    if (coordinate != -1) {
        const GameCamTile tile = UnpackGameCamTile(coordinate);
        focus = {true, tile.level, tile.x, tile.z};
    }
    world.scene->SetCameraFocusCoord(focus);
    return game::kScriptContinue;
}

// The member function is a template argument, so the four nudge commands share one body and differ
// only in their registration.
template <void (game::GameCamera::*Nudge)()>
const ScriptError& GameCamNudge(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    if (!GameCamReady(world))
        return game::kScriptSuspend;
    // The camera takes one nudge per axis and frame, in modes 1 and 4 only.
    (world.cameras->Game().*Nudge)();
    return game::kScriptContinue;
}

// 23,040 over a value, the value replaced when it is 0 or less.
float GameCamDegrees(std::int32_t value, std::int32_t replacement)
{
    // The result falls as the value grows: 256 gives 90, 512 gives 45. The replacement also keeps
    // a 0 from being divided by.
    return 23040.0f / static_cast<float>(value <= 0 ? replacement : value);
}

// Each end has its own replacement: two zeros give a range from 23,040 / 256 = 90 to 23,040 / 205,
// about 112.39.
const ScriptError& CamSetFov(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, b, a))
        return StackFault();
    world.cameras->Game().SetFieldOfViewRange(GameCamDegrees(a, 256), GameCamDegrees(b, 205));
    return game::kScriptContinue;
}

const ScriptError& CamGetFov(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    // Room for both values is checked up front, so a nearly full stack fails before either is
    // pushed.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    const game::GameCamera& camera = world.cameras->Game();
    // The cast cuts the fraction off: 112.39 is pushed as 112.
    PushInt(state, static_cast<std::int32_t>(camera.GetFieldOfViewMinimum()));
    PushInt(state, static_cast<std::int32_t>(camera.GetFieldOfViewMaximum()));
    return game::kScriptContinue;
}

// Zoom values reach the camera as they are, without a division. A value of 0 or less is replaced
// on its own: 0 and 0 give 256 to 320, 300 and 0 give 300 to 320.
const ScriptError& CamSetZoom(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, b, a))
        return StackFault();
    world.cameras->Game().SetZoomRange(a <= 0 ? 256 : a, b <= 0 ? 320 : b);
    return game::kScriptContinue;
}

const ScriptError& CamGetZoom(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    const game::GameCamera& camera = world.cameras->Game();
    PushInt(state, camera.GetZoomMinimum());
    PushInt(state, camera.GetZoomMaximum());
    return game::kScriptContinue;
}

// A limit: the constant over the value, 0 for a value of 0 or less.
float GameCamLimit(float constant, std::int32_t value)
{
    // Unlike GameCamDegrees, a value of 0 or less has no replacement here but yields 0, which also
    // avoids dividing by it. 256 under 23,040 gives 90.
    return value <= 0 ? 0.0f : constant / static_cast<float>(value);
}

// The first pair of limits and the second are scaled by different constants, so the same script
// number means a different limit in each pair.
const ScriptError& CamSetFovLimits(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t d = 0;
    std::int32_t c = 0;
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, d, c, b, a))
        return StackFault();
    // A first limit of 0 clears all four (the camera's rule).
    world.cameras->Game().SetFieldOfViewLimits(GameCamLimit(23040.0f, a), GameCamLimit(23040.0f, b),
                                               GameCamLimit(35318.8047f, c), GameCamLimit(35318.8047f, d));
    return game::kScriptContinue;
}

const ScriptError& CamGetViewSize(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    const auto size = world.side->GetGameViewSize();
    // Without a view size both values are -1, so the script still gets its two results.
    PushInt(state, size ? size->first : -1);
    PushInt(state, size ? size->second : -1);
    return game::kScriptContinue;
}

// The arguments are popped before the slots are looked up, so the stack ends the same whether or
// not there are any slots.
const ScriptError& CamClearSpline(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t count = 0;
    std::int32_t index = 0;
    if (!PopInts(state, count, index))
        return StackFault();
    game::CameraSplineSlots* splines = world.side->GetSplines();
    // The slots refuse other indexes and counts below 2.
    if (splines)
        splines->Reset(index, count);
    return game::kScriptContinue;
}

// The tile centre in doubles: tile 3,200 gives 3,200.5 * 512 = 1,638,656, the same spot GameCamAim
// works out in integers. The level is dropped, and the height is multiplied as a double, so it
// cannot overflow an int.
math::Vector3d GameCamSplinePoint(std::int32_t coordinate, std::int32_t height)
{
    const GameCamTile tile = UnpackGameCamTile(coordinate);
    return {(tile.x + 0.5) * kTileUnits, height * 4.0, (tile.z + 0.5) * kTileUnits};
}

// Takes seven values: the spline index, the point number, two coordinates each with its own
// height, and a roll. Both positions go to the slots in one call as fine-unit points, the roll in
// radians.
const ScriptError& CamAddSplinePoint(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t roll = 0;
    std::int32_t height2 = 0;
    std::int32_t coordinate2 = 0;
    std::int32_t height1 = 0;
    std::int32_t coordinate1 = 0;
    std::int32_t point = 0;
    std::int32_t index = 0;
    if (!PopInts(state, roll, height2, coordinate2, height1, coordinate1, point, index))
        return StackFault();
    game::CameraSplineSlots* splines = world.side->GetSplines();
    // The slots ignore other indexes and point numbers outside the sample count.
    if (splines)
        splines->AddPoint(index, point, GameCamSplinePoint(coordinate1, height1),
                          GameCamSplinePoint(coordinate2, height2), ScriptAngleToRadians(roll));
    return game::kScriptContinue;
}

const ScriptError& CamGetSplineCount(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    game::CameraSplineSlots* splines = world.side->GetSplines();
    // Pushes the slot's key limit, or 0 when there are no slots. The index has already been
    // popped, so the result takes its place.
    return PushIntResult(state, splines ? splines->GetKeyLimit(index) : 0);
}

// Starts the camera along one segment of a position spline while it looks along one segment of a
// look-at spline. Waiting is only possible before the pop; from there on the command either
// succeeds or raises a script error.
const ScriptError& CamMoveAlong(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    if (!HasInts(state, 6))
        return StackFault();
    if (!GameCamReady(world))
        return game::kScriptSuspend;
    std::int32_t lookAtSegment = 0;
    std::int32_t lookAtIndex = 0;
    std::int32_t lookAtSpeed = 0;
    std::int32_t positionSpeed = 0;
    std::int32_t positionSegment = 0;
    std::int32_t positionIndex = 0;
    PopInts(state, lookAtSegment, lookAtIndex, lookAtSpeed, positionSpeed, positionSegment, positionIndex);
    game::CameraSplineSlots* splines = world.side->GetSplines();
    // Both splines are checked before anything is built or given to the camera, so an error leaves
    // the camera's current path alone.
    if (!splines || splines->Get(positionIndex).IsEmpty())
        return game::MakeScriptError("%s: position spline is undefined!", "cam_movealong");
    if (splines->Get(lookAtIndex).IsEmpty())
        return game::MakeScriptError("%s: lookat spline is undefined!", "cam_movealong");
    // One segment of each stored spline (a segment outside a spline is held to its ends).
    game::KeyframeSpline position;
    // Cuts out the stretch from one key to the next: segment 2 runs from 2 to 3.
    splines->Get(positionIndex).Path().SubPath(position.Path(), positionSegment, positionSegment + 1);
    game::KeyframeSpline lookAt;
    splines->Get(lookAtIndex).Path().SubPath(lookAt.Path(), lookAtSegment, lookAtSegment + 1);
    // Script speeds are fractions of 65,535: 65,535 gives a rate of 1.0 and 13,107 gives 0.2. Each
    // rate is passed twice to SetSplines.
    const double positionRate = positionSpeed / 65535.0;
    const double lookAtRate = lookAtSpeed / 65535.0;
    world.cameras->Game().SetSplines(position, positionRate, positionRate, lookAt, lookAtRate, lookAtRate);
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

// Moves a packed coordinate by whole levels and tiles without unpacking it.
const ScriptError& CoordOffset(Client&, ScriptState& state)
{
    std::int32_t dz = 0;
    std::int32_t dx = 0;
    std::int32_t dlevel = 0;
    std::int32_t coordinate = 0;
    if (!PopInts(state, dz, dx, dlevel, coordinate))
        return StackFault();
    // A plain 32-bit sum: the parts may spill into each other.
    const std::uint32_t sum = static_cast<std::uint32_t>(coordinate) + (static_cast<std::uint32_t>(dlevel) << 28) +
                              (static_cast<std::uint32_t>(dx) << 14) + static_cast<std::uint32_t>(dz);
    return PushIntResult(state, static_cast<std::int32_t>(sum));
}

}  // namespace

// Ties each opcode to its handler. The shared templates become separate commands here, so their
// arguments decide what an opcode does.
void RegisterGameCameraCommands(CommandTable& table)
{
    Register(table, 1746, &GameCamFlag<GameCamIsFollowing>);
    Register(table, 202, &GameCamFlag<GameCamIsScripted>);
    Register(table, 1563, &GameCamFlag<GameCamIsReady>);
    Register(table, 1362, &CamSetAngle);
    Register(table, 891, &GameCamAngle<GameCamPitchOf>);
    Register(table, 1442, &GameCamAngle<GameCamYawOf>);
    // false moves the camera, true turns it; swapping the two would exchange the commands without
    // any compile error.
    Register(table, 942, &GameCamAim<false>);
    Register(table, 1664, &GameCamAim<true>);
    Register(table, 1188, &CamLookAtGround);
    Register(table, 14, &CamReset);
    Register(table, 2052, &CamResetFocus);
    Register(table, 310, &CamSetFocus);
    Register(table, 803, &CamSetFocusCoord);
    Register(table, 225, &GameCamNudge<&game::GameCamera::YawLeft>);
    Register(table, 663, &GameCamNudge<&game::GameCamera::YawRight>);
    Register(table, 916, &GameCamNudge<&game::GameCamera::PitchUp>);
    Register(table, 1552, &GameCamNudge<&game::GameCamera::PitchDown>);
    Register(table, 1783, &CamSetFov);
    Register(table, 1377, &CamGetFov);
    Register(table, 2157, &CamSetZoom);
    Register(table, 204, &CamGetZoom);
    Register(table, 1530, &CamSetFovLimits);
    Register(table, 1005, &CamGetViewSize);
    Register(table, 934, &CamClearSpline);
    Register(table, 927, &CamAddSplinePoint);
    Register(table, 324, &CamGetSplineCount);
    Register(table, 140, &CamMoveAlong);
    Register(table, 300, &CoordOffset);
}

}  // namespace kor::opcode
