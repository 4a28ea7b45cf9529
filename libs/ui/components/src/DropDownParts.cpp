/*
 * Holds the geometry shared by the parts of a drop-down: margins for body (index 0) and header
 * (index 1), the shift into popup coordinates, and the header button's place. Margins are stored
 * as bytes and resolved against the sprite edges only when asked for.
 */
#include "ui/components/DropDownParts.h"

namespace kor::ui {

void DropDownParts::SetMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        UnpackMarginBytes(m_bodyMargins, packed);
    else if (index == 1)
        UnpackMarginBytes(m_headerMargins, packed);
}

std::uint32_t DropDownParts::GetMargins(std::int32_t index) const
{
    if (index == 0)
        return PackMarginBytes(m_bodyMargins);
    if (index == 1)
        return PackMarginBytes(m_headerMargins);
    // All ones answers an unknown index, which SetMargins ignores.
    return 0xffffffffu;
}

void DropDownParts::HeaderMargins(std::int32_t (&m)[4]) const
{
    for (int i = 0; i < 4; ++i)
        m[i] = MarginOrEdge(m_headerMargins[i], m_headerSprite.edges[i]);
}

void DropDownParts::BodyMargins(std::int32_t (&m)[4]) const
{
    for (int i = 0; i < 4; ++i)
        m[i] = MarginOrEdge(m_bodyMargins[i], m_bodySprite.edges[i]);
}

bool DropDownParts::ToDropDownCoords(std::int32_t& x, std::int32_t& y) const
{
    // While closed, x and y are left untouched.
    if (!m_open)
        return false;
    x -= m_popupX;
    y -= m_popupY;
    return true;
}

void DropDownParts::DrawHeaderButton(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t topMargin, std::int32_t headerHeight, std::uint32_t colour, int state)
{
    // Without a size of its own the button is a square as high as the header. A size of 12 in a
    // header of 20 is centred 4 down.
    const std::int32_t side = m_buttonSize != 0 ? m_buttonSize : headerHeight;
    DrawSpriteBand(context, m_buttonSprite, x + width - m_buttonOffset - side,
                   y + topMargin + (m_buttonSize != 0 ? (headerHeight - m_buttonSize) / 2 : 0), side, side, colour,
                   state, 4);
}

}  // namespace kor::ui
