#include "graphics/ui/text/testing/TextFixtures.h"

#include <memory>

namespace kor::graphics::fixtures {
namespace {

class FixedTextSprite final : public TextSprite {
public:
    FixedTextSprite(bool hasPage, std::int32_t width, std::int32_t height, UvRect uv)
        : m_hasPage(hasPage), m_width(width), m_height(height), m_uv(uv)
    {
    }
    bool HasPage() const override { return m_hasPage; }
    std::int32_t SlotContentWidth() const override { return m_width; }
    std::int32_t SlotContentHeight() const override { return m_height; }
    UvRect SlotUv() const override { return m_uv; }

private:
    bool m_hasPage;
    std::int32_t m_width;
    std::int32_t m_height;
    UvRect m_uv;
};

}  // namespace

FontMetrics MakeFixedMetrics(std::uint8_t advance)
{
    FontMetrics m;
    for (GlyphMetrics& g : m.glyphs)
        g.advance = advance;
    m.ascent = 8;
    m.descent = 2;
    m.capHeight = 7;
    m.lineHeight = 12;
    m.kerning = std::make_unique<KerningTable>();
    m.kerning->rows['A']['V'] = -2;
    return m;
}

TextSpriteRef MakeTextSprite(bool hasPage, std::int32_t width, std::int32_t height, UvRect uv)
{
    return kor::MakeShared<FixedTextSprite>(hasPage, width, height, uv);
}

}  // namespace kor::graphics::fixtures
