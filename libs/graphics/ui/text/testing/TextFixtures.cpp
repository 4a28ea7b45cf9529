/*
 * Builds predictable inputs for text code: font metrics in which all glyphs share one advance, and
 * a text sprite that reports the values it was constructed with. A sprite with a page also carries
 * a texture object that has no GL storage.
 */
#include "graphics/ui/text/testing/TextFixtures.h"

#include "hal/render/textures/OGL/Texture_OGL.h"

#include <memory>

namespace kor::graphics::fixtures {
namespace {

// The texture is made once in the constructor, so repeated PageTexture calls return the same
// object. Without a page it is null.
class FixedTextSprite final : public TextSprite {
public:
    FixedTextSprite(bool hasPage, std::int32_t width, std::int32_t height, UvRect uv, std::int32_t leftMargin)
        : m_hasPage(hasPage), m_width(width), m_height(height), m_uv(uv), m_leftMargin(leftMargin),
          m_texture(hasPage ? MakePageTexture() : kor::shared_ptr<render::Texture_OGL>{})
    {
    }
    bool HasPage() const override { return m_hasPage; }
    std::int32_t SlotContentWidth() const override { return m_width; }
    std::int32_t SlotContentHeight() const override { return m_height; }
    UvRect SlotUv() const override { return m_uv; }
    std::int32_t SlotLeftMargin() const override { return m_leftMargin; }
    kor::shared_ptr<render::Texture_OGL> PageTexture() const override { return m_texture; }

private:
    bool m_hasPage;
    std::int32_t m_width;
    std::int32_t m_height;
    UvRect m_uv;
    std::int32_t m_leftMargin;
    kor::shared_ptr<render::Texture_OGL> m_texture;
};

}  // namespace

kor::shared_ptr<render::Texture_OGL> MakePageTexture()
{
    // No GL storage is made: the object only stands for a page in recorded draws.
    constexpr std::uint32_t kTarget2D = 0x0DE1;
    return kor::MakeShared<render::Texture_OGL>(kTarget2D);
}

// The pair A then V is the one given kerning here, -2 pixels. The line height of 12 is larger than
// ascent plus descent, 10, whereas BuildMetrics makes it exactly their sum.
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

// Each call with hasPage set creates its own texture, so two sprites made here do not share a
// page.
TextSpriteRef MakeTextSprite(bool hasPage, std::int32_t width, std::int32_t height, UvRect uv,
                             std::int32_t leftMargin)
{
    return kor::MakeShared<FixedTextSprite>(hasPage, width, height, uv, leftMargin);
}

}  // namespace kor::graphics::fixtures
