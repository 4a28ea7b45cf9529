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

}  // namespace kor::testing
