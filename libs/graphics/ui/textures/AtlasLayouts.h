#pragma once

#include "hal/render/DeviceCaps.h"

#include <array>
#include <cstdint>

namespace kor::render {
class RenderDevice;
struct AtlasLayout;
}

namespace kor::graphics {

// One material atlas layout: nine words, copied whole into the atlas allocator.
struct AtlasLayout {
    std::uint32_t cellSize = 0;           // texels per cell side
    std::uint32_t gridCells = 0;          // cells per side
    std::uint32_t border = 0;             // border cells on each side of an uncompressed texture
    std::uint32_t borderCompressed = 0;   // the same for compressed textures
    std::uint32_t maxLevels = 0;          // levels that receive data, uncompressed
    std::uint32_t maxLevelsCompressed = 0;
    std::uint32_t reserved[2] = {4, 4};   // not read by the atlases
    std::uint32_t droppedLevels = 0;      // top mip levels the atlas texture leaves out

    // (cellSize x gridCells) >> droppedLevels.
    std::uint32_t AtlasSide() const { return (cellSize * gridCells) >> droppedLevels; }
    bool operator==(const AtlasLayout&) const = default;
};

// The allocator's copy of a layout.
render::AtlasLayout ToAllocatorLayout(const AtlasLayout& layout);

// What the layout choice reads of the device.
struct AtlasDeviceFacts {
    std::int32_t performanceTier = 0;  // the device's video memory tier
    render::GpuVendor vendor = render::GpuVendor::Unknown;
    bool s3tc = false;
    bool etc2 = false;
    std::int32_t maxTextureSize = 0;

    static AtlasDeviceFacts FromDevice(const render::RenderDevice& device);
};

// The four tiers and the two layouts chosen for a device: A for ordinary atlases, B for the
// always-RGBA8 atlases while "Texturing" is 1.
struct AtlasLayoutTable {
    std::array<AtlasLayout, 4> tiers{};
    std::int32_t tierA = 0;
    std::int32_t tierB = 0;
    AtlasLayout layoutA;
    AtlasLayout layoutB;
};

// The fixed tiers 0..3.
std::array<AtlasLayout, 4> MakeAtlasLayoutTiers();
// Starting tier from the performance tier, vendor and compression, then down while the atlas side
// exceeds the maximum texture size (tier 0 is never tested); B is min(A, 2).
AtlasLayoutTable ChooseAtlasLayouts(const AtlasDeviceFacts& facts);

}  // namespace kor::graphics
