#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/InlineImages.h"

#include <array>

namespace kor::graphics {

// A loaded font: its definition's metrics, the sprite holding its glyph image and, once that
// sprite is placed on an atlas page, one texture rectangle per font code. Main thread.
struct Font {
    kor::shared_ptr<const FontMetrics> metrics;
    TextSpriteRef sprite;
    bool hasGlyphAtlas = false;
    std::array<UvRect, 256> uvs{};

    // Fills uvs from the sprite's slot once it is placed; does nothing before. A metrics record
    // without an atlas size leaves the rectangles at 0.
    void EnsureGlyphAtlas();
};

}  // namespace kor::graphics
