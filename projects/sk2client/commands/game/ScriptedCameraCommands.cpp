// The scene manager's scripted camera as scripts drive it: the modes of its position and look-at
// controllers, their fixed points and entities, speeds, accelerations and timing, its field of
// view and terrain constraint, and the geometry of the entity modes read back. Angles popped are
// 16,384ths of a turn; points are coordinate values on the string stack.
#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CameraCommandSupport.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using Coordinate = game::ScriptValue::Coordinate;
using math::Vector3d;

// The same number means following an entity on both sides of the camera, look-at and position.
constexpr std::int32_t kEntityMode = 1;

// Mode 3 is left out on purpose of the test: 2, 4, 5 and 6 pass, and all other numbers fail.
bool IsSplineLookAtMode(std::int32_t mode) { return mode == 2 || mode == 4 || mode == 5 || mode == 6; }

// The cameras are looked up before the pop, so without them the script's stack is untouched when
// the error is returned. The mode goes to the camera as popped, with no range check here, and the
// scene is then told of the change.
const ScriptError& Cam2SetPositionMode(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t mode = 0;
    if (!PopInt(state, mode))
        return StackFault();
    ScriptCamera(world).SetPositionMode(mode, false);
    world.scene->MarkCameraChanged();
    LogCameraModeChange("position", mode);
    return game::kScriptContinue;
}

// The look-at twin of Cam2SetPositionMode. The two sides hold separate modes, so setting one
// leaves the other to the script.
const ScriptError& Cam2SetLookAtMode(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t mode = 0;
    if (!PopInt(state, mode))
        return StackFault();
    ScriptCamera(world).SetLookAtMode(mode, false);
    world.scene->MarkCameraChanged();
    LogCameraModeChange("look-at", mode);
    return game::kScriptContinue;
}

// Small readers like this one do no stack work. Cam2Read turns each into a command by taking it as
// a template argument.
std::int32_t Cam2LookAtModeOf(CameraWorld& world) { return ScriptCamera(world).GetLookAtMode(); }
std::int32_t Cam2PositionModeOf(CameraWorld& world) { return ScriptCamera(world).GetPositionMode(); }
// The scripted camera is active while it has the view (the game camera in mode 6).
std::int32_t Cam2IsActive(CameraWorld& world) { return world.scene->IsScriptedCameraActive() ? 1 : 0; }

// The reader is fixed at compile time, so each instance has the plain signature that registration
// expects. A new int read needs just a reader and a line in the registration.
template <std::int32_t (*Read)(CameraWorld&)>
const ScriptError& Cam2Read(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    return PushIntResult(state, Read(world));
}

// Gives null both for an empty handle and for a controller of another class. The mode number alone
// doesn't prove which class is behind the handle.
template <class Controller, class Handle>
Controller* Cam2ControllerAs(Handle& handle)
{
    return handle ? dynamic_cast<Controller*>(handle.get()) : nullptr;
}

// A fixed point for the point controller of one side (look-at or position), in that side's mode 0.
template <class Controller, std::int32_t (game::ScriptedCamera::*Mode)() const, auto Handle>
const ScriptError& Cam2SetPoint(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    Coordinate point{};
    // The point is popped before the mode is looked at, so the string stack is balanced even when
    // the point goes unused.
    if (!PopCoordinate(state, point))
        return StackFault();
    game::ScriptedCamera& camera = ScriptCamera(world);
    // A side in another mode ignores the point without an error, unlike the entity commands, which
    // fail in the wrong mode.
    if ((camera.*Mode)() != 0)
        return game::kScriptContinue;
    world.scene->MarkCameraChanged();
    auto* controller = Cam2ControllerAs<Controller>((camera.*Handle)());
    // The point is set only while the scripted camera has the view. The change has been marked by
    // then in either case.
    if (Cam2IsActive(world) && controller)
        controller->SetScriptTarget(point.level, {point.x, point.y, point.z});
    return game::kScriptContinue;
}

const ScriptError& Cam2SetLookAtPoint(Client& client, ScriptState& state)
{
    // The mode getter and the handle getter must belong to the same side as the controller class.
    // Mixing sides would test one controller's mode and then move the other.
    return Cam2SetPoint<game::LookAtPointController, &game::ScriptedCamera::GetLookAtMode,
                        &game::ScriptedCamera::GetLookAtControllerHandle>(client, state);
}

const ScriptError& Cam2SetPositionPoint(Client& client, ScriptState& state)
{
    return Cam2SetPoint<game::PositionPointController, &game::ScriptedCamera::GetPositionMode,
                        &game::ScriptedCamera::GetPositionControllerHandle>(client, state);
}

// The fixed point in mode 0; the empty point (level -1, zeros) otherwise, so that the string stack
// keeps its balance.
const ScriptError& Cam2GetPositionPoint(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    game::ScriptedCamera& camera = ScriptCamera(world);
    Coordinate out{-1, 0.0f, 0.0f, 0.0f};
    auto* controller = Cam2ControllerAs<game::PositionPointController>(camera.GetPositionControllerHandle());
    // The mode, the controller's class and a level other than -1 must all hold before the point is
    // read. If one fails, the empty point set above goes out.
    if (camera.GetPositionMode() == 0 && controller && controller->GetLevel() != -1) {
        game::CameraCoord coord;
        // The point is asked for at the present time of the camera's own clock, so that it agrees
        // with the time the camera itself works by.
        controller->GetCoord(coord, camera.GetClock().NowMs());
        out = {coord.level, coord.point.x, coord.point.y, coord.point.z};
    }
    return PushCoordinate(state, out) ? game::kScriptContinue : StackFault();
}

const ScriptError& Cam2SetPositionPointFlag(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    auto* controller =
        Cam2ControllerAs<game::PositionPointController>(ScriptCamera(world).GetPositionControllerHandle());
    // The flag has been popped by now, so with an inactive camera or another controller it is
    // dropped without an error. Exactly 1 turns the setting on and any other number turns it off.
    if (Cam2IsActive(world) && controller)
        controller->SetStayAboveGround(flag == 1);
    return game::kScriptContinue;
}

const ScriptError& Cam2SetLookAtSplineSpline(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    const auto& controller = ScriptCamera(world).GetLookAtControllerHandle();
    // The mode is asked of the controller and not of the camera, so a camera that has no
    // controller yet fails this test.
    if (!controller || !IsSplineLookAtMode(controller->GetMode()))
        return game::MakeScriptError("%s: camera is not in %s mode", "cam2_setlookatspline_spline", kSplineModeName);
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

const ScriptError& Cam2SetPositionSplineSpline(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    const auto& controller = ScriptCamera(world).GetPositionControllerHandle();
    // The position side asks its controller whether it is a path, where the look-at side goes by a
    // list of mode numbers.
    if (!controller || !controller->IsPath())
        return game::MakeScriptError("%s: camera is not in %s mode", "cam2_setpositionspline_spline",
                                     kSplineModeName);
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

// The local player (Local true) or the script's subject entity as the cameras follow it.
template <bool Local>
std::shared_ptr<game::CameraTarget> Cam2EntityOf(CameraWorld& world, ScriptState& state)
{
    // The local player doesn't depend on the script. The subject does: a state that is no
    // execution context, or one with an empty slot, gives null and the calling command then
    // changes nothing.
    if (Local)
        return world.side->GetLocalPlayer();
    auto* context = dynamic_cast<ScriptRunner::ExecutionContext*>(&state);
    return context && context->m_subject ? world.side->GetEntityTarget(context->m_subject) : nullptr;
}

// Eight values in push order: offset x, y, z, pitch, yaw, turn with the entity (1), spare time,
// transition time. Without the entity they are dropped.
template <bool Local>
const ScriptError& Cam2SetPositionEntity(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    game::ScriptedCamera& camera = ScriptCamera(world);
    // Checked before the values are taken, so after this error the eight ints are still on the
    // stack.
    if (camera.GetPositionMode() != kEntityMode)
        return game::MakeScriptError("%s: position mode is not %s", "cam2_setpositionentity", kEntityModeName);
    if (!HasInts(state, 8))
        return StackFault();
    // The values are dropped as a block and then read in place, which gives them in push order
    // without eight pops. The pointer is good only until something is pushed onto the int stack
    // again.
    state.m_intCount -= 8;
    const std::int32_t* v = &state.m_intStack[state.m_intCount];
    const std::shared_ptr<game::CameraTarget> entity = Cam2EntityOf<Local>(world, state);
    // The stack has been lowered already, so leaving here keeps it balanced for the script.
    if (!entity)
        return game::kScriptContinue;
    camera.SetPositionEntity(entity, Vector3d(v[0], v[1], v[2]), v[3], v[4], v[5] == 1, v[6], v[7]);
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

// Four values in push order: offset x, y, z and turn with the entity (1).
template <bool Local>
const ScriptError& Cam2SetLookAtEntity(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    game::ScriptedCamera& camera = ScriptCamera(world);
    // This asks for the entity mode on the position side, though it sets the look-at side. The
    // look-at side needs no preparation by the script, as it is switched over below.
    if (camera.GetPositionMode() != kEntityMode)
        return game::MakeScriptError("%s: position mode is not %s", "cam2_setlookatentity", kEntityModeName);
    if (!HasInts(state, 4))
        return StackFault();
    state.m_intCount -= 4;
    const std::int32_t* v = &state.m_intStack[state.m_intCount];
    const std::shared_ptr<game::CameraTarget> entity = Cam2EntityOf<Local>(world, state);
    if (!entity)
        return game::kScriptContinue;
    // A camera that never had a controller reads mode 1 too: it gets one.
    auto* controller = Cam2ControllerAs<game::LookAtEntityController>(camera.GetLookAtControllerHandle());
    // Both tests are needed: the mode may read as the entity mode while there is no controller to
    // give the target to.
    if (camera.GetLookAtMode() != kEntityMode || !controller) {
        camera.SetLookAtMode(kEntityMode, false);
        LogCameraModeChange("look-at", kEntityMode);
        // The pointer is fetched again because the switch of mode may have put another controller
        // behind the handle; the earlier one must not be used.
        controller = Cam2ControllerAs<game::LookAtEntityController>(camera.GetLookAtControllerHandle());
    }
    if (controller)
        controller->SetTarget(entity, Vector3d(v[0], v[1], v[2]), v[3] == 1);
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

// The look-at point and the eye of a camera whose two controllers both follow entities.
bool Cam2EntityPoints(game::ScriptedCamera& camera, Vector3d& lookAt, Vector3d& eye)
{
    // The modes are tested first, and the eye is asked for only if the look-at point was given.
    // The two outputs can be relied on only when this returns true.
    return camera.GetLookAtMode() == kEntityMode && camera.GetPositionMode() == kEntityMode &&
           camera.GetLookAtPoint(lookAt) && camera.GetEyePoint(eye);
}

// The yaw of the way from a point to another in 16,384 units.
std::int32_t Cam2YawBetween(const Vector3d& from, const Vector3d& to)
{
    // The angle is taken in the ground plane and height plays no part. A way along +z gives 0 and
    // a way along +x gives minus a quarter turn, a quarter being 4,096 units.
    return RadiansToScriptAngle(-std::atan2(to.x - from.x, to.z - from.z));
}

// Lays a sphere around the look-at point, as large as the position controller's offset is long,
// and a line through the eye and a point height above the look-at point. The crossing nearest to
// the eye gives the yaw. Two ints are pushed: 0, then that yaw.
const ScriptError& Cam2GetLookAtAngleOffsets(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t height = 0;
    if (!PopInt(state, height))
        return StackFault();
    game::ScriptedCamera& camera = ScriptCamera(world);
    Vector3d lookAt;
    Vector3d eye;
    if (!Cam2EntityPoints(camera, lookAt, eye))
        return game::MakeScriptError("%s: lookat and/or position mode is not %s",
                                     "cam2_getpositionentity_lookatangleoffsets", kEntityModeName);
    Vector3d offset;
    camera.GetPositionControllerHandle()->GetOffset(offset);
    const double radius = offset.Length();
    // Only the line is raised; the centre of the sphere stays at the look-at point itself.
    const Vector3d raised(lookAt.x, lookAt.y + height, lookAt.z);
    Vector3d direction = eye - raised;
    const double length = direction.Length();
    // A point without a way to the eye, or a sphere of no size, has no crossing to report.
    if (length == 0.0 || radius == 0.0 || !std::isfinite(length))
        return game::MakeScriptError("%s: Line does not intersect with camera sphere",
                                     "cam2_getpositionentity_lookatangleoffsets");
    // Unit length is what makes the leading factor of the equation below 1. Without this step b
    // and c would need dividing by the squared length.
    direction = direction * (1.0 / length);
    // |eye + t d - lookAt|^2 = r^2 with |d| = 1: t^2 + b t + c = 0.
    const Vector3d fromCentre = eye - lookAt;
    // For a centre at the origin, an eye at z 10, height 0 and radius 8, the direction is +z, b is
    // 20, c is 100 - 64 = 36 and the discriminant is 400 - 144 = 256.
    const double b = 2.0 * math::Dot(direction, fromCentre);
    const double c = math::Dot(fromCentre, fromCentre) - radius * radius;
    const double discriminant = b * b - 4.0 * c;
    // A negative value means the line passes the sphere by, so there is no real solution to take a
    // root of.
    if (discriminant < 0.0)
        return game::MakeScriptError("%s: Line does not intersect with camera sphere",
                                     "cam2_getpositionentity_lookatangleoffsets");
    double t = -b / 2.0;
    // Below this limit the line barely touches the sphere and the two crossings nearly coincide,
    // so the midpoint -b/2 serves for both.
    if (discriminant >= 1.0 / 1024.0) {
        const double root = std::sqrt(discriminant) / 2.0;
        // The solution smaller in size is the crossing nearer to the eye, in either direction
        // along the line. In the example the choices are -18 and -2, and -2 puts the crossing at z
        // 8.
        t = std::fabs(t - root) < std::fabs(t + root) ? t - root : t + root;
    }
    const Vector3d crossing = eye + direction * t;
    // Room for both results is checked at once, so the script can't be left with just one of them.
    // That is also why the pushes below go untested.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    PushInt(state, 0);
    PushInt(state, Cam2YawBetween(crossing, lookAt));
    return game::kScriptContinue;
}

const ScriptError& Cam2GetLookAtAngle(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    Vector3d lookAt;
    Vector3d eye;
    if (!Cam2EntityPoints(ScriptCamera(world), lookAt, eye))
        return game::MakeScriptError("%s: lookat and/or position mode is not %s", "cam2_getpositionentity_lookatangle",
                                     kEntityModeName);
    // Measured from the look-at point towards the eye. Cam2GetLookAtAngleOffsets measures from the
    // crossing back to the look-at point, so for the same line the two results lie half a turn
    // apart.
    return PushIntResult(state, Cam2YawBetween(lookAt, eye));
}

const ScriptError& Cam2GetLookAtDistance(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    Vector3d lookAt;
    Vector3d eye;
    if (!Cam2EntityPoints(ScriptCamera(world), lookAt, eye))
        return game::MakeScriptError("%s: lookat and/or position mode is not %s",
                                     "cam2_getpositionentity_lookatdistance", kEntityModeName);
    const double distance = (eye - lookAt).Length();
    // The cap is the largest int, since converting a greater double to int32 is undefined. The
    // fraction is cut off and not rounded: 7.9 reads as 7.
    return PushIntResult(state, static_cast<std::int32_t>(std::min(distance, 2147483647.0)));
}

const ScriptError& Cam2GetAngleOffsets(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    game::ScriptedCamera& camera = ScriptCamera(world);
    math::Quaterniond orientation;
    // The orientation is asked for only in the entity mode. An orbit that can't give one ends in
    // the same error.
    if (camera.GetPositionMode() != kEntityMode || !camera.GetOrbitOrientation(orientation))
        return game::MakeScriptError("%s: position mode is not %s", "cam2_getpositionentity_angleoffsets",
                                     kEntityModeName);
    Vector3d forward;
    // Turning the +z axis by the orientation gives the direction it faces, from which both angles
    // are read. Roll has no effect on that direction and so is lost.
    math::RotateByQuaternion(forward, {0.0, 0.0, 1.0}, orientation);
    // A right angle less the arc cosine is the arc sine of y. With y 0.5 the arc cosine is 60
    // degrees and the pitch 30. The clamp is needed because rounding can push y just past 1, where
    // acos gives NaN.
    const double pitch = std::numbers::pi / 2.0 - std::acos(std::clamp(forward.y, -1.0, 1.0));
    const double yaw = std::atan2(forward.x, forward.z);
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    PushInt(state, RadiansToScriptAngle(pitch));
    PushInt(state, RadiansToScriptAngle(yaw));
    return game::kScriptContinue;
}

// -1 stands for no limit.
double Cam2Acceleration(std::int32_t value)
{
    // Infinity fits because it can stand in the same vector as ordinary limits and compares
    // greater than any of them.
    return value == -1 ? std::numeric_limits<double>::infinity() : static_cast<double>(value);
}

// Which controller a motion command sets.
enum class Cam2Side { kLookAt, kPosition };

// The camera takes speed and acceleration together. A command that changes one of them has to read
// the other back and pass it in again, or it would be lost.
void Cam2SetSpeeds(game::ScriptedCamera& camera, Cam2Side side, const Vector3d& maximumSpeed,
                   const Vector3d& acceleration)
{
    if (side == Cam2Side::kLookAt)
        camera.SetLookAtSpeeds(maximumSpeed, acceleration);
    else
        camera.SetPositionSpeeds(maximumSpeed, acceleration);
}

// Used by the acceleration commands to hand the side's present top speed back unchanged.
const Vector3d& Cam2MaximumSpeed(const game::ScriptedCamera& camera, Cam2Side side)
{
    return side == Cam2Side::kLookAt ? camera.LookAtMaximumSpeed() : camera.PositionMaximumSpeed();
}

// Used by the speed commands in the same way, to keep the side's present acceleration.
const Vector3d& Cam2AccelerationOf(const game::ScriptedCamera& camera, Cam2Side side)
{
    return side == Cam2Side::kLookAt ? camera.LookAtAcceleration() : camera.PositionAcceleration();
}

// The controller's time (its smoothing), in seconds.
void Cam2SetTime(game::ScriptedCamera& camera, Cam2Side side, std::int32_t milliseconds)
{
    // Milliseconds become seconds as a double, so 250 gives 0.25 and not 0.
    const double seconds = milliseconds / 1000.0;
    // One call sets the smoothing of both sides, so the side that isn't meant gets its own present
    // value back.
    if (side == Cam2Side::kLookAt)
        camera.SetSmoothing(seconds, camera.GetPositionSmoothing());
    else
        camera.SetSmoothing(camera.GetLookAtSmoothing(), seconds);
}

template <Cam2Side Side>
const ScriptError& Cam2SetAcceleration(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t time = 0;
    std::int32_t acceleration = 0;
    // Both values are off the stack before the test for 0, so a refused acceleration leaves no
    // leftovers behind.
    if (!PopInts(state, time, acceleration))
        return StackFault();
    if (acceleration == 0)
        return game::MakeScriptError("%s: Acceleration cannot be zero", "cam2_setacceleration");
    game::ScriptedCamera& camera = ScriptCamera(world);
    // One value serves all three axes, so a popped -1 lifts the limit in every direction.
    const double a = Cam2Acceleration(acceleration);
    Cam2SetSpeeds(camera, Side, Cam2MaximumSpeed(camera, Side), {a, a, a});
    Cam2SetTime(camera, Side, time);
    return game::kScriptContinue;
}

template <Cam2Side Side>
const ScriptError& Cam2SetMaxSpeed(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t ignored = 0;
    std::int32_t speed = 0;
    // The first value is taken off only to balance the stack; this command leaves the side's time
    // alone.
    if (!PopInts(state, ignored, speed))
        return StackFault();
    if (speed == 0)
        return game::MakeScriptError("%s: Acceleration cannot be zero", "cam2_setmaxspeed");
    game::ScriptedCamera& camera = ScriptCamera(world);
    const double s = speed;
    // The speed is used as a plain number on each axis and doesn't go through Cam2Acceleration, so
    // -1 is not read as unlimited here.
    Cam2SetSpeeds(camera, Side, {s, s, s}, Cam2AccelerationOf(camera, Side));
    return game::kScriptContinue;
}

template <Cam2Side Side>
const ScriptError& Cam2SetAccelerationXyz(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t time = 0;
    std::int32_t az = 0;
    std::int32_t ay = 0;
    std::int32_t ax = 0;
    // The axes come off the stack last first, z before x, and are put back in x, y, z order when
    // the vector is built.
    if (!PopInts(state, time, az, ay, ax))
        return StackFault();
    game::ScriptedCamera& camera = ScriptCamera(world);
    // Each axis is converted by itself. Popped accelerations of 100, -1 and 100 for x, y and z
    // leave only y without a limit.
    Cam2SetSpeeds(camera, Side, Cam2MaximumSpeed(camera, Side),
                  {Cam2Acceleration(ax), Cam2Acceleration(ay), Cam2Acceleration(az)});
    Cam2SetTime(camera, Side, time);
    return game::kScriptContinue;
}

template <Cam2Side Side>
const ScriptError& Cam2SetMaxSpeedXyz(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t ignored = 0;
    std::int32_t sz = 0;
    std::int32_t sy = 0;
    std::int32_t sx = 0;
    // The same order as in Cam2SetAccelerationXyz, with the time's place filled by a value that is
    // popped and not used.
    if (!PopInts(state, ignored, sz, sy, sx))
        return StackFault();
    game::ScriptedCamera& camera = ScriptCamera(world);
    Cam2SetSpeeds(camera, Side, Vector3d(sx, sy, sz), Cam2AccelerationOf(camera, Side));
    return game::kScriptContinue;
}

template <Cam2Side Side>
const ScriptError& Cam2SetTimeCommand(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t time = 0;
    if (!PopInt(state, time))
        return StackFault();
    // Changes one side's smoothing alone, leaving speeds and accelerations as they are. The
    // acceleration commands set the same smoothing, so the later call wins.
    Cam2SetTime(ScriptCamera(world), Side, time);
    return game::kScriptContinue;
}

// Look-at (bit 0) and position (bit 1) motion parameters.
template <int Sides>
const ScriptError& Cam2SetMotionParams(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t time = 0;
    std::int32_t n = 0;
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, time, n, b, a))
        return StackFault();
    game::ScriptedCamera& camera = ScriptCamera(world);
    // The two leading values become doubles while the third stays an int. The time is turned from
    // milliseconds into seconds, 1500 giving 1.5.
    const game::ScriptedCamera::MotionParams params{static_cast<double>(a), static_cast<double>(b), n, time / 1000.0};
    // Sides is a bit mask fixed by the template, so 3 passes both tests and writes the same values
    // to both sides. The assignments go through references into the camera.
    if (Sides & 1)
        camera.LookAtMotionParams() = params;
    if (Sides & 2)
        camera.PositionMotionParams() = params;
    return game::kScriptContinue;
}

const ScriptError& Cam2SetControllerOption(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t option = 0;
    if (!PopInt(state, option))
        return StackFault();
    // Only 0, 1 and 2 are passed on. Any other number is popped and ignored without an error, and
    // the present kind stays.
    if (option >= 0 && option <= 2)
        ScriptCamera(world).SetMovementKind(option);
    return game::kScriptContinue;
}

const ScriptError& Cam2SetTerrainConstraint(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t second = 0;
    std::int32_t first = 0;
    if (!PopInts(state, second, first))
        return StackFault();
    // The values are popped in reverse and handed over in the order the script pushed them. Just 1
    // counts as on, so 2 or -1 turns a flag off.
    ScriptCamera(world).SetGroundFlags(first == 1, second == 1);
    return game::kScriptContinue;
}

const ScriptError& Cam2SetUpdateParams(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t time = 0;
    std::int32_t value = 0;
    if (!PopInts(state, time, value))
        return StackFault();
    // Replaces the whole pair through a reference into the camera. The value is stored as popped,
    // while the time goes from milliseconds to seconds.
    ScriptCamera(world).GetUpdateParams() = {value, time / 1000.0};
    return game::kScriptContinue;
}

// The reference value is the near clip distance (460 below 1).
const ScriptError& Cam2SetReferenceValue(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t ignored = 0;
    std::int32_t value = 0;
    if (!PopInts(state, ignored, value))
        return StackFault();
    // Of the two values popped only the second is used; the first is taken off to keep the stack
    // balanced.
    ScriptCamera(world).SetNearClip(value);
    return game::kScriptContinue;
}

const ScriptError& Cam2SetPositionUpdateParams(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t c = 0;
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, c, b, a))
        return StackFault();
    // Popped c, b, a and passed as a, b, c, so the script pushes them in the order in which the
    // reset below names its defaults: away, near, spring.
    ScriptCamera(world).SetSnapDistances(a, b, c);
    return game::kScriptContinue;
}

const ScriptError& Cam2ResetPositionUpdateParams(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    // Puts back the camera's own default distances after Cam2SetPositionUpdateParams. Nothing is
    // popped, so a script can call it at any time.
    ScriptCamera(world).SetSnapDistances(game::ScriptedCamera::kSnapAway, game::ScriptedCamera::kSnapNear,
                                         game::ScriptedCamera::kSpringSnap);
    return game::kScriptContinue;
}

const ScriptError& Cam2SetFov(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t angle = 0;
    std::int32_t ignored = 0;
    if (!PopInts(state, angle, ignored))
        return StackFault();
    const auto [width, height] = world.side->GetViewSize();
    // The height divides the horizontal angle below, so a view without height is refused before
    // the camera is touched.
    if (height == 0)
        return game::MakeScriptError("Divide by zero error");
    double radians = ScriptAngleToRadians(angle);
    // A negative angle is moved up by half a turn: minus an eighth of a turn becomes three
    // eighths.
    if (radians < 0.0)
        radians += std::numbers::pi;
    game::ScriptedCamera& camera = ScriptCamera(world);
    camera.SetFieldOfView(static_cast<float>(radians));
    // The horizontal angle is the vertical one times width over height, a plain ratio with no
    // tangent. An angle of 2048 is 45 degrees, and in a view of 1600 by 800 that gives 90 across.
    camera.SetHorizontalFieldOfView(static_cast<float>(width * radians / height));
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

const ScriptError& Cam2SetFovFromSize(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t focal = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
    if (!PopInts(state, focal, height, width))
        return StackFault();
    const double scale = world.side->GetInterfaceScale();
    // The popped sizes are in interface units. They are scaled and rounded to whole numbers first,
    // so the zero test below sees the height that is really divided by.
    const double w = std::round(width * scale);
    const double h = std::round(height * scale);
    // Neither a focal length nor a height of 0 may reach the divisions below.
    if (focal == 0 || h == 0.0 || !std::isfinite(w) || !std::isfinite(h))
        return game::MakeScriptError("Divide by zero error");
    // Above a height of 1080 the focal length grows with the height, which keeps the angle steady.
    // Focal 500 stays 500 at 1080 and becomes 1000 at 2160, and half the height over twice the
    // focal length is 0.54 both times.
    const double f = h <= 1080.0 ? focal : focal * h / 1080.0;
    const double vertical = 4.0 * std::atan((h / 2.0) / (2.0 * f));
    // The tangent of a quarter of the vertical angle gives back that 0.54, which is widened by w /
    // h before the angle is rebuilt. A square view therefore gets equal angles both ways.
    const double horizontal = 4.0 * std::atan(std::tan(vertical / 4.0) * w / h);
    const double aspect = w / h;
    game::ScriptedCamera& camera = ScriptCamera(world);
    camera.SetFieldOfView(static_cast<float>(vertical));
    camera.SetHorizontalFieldOfView(static_cast<float>(horizontal));
    camera.SetAspectRatio(static_cast<float>(aspect));
    // The divisor is 16:9. A view of 2560 by 1080 has an aspect of about 2.37 and gets a zoom of
    // about 1.33, while 16:9 and narrower views stay at 1.
    camera.SetZoom(static_cast<float>(std::max(aspect / 1.7777778, 1.0)));
    world.scene->MarkCameraChanged();
    return game::kScriptContinue;
}

}  // namespace

void RegisterScriptedCameraCommands(CommandTable& table)
{
    // Commands that exist once for each side or entity are template instances, so which side a
    // number drives is decided in this list and not in the handler.
    Register(table, 728, &Cam2SetPositionMode);
    Register(table, 1944, &Cam2SetLookAtMode);
    Register(table, 449, &Cam2Read<Cam2LookAtModeOf>);
    Register(table, 1553, &Cam2Read<Cam2PositionModeOf>);
    Register(table, 440, &Cam2Read<Cam2IsActive>);
    Register(table, 1502, &Cam2SetLookAtPoint);
    Register(table, 682, &Cam2SetPositionPoint);
    Register(table, 1000, &Cam2GetPositionPoint);
    Register(table, 1491, &Cam2SetPositionPointFlag);
    Register(table, 808, &Cam2SetLookAtSplineSpline);
    Register(table, 1460, &Cam2SetPositionSplineSpline);
    // True follows the local player and false the script's subject entity, here and for the
    // look-at pair below.
    Register(table, 311, &Cam2SetPositionEntity<true>);
    Register(table, 1846, &Cam2SetPositionEntity<false>);
    Register(table, 50, &Cam2SetLookAtEntity<true>);
    Register(table, 1264, &Cam2SetLookAtEntity<false>);
    Register(table, 594, &Cam2GetLookAtAngleOffsets);
    Register(table, 2217, &Cam2GetLookAtAngle);
    Register(table, 514, &Cam2GetLookAtDistance);
    Register(table, 1566, &Cam2GetAngleOffsets);
    Register(table, 1954, &Cam2SetAcceleration<Cam2Side::kLookAt>);
    Register(table, 806, &Cam2SetAcceleration<Cam2Side::kPosition>);
    Register(table, 704, &Cam2SetMaxSpeed<Cam2Side::kLookAt>);
    Register(table, 1678, &Cam2SetMaxSpeed<Cam2Side::kPosition>);
    Register(table, 1315, &Cam2SetAccelerationXyz<Cam2Side::kLookAt>);
    Register(table, 1148, &Cam2SetAccelerationXyz<Cam2Side::kPosition>);
    Register(table, 1767, &Cam2SetMaxSpeedXyz<Cam2Side::kLookAt>);
    Register(table, 501, &Cam2SetMaxSpeedXyz<Cam2Side::kPosition>);
    Register(table, 351, &Cam2SetTimeCommand<Cam2Side::kLookAt>);
    Register(table, 1815, &Cam2SetTimeCommand<Cam2Side::kPosition>);
    // The mask picks the sides written: 3 both, 1 look-at only, 2 position only.
    Register(table, 1595, &Cam2SetMotionParams<3>);
    Register(table, 1739, &Cam2SetMotionParams<1>);
    Register(table, 620, &Cam2SetMotionParams<2>);
    Register(table, 1353, &Cam2SetControllerOption);
    Register(table, 2149, &Cam2SetTerrainConstraint);
    Register(table, 1034, &Cam2SetUpdateParams);
    Register(table, 1293, &Cam2SetReferenceValue);
    Register(table, 26, &Cam2SetPositionUpdateParams);
    Register(table, 1687, &Cam2ResetPositionUpdateParams);
    Register(table, 325, &Cam2SetFov);
    Register(table, 541, &Cam2SetFovFromSize);
}

}  // namespace kor::opcode
