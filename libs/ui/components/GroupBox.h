#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/LayerBase.h"
#include "ui/components/Visuals.h"

#include <cstdint>

namespace kor::ui {

class InterfaceHost;
struct ComponentEnvironment;

// A framed content area with a header box carrying a text (type byte 23, type code 23). The frame
// starts at half the header's height so that the header sits across its top edge; the children are
// drawn inside the content area.
class GroupBox : public LayerBase {
public:
    static constexpr std::uint8_t kTypeCode = 23;

    explicit GroupBox(InterfaceHost* host) : m_layoutHost(host) {}

    std::uint8_t GetType() const override { return kTypeCode; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload (big-endian): scroll width u16, scroll height u16, pass-through byte (1 clears flag bit
    // 2), header width, height, offset x, offset y, alignment (bytes), margins (4 bytes), transparency
    // byte, colour u32, header text style, header background and content background sprites.
    void Decode(io::ByteReader& reader, int version) override;
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override
    {
        switch (part) {
        case 10: return &m_contentBackground;
        case 11: return &m_headerBackground;
        default: return nullptr;
        }
    }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_headerText : nullptr; }
    // Integer property 0: the content margins, left | top << 8 | right << 16 | bottom << 24.
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override { return index == 0; }
    // The content background's edges as default margins; the header height and offset as title bands.
    ContainerLayoutDefaults GetLayoutDefaults() const override;

    struct Area {
        std::int32_t x, y, width, height;
    };
    // The content area of the box drawn at (x, y): margins of 255 take the content background's edge.
    Area ContentArea(std::int32_t x, std::int32_t y) const;
    // The header box of the box drawn at (x, y), placed by the alignment.
    Area HeaderBox(std::int32_t x, std::int32_t y) const;

    std::uint8_t m_headerWidth = 100;
    std::uint8_t m_headerHeight = 30;
    std::uint8_t m_headerOffsetX = 0;
    std::uint8_t m_headerOffsetY = 0;
    std::int32_t m_headerAlignment = 0;
    std::uint8_t m_margins[4] = {255, 255, 255, 255};  // left, top, right, bottom
    TextStyle m_headerText;
    SlicedSprite m_headerBackground;
    SlicedSprite m_contentBackground;

private:
    void DrawHeader(DrawContext& context, std::int32_t x, std::int32_t y);

    InterfaceHost* m_layoutHost;
};

kor::shared_ptr<Component> CreateGroupBox(const ComponentEnvironment& environment);
void RegisterGroupBoxClass();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::GroupBox, 16, true);
