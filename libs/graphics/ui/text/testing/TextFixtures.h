#pragma once

#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/InlineImages.h"

#include <cstdint>

namespace kor::graphics::fixtures {

// A bitmap font whose every code advances `advance` pixels: ascent 8, descent 2, capHeight 7,
// lineHeight 12, and one kerning pair ('A', 'V') of -2.
FontMetrics MakeFixedMetrics(std::uint8_t advance);

// A sprite of the given slot content size, texture rectangle and left margin, on an atlas page or
// not; placed, it has a page texture of its own (without GL storage).
TextSpriteRef MakeTextSprite(bool hasPage, std::int32_t width, std::int32_t height, UvRect uv = {},
                             std::int32_t leftMargin = 0);

// A texture object without GL storage, standing for a page in recorded draws.
kor::shared_ptr<render::Texture_OGL> MakePageTexture();

}  // namespace kor::graphics::fixtures
