// The model groups' cameras (added under the lowest free id, moved with timed transitions, clip
// planes, clear colour, the active camera) and their lighting.
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ModelTracks.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/models/ModelGroup.h"

#include <algorithm>
#include <cmath>

namespace kor::opcode {
// The family's own namespace keeps its helpers apart from the other families' in a unity batch.
namespace model_group_commands {
namespace {

using game::ScriptError;
using game::ScriptState;
using ComponentHandle = shared_ptr<ui::Component>;
using InterfaceHandle = shared_ptr<ui::Interface>;

// Takes the command's script-facing name as its one argument, so every wrong-kind failure in this
// family reads alike.
constexpr const char* kNotModelGroup = "%s: attempting to call function on a non-modelGroup object";
// Degrees to radians and back, in single precision as scripts have always seen them.
constexpr float kRadiansPerDegree = 0.017453292f;
// Used only on the way out of the angle track. Together with the constant above it keeps the
// stored angles in radians while scripts see whole degrees: 180 is stored as about 3.14159 and
// multiplied back when read.
constexpr float kDegreesPerRadian = 57.295776f;

// Null means the component is of another kind. Callers must test for that before touching the
// group, and each turns it into a script failure under its own command name.
ui::ModelGroup* AsModelGroup(ui::Component& component)
{
    return AsTyped<ui::ModelGroup>(component, ui::ModelGroup::kTypeCode);
}

// The group and the camera the popped id names, or the failure (another kind, or no such camera).
struct CameraTarget {
    // Set as soon as the kind check passes, so it can be non-null even when the camera lookup
    // failed.
    ui::ModelGroup* group = nullptr;
    // Points into the group's own camera map and owns nothing. It is good only while that entry
    // exists, so use it within the command that looked it up and do not store it.
    ui::ModelGroupCamera* camera = nullptr;
    // Null exactly when camera is set. Callers test this one field and may then dereference camera
    // without a further check.
    const ScriptError* failure = nullptr;
};

// Does the two checks that the commands working on an existing camera's settings share, kind first
// and id second. The caller passes its own name so that the message points at the command the
// script ran.
CameraTarget FindCamera(ui::Component& component, std::int32_t id, const char* name)
{
    CameraTarget target;
    target.group = AsModelGroup(component);
    if (!target.group) {
        // MakeScriptError returns a reference, which a default-built struct could not hold, so its
        // address is kept and the caller dereferences it when it returns.
        target.failure = &game::MakeScriptError(kNotModelGroup, name);
        return target;
    }
    // Uses find rather than indexing, because indexing would quietly create a camera for an
    // unknown id.
    const auto found = target.group->m_cameras.find(id);
    if (found == target.group->m_cameras.end())
        target.failure = &game::MakeScriptError("%s: camera index %d is out of range", name, id);
    else
        target.camera = &found->second;
    return target;
}

// Pushes the three components of v, truncated toward zero (the middle one negated when flip).
const ScriptError& PushTriple(ScriptState& state, const math::Vector3& v, float yFactor, float factor)
{
    // Room for all three is checked before the first push, so a nearly full stack fails without
    // leaving one or two stray values behind.
    if (!HasRoom(state, 3))
        return StackFault();
    PushInt(state, math::TruncateToInt(v.x * factor));
    // The same yFactor is applied on the way in and on the way out, so the two negations cancel: a
    // script's y of 50 is stored as -50 and read back as 50.
    PushInt(state, math::TruncateToInt(v.y * yFactor * factor));
    PushInt(state, math::TruncateToInt(v.z * factor));
    return game::kScriptContinue;
}

// The track of a camera a command moves: position, look-at point or yaw/pitch/roll.
using CameraTrack = math::TimedVec3 ui::ModelGroupCamera::*;

// The constants that turn the two templates below into one setter and getter pair. A further
// vector track on the camera needs only another constant of this type and two table rows.
struct TrackCommand {
    CameraTrack track;
    const char* setter;
    const char* getter;
    float yFactor;  // the y stored negated for points
    // Applied by the setter, while fromStored is applied by the getter. The two must stay inverses
    // of each other, or a script would not read back what it set.
    float toStored;
    float fromStored;
};

// Positions keep the script's units, hence both scales of 1, and differ from the script's view
// only in the sign of y.
constexpr TrackCommand kPosition{&ui::ModelGroupCamera::position, "cc_if_modelgroup_setcameraposition",
                                 "cc_if_modelgroup_getcameraposition", -1.0f, 1.0f, 1.0f};
// Follows the same convention as the position, so the camera and the point it looks at stay in one
// coordinate space.
constexpr TrackCommand kLookAt{&ui::ModelGroupCamera::lookAt, "cc_if_modelgroup_setcameralookat",
                               "cc_if_modelgroup_getcameralookat", -1.0f, 1.0f, 1.0f};
// Angles are not points, so the middle component keeps its sign; only the unit changes between
// script and storage.
constexpr TrackCommand kAngles{&ui::ModelGroupCamera::yawPitchRoll, "cc_if_modelgroup_setcamerayawpitchroll",
                               "cc_if_modelgroup_getcamerayawpitchroll", 1.0f, kRadiansPerDegree, kDegreesPerRadian};

// (time, z, y, x, camera)
template <const TrackCommand& Command>
const ScriptError& SetTrack(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t time = 0, z = 0, y = 0, x = 0, id = 0;
    // The arguments come off the stack before the component is examined, so a wrong-kind or
    // unknown-camera failure has already consumed them.
    if (!PopInts(state, time, z, y, x, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, Command.setter);
    if (target.failure)
        return *target.failure;
    // Converts to float before scaling, so the fraction survives: 90 becomes about 1.5708 for the
    // angles and stays 90 for the points.
    const auto f = [](std::int32_t value) { return static_cast<float>(value) * Command.toStored; };
    // A negative time is passed on as 0. For a look-at of x 10, y 100, z 20 the target handed over
    // is (10, -100, 20).
    StartTrack(target.camera->*Command.track, {f(x), f(y) * Command.yFactor, f(z)}, ModelClockMs(state),
               std::max(time, 0));
    return game::kScriptContinue;
}

// (camera): the track's value now.
template <const TrackCommand& Command>
const ScriptError& GetTrack(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, Command.getter);
    if (target.failure)
        return *target.failure;
    // Filled by the interpolation call below, which writes through its first argument.
    math::Vector3 now;
    // Evaluates the track at the current model clock, so a read during a move gives the point
    // reached so far and not the final target.
    math::Vec3LerpOverTime(now, target.camera->*Command.track, ModelClockMs(state));
    return PushTriple(state, now, Command.yFactor, Command.fromStored);
}

// (time, fov, camera): at once for a time below 1.
const ScriptError& SetFov(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t time = 0, fov = 0, id = 0;
    if (!PopInts(state, time, fov, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup_setcamerafov");
    if (target.failure)
        return *target.failure;
    // The clock is read once, so the start time and the value sampled for it belong to the same
    // moment.
    const std::uint64_t now = ModelClockMs(state);
    const auto value = static_cast<float>(fov);
    math::TimedFloat& track = target.camera->fov;
    // The fields run start time, start value, end time, end value. With both ends equal there is
    // nothing left to interpolate: fov 512 at clock 1000 gives {1000, 512, 1000, 512}.
    if (time < 1)
        track = {now, value, now, value};
    else
        track = {now, math::LerpOverTime(track, now), now + static_cast<std::uint64_t>(time), value};
    return game::kScriptContinue;
}

// Samples the track in the same way as the vector getters, so a running transition yields an
// intermediate value with its fraction dropped.
const ScriptError& GetFov(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup_getcamerafov");
    if (target.failure)
        return *target.failure;
    return PushIntResult(state, math::TruncateToInt(math::LerpOverTime(target.camera->fov, ModelClockMs(state))));
}

// (far, near, camera)
const ScriptError& SetClipPlanes(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    std::int32_t farPlane = 0, nearPlane = 0, id = 0;
    if (!PopInts(state, farPlane, nearPlane, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup_setcameraclipplanes");
    if (target.failure)
        return *target.failure;
    // The planes are plain values without a track, so unlike the position or the field of view
    // they change at once and take no time argument.
    target.camera->near = static_cast<float>(nearPlane);
    target.camera->far = static_cast<float>(farPlane);
    return game::kScriptContinue;
}

const ScriptError& GetClipPlanes(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup_getcameraclipplanes");
    if (target.failure)
        return *target.failure;
    // Tested after the id has been popped, so the slot it occupied already counts towards the two
    // needed.
    if (!HasRoom(state, 2))
        return StackFault();
    // Near goes first and far ends on top, which matches the order in which the setter pops them.
    PushInt(state, math::TruncateToInt(target.camera->near));
    PushInt(state, math::TruncateToInt(target.camera->far));
    return game::kScriptContinue;
}

// A camera flag: (flag, camera) sets it for any nonzero value; (camera) reads it.
template <bool ui::ModelGroupCamera::*Flag>
const ScriptError& SetCameraFlag(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    std::int32_t flag = 0, id = 0;
    if (!PopInts(state, flag, id))
        return StackFault();
    // Every flag shares this template, so the name in the message describes the family of setters
    // and not one particular command.
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup camera flag setter");
    if (target.failure)
        return *target.failure;
    // Negative values count as set too, since only 0 clears the flag.
    target.camera->*Flag = flag != 0;
    return game::kScriptContinue;
}

// The member pointer is a template argument, so each flag gets its own handler with the plain
// signature the command table needs.
template <bool ui::ModelGroupCamera::*Flag>
const ScriptError& GetCameraFlag(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup camera flag getter");
    if (target.failure)
        return *target.failure;
    // Pushes exactly 1 or 0, whatever nonzero number the script used to set the flag.
    return PushIntResult(state, target.camera->*Flag ? 1 : 0);
}

// A colour channel of 0..255 as 0..1.
float Channel(std::int32_t value) { return std::clamp(static_cast<float>(value) / 255.0f, 0.0f, 1.0f); }

// (a, b, g, r, camera)
const ScriptError& SetClearColour(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                  ScriptState& state)
{
    std::int32_t a = 0, b = 0, g = 0, r = 0, id = 0;
    if (!PopInts(state, a, b, g, r, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup_setcameraclearcolour");
    if (target.failure)
        return *target.failure;
    // Stored as r, g, b, a although alpha is popped first. Channel clamps each one, so 300 is kept
    // as 1.0 and -5 as 0.0.
    target.camera->clearColour = {Channel(r), Channel(g), Channel(b), Channel(a)};
    return game::kScriptContinue;
}

const ScriptError& GetClearColour(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                  ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const CameraTarget target = FindCamera(*component, id, "cc_if_modelgroup_getcameraclearcolour");
    if (target.failure)
        return *target.failure;
    if (!HasRoom(state, 4))
        return StackFault();
    // Walks the stored order, so red is pushed first and alpha ends on top, where the setter
    // expects it.
    for (float channel : target.camera->clearColour)
        PushInt(state, math::TruncateToInt(channel * 255.0f));
    return game::kScriptContinue;
}

// A new camera under the lowest id not in use; the only camera becomes the active one.
const ScriptError& AddCamera(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    ui::ModelGroup* group = AsModelGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotModelGroup, "cc_if_modelgroup_addcamera");
    // Checked before anything is inserted; otherwise a full stack would leave the group with a new
    // camera whose id the script never received.
    if (!HasRoom(state, 1))
        return StackFault();
    std::int32_t id = 0;
    // Fills gaps left by deleted cameras: with 0, 1 and 3 in use the new id is 2, and an empty
    // group starts at 0. An id a script kept from a deleted camera may therefore name a new one
    // later.
    while (group->m_cameras.count(id))
        ++id;
    group->InsertCamera(id, ui::ModelGroupCamera{});
    // A size of 1 after the insertion means the group had no cameras before. Adding to a group
    // that already has some leaves the active camera alone.
    if (group->m_cameras.size() == 1)
        group->m_activeCamera = id;
    return PushIntResult(state, id);
}

// (camera): no failure for a camera that is not there.
const ScriptError& DeleteCamera(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    ui::ModelGroup* group = AsModelGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotModelGroup, "cc_if_modelgroup_deletecamera");
    // The id is handed over without a lookup here. Removal goes through the group, which also
    // receives the model clock, and not through a direct erase from the map.
    group->DeleteCamera(id, ModelClockMs(state));
    return game::kScriptContinue;
}

// Gives scripts a way to test an id first, since the commands that read or change a camera's
// settings fail on an unknown one.
const ScriptError& CameraExists(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const ui::ModelGroup* group = AsModelGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotModelGroup, "cc_if_modelgroup_cameraexists");
    return PushIntResult(state, group->m_cameras.count(id) ? 1 : 0);
}

// (time, transition value, transition kind, camera): -1 leaves no camera active.
const ScriptError& SetActiveCamera(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    // Named once because both failures below quote it.
    static constexpr const char* kName = "cc_if_modelgroup_setactivecamera";
    std::int32_t time = 0, value = 0, kind = 0, id = 0;
    if (!PopInts(state, time, value, kind, id))
        return StackFault();
    ui::ModelGroup* group = AsModelGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotModelGroup, kName);
    // -1 is let through before the lookup because it names no camera; any other id has to be in
    // the map.
    if (id != -1 && !group->m_cameras.count(id))
        return game::MakeScriptError("%s: camera index %d is out of range", kName, id);
    // Clamping comes before the cast to unsigned, since -5 would otherwise turn into 4294967291.
    // Kind is passed ahead of value, the reverse of the pop order, and both are of the same type,
    // so the compiler would not notice a swap.
    group->SetActiveCamera(id, kind, value, static_cast<std::uint32_t>(std::max(time, 0)), ModelClockMs(state));
    return game::kScriptContinue;
}

// Pops nothing and pushes the id as the group holds it, without looking it up in the camera map.
const ScriptError& GetActiveCamera(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    const ui::ModelGroup* group = AsModelGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotModelGroup, "cc_if_modelgroup_getactivecamera");
    return PushIntResult(state, group->m_activeCamera);
}

// (resource id, direction z, y, x, b, g, r, intensity 3, 2, 1). A direction of no length keeps the
// one the group has: normalising it would give no direction at all.
const ScriptError& SetLighting(const ComponentHandle& component, const InterfaceHandle&, Client&,
                               ScriptState& state)
{
    std::int32_t resource = 0, dz = 0, dy = 0, dx = 0, b = 0, g = 0, r = 0, i3 = 0, i2 = 0, i1 = 0;
    if (!PopInts(state, resource, dz, dy, dx, b, g, r, i3, i2, i1))
        return StackFault();
    ui::ModelGroup* group = AsModelGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotModelGroup, "cc_if_modelgroup_setlighting");
    ui::ModelLighting& lighting = group->m_lighting;
    // Intensities are in 256ths: 256 is 1.0 and 384 is 1.5. They are not clamped, unlike the
    // colour channels below.
    lighting.intensityA = static_cast<float>(i1) / 256.0f;
    lighting.intensityB = static_cast<float>(i2) / 256.0f;
    lighting.intensityC = static_cast<float>(i3) / 256.0f;
    lighting.colour = {Channel(r), Channel(g), Channel(b)};
    // Y is negated as it is for camera positions, so the light direction uses the same axes.
    const math::Vector3 direction{static_cast<float>(dx), -static_cast<float>(dy), static_cast<float>(dz)};
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Only a direction with a length can be divided by it. A script's (3, 4, 0) becomes (3, -4, 0)
    // with length 5 and is stored as (0.6, -0.8, 0).
    if (length > 0.0f && std::isfinite(length))
        lighting.vector = {direction.x / length, direction.y / length, direction.z / length};
    // The id is recorded in every case. Only -1 also drops the texture the group holds; for other
    // ids nothing further is done here.
    lighting.environmentTextureId = resource;
    if (resource == -1)
        group->DropEnvironmentTexture();
    return game::kScriptContinue;
}

// Takes no arguments, so the script state is left unnamed.
const ScriptError& ResetLighting(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    ui::ModelGroup* group = AsModelGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotModelGroup, "cc_if_modelgroup_resetlighting");
    // Assigning a fresh value restores every lighting field to its default, including the
    // environment texture id, so the texture itself is dropped along with it.
    group->m_lighting = ui::ModelLighting{};
    group->DropEnvironmentTexture();
    return game::kScriptContinue;
}

// It is constexpr because it is passed as a template argument at registration. Each row pairs two
// numbers with one handler, and the track and flag rows instantiate the templates above.
constexpr ComponentCommandRow kModelGroupCommands[] = {
    {1760, 1418, &SetTrack<kPosition>},
    {1970, 954, &GetTrack<kPosition>},
    {1031, 555, &SetTrack<kLookAt>},
    {771, 1081, &GetTrack<kLookAt>},
    {1109, 335, &SetTrack<kAngles>},
    {1889, 874, &GetTrack<kAngles>},
    {2055, 182, &SetFov},
    {273, 496, &GetFov},
    {1276, 98, &SetClipPlanes},
    {1051, 270, &GetClipPlanes},
    {1607, 1858, &SetCameraFlag<&ui::ModelGroupCamera::useLookAt>},
    {964, 609, &GetCameraFlag<&ui::ModelGroupCamera::useLookAt>},
    {1937, 1525, &SetClearColour},
    {1684, 118, &GetClearColour},
    {1087, 1700, &SetCameraFlag<&ui::ModelGroupCamera::sortByComponentOrder>},
    {661, 261, &GetCameraFlag<&ui::ModelGroupCamera::sortByComponentOrder>},
    {109, 1676, &AddCamera},
    {1330, 535, &DeleteCamera},
    {1626, 1205, &CameraExists},
    {1228, 1392, &SetActiveCamera},
    {1705, 382, &GetActiveCamera},
    {1194, 1342, &SetLighting},
    {2200, 767, &ResetLighting},
};

}  // namespace
}  // namespace model_group_commands

// The one entry point with external linkage in the family; the handlers are reached only through
// the table it fills.
void RegisterModelGroups(CommandTable& table)
{
    RegisterComponentCommands<model_group_commands::kModelGroupCommands>(table);
}

}  // namespace kor::opcode
