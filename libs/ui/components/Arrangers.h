#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/LayerBase.h"

#include <cstdint>
#include <optional>

namespace kor::ui {

class InterfaceHost;
struct ComponentEnvironment;

// Containers that arrange their own children and draw nothing of their own: both draw their child
// lists, scrolled and clipped to their box, then the interface mounted under them.
class ArrangingContainer : public LayerBase {
public:
    explicit ArrangingContainer(InterfaceHost* host) : m_layoutHost(host) {}

    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void MarkLayoutDirty() override { m_layoutDirty = true; }
    bool IsRelayoutDue() const override { return m_layoutDirty; }

    bool m_layoutDirty = false;

protected:
    // The box children are arranged in: the scroll size where set, else the component's size.
    std::int32_t ArrangeWidth() const { return GetScrollWidth() != 0 ? GetScrollWidth() : m_width; }
    std::int32_t ArrangeHeight() const { return GetScrollHeight() != 0 ? GetScrollHeight() : m_height; }
    // The answer of Relayout when there is nothing to arrange: false when not forced and not dirty,
    // true without children; empty when the children must be arranged.
    std::optional<bool> SkipArranging(bool force) const;
    // The spacing a sheet sets under keyNumber (marking the layout dirty), if it sets one.
    std::optional<std::uint8_t> StyledSpacing(const Stylesheet& sheet, std::int32_t keyNumber);

    InterfaceHost* m_layoutHost;
};

// Stacks its children in one column or row and shares the free length between the children that ask
// for a fraction of it (type byte 11, type code 20). Positions go to the children's m_layoutX/Y.
class Panel : public ArrangingContainer {
public:
    static constexpr std::uint8_t kTypeCode = 20;

    explicit Panel(InterfaceHost* host) : ArrangingContainer(host) {}

    std::uint8_t GetType() const override { return kTypeCode; }
    // Payload (big-endian): scroll width u16, scroll height u16, vertical byte (1), spacing byte.
    void Decode(io::ByteReader& reader, int version) override;
    // "panel.spacing".
    void ApplyStyle(const Stylesheet& sheet) override;
    bool Relayout(bool force) override;

    bool m_isVertical = true;
    std::uint8_t m_spacing = 0;
};

// Places its children in equal cells, of a given size or a given number of columns and rows (type
// byte 15, type code 21). Children past the last cell go to (0, 0) at 100 x 100.
class Grid : public ArrangingContainer {
public:
    static constexpr std::uint8_t kTypeCode = 21;

    explicit Grid(InterfaceHost* host) : ArrangingContainer(host) {}

    std::uint8_t GetType() const override { return kTypeCode; }
    // Payload (big-endian): scroll width u16, scroll height u16, spacing byte, cells x u16, cells y u16,
    // fixed cell size byte (1).
    void Decode(io::ByteReader& reader, int version) override;
    // "grid.spacing".
    void ApplyStyle(const Stylesheet& sheet) override;
    bool Relayout(bool force) override;

    std::int32_t m_spacing = 0;
    std::int32_t m_cellsX = 0;
    std::int32_t m_cellsY = 0;
    bool m_fixedCellSize = false;
};

kor::shared_ptr<Component> CreatePanel(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateGrid(const ComponentEnvironment& environment);
// Installs the panel and grid creators for type bytes 11 and 15.
void RegisterArrangerClasses();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Panel, 128, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::Grid, 32, true);
