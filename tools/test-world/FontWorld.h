#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::testworld {

// The font the interface texts name (font 0): a vector font at this pixel size.
constexpr std::uint8_t kTestFontPixelSize = 13;

// Archive 58, the font definitions: group 0 defines font 0 as a vector font from font-file group 0.
content::testing::SyntheticArchive MakeFontDefinitionArchive();

// Archive 59, the font files: group 0 holds the system's DejaVu Sans file (no group when the file
// cannot be read, so font 0 then never loads).
content::testing::SyntheticArchive MakeFontFileArchive();

}  // namespace kor::testworld
