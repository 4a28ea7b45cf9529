/*
 * Chooses the atlas geometry for a device. Facts read from the render device select one row of a
 * four-row table, and the row steps down until its side fits the largest texture the device
 * allows. The resulting table keeps two choices, A and B, and a chosen layout is turned into the
 * allocator's own struct when an atlas is built.
 */
#include "graphics/ui/textures/AtlasLayouts.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/atlas/AtlasAllocator.h"

namespace kor::graphics {

render::AtlasLayout ToAllocatorLayout(const AtlasLayout& layout)
{
    render::AtlasLayout out;
    out.cellSize = layout.cellSize;
    out.gridSide = layout.gridCells;
    out.border = layout.border;
    out.altBorder = layout.borderCompressed;
    out.ownerWords[0] = layout.maxLevels;
    out.ownerWords[1] = layout.maxLevelsCompressed;
    out.ownerWords[2] = layout.reserved[0];
    out.ownerWords[3] = layout.reserved[1];
    out.ownerWords[4] = layout.droppedLevels;
    return out;
}

AtlasDeviceFacts AtlasDeviceFacts::FromDevice(const render::RenderDevice& device)
{
    AtlasDeviceFacts facts;
    facts.performanceTier = device.m_videoMemoryTier;
    facts.vendor = device.m_vendor;
    facts.s3tc = device.deviceCaps.m_GLTextureCompressionS3TC;
    facts.etc2 = device.deviceCaps.m_GLTextureCompressionETC2;
    facts.maxTextureSize = device.deviceCaps.m_maxTextureSize;
    return facts;
}

std::array<AtlasLayout, 4> MakeAtlasLayoutTiers()
{
    //                cell grid border borderC levels levelsC reserved dropped
    return {{
        {16, 256, 2, 2, 5, 5, {4, 4}, 2},
        {16, 256, 2, 2, 5, 5, {4, 4}, 1},
        {16, 256, 2, 2, 5, 5, {4, 4}, 0},
        {16, 512, 2, 2, 5, 5, {4, 4}, 0},
    }};
}

AtlasLayoutTable ChooseAtlasLayouts(const AtlasDeviceFacts& facts)
{
    AtlasLayoutTable table;
    table.tiers = MakeAtlasLayoutTiers();
    std::int32_t tier;
    if (facts.performanceTier >= 1)
        tier = (facts.vendor == render::GpuVendor::Intel || facts.vendor == render::GpuVendor::ARM) ? 2 : 3;
    else
        tier = (facts.s3tc || facts.etc2) ? 1 : 0;
    // Tier 0 is the floor: it is taken even if its side is above the limit, because the loop stops
    // there.
    while (tier > 0 && static_cast<std::int64_t>(table.tiers[tier].AtlasSide()) > facts.maxTextureSize)
        --tier;
    table.tierA = tier;
    // B is capped at tier 2, so tier 3 gives A the 512-cell grid and B the 256-cell one, while on
    // lower tiers both share a row.
    table.tierB = tier < 2 ? tier : 2;
    table.layoutA = table.tiers[table.tierA];
    table.layoutB = table.tiers[table.tierB];
    return table;
}

}  // namespace kor::graphics
