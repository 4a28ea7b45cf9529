#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// Archive 26, the renderer's material definitions: group 0 holds material 0 (single layout,
// texture 0 at 128 texels, a blend colour), 1 (single layout, untextured, alpha-tested), 2
// (layered layout, texture 1 as its first layer) and 3 (single layout, texture 1 in its second
// slot, tiled and scrolling).
constexpr std::uint32_t kMaterialArchiveId = 26;
content::testing::SyntheticArchive MakeMaterialArchive();
// Archive 29, the texture definitions: group 0 holds textures 0 (128 x 128) and 1 (64 x 256).
constexpr std::uint32_t kTextureDefinitionArchiveId = 29;
content::testing::SyntheticArchive MakeTextureDefinitionArchive();

}  // namespace kor::testworld
