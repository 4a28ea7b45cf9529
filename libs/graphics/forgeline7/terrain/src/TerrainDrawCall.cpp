/*
 * Forwards a terrain draw to the renderer's terrain program and counts the entries that share one
 * call, so that only the last release can give it back.
 */
#include "graphics/forgeline7/terrain/TerrainDrawCall.h"

#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"


namespace kor::graphics {

void TerrainDrawCall::Release()
{
    if (m_entries > 1) {
        --m_entries;
        return;
    }
    m_entries = 0;
    // A kept call stays alive for reuse after its last entry has gone; otherwise the last release
    // returns it here.
    if (!m_kept)
        ReleaseDrawItem(this);
}

void TerrainDrawCall::Draw(Renderer& renderer, render::DrawState& state, const RenderList& list, std::uint32_t pass,
                           EffectRegistry& registry)
{
    if (renderer.terrainProgram == nullptr || renderer.context == nullptr)
        return;
    // The renderer's atlas units, once it has handed them out.
    const ProgramUnits& units = renderer.m_terrainUnits;
    if (units.usable && units.units.size() >= 2) {
        renderer.terrainProgram->m_atlasUnitA = units.units[0];
        renderer.terrainProgram->m_atlasUnitB = units.units[1];
    }
    renderer.terrainProgram->Draw(*this, *renderer.context, state, pass, registry, list.m_clipPlaneFade);
}

}  // namespace kor::graphics
