/*
 * Implements a container that draws its children through a host, clipped to the area inside its
 * content margins and shifted by its scroll position. Scroll size and margins come from the
 * record, in a layout that depends on the version. The four margins share one 32-bit value: left
 * in the lowest byte, then top, right and bottom.
 */
#include "ui/components/Layer.h"

#include "core/io/ByteReader.h"
#include "ui/components/InterfaceHost.h"

namespace kor::ui {
namespace {

// A margin byte of 255 stands for no margin.
std::int32_t MarginOf(std::uint32_t packed, int shift)
{
    // For packed 0xff000805, shift 0 gives 5, shift 8 gives 8, and shift 24 gives 255 and so 0.
    const std::uint32_t byte = (packed >> shift) & 0xff;
    return byte == 255 ? 0 : static_cast<std::int32_t>(byte);
}

}  // namespace

Layer::Layer(InterfaceHost* host) : m_layoutHost(host)
{
    MarkPlainLayout();
}

void Layer::Draw(DrawContext*, std::int32_t x, std::int32_t y, float seconds)
{
    if (!m_layoutHost)
        return;
    const std::int32_t left = MarginOf(m_contentMargins, 0);
    const std::int32_t top = MarginOf(m_contentMargins, 8);
    const std::int32_t right = MarginOf(m_contentMargins, 16);
    const std::int32_t bottom = MarginOf(m_contentMargins, 24);
    const InterfaceHost::Clip clip{x + left, y + top, m_width - ((left + right) & 0xff),
                                   m_height - ((top + bottom) & 0xff)};
    // Scrolling moves the children while the clip stays in place: a clip at 10 with a scroll of 30
    // puts the origin at -20.
    const std::int32_t originX = clip.x - GetScrollX();
    const std::int32_t originY = clip.y - GetScrollY();
    // Static children go first, then dynamic ones, then the interface mounted on this layer.
    if (const auto& list = GetEffectiveStaticOrder(); !list.empty())
        m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
    if (const auto& list = GetEffectiveDynamicOrder(); !list.empty())
        m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
    m_layoutHost->DrawMountedInterface(GetPackedId(), originX, originY, clip, seconds);
}

void Layer::Decode(io::ByteReader& reader, int version)
{
    // The current form (scroll size and four margin bytes) in place after one bounds check.
    if (version >= 9 && reader.Remaining() >= 8) {
        // Sizes are stored high byte first, so bytes 1 and 44 give 300.
        const std::uint8_t* at = reader.Data() + reader.Position();
        m_scrollWidth = at[0] << 8 | at[1];
        m_scrollHeight = at[2] << 8 | at[3];
        m_contentMargins = std::uint32_t{at[4]} | std::uint32_t{at[5]} << 8 | std::uint32_t{at[6]} << 16 |
                           std::uint32_t{at[7]} << 24;
        reader.Skip(8);
        return;
    }
    // Older forms, and a newer record with fewer than 8 bytes left, are read field by field.
    m_scrollWidth = reader.ReadUInt16();
    m_scrollHeight = reader.ReadUInt16();
    if (version < 0) {
        if (reader.ReadUInt8() == 1)
            m_flags &= ~kFlagPassThrough;
        else
            m_flags |= kFlagPassThrough;
    }
    if (version >= 9) {
        std::uint32_t packed = 0;
        for (int shift = 0; shift < 32; shift += 8)
            packed |= std::uint32_t{reader.ReadUInt8()} << shift;
        m_contentMargins = packed;
    } else if (version >= 6) {
        // Versions 6 to 8 store each margin in 16 bits, of which the low byte is kept. 0xffff
        // becomes 255 and so still means no margin. Below version 6 the margins are left as they
        // were.
        std::uint32_t packed = 0;
        for (int shift = 0; shift < 32; shift += 8)
            packed |= std::uint32_t{static_cast<std::uint8_t>(reader.ReadUInt16())} << shift;
        m_contentMargins = packed;
    }
}

void Layer::OnContentChanged()
{
    if (m_layoutHost)
        m_layoutHost->LayoutContainerContent(*this, false);
}

void Layer::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        m_contentMargins = packed;
}

}  // namespace kor::ui
