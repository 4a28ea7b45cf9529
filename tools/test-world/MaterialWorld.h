#pragma once

#include "content/testing/SyntheticContent.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::testworld {

// Archive 26, the renderer's material definitions: group 0 holds material 0 (single layout,
// texture 0 at 128 texels, a blend colour), 1 (single layout, untextured, alpha-tested), 2
// (layered layout, texture 1 as its first layer), 3 (single layout, texture 1 in its second
// slot, tiled and scrolling), 4, the fire's (single layout, the flame texture at 128 texels), 5,
// the scenery crates' (single layout, the crate texture at 128 texels, outlined when highlighted)
// and 6, the paving floor's (single layout, the paving texture at 128 texels).
constexpr std::uint32_t kMaterialArchiveId = 26;
constexpr std::int32_t kFireMaterial = 4;
constexpr std::int32_t kCrateMaterial = 5;
constexpr std::int32_t kPavingMaterial = 6;
content::testing::SyntheticArchive MakeMaterialArchive();
// Archive 29, the texture definitions: group 0 holds textures 0 (128 x 128) and 1 (64 x 256), then
// the lake's normal map (entry kWaterNormalEntry) and foam (entry kWaterFoamEntry).
constexpr std::uint32_t kTextureDefinitionArchiveId = 29;
constexpr std::int32_t kWaterNormalEntry = 2;
constexpr std::int32_t kWaterFoamEntry = 3;
content::testing::SyntheticArchive MakeTextureDefinitionArchive();

// The flame texture: 128 x 128 texels, white, opaque at its centre and fading to clear at its edge.
constexpr std::uint32_t kFlameTexture = 2;
constexpr std::uint32_t kFlameTextureSide = 128;
// Its alpha at texel (x, y).
std::uint8_t FlameTextureAlpha(std::uint32_t x, std::uint32_t y);
// The crate texture: 128 x 128 texels, white planks between dark seams 8 texels wide (every 64
// texels from 0 in both directions), opaque.
constexpr std::uint32_t kCrateTexture = 3;
constexpr std::uint32_t kCrateTextureSide = 128;
// Its (r, g, b, a) at texel (x, y).
std::array<std::uint8_t, 4> CrateTextureTexel(std::uint32_t x, std::uint32_t y);
// The paving texture: 128 x 128 texels, four pale flagstones between dark joints 6 texels wide
// (every 64 texels from 0 in both directions), opaque.
constexpr std::uint32_t kPavingTexture = 4;
constexpr std::uint32_t kPavingTextureSide = 128;
std::array<std::uint8_t, 4> PavingTextureTexel(std::uint32_t x, std::uint32_t y);
// The lake's water textures, 64 x 64 texels each: a normal map of ripples (normals as colours, 0.5
// the zero) and a foam of white flecks on grey.
constexpr std::uint32_t kWaterNormalTexture = 5;
constexpr std::uint32_t kWaterFoamTexture = 6;
constexpr std::uint32_t kWaterTextureSide = 64;
std::array<std::uint8_t, 4> WaterNormalTexel(std::uint32_t x, std::uint32_t y);
std::array<std::uint8_t, 4> WaterFoamTexel(std::uint32_t x, std::uint32_t y);
// The texture archives that hold these textures, one group per texture id: archive 52 as DDS (DXT5, flat 4 x 4
// blocks, six levels down to 4 x 4) and archive 54 as image groups (the flame's below).
std::vector<content::testing::SyntheticArchive> MakeMaterialTextureArchives();
// The flame as an image group (one face of eight PNG levels), which the client converts on arrival
// into raw RGBA8 (eight levels).
content::testing::Bytes MakeFlameImageGroup();

}  // namespace kor::testworld
