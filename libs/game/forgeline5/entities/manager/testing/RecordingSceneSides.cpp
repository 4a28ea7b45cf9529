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
    taken.swap(calls);
    return taken;
}

void RecordingCameras::SetNearPlane(bool scripted, float value)
{
    nearPlane = value;
    if (log)
        log->push_back(std::string("near ") + (scripted ? "scripted " : "game ") +
                       std::to_string(static_cast<std::int32_t>(value)));
}

void RecordingCameras::SetGameCameraViewport(std::int32_t width, std::int32_t height)
{
    if (log)
        log->push_back("viewport " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingCameras::ConstrainToTerrain(bool scripted, float, std::int32_t, std::int32_t)
{
    if (log)
        log->push_back(scripted ? "constrain scripted" : "constrain game");
}

void RecordingCameras::TakeEvents(bool, std::vector<std::int32_t>& position, std::vector<std::int32_t>& lookAt)
{
    position.swap(positionEvents);
    lookAt.swap(lookAtEvents);
    positionEvents.clear();
    lookAtEvents.clear();
}

void RecordingGameView::BuildView(bool scripted, bool freeCamera, float nearPlane, float farPlane, float)
{
    Record(std::string("view ") + (freeCamera ? "free" : scripted ? "scripted" : "game") + " " +
           std::to_string(static_cast<std::int32_t>(nearPlane)) + " " +
           std::to_string(static_cast<std::int32_t>(farPlane)));
}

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
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    Record(text);
}

}  // namespace kor::testing
