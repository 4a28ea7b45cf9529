/*
 * Places and sizes the children of two containers: a panel that lines them up along one axis, and
 * a grid that fills its cells row by row. Relayout first asks SkipArranging whether there is work,
 * then turns each child's size modes into lengths through ShareOf, writes the child's layout
 * fields and clears m_layoutDirty. A style that supplies a spacing sets that mark again. Static
 * children come before dynamic ones both in layout and in drawing, so list order decides position.
 */
#include "ui/components/Arrangers.h"

#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/StyleKeys.h"

#include <cmath>
#include <optional>

namespace kor::ui {
namespace {

// One axis of a child's size mode as a fixed length and a fraction of the free length.
struct AxisShare {
    std::int32_t fixed = 0;
    float fraction = 0;
};

AxisShare ShareOf(std::uint8_t mode, std::int32_t value)
{
    // Mode 0 is a fixed length, mode 1 the whole free length less value, and mode 2 a share in
    // 16384ths, so 8192 is half. Other modes give zero for both; among them, mode 4 is resolved by
    // the callers through AspectLength.
    switch (mode) {
    case 0:
        return {value, 0};
    case 1:
        return {-value, 1};
    case 2:
        return {0, static_cast<float>(value) / 16384.0f};
    default:
        return {0, 0};
    }
}

// other x numerator / denominator; 0 when the denominator is 0.
std::int32_t AspectLength(std::int32_t other, std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        return 0;
    // Multiplied in 64 bits before dividing, which avoids overflow and keeps precision: 100 at 16
    // to 9 gives 177.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(other) * numerator / denominator);
}

template <class Visit>
void ForEachArrangedChild(const LayerBase& container, Visit visit)
{
    for (const std::vector<ChildEntry>* list : {&container.GetEffectiveStaticOrder(), &container.GetEffectiveDynamicOrder()}) {
        for (const ChildEntry& entry : *list) {
            if (entry.component)
                visit(*entry.component);
        }
    }
}

}  // namespace

void ArrangingContainer::Draw(DrawContext*, std::int32_t x, std::int32_t y, float seconds)
{
    if (!m_layoutHost)
        return;
    const std::int32_t originX = x - GetScrollX();
    const std::int32_t originY = y - GetScrollY();
    // The clip box stays at the container's own place while the children's origin moves with the
    // scroll position.
    const InterfaceHost::Clip clip{x, y, m_width, m_height};
    if (const auto& list = GetEffectiveStaticOrder(); !list.empty())
        m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
    if (const auto& list = GetEffectiveDynamicOrder(); !list.empty())
        m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
    // Drawn last, so a mounted interface lies over the container's own children.
    m_layoutHost->DrawMountedInterface(GetPackedId(), originX, originY, clip, seconds);
}

// An empty result means the caller must arrange. Otherwise the value is what Relayout returns:
// false when nothing is due, true when there are no children to place.
std::optional<bool> ArrangingContainer::SkipArranging(bool force) const
{
    if (!force && !m_layoutDirty)
        return false;
    if (GetEffectiveStaticOrder().empty() && GetEffectiveDynamicOrder().empty())
        return true;
    return std::nullopt;
}

std::optional<std::uint8_t> ArrangingContainer::StyledSpacing(const Stylesheet& sheet, std::int32_t keyNumber)
{
    const StyleLookup spacing = FindStyleKey(sheet, keyNumber);
    if (!spacing)
        return std::nullopt;
    // Marked even when the new spacing equals the old one; a sheet without the key leaves both the
    // mark and the spacing alone.
    m_layoutDirty = true;
    return spacing.FirstByte();
}

void Panel::Decode(io::ByteReader& reader, int)
{
    m_scrollWidth = reader.ReadUInt16();
    m_scrollHeight = reader.ReadUInt16();
    m_isVertical = reader.ReadUInt8() == 1;
    m_spacing = reader.ReadUInt8();
}

void Panel::ApplyStyle(const Stylesheet& sheet)
{
    if (const std::optional<std::uint8_t> spacing = StyledSpacing(sheet, style_key::kPanel))
        m_spacing = *spacing;
}

bool Panel::Relayout(bool force)
{
    if (const std::optional<bool> done = SkipArranging(force))
        return *done;
    // The first pass sums fixed lengths, gaps and fractions, and the second hands out what is
    // left. In a row 300 wide with spacing 10, a child fixed at 100 and one of mode 1 with value
    // 20 sum to 100 - 20 + 10 = 90, leaving 210 free. The second child gets -20 + 210 = 190 and
    // starts at 110.
    const std::int32_t W = ArrangeWidth();
    const std::int32_t H = ArrangeHeight();
    std::int32_t fixedX = 0;
    std::int32_t fixedY = 0;
    float totalX = 0;
    float totalY = 0;
    for (const std::vector<ChildEntry>* list : {&GetEffectiveStaticOrder(), &GetEffectiveDynamicOrder()}) {
        int count = 0;
        for (const ChildEntry& entry : *list) {
            if (!entry.component)
                continue;
            const Component& child = *entry.component;
            const AxisShare x = ShareOf(child.m_widthMode, child.m_widthValue);
            const AxisShare y = ShareOf(child.m_heightMode, child.m_heightValue);
            fixedX += x.fixed;
            fixedY += y.fixed;
            totalX += x.fraction;
            totalY += y.fraction;
            ++count;
        }
        if (count > 1)
            (m_isVertical ? fixedY : fixedX) += (count - 1) * m_spacing;
    }
    const float free = static_cast<float>(m_isVertical ? H - fixedY : W - fixedX);
    // With no fractional child the sum is 0; 1 keeps the divisions below defined, and the shares
    // come out as 0.
    if (totalX == 0)
        totalX = 1;
    if (totalY == 0)
        totalY = 1;
    std::int32_t p = 0;
    ForEachArrangedChild(*this, [&](Component& child) {
        AxisShare x = ShareOf(child.m_widthMode, child.m_widthValue);
        AxisShare y = ShareOf(child.m_heightMode, child.m_heightValue);
        const Anchor anchor = child.GetAnchor();
        if (m_isVertical) {
            // Across the panel's direction, a child without any length of its own takes the full
            // width.
            if (x.fixed == 0 && x.fraction == 0)
                x.fraction = 1;
            // The height has to be set first, because a width of mode 4 is derived from it. The
            // horizontal branch does the same with the axes swapped.
            child.m_height = y.fixed + static_cast<std::int32_t>(free * y.fraction / totalY);
            child.m_width = child.m_widthMode == 4
                                ? AspectLength(child.m_height, child.m_aspectWidth, child.m_aspectHeight)
                                : x.fixed + static_cast<std::int32_t>(static_cast<float>(W) * x.fraction);
            // The anchor acts only across the panel's direction; along it the running position p
            // decides.
            child.m_layoutX = static_cast<std::int32_t>(static_cast<float>(W) * anchor.fractionX) + anchor.offsetX;
            child.m_layoutY = p;
            p += m_spacing + child.m_height;
        } else {
            if (y.fixed == 0 && y.fraction == 0)
                y.fraction = 1;
            child.m_width = x.fixed + static_cast<std::int32_t>(free * x.fraction / totalX);
            child.m_height = child.m_heightMode == 4
                                 ? AspectLength(child.m_width, child.m_aspectHeight, child.m_aspectWidth)
                                 : y.fixed + static_cast<std::int32_t>(static_cast<float>(H) * y.fraction);
            child.m_layoutX = p;
            child.m_layoutY = static_cast<std::int32_t>(static_cast<float>(H) * anchor.fractionY) + anchor.offsetY;
            p += m_spacing + child.m_width;
        }
    });
    m_layoutDirty = false;
    return true;
}

void Grid::Decode(io::ByteReader& reader, int)
{
    m_scrollWidth = reader.ReadUInt16();
    m_scrollHeight = reader.ReadUInt16();
    m_spacing = reader.ReadUInt8();
    // These two numbers are column and row counts, or the cell size itself when the flag read last
    // is set.
    m_cellsX = reader.ReadUInt16();
    m_cellsY = reader.ReadUInt16();
    m_fixedCellSize = reader.ReadUInt8() == 1;
}

void Grid::ApplyStyle(const Stylesheet& sheet)
{
    if (const std::optional<std::uint8_t> spacing = StyledSpacing(sheet, style_key::kGrid))
        m_spacing = *spacing;
}

bool Grid::Relayout(bool force)
{
    if (const std::optional<bool> done = SkipArranging(force))
        return *done;
    // Either number below 1 resets both, so the divisions below never meet a zero column or row
    // count.
    if (m_cellsX < 1 || m_cellsY < 1) {
        m_cellsX = 1;
        m_cellsY = 1;
    }
    const std::int32_t W = ArrangeWidth();
    const std::int32_t H = ArrangeHeight();
    const std::int32_t s = m_spacing;
    std::int32_t columns, rows, cellWidth, cellHeight;
    if (m_fixedCellSize) {
        // Counts the cells that fit with a gap on both sides of each: W = 100, spacing 4 and cells
        // of 20 give 96 / 24 = 4. The 0.001 keeps a quotient just under a whole number from losing
        // a cell.
        columns = static_cast<std::int32_t>(std::floor(static_cast<float>(W - s) / static_cast<float>(m_cellsX + s) + 0.001f));
        rows = static_cast<std::int32_t>(std::floor(static_cast<float>(H - s) / static_cast<float>(m_cellsY + s) + 0.001f));
        cellWidth = m_cellsX;
        cellHeight = m_cellsY;
    } else {
        columns = m_cellsX;
        rows = m_cellsY;
        cellWidth = W / columns - s;
        cellHeight = H / rows - s;
    }
    // Centres the block of cells, leaving out the gap after the last one: with the numbers above,
    // (4 + 100 - 4 * 24) / 2 = 4.
    const std::int32_t offsetX = (s + W - columns * (s + cellWidth)) / 2;
    const std::int32_t offsetY = (s + H - rows * (s + cellHeight)) / 2;
    std::int32_t c = 0;
    std::int32_t r = 0;
    ForEachArrangedChild(*this, [&](Component& child) {
        // Children beyond the last row get a fixed 100 by 100 box at the origin.
        if (r >= rows) {
            child.m_layoutX = 0;
            child.m_layoutY = 0;
            child.m_width = 100;
            child.m_height = 100;
            return;
        }
        const AxisShare x = ShareOf(child.m_widthMode, child.m_widthValue);
        const AxisShare y = ShareOf(child.m_heightMode, child.m_heightValue);
        child.m_width = x.fixed + static_cast<std::int32_t>(static_cast<float>(cellWidth) * x.fraction);
        child.m_height = y.fixed + static_cast<std::int32_t>(static_cast<float>(cellHeight) * y.fraction);
        // Runs after both lengths are known, since each aspect length is derived from the other.
        // If both modes are 4, the width is the one derived.
        if (child.m_widthMode == 4)
            child.m_width = AspectLength(child.m_height, child.m_aspectWidth, child.m_aspectHeight);
        else if (child.m_heightMode == 4)
            child.m_height = AspectLength(child.m_width, child.m_aspectHeight, child.m_aspectWidth);
        const Anchor anchor = child.GetAnchor();
        child.m_layoutX = static_cast<std::int32_t>(static_cast<float>(cellWidth) * anchor.fractionX) +
                          c * (cellWidth + s) + anchor.offsetX + offsetX;
        child.m_layoutY = static_cast<std::int32_t>(static_cast<float>(cellHeight) * anchor.fractionY) +
                          r * (cellHeight + s) + anchor.offsetY + offsetY;
        // Cells fill from left to right, then the next row starts.
        if (++c == columns) {
            c = 0;
            ++r;
        }
    });
    m_layoutDirty = false;
    return true;
}

kor::shared_ptr<Component> CreatePanel(const ComponentEnvironment& environment)
{
    return ObjectPool<Panel>::MakeShared(environment.layoutHost);
}

kor::shared_ptr<Component> CreateGrid(const ComponentEnvironment& environment)
{
    return ObjectPool<Grid>::MakeShared(environment.layoutHost);
}

void RegisterArrangerClasses()
{
    RegisterComponentClass(11, &CreatePanel);
    RegisterComponentClass(15, &CreateGrid);
}

}  // namespace kor::ui
