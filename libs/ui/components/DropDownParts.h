#pragma once

#include "ui/components/Scrollbar.h"
#include "ui/components/Visuals.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::ui {

class WidgetHost;
struct DrawContext;

// What the combo box and the drop-down list share: a header with its button over a body of entry
// rows, their sprites, text, colours and margins, the key index of the entries and the scroll and
// placement state of the drop-down. Margin set 0 holds the body margins, set 1 the header margins;
// a margin of 255 takes its sprite's edge.
struct DropDownParts {
    explicit DropDownParts(WidgetHost* host) : m_host(host)
    {
        m_textStyle.alignHorizontal = 0;
        m_textStyle.alignVertical = 1;
    }

    void SetMargins(std::int32_t index, std::uint32_t packed);
    // 0xffffffff for a set other than 0 and 1.
    std::uint32_t GetMargins(std::int32_t index) const;
    // The margins in effect: 255 replaced by the sprite's edge, itself 255 counting as 0.
    void HeaderMargins(std::int32_t (&m)[4]) const;
    void BodyMargins(std::int32_t (&m)[4]) const;
    // While the drop-down is open, makes (x, y) relative to its top left corner and answers true.
    bool ToDropDownCoords(std::int32_t& x, std::int32_t& y) const;
    // The button at the header's right end: square, of m_buttonSize (0: the header's inner height
    // headerHeight), centred in that height unless it fills it; topMargin is the header's top margin.
    void DrawHeaderButton(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t topMargin, std::int32_t headerHeight, std::uint32_t colour, int state);

    SlicedSprite m_buttonSprite;
    SlicedSprite m_headerSprite;
    SlicedSprite m_bodySprite;
    TextStyle m_textStyle;
    Scrollbar m_scrollbar;
    std::uint32_t m_mouseOverTextColour = 0xcc7744ff;
    std::uint32_t m_mouseOverBackColour = 0xffffff66;
    std::uint32_t m_selectedTextColour = 0xffee88ff;
    std::uint32_t m_selectedBackColour = 0xffffff33;
    std::uint8_t m_entryHeight = 10;
    std::uint8_t m_buttonSize = 0;
    std::uint8_t m_buttonOffset = 0;
    std::vector<std::pair<std::int32_t, std::uint16_t>> m_keyIndex;
    std::uint8_t m_bodyMargins[4] = {255, 255, 255, 255};
    std::uint8_t m_headerMargins[4] = {255, 255, 255, 255};
    std::uint16_t m_firstVisibleRow = 0;
    std::int32_t m_scrollOffset = 0;
    std::int32_t m_scrollVelocity = 0;
    bool m_open = false;
    float m_openProgress = 0;
    std::int32_t m_popupX = 0;
    std::int32_t m_popupY = 0;
    WidgetHost* m_host = nullptr;
};

}  // namespace kor::ui
