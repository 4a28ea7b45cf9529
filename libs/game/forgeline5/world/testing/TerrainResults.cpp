/*
 * Runs a terrain builder directly on the calling thread, feeding it one file with a single
 * underlay and overlay, and hands back its work result under the concrete type.
 */
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"

namespace kor::game::testing {

shared_ptr<TerrainBuildResult> BuildTerrainResult(const std::vector<std::uint8_t>& file)
{
    auto input = MakeShared<TerrainBuildInput>();
    input->terrainFiles.push_back(file);
    TerrainFloorDefinition underlay;
    underlay.id = 0;
    TerrainFloorDefinition overlay;
    overlay.id = 0;
    overlay.colour = 0x808080FF;
    input->underlays = {underlay};
    input->overlays = {overlay};
    auto builder = MakeShared<TerrainBuilder>();
    builder->m_input = input;
    if (!builder->Run(0).IsReady())
        return {};
    auto* result = dynamic_cast<TerrainBuildResult*>(builder->m_workResult.Get());
    // The returned pointer shares the work result, so it outlives the builder; a result of another
    // type gives null.
    return result ? shared_ptr<TerrainBuildResult>(builder->m_workResult, result) : shared_ptr<TerrainBuildResult>();
}

}  // namespace kor::game::testing
