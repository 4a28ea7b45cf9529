/*
 * Turns calls made on the scene sides, cameras and game view into short text entries that a test
 * can compare in order. Most methods here only write their arguments down. A few also change the
 * settable state, such as the camera mode or near plane, so that later getters agree with what was
 * requested. Floating-point values are cut to integers first, which keeps the expected text short.
 */
#include "game/forgeline5/entities/manager/testing/RecordingSceneSides.h"

namespace kor::testing {

void RecordingSceneSides::TickPlayers(std::uint32_t tick, bool lastTickOfFrame)
{
    Record("players " + std::to_string(tick) + (lastTickOfFrame ? " last" : ""));
}

void RecordingSceneSides::TickProjectiles(std::uint32_t tick, std::uint32_t frame)
{
    Record("projectiles " + std::to_string(tick) + " " + std::to_string(frame));
}

void RecordingSceneSides::RebaseAreas(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ, std::int32_t size)
{
    Record("areas " + std::to_string(kind) + " " + std::to_string(baseX) + "," + std::to_string(baseZ) + " " +
           std::to_string(size));
}

// Logs the request before the lookup, so misses show up too. On a miss the output is left as it
// was. On a hit the result is returned by reference through the stored pointer, so the test must
// supply a non-null one and keep its target alive.
const LoadResult& RecordingSceneSides::GetZoneValue(shared_ptr<game::RegionChunkMap>& out,
                                                    const game::TilePosition& key)
{
    Record("zone " + std::to_string(key.level) + "," + std::to_string(key.x) + "," + std::to_string(key.z));
    const auto found = zones.find(key);
    if (found == zones.end())
        return LoadResult::Failed();
    out = found->second.second;
    return *found->second.first;
}

std::vector<std::string> RecordingSceneSides::Take()
{
    std::vector<std::string> taken;
    // The swap hands over the log and leaves it empty, so two takes do not report the same call
    // twice.
    taken.swap(calls);
    return taken;
}

namespace {

// Cuts each coordinate toward zero: (1.9, -0.5, 3) is written as "1,0,3".
std::string Point(const math::Vector3& point)
{
    return std::to_string(static_cast<std::int64_t>(point.x)) + "," + std::to_string(static_cast<std::int64_t>(point.y)) +
           "," + std::to_string(static_cast<std::int64_t>(point.z));
}

}  // namespace

// Answers with an empty handle whatever the index, so the caller goes down its path for a missing
// entity; the log shows which index was asked for.
shared_ptr<game::Entity> RecordingSceneSides::GetNpcHandle(std::int32_t index)
{
    Record("npc handle " + std::to_string(index));
    return {};
}

shared_ptr<game::Entity> RecordingSceneSides::GetPlayerHandle(std::int32_t index)
{
    Record("player handle " + std::to_string(index));
    return {};
}

// Logs the request without changing the stored direction. An entry reads "orientation game 10 20 1
// 2", with the fine pitch and yaw first.
void RecordingCameras::SetOrientation(bool scripted, std::int32_t pitchFine, std::int32_t yawFine, std::int32_t pitch,
                                      std::int32_t yaw)
{
    Record(std::string("orientation ") + (scripted ? "scripted " : "game ") + std::to_string(pitchFine) + " " +
           std::to_string(yawFine) + " " + std::to_string(pitch) + " " + std::to_string(yaw));
}

// Neither position nor target is changed; a test that wants the camera to arrive sets them itself.
// An entry reads "position target 1,2,3 from 4,5,6 7 8 0", ending in speed, acceleration and flag.
void RecordingCameras::SetPositionTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                                         std::int32_t acceleration, std::int32_t flag)
{
    Record("position target " + Point(target) + " from " + Point(from) + " " + std::to_string(speed) + " " +
           std::to_string(acceleration) + " " + std::to_string(flag));
}

void RecordingCameras::SetLookAtTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                                       std::int32_t acceleration, std::int32_t flag)
{
    Record("look-at target " + Point(target) + " from " + Point(from) + " " + std::to_string(speed) + " " +
           std::to_string(acceleration) + " " + std::to_string(flag));
}

// The return value and the log text both follow hasPlayer; the following flag stays as the test
// set it.
bool RecordingCameras::FollowLocalPlayer()
{
    Record(hasPlayer ? "follow player" : "fresh game camera");
    return hasPlayer;
}

bool RecordingCameras::SetGameCameraMode(std::int32_t mode)
{
    // Stored so that GetGameCameraMode reports the new mode from now on.
    gameMode = mode;
    Record("mode " + std::to_string(mode));
    return true;
}

void RecordingCameras::RefocusOnPlayer(std::uint64_t nowMs) { Record("refocus " + std::to_string(nowMs)); }

// A refusal leaves neither a log entry nor a change of mode, so a test can tell it from an
// accepted blend by the log alone.
bool RecordingCameras::StartScriptedBlend(std::uint64_t nowMs, std::uint64_t durationMs)
{
    if (!acceptsHandOver)
        return false;
    // An accepted blend also moves the reported game camera mode to 6, with no separate "mode"
    // entry.
    gameMode = 6;
    Record("blend " + std::to_string(nowMs) + " " + std::to_string(durationMs));
    return true;
}

void RecordingCameras::SetNearPlane(bool scripted, float value)
{
    // Both cameras share this one value, so setting it for one changes it for the other. The log
    // cuts fractions: 204.8 appears as 204.
    nearPlane = value;
    Record(std::string("near ") + (scripted ? "scripted " : "game ") + std::to_string(static_cast<std::int32_t>(value)));
}

void RecordingCameras::SetGameCameraViewport(std::int32_t width, std::int32_t height)
{
    Record("viewport " + std::to_string(width) + "x" + std::to_string(height));
}

// Which camera was constrained is logged; the numeric arguments are not.
void RecordingCameras::ConstrainToTerrain(bool scripted, float, std::int32_t, std::int32_t)
{
    Record(scripted ? "constrain scripted" : "constrain game");
}

void RecordingCameras::TakeEvents(bool, std::vector<std::int32_t>& position, std::vector<std::int32_t>& lookAt)
{
    // The swap gives the queued events to the caller and brings the caller's old contents here.
    // Clearing those afterwards means each event is delivered once and stale entries do not come
    // back.
    position.swap(positionEvents);
    lookAt.swap(lookAtEvents);
    positionEvents.clear();
    lookAtEvents.clear();
}

void RecordingGameView::BuildView(bool scripted, const render::CameraTransform* freeCamera, float fieldOfView,
                                  float nearPlane, float farPlane, float)
{
    // A free camera takes precedence over the scripted flag. The field of view is added only when
    // above 0, in thousandths: 0.5 with planes 460 and 20000 gives "view free 460 20000 fov 500".
    Record(std::string("view ") + (freeCamera ? "free" : scripted ? "scripted" : "game") + " " +
           std::to_string(static_cast<std::int32_t>(nearPlane)) + " " +
           std::to_string(static_cast<std::int32_t>(farPlane)) +
           (fieldOfView > 0.0f ? " fov " + std::to_string(static_cast<std::int32_t>(fieldOfView * 1000.0f)) : ""));
}

// Frame, level limit and mode are logged; the planes and the vector are left out, so differences
// in them do not show.
void RecordingGameView::DrawWorldView(std::int32_t frame, float, float, const math::Vector3&, std::int32_t limit,
                                      std::int32_t mode)
{
    Record("world view " + std::to_string(frame) + " limit " + std::to_string(limit) + " mode " +
           std::to_string(mode));
}

void RecordingGameView::SendRegionLoadReport(const std::vector<std::uint8_t>& body)
{
    std::string text = "report";
    static const char* digits = "0123456789abcdef";
    for (std::uint8_t byte : body) {
        text += ' ';
        // The high half of the byte comes first: f4 is digit 15, then digit 4. An empty body logs
        // just "report".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    Record(text);
}

}  // namespace kor::testing
