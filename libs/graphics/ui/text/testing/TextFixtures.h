#pragma once

#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/InlineImages.h"

#include <cstdint>

namespace kor::graphics::fixtures {

// A bitmap font whose every code advances `advance` pixels: ascent 8, descent 2, capHeight 7,
// lineHeight 12, and one kerning pair ('A', 'V') of -2.
FontMetrics MakeFixedMetrics(std::uint8_t advance);

// A sprite of the given slot content size and texture rectangle, on an atlas page or not.
TextSpriteRef MakeTextSprite(bool hasPage, std::int32_t width, std::int32_t height, UvRect uv = {});

}  // namespace kor::graphics::fixtures
