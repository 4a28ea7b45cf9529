#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/sprites/Image.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/FontLibrary.h"
#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/TextSystem.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::graphics {

class SpriteCache;

// What a vector build works on: the library, an open face and the two pixel sizes (both the
// definition's pixelSize).
struct VectorBuildContext {
    FontLibrary* library = nullptr;
    FT_FaceRec_* face = nullptr;
    std::uint8_t metricsPixelSize = 0;
    std::uint8_t atlasPixelSize = 0;
};

struct GlyphSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// Vector fonts through FreeType, one face at one pixel size, indexed by font code. Main thread.
class VectorFont {
public:
    // Glyph metrics, line metrics, kerning (faces with kerning only) and packed glyph rectangles.
    // Stops early, keeping what it has, when a pixel size cannot be set.
    static void BuildMetrics(const VectorBuildContext& context, FontMetrics& out);

    // Rows of at most 400 pixels with 2-pixel gaps, in code order; sets glyphRects and the atlas size.
    static void PackGlyphRects(const std::array<GlyphSize, 256>& sizes, FontMetrics& out);

    // Renders every glyph with a rectangle into a zero-filled width x height image: RGB 255,
    // coverage as alpha. False without a library, when the pixel size cannot be set or when the
    // image cannot be sized.
    static bool Rasterise(const VectorBuildContext& context, Image& image, std::uint32_t width,
                          std::uint32_t height, const std::array<GlyphRect, 256>& glyphRects);

    // The drawable font of a vector definition: its glyph image rasterised at the atlas size and
    // placed as a new sprite (page hint passed on). A picture the rasteriser could not make goes in
    // transparent; the sprite is empty when the cache cannot take it.
    static kor::shared_ptr<Font> CreateFont(const kor::shared_ptr<const FontMetrics>& metrics,
                                            const VectorBuildContext& context, SpriteCache& sprites,
                                            const SpritePageRef& pageHint);

    // The kerning stored for one pair: the 26.6 value in whole pixels, or 0 when the query failed.
    static std::int32_t KerningFromQuery(bool succeeded, long x);
};

// Builds vector definitions' metrics from their font files on the process-wide library.
class FreeTypeMetricsBuilder final : public VectorMetricsBuilder {
public:
    void Build(FontMetrics& record, std::span<const std::uint8_t> fontFile) override;
};

}  // namespace kor::graphics
