/*
 * Draws and loads three simple components, a rectangle, a line and a text, and registers their
 * creators under class numbers. Each takes its fields from a record through Decode, may have them
 * changed by ApplyStyle, and draws with a colour packed as RGB above an alpha byte. Text keeps
 * colour and alpha in the component and leaves its text style neutral, so every route that fills
 * the style must end in TakeStyleColour.
 */
#include "ui/components/Shapes.h"

#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Widgets.h"

namespace kor::ui {

void Rectangle::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!context || !context->canvas)
        return;
    const std::uint32_t c = m_colour << 8 | m_alpha;
    if (m_filled) {
        // Kept as it stands: a full-screen black backdrop at the root is left to the cleared frame.
        const bool backdrop = x == 0 && y == 0 && c == 0x000000ffu && m_width >= context->screenWidth &&
                              m_height >= context->screenHeight && m_parent.Expired();
        if (!backdrop)
            context->canvas->FillRect(x, y, m_width, m_height, c, 1);
        return;
    }
    context->canvas->DrawRectOutline(x, y, m_width, m_height, 1, c, 1);
}

void Rectangle::Decode(io::ByteReader& reader, int)
{
    m_colour = reader.ReadUInt32();
    m_filled = reader.ReadUInt8() == 1;
    // The record holds transparency: 0 becomes an alpha of 255, fully opaque. The style value in
    // ApplyStyle is alpha already and is not inverted.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
}

// A key missing from the sheet leaves its field as it was.
void Rectangle::ApplyStyle(const Stylesheet& sheet)
{
    if (const StyleLookup rgb = FindStyleKey(sheet, style_key::kRectangle))
        m_colour = *rgb.value;
    if (const StyleLookup alpha = FindStyleKey(sheet, style_key::kRectangle + 1))
        m_alpha = alpha.FirstByte();
    if (const StyleLookup fill = FindStyleKey(sheet, style_key::kRectangle + 2))
        m_filled = *fill.value == 1;
}

void Line::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!context || !context->canvas)
        return;
    const std::int32_t top = y;
    const std::int32_t bottom = y + m_height;
    // A rising line runs from the bottom left to the top right corner of the box, any other from
    // the top left to the bottom right.
    const std::int32_t y1 = m_risingDiagonal ? bottom : top;
    const std::int32_t y2 = m_risingDiagonal ? top : bottom;
    context->canvas->DrawLine(static_cast<float>(x), static_cast<float>(y1), static_cast<float>(x + m_width),
                              static_cast<float>(y2), static_cast<float>(m_thickness), m_colour << 8 | m_alpha, 1,
                              false);
}

void Line::Decode(io::ByteReader& reader, int)
{
    m_thickness = reader.ReadUInt8();
    m_colour = reader.ReadUInt32();
    m_risingDiagonal = reader.ReadUInt8() == 1;
}

void Text::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!context || !context->text || m_alpha == 0 || !context->text->IsFontReady(m_textStyle.fontId))
        return;
    // Must outlive the view below, which may point into it.
    std::string scratch;
    const std::string_view text = ChooseText(scratch, context->pendingContinue == this, context->loadingText);
    if (text.empty())
        return;
    // The style's line limit, not the box height, bounds the lines: 0 draws them all.
    context->text->DrawTextInBox(m_textStyle, text, m_colour << 8 | m_alpha, x, y, m_width, m_height,
                                 std::int32_t{m_textStyle.maxLines});
}

void Text::Decode(io::ByteReader& reader, int version)
{
    m_textStyle.Decode(reader, version);
    TakeStyleColour();
}

void Text::ApplyStyle(const Stylesheet& sheet)
{
    // The component holds the colour: an absent key must leave it, not reset it to the style's white.
    m_textStyle.colour = m_colour;
    m_textStyle.alpha = m_alpha;
    m_textStyle.ApplyStyle(style_key::kText, sheet);
    TakeStyleColour();
}

bool Text::GetDisplayText(std::string&) const
{
    return false;
}

// An item id of -1 means no item, and the side is then not asked.
bool Text::GetItemMenuName(LinkedObjectSide& side, std::string& out) const
{
    return m_itemId != -1 && side.GetMenuName(m_itemId, m_itemAmount, out);
}

// The component's own display text comes first, then the loading text while a continue is pending
// on this component, then the style's text. The view points into scratch, loadingText or the
// style, so it lasts no longer than they do.
std::string_view Text::ChooseText(std::string& scratch, bool pendingContinue, std::string_view loadingText) const
{
    if (GetDisplayText(scratch))
        return scratch;
    if (pendingContinue)
        return loadingText;
    return m_textStyle.text;
}

// Moves colour and alpha out of the style and resets it to opaque white, so the colour is held in
// one place. ApplyStyle puts them back before the sheet is read.
void Text::TakeStyleColour()
{
    m_colour = m_textStyle.colour;
    m_alpha = m_textStyle.alpha;
    m_textStyle.colour = 0xffffff;
    m_textStyle.alpha = 255;
}

kor::shared_ptr<Component> CreateRectangle(const ComponentEnvironment&)
{
    return ObjectPool<Rectangle>::MakeShared();
}

kor::shared_ptr<Component> CreateLine(const ComponentEnvironment&)
{
    return ObjectPool<Line>::MakeShared();
}

kor::shared_ptr<Component> CreateText(const ComponentEnvironment&)
{
    return ObjectPool<Text>::MakeShared();
}

void RegisterShapeClasses()
{
    RegisterComponentClass(3, &CreateRectangle);
    RegisterComponentClass(9, &CreateLine);
    RegisterComponentClass(4, &CreateText);
}

}  // namespace kor::ui
