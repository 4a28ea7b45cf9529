#pragma once

#include "core/ObjectPool.h"
#include "ui/components/LayerBase.h"

#include <cstdint>

namespace kor::ui {

class InterfaceHost;

// The plain container (type byte 0, type code 19) and the base of the layer-based special views.
// Draws its children through the interface manager's host and has one margin set (index 0).
class Layer : public LayerBase {
public:
    static constexpr std::uint8_t kTypeCode = 19;

    // host: the interface manager's layout and drawing interface; may be null in tools and tests.
    explicit Layer(InterfaceHost* host);

    std::uint8_t GetType() const override { return kTypeCode; }
    // Draws the static then the dynamic children inside the content margins, scrolled, then the
    // interface mounted under this layer.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload (big-endian): uint16 scroll width, uint16 scroll height; version -1: uint8 pass-through
    // (1 clears flag bit 2, else sets it); versions 6 to 8: four uint16 margins (low byte kept);
    // version 9 and later: four uint8 margins (left, top, right, bottom).
    void Decode(io::ByteReader& reader, int version) override;
    // Asks the host to lay this layer's children out again (no size-changed hooks).
    void OnContentChanged() override;
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    // Final, as are the scroll size and the effective orders: the layout pass reads the fields of
    // every layer (HasPlainLayout).
    std::uint32_t GetContentMargins(std::int32_t index) const final { return index == 0 ? m_contentMargins : 0; }
    bool HasContentMargins(std::int32_t index) const override { return index == 0; }
    std::int32_t GetScrollWidth() const final { return m_scrollWidth; }
    std::int32_t GetScrollHeight() const final { return m_scrollHeight; }
    const std::vector<ChildEntry>& GetEffectiveStaticOrder() const final
    {
        return m_staticDrawOrder.empty() ? m_staticChildren : m_staticDrawOrder;
    }
    const std::vector<ChildEntry>& GetEffectiveDynamicOrder() const final
    {
        return m_dynamicDrawOrder.empty() ? m_dynamicChildren : m_dynamicDrawOrder;
    }
    // Final as well, and as the container base does them (a layer keeps no layout flag of its own):
    // the build appends a layer's children without a call.
    void AddStaticChild(const ChildEntry& entry) final
    {
        NoteChildren();
        m_staticChildren.push_back(entry);
    }
    void MarkLayoutDirty() final {}

    InterfaceHost* GetHost() const { return m_layoutHost; }

    std::uint8_t m_layerByte = 0;
    std::uint32_t m_contentMargins = 0;  // left in the low byte, then top, right, bottom; 255 = none

protected:
    InterfaceHost* m_layoutHost;
};

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Layer, 7168, true);
