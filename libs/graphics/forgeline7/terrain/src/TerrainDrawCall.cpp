#include "graphics/forgeline7/terrain/TerrainDrawCall.h"

#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/models/DrawItemPool.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"

#include <algorithm>

namespace kor::graphics {

namespace {
std::int64_t g_liveTerrainDrawCalls = 0;
}  // namespace

TerrainDrawCall* TerrainDrawCall::Create() { return CreateDrawItem<TerrainDrawCall>(); }

ObjectPool<TerrainDrawCall>& TerrainDrawCall::Pool() { return DrawItemPoolOf<TerrainDrawCall>(); }

std::int64_t TerrainDrawCall::Live() { return g_liveTerrainDrawCalls; }

TerrainDrawCall::TerrainDrawCall() { ++g_liveTerrainDrawCalls; }

TerrainDrawCall::~TerrainDrawCall() { --g_liveTerrainDrawCalls; }

void TerrainDrawCall::Release() { ReleaseDrawItem(this); }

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

void TerrainDrawCall::SetFilter(std::span<const std::uint8_t> ids)
{
    m_filterCount = std::min(ids.size(), kFilterCapacity);
    std::copy_n(ids.begin(), m_filterCount, m_filter.begin());
}

}  // namespace kor::graphics
