#pragma once

#include "content/testing/SyntheticContent.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::testworld {

// Archive 26, the renderer's material definitions: group 0 holds material 0 (single layout,
// texture 0 at 128 texels, a blend colour), 1 (single layout, untextured, alpha-tested), 2
// (layered layout, texture 1 as its first layer), 3 (single layout, texture 1 in its second
// slot, tiled and scrolling), 4, the fire's (single layout, the flame texture at 128 texels) and 5,
// the scenery crates' (single layout, the crate texture at 128 texels, outlined when highlighted).
constexpr std::uint32_t kMaterialArchiveId = 26;
constexpr std::int32_t kFireMaterial = 4;
constexpr std::int32_t kCrateMaterial = 5;
content::testing::SyntheticArchive MakeMaterialArchive();
// Archive 29, the texture definitions: group 0 holds textures 0 (128 x 128) and 1 (64 x 256).
constexpr std::uint32_t kTextureDefinitionArchiveId = 29;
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
// The texture archives that hold both, one group per texture id: archive 52 as DDS (DXT5, flat 4 x 4
// blocks, six levels down to 4 x 4) and archive 54 as image groups (the flame's below).
std::vector<content::testing::SyntheticArchive> MakeMaterialTextureArchives();
// The flame as an image group (one face of eight PNG levels), which the client converts on arrival
// into raw RGBA8 (eight levels).
content::testing::Bytes MakeFlameImageGroup();

}  // namespace kor::testworld
