/*
 * Shows the widget's name as a single line of text, centred vertically in the measured height and
 * brightened while hovered.
 */
#include "console/widgets/ConsoleLabel.h"

#include "console/widgets/ConsolePanel.h"
#include "console/widgets/src/WidgetStyle.h"

#include <algorithm>

namespace kor::ui {
namespace {

constexpr float kHoverBrightening = 1.4f;

}  // namespace

bool ConsoleLabel::MeasureIn(ConsolePanel* panel, std::int32_t& width, std::int32_t& height)
{
    std::int32_t textWidth = 0;
    std::int32_t textHeight = 0;
    if (panel && panel->MeasureText(m_name, m_wrapWidth, textWidth, textHeight)) {
        if (m_wrapWidth > 0)
            textWidth = std::min(textWidth, m_wrapWidth);
        // One line whatever the wrapping: the drawing cuts the text rather than breaking it.
        const std::int32_t lineHeight = std::max(panel->GetTextHeight(), style::kMinTextHeight);
        // A grow-only label keeps its largest size so far: after a text 80 wide, one 60 wide still
        // measures 80.
        if (m_growOnly) {
            m_width = std::max(m_width, textWidth);
            m_height = std::max(m_height, lineHeight);
        } else {
            m_width = textWidth;
            m_height = lineHeight;
        }
    }
    // Without a panel or font the last size is handed back, and the result is false only while
    // both parts are 0.
    width = m_width;
    height = m_height;
    return m_width > 0 || m_height > 0;
}

void ConsoleLabel::DrawIn(ConsolePanel* panel, std::int32_t x, std::int32_t y)
{
    PlaceAt(x, y);
    if (!panel)
        return;
    panel->SetColour(m_hovered ? ScaleColour(style::kText, kHoverBrightening) : style::kText);
    // With a height of 20 and a text height of 16 the text starts 10 - 8 + 2 = 4 below the offset
    // position.
    panel->DrawText(x + m_offsetX, y + m_offsetY + m_height / 2 - panel->GetCentreOffset() + 2, m_name, m_wrapWidth,
                    m_height, 0);
}

}  // namespace kor::ui
