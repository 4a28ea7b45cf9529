/*
 * Gives the camera commands their shared groundwork: finding the client's cameras from the script
 * state, converting between script angle units and radians, and logging mode changes.
 */
#include "sk2client/commands/opcodes/CameraCommandSupport.h"

#include "core/log/Logger.h"
#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/SceneCameraPair.h"

#include <cmath>
#include <numbers>
#include <string>

namespace kor::opcode {
namespace {

// The client's debug level (less severe than kLogInfo), as the client's own log lines use it.
constexpr int kCameraModeLogLevel = 10;

}  // namespace

bool GetCameraWorld(game::ScriptState& state, CameraWorld& out)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !sides->camera)
        return false;
    out.side = sides->camera;
    out.scene = out.side->GetSceneManager();
    out.cameras = out.side->GetCameras();
    // The side and scene may already be filled in when this is false, so out is usable only after
    // a true result.
    return out.scene && out.cameras;
}

const game::ScriptError& NoCameras() { return game::MakeScriptError("%s: The client has no cameras", "camera"); }

double ScriptAngleToRadians(std::int32_t units) { return math::AngleUnitsToRadians(units); }

double ScriptAngleToPositiveRadians(std::int32_t units)
{
    const double radians = ScriptAngleToRadians(units);
    return radians < 0.0 ? radians + 2.0 * std::numbers::pi : radians;
}

std::int32_t RadiansToScriptAngle(double radians)
{
    constexpr double kTurn = 2.0 * std::numbers::pi;
    // fmod keeps the sign of its input, so a negative angle needs one more turn: -pi becomes pi,
    // which is 8192 units.
    double wrapped = std::fmod(radians, kTurn);
    if (wrapped < 0.0)
        wrapped += kTurn;
    const auto units = static_cast<std::int32_t>(wrapped * 16384.0 / kTurn);
    // A tiny negative angle such as -1e-20 rounds to a full turn once 2 pi is added, giving 16384,
    // which must read as 0.
    return units >= 16384 ? 0 : units;
}

game::ScriptedCamera& ScriptCamera(CameraWorld& world) { return world.cameras->Scripted(); }

void LogCameraModeChange(const char* which, std::int32_t mode)
{
    core::Logger::Get().Write(std::string("camera: scripted ") + which + " mode " + std::to_string(mode),
                              kCameraModeLogLevel);
}

}  // namespace kor::opcode
