#include "graphics/ui/text/src/ProfileKerning.h"

#include <algorithm>
#include <memory>

// A file of its own: 65,536 pairs over up to 255 rows each, the one loop of the font decoder whose
// work does not depend on the bytes it reads (the fuzz tree builds it without comparison tracing).
namespace kor::graphics::detail {

void BuildProfileKerning(FontMetrics& m, const ProfileSet& first, const ProfileSet& second)
{
    m.kerning = std::make_unique<KerningTable>();
    KerningTable& table = *m.kerning;
    for (std::size_t a = 0; a < kFontCodes; ++a) {
        if (a == 32 || a == 160)
            continue;
        const GlyphMetrics& ga = m.glyphs[a];
        const std::int32_t* right = second[a].data();
        std::int32_t* row = table.rows[a].data();
        for (std::size_t b = 0; b < kFontCodes; ++b) {
            if (b == 32 || b == 160)
                continue;
            const GlyphMetrics& gb = m.glyphs[b];
            const std::int32_t top = std::max<std::int32_t>(ga.yOffset, gb.yOffset);
            const std::int32_t bottom = std::min(ga.yOffset + ga.height, gb.yOffset + gb.height);
            std::int32_t g = std::min(ga.width, gb.width);
            const std::int32_t* left = first[b].data();
            for (std::int32_t r = top; r < bottom; ++r)
                g = std::min(g, right[r - ga.yOffset] + left[r - gb.yOffset]);
            row[b] = -g;
        }
    }
}

}  // namespace kor::graphics::detail
