#pragma once

#include "graphics/ui/text/FontMetrics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::graphics::detail {

inline constexpr std::size_t kFontCodes = 256;

// Per code, the running sums of its row deltas.
using ProfileSet = std::array<std::vector<std::int32_t>, kFontCodes>;

// Fills m.kerning from the glyphs' sizes and offsets and their two profile sets (first: the left
// edge's row distances, second: the right edge's; each set holds height(c) rows per code): how far
// the right glyph of each pair may move under the left one, the narrowest gap over their shared
// rows. Codes 32 and 160 (the spaces) keep 0.
void BuildProfileKerning(FontMetrics& m, const ProfileSet& first, const ProfileSet& second);

}  // namespace kor::graphics::detail
