#pragma once

#include "game/forgeline5/script/ScriptError.h"
#include "game/forgeline5/script/ScriptState.h"
#include "sk2client/commands/opcodes/CameraSide.h"
#include "sk2client/commands/opcodes/CommandSides.h"

#include <cstdint>

namespace kor::game {
class ScriptedCamera;
}  // namespace kor::game

// What the three camera command families share: the way to the client's cameras, the angle units
// of the scripts and the coordinate values on the string stack.
namespace kor::opcode {

// The client's cameras for one command; all set or the command fails.
struct CameraWorld {
    CameraSide* side = nullptr;
    ClientSceneManager* scene = nullptr;
    game::SceneCameraPair* cameras = nullptr;
};

// False when the client has no scene manager or cameras (the command then returns NoCameras()).
bool GetCameraWorld(game::ScriptState& state, CameraWorld& out);
const game::ScriptError& NoCameras();

// A 16,384-unit angle in radians, -pi..pi: wrapped into 0..16,383, above 8,192 taken as
// value - 16,384.
double ScriptAngleToRadians(std::int32_t units);
// The same moved into 0..2 pi.
double ScriptAngleToPositiveRadians(std::int32_t units);
// Radians moved into 0..2 pi, in 16,384 units (truncated).
std::int32_t RadiansToScriptAngle(double radians);

// The scene manager's own scripted camera, which the scripted-camera commands drive.
game::ScriptedCamera& ScriptCamera(CameraWorld& world);
// "ENTITY", "SPLINE", "ORIENTATION": the mode names the failures report.
inline constexpr const char* kEntityModeName = "ENTITY";
inline constexpr const char* kSplineModeName = "SPLINE";
inline constexpr const char* kOrientationModeName = "ORIENTATION";
// A scripted-camera mode change, logged at debug level.
void LogCameraModeChange(const char* which, std::int32_t mode);

}  // namespace kor::opcode
