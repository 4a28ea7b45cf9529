// The scripted camera's orientation look-at (look-at mode 3: a direction turned and moved inside a
// box) and its effects (z-tilts and oscillations under ids the scene manager hands out).
#include "game/forgeline5/camera/CameraEffects.h"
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

constexpr std::int32_t kOrientationLookAtMode = 3;

// The orientation controller of look-at mode 3, or none.
game::LookAtOrientationController* OrientationOf(CameraWorld& world)
{
    // Three cases give null: another look-at mode, an empty controller handle, and a controller of
    // a different class, which dynamic_cast turns into null. Callers report them alike through
    // NotOrientationMode.
    game::ScriptedCamera& camera = ScriptCamera(world);
    if (camera.GetLookAtMode() != kOrientationLookAtMode)
        return nullptr;
    auto& handle = camera.GetLookAtControllerHandle();
    return handle ? dynamic_cast<game::LookAtOrientationController*>(handle.get()) : nullptr;
}

// Shared by the vector, value and bounds commands, so the text carries one command name whichever
// of them ran.
const ScriptError& NotOrientationMode()
{
    return game::MakeScriptError("%s: position mode is not %s", "cam2_setlookatorientation", kOrientationModeName);
}

// The order of checks decides what is left on the stack: without cameras the arguments stay there,
// while a wrong look-at mode fails after they are consumed. The other orientation commands follow
// the same order.
const ScriptError& Cam2OrientationVector(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t z = 0;
    std::int32_t y = 0;
    std::int32_t x = 0;
    // The last value pushed is popped first, so the script pushes x, y, z.
    if (!PopInts(state, z, y, x))
        return StackFault();
    game::LookAtOrientationController* orientation = OrientationOf(world);
    if (!orientation)
        return NotOrientationMode();
    // The components are converted to float as they are, with no scaling or normalising at this
    // point.
    orientation->SetDirection({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    return game::kScriptContinue;
}

// These four wrappers share one signature so that Cam2OrientationValue can take any of them as its
// template argument. The two turns pass the script's integer through, the two moves convert it to
// float.
void SetOrientationYawTurn(game::LookAtOrientationController& c, std::int32_t v) { c.SetYawTurn(v); }
void SetOrientationPitchTurn(game::LookAtOrientationController& c, std::int32_t v) { c.SetPitchTurn(v); }
void SetOrientationSideways(game::LookAtOrientationController& c, std::int32_t v)
{
    c.SetSidewaysMove(static_cast<float>(v));
}
void SetOrientationForward(game::LookAtOrientationController& c, std::int32_t v)
{
    c.SetForwardMove(static_cast<float>(v));
}

// The setter is a template argument because a handler has no room for a further parameter; each
// opcode gets its own instantiation around the same checks.
template <void (*Set)(game::LookAtOrientationController&, std::int32_t)>
const ScriptError& Cam2OrientationValue(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    game::LookAtOrientationController* orientation = OrientationOf(world);
    if (!orientation)
        return NotOrientationMode();
    Set(*orientation, value);
    return game::kScriptContinue;
}

// Six tile counts around a coordinate value, taken before the mode is looked at: a, b give the x
// minimum and maximum, c, d the z ones, e, f the y ones; a count of -1 leaves that side open.
const ScriptError& Cam2OrientationBounds(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t f = 0;
    std::int32_t e = 0;
    std::int32_t d = 0;
    std::int32_t c = 0;
    std::int32_t b = 0;
    std::int32_t a = 0;
    game::ScriptValue::Coordinate centre{};
    // The six ints are checked ahead of the coordinate pop, so a short int stack faults with
    // nothing taken and the PopInts below needs no test.
    if (!HasInts(state, 6) || !PopCoordinate(state, centre))
        return StackFault();
    // Popped in reverse, so the script pushes a first and f last.
    PopInts(state, f, e, d, c, b, a);
    game::LookAtOrientationController* orientation = OrientationOf(world);
    if (!orientation)
        return NotOrientationMode();
    // A tile is 512 units. With the middle at 6400 and a count of 3, sign -1 gives 6400 - 1536 =
    // 4864 and sign 1 gives 7936; a count of 0 puts the limit on the middle itself. A count of -1
    // yields -1.0 whatever the middle is. Because sign is a double, the product is worked out in
    // double and cannot overflow an int.
    const auto bound = [](float middle, std::int32_t count, double sign) {
        return count == -1 ? -1.0 : middle + sign * count * 512.0;
    };
    // The controller's order: x min, y min, z min, x max, y max, z max.
    const double limits[6] = {bound(centre.x, a, -1.0), bound(centre.y, e, -1.0), bound(centre.z, c, -1.0),
                              bound(centre.x, b, 1.0),  bound(centre.y, f, 1.0),  bound(centre.z, d, 1.0)};
    orientation->SetLimits(limits);
    return game::kScriptContinue;
}

// Stores effect under the next id of the scene manager and pushes the id.
const ScriptError& AddCameraEffect(CameraWorld& world, ScriptState& state,
                                   std::shared_ptr<game::CameraEffect> (*make)(std::int32_t id, std::int32_t kind,
                                                                                std::int32_t value, std::int32_t ms),
                                   std::int32_t kind, std::int32_t value, std::int32_t ms)
{
    // Tested before an id is taken: otherwise an effect could be added whose id the script never
    // receives. It also means the PushInt at the end has room.
    if (state.m_intCount >= ScriptState::kStackSize)
        return StackFault();
    const std::int32_t id = world.scene->NextCameraEffectId();
    // The id goes into the effect as well as serving as its key, and the assignment replaces
    // whatever the slot held.
    ScriptCamera(world).Effects().GetOrAdd(id) = make(id, kind, value, ms);
    PushInt(state, id);
    return game::kScriptContinue;
}

// Kinds 3, 4 and 5 turn about an axis: their value is an angle, moved into 0..2 pi.
std::shared_ptr<game::CameraEffect> MakeOscillationEffect(std::int32_t id, std::int32_t kind, std::int32_t value,
                                                          std::int32_t ms)
{
    // For the remaining kinds the script's value is the amplitude as it stands, without
    // conversion.
    const double amplitude =
        kind >= 3 && kind <= 5 ? ScriptAngleToPositiveRadians(value) : static_cast<double>(value);
    // Milliseconds become seconds, 2500 giving 2.5; the double divisor keeps the fraction that an
    // integer division would drop.
    return std::make_shared<game::CameraOscillation>(id, kind, static_cast<float>(amplitude),
                                                     static_cast<float>(ms / 1000.0));
}

std::shared_ptr<game::CameraEffect> MakeZTiltEffect(std::int32_t id, std::int32_t, std::int32_t angle, std::int32_t)
{
    return std::make_shared<game::CameraZTilt>(id, static_cast<float>(ScriptAngleToRadians(angle)));
}

// Creates an oscillation and leaves its id on the stack, which the script needs in order to remove
// the effect later.
const ScriptError& Cam2AddEffect(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t ms = 0;
    std::int32_t value = 0;
    std::int32_t kind = 0;
    // Popped from the top down, so the script pushes kind, value, then the time.
    if (!PopInts(state, ms, value, kind))
        return StackFault();
    return AddCameraEffect(world, state, &MakeOscillationEffect, kind, value, ms);
}

const ScriptError& Cam2AddEffectZTilt(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t angle = 0;
    if (!PopInt(state, angle))
        return StackFault();
    // The kind and the 0 for the time just fill the shared signature; MakeZTiltEffect ignores
    // both.
    return AddCameraEffect(world, state, &MakeZTiltEffect, game::CameraZTilt::kKind, angle, 0);
}

// Changes an existing tilt in place, so its id stays valid and no new effect is made. Nothing is
// pushed.
const ScriptError& Cam2UpdateEffectZTilt(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t angle = 0;
    std::int32_t id = 0;
    if (!PopInts(state, angle, id))
        return StackFault();
    // A shared_ptr held for the length of the call, so tilt below points at a live object.
    const std::shared_ptr<game::CameraEffect> effect = ScriptCamera(world).FindEffect(id);
    if (!effect)
        return game::MakeScriptError("%s: Requested effect does not exist!", "cam2_updateeffect_ztilt");
    // Ids are shared by both sorts of effect, so an oscillation's id can arrive here. The kind is
    // compared first and the cast then confirms the class; if either disagrees, tilt is null and
    // the command fails.
    auto* tilt = effect->GetKind() == game::CameraZTilt::kKind ? dynamic_cast<game::CameraZTilt*>(effect.get())
                                                                : nullptr;
    if (!tilt)
        return game::MakeScriptError("%s: Requested effect is not a ZTilt!", "cam2_updateeffect_ztilt");
    tilt->SetAngle(static_cast<float>(ScriptAngleToRadians(angle)));
    return game::kScriptContinue;
}

const ScriptError& Cam2RemoveEffect(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    // The command raises no error of its own for an id without an effect, unlike
    // cam2_updateeffect_ztilt.
    ScriptCamera(world).RemoveEffect(id);
    return game::kScriptContinue;
}

// Takes no arguments and empties the camera's effects, tilts and oscillations alike. Later effects
// still get their ids from the scene manager, which is not touched here.
const ScriptError& Cam2ClearEffects(Client&, ScriptState& state)
{
    CameraWorld world;
    if (!GetCameraWorld(state, world))
        return NoCameras();
    ScriptCamera(world).Effects().Clear();
    return game::kScriptContinue;
}

}  // namespace

// The four value opcodes differ just in the setter they name, so a mix-up here would compile and
// turn or move the wrong way.
void RegisterCameraOrientationLookAtCameraEffects(CommandTable& table)
{
    Register(table, 1187, &Cam2OrientationVector);
    Register(table, 1891, &Cam2OrientationValue<SetOrientationYawTurn>);
    Register(table, 986, &Cam2OrientationValue<SetOrientationPitchTurn>);
    Register(table, 35, &Cam2OrientationValue<SetOrientationSideways>);
    Register(table, 193, &Cam2OrientationValue<SetOrientationForward>);
    Register(table, 1113, &Cam2OrientationBounds);
    Register(table, 737, &Cam2AddEffect);
    Register(table, 267, &Cam2AddEffectZTilt);
    Register(table, 1592, &Cam2UpdateEffectZTilt);
    Register(table, 1942, &Cam2RemoveEffect);
    Register(table, 2171, &Cam2ClearEffects);
}

}  // namespace kor::opcode
