/*
 * Lays out and draws a box with a background, a header and scrolled children. Decode reads the
 * settings, and ApplyStyle overrides those that a stylesheet names. Draw paints the background
 * first, then the children clipped to ContentArea, and the header last so that it lies on top.
 * Margins and edges are bytes in the order left, top, right, bottom, where 255 has a special
 * meaning.
 */
#include "ui/components/GroupBox.h"

#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/StyleKeys.h"

#include <algorithm>

namespace kor::ui {
namespace {

namespace key {
// The keys form one consecutive run, and each group starts where the one before it ends. Inserting
// or reordering an entry shifts every key after it.
constexpr std::int32_t kTintRgb = style_key::kGroupBox;
constexpr std::int32_t kTintAlpha = kTintRgb + 1;
constexpr std::int32_t kOffsetX = kTintRgb + 2;
constexpr std::int32_t kOffsetY = kTintRgb + 3;
constexpr std::int32_t kAlignment = kTintRgb + 4;
constexpr std::int32_t kWidth = kTintRgb + 5;
constexpr std::int32_t kHeight = kTintRgb + 6;
constexpr std::int32_t kContentSprite = kTintRgb + 7;
constexpr std::int32_t kHeaderSprite = kContentSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kHeaderText = kHeaderSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kMargins = kHeaderText + style_key::kTextGroupSize;
}  // namespace key

// Draws sprite in the box when it resolves ready with a picture; false otherwise.
void DrawReadySprite(DrawContext& context, SlicedSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::uint32_t colour)
{
    // The canvas is used below without a test, so callers check it first, as Draw does for
    // background and header alike.
    if (!context.sprites || sprite.Resolve(*context.sprites, false) != SpriteLoad::Ready)
        return;
    SpriteTexture texture;
    float rect[4] = {0, 0, 1, 1};
    if (!context.sprites->GetSpriteImage(sprite.sprite, texture, rect) || !texture.handle)
        return;
    sprite.Draw(*context.canvas, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                static_cast<float>(height), colour, rect[0], rect[1], rect[2], rect[3], texture, 0);
}

}  // namespace

void GroupBox::Decode(io::ByteReader& reader, int version)
{
    // Fields are read in stream order, so moving a line here would misread everything after it.
    m_scrollWidth = reader.ReadUInt16();
    m_scrollHeight = reader.ReadUInt16();
    // Only a byte of exactly 1 clears the pass-through flag; other values set it.
    if (reader.ReadUInt8() == 1)
        m_flags &= ~kFlagPassThrough;
    else
        m_flags |= kFlagPassThrough;
    m_headerWidth = reader.ReadUInt8();
    m_headerHeight = reader.ReadUInt8();
    m_headerOffsetX = reader.ReadUInt8();
    m_headerOffsetY = reader.ReadUInt8();
    m_headerAlignment = reader.ReadUInt8();
    for (std::uint8_t& margin : m_margins)
        margin = reader.ReadUInt8();
    // The stream stores transparency, the field opacity: 0 becomes 255 and 55 becomes 200.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_headerText.Decode(reader, version);
    m_headerBackground.Decode(reader, version);
    m_contentBackground.Decode(reader, version);
}

void GroupBox::ApplyStyle(const Stylesheet& sheet)
{
    // A key that the sheet lacks leaves the current value in place.
    if (const StyleLookup v = FindStyleKey(sheet, key::kTintAlpha))
        m_alpha = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, key::kTintRgb))
        m_colour = *v.value;
    if (const StyleLookup v = FindStyleKey(sheet, key::kOffsetX))
        m_headerOffsetX = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, key::kOffsetY))
        m_headerOffsetY = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, key::kWidth))
        m_headerWidth = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, key::kHeight))
        m_headerHeight = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, key::kAlignment))
        m_headerAlignment = v.AsInt();
    GetStylePropertyByIndex(m_margins, key::kMargins, sheet);
    m_headerText.ApplyStyle(key::kHeaderText, sheet);
    m_headerBackground.ApplyStyle(key::kHeaderSprite, sheet);
    m_contentBackground.ApplyStyle(key::kContentSprite, sheet);
}

void GroupBox::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index != 0)
        return;
    // The left margin is in the lowest byte: 0x04030201 sets 1, 2, 3 and 4.
    for (int side = 0; side < 4; ++side)
        m_margins[side] = static_cast<std::uint8_t>(packed >> (side * 8));
}

std::uint32_t GroupBox::GetContentMargins(std::int32_t index) const
{
    // The answer for an unknown index equals four margins of 255, so the value alone cannot tell
    // the two apart.
    if (index != 0)
        return 0xffffffffu;
    return std::uint32_t{m_margins[0]} | std::uint32_t{m_margins[1]} << 8 | std::uint32_t{m_margins[2]} << 16 |
           std::uint32_t{m_margins[3]} << 24;
}

ContainerLayoutDefaults GroupBox::GetLayoutDefaults() const
{
    const std::uint8_t* e = m_contentBackground.edges;
    ContainerLayoutDefaults defaults;
    // Packed in the same byte order as the content margins.
    defaults.defaultMargins = std::uint32_t{e[0]} | std::uint32_t{e[1]} << 8 | std::uint32_t{e[2]} << 16 |
                              std::uint32_t{e[3]} << 24;
    defaults.titleBand1 = m_headerHeight;
    defaults.titleBand2 = m_headerOffsetY;
    return defaults;
}

GroupBox::Area GroupBox::ContentArea(std::int32_t x, std::int32_t y) const
{
    std::int32_t m[4];
    for (int side = 0; side < 4; ++side)
        m[side] = m_margins[side] == 255 ? EdgeOrNone(m_contentBackground.edges[side]) : m_margins[side];
    // The header band takes its height and its offset from the top of the box. With a height of
    // 100, a header of 20 offset by 5, and margins of 4 above and 6 below, the content starts 29
    // down and is 65 high.
    const std::int32_t band = m_headerHeight + m_headerOffsetY;
    return {x + m[0], y + band + m[1], std::max(0, m_width - m[0] - m[2]),
            std::max(0, m_height - (band + m[3] + m[1]))};
}

// The offsets apply under each alignment; the alignment adds a horizontal shift that keeps the
// header within the background's side edges.
GroupBox::Area GroupBox::HeaderBox(std::int32_t x, std::int32_t y) const
{
    Area box{x + m_headerOffsetX, y + m_headerOffsetY, m_headerWidth, m_headerHeight};
    // An edge of 255 stands for no edge here too, as in the sprite's slicing.
    const std::int32_t left = EdgeOrNone(m_contentBackground.edges[0]);
    const std::int32_t right = EdgeOrNone(m_contentBackground.edges[2]);
    switch (m_headerAlignment) {
    case 0:
        box.x += left;
        break;
    case 1:
        // With a width of 200, edges of 10 and 10 and a header of 60, the shift is 10 + (200 - 20
        // - 60) / 2 = 70. Right alignment would give 200 - 10 - 60 = 130.
        box.x += left + (m_width - (left + right) % 256 - m_headerWidth) / 2;
        break;
    case 2:
        box.x += m_width - right - m_headerWidth;
        break;
    default:
        break;
    }
    return box;
}

void GroupBox::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    if (context && context->canvas) {
        // The background starts lower so that the header can stand over its top edge. A header of
        // 20 offset by 4 lowers it by 6, and the height shrinks by the same 6, so the bottom edge
        // stays put.
        const std::int32_t d = std::max(0, m_headerHeight / 2 - m_headerOffsetY);
        DrawReadySprite(*context, m_contentBackground, x, y + d, m_width, m_height - d, colour);
    }
    const Area area = ContentArea(x, y);
    if (m_layoutHost) {
        // Scrolling moves the children's origin while the clip stays fixed on the content area.
        const std::int32_t originX = area.x - GetScrollX();
        const std::int32_t originY = area.y - GetScrollY();
        const InterfaceHost::Clip clip{area.x, area.y, area.width, area.height};
        // Static children come first, then dynamic ones, then the mounted interface, so later
        // groups cover earlier ones.
        if (const auto& list = GetEffectiveStaticOrder(); !list.empty())
            m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
        if (const auto& list = GetEffectiveDynamicOrder(); !list.empty())
            m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
        m_layoutHost->DrawMountedInterface(GetPackedId(), originX, originY, clip, seconds);
    }
    if (context && context->canvas)
        DrawHeader(*context, x, y);
}

void GroupBox::DrawHeader(DrawContext& context, std::int32_t x, std::int32_t y)
{
    const Area box = HeaderBox(x, y);
    // The header clip narrows the enclosing one: a header outside a scrolled parent stays hidden.
    context.canvas->PushClip(static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.width),
                             static_cast<float>(box.height));
    DrawReadySprite(context, m_headerBackground, box.x, box.y, box.width, box.height, m_colour << 8 | m_alpha);
    if (context.text && context.text->IsFontReady(m_headerText.fontId)) {
        std::int32_t e[4];
        // The text keeps inside the header sprite's edges, and the limits below stop a header
        // smaller than its edges from giving a negative size.
        for (int side = 0; side < 4; ++side)
            e[side] = EdgeOrNone(m_headerBackground.edges[side]);
        const std::int32_t width = std::max(0, box.width - e[0] - e[2]);
        const std::int32_t height = std::max(0, box.height - e[1] - e[3]);
        // No line limit: as many lines as the box holds.
        context.text->DrawTextInBox(m_headerText, m_headerText.text, m_colour << 8 | m_alpha, box.x + e[0],
                                    box.y + e[1], width, height, std::nullopt);
    }
    // This balances the push above, so no return may be added between the two.
    context.canvas->PopClip();
}

kor::shared_ptr<Component> CreateGroupBox(const ComponentEnvironment& environment)
{
    // Children are drawn only through this host; without one, Draw paints just the background and
    // the header.
    return ObjectPool<GroupBox>::MakeShared(environment.layoutHost);
}

void RegisterGroupBoxClass()
{
    RegisterComponentClass(23, &CreateGroupBox);
}

}  // namespace kor::ui
