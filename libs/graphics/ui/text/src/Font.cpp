/*
 * Turns a font's glyph rectangles, in atlas pixels, into texture coordinates inside the slot its
 * sprite holds on a page; without a sprite, page or metrics nothing changes.
 */
#include "graphics/ui/text/Font.h"

namespace kor::graphics {

void Font::EnsureGlyphAtlas()
{
    if (!sprite || !sprite->HasPage() || !metrics)
        return;
    hasGlyphAtlas = true;
    // No atlas size (a definition without glyph data) would divide by zero.
    if (metrics->atlasWidth == 0 || metrics->atlasHeight == 0)
        return;
    const UvRect slot = sprite->SlotUv();
    const float aw = static_cast<float>(metrics->atlasWidth);
    const float ah = static_cast<float>(metrics->atlasHeight);
    for (std::size_t c = 0; c < uvs.size(); ++c) {
        const GlyphRect& r = metrics->glyphRects[c];
        UvRect& uv = uvs[c];
        // For x 64 in an atlas 256 wide, a slot with u 0.5 and du 0.5 gives 0.25 * 0.5 + 0.5 =
        // 0.625.
        uv.u = static_cast<float>(r.x) / aw * slot.du + slot.u;
        uv.v = static_cast<float>(r.y) / ah * slot.dv + slot.v;
        uv.du = static_cast<float>(r.x + r.width) / aw * slot.du + slot.u - uv.u;
        uv.dv = static_cast<float>(r.y + r.height) / ah * slot.dv + slot.v - uv.v;
    }
}

}  // namespace kor::graphics
