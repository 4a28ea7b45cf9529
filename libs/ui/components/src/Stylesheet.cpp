/*
 * Answers style queries from a sheet's chain of parents and tags a found value with the depth of
 * the sheet that held it. Parent links are weak and are locked one step at a time. A sheet without
 * a parent has level 1 and its child level 2, so callers can tell which of two values comes from
 * the more derived sheet.
 */
#include "ui/components/Stylesheet.h"

#include "ui/components/StyleKeys.h"

#include <algorithm>

namespace kor::ui {

Stylesheet::Stylesheet(std::int32_t id, std::int32_t parentId, std::vector<StyleProperty> properties)
    : m_id(id), m_parentId(parentId), m_properties(std::move(properties))
{
    // Stable, so properties with equal hashes keep the order they were passed in.
    std::stable_sort(m_properties.begin(), m_properties.end(),
                     [](const StyleProperty& a, const StyleProperty& b) { return a.hash < b.hash; });
}

StyleLookup Stylesheet::WithLevel(const std::uint32_t* value) const
{
    const std::uint8_t level = GetLevel();
    if (level == 0)
        return {};
    return {this, value, level};
}

StyleLookup Stylesheet::FindInParents(std::uint32_t hash) const
{
    // Each step holds the sheet it stands on, so a parent released meanwhile ends the walk safely.
    kor::shared_ptr<Stylesheet> held = m_parent.Lock();
    // The nearest ancestor wins. The link cap ends the walk even on an endless chain.
    for (int links = 1; held; ++links) {
        if (const std::uint32_t* value = held->FindOwn(hash))
            return held->WithLevel(value);
        if (held->m_parentId == -1 || links >= kMaxParentLinks)
            return {};
        held = held->m_parent.Lock();
    }
    return {};
}

std::uint8_t Stylesheet::GetLevel() const
{
    if (!m_parent.GetControlBlock())
        return 1;
    kor::shared_ptr<Stylesheet> held = m_parent.Lock();
    int level = 1;
    while (held) {
        // Level 0 marks a chain too long to count, and WithLevel turns it into an empty lookup.
        if (level >= kMaxParentLinks)
            return 0;
        ++level;
        held = held->m_parent.Lock();
    }
    return static_cast<std::uint8_t>(level);
}

void GetStylePropertyByIndex(std::uint8_t (&edges)[4], std::int32_t keyNumber, const Stylesheet& sheet)
{
    StyleLookup found[6];
    for (int i = 0; i < 6; ++i) {
        // Subtracting i from the count keeps keyNumber + i in range without overflowing.
        if (keyNumber >= 0 && keyNumber < kStyleKeyCount - i)
            found[i] = FindStyleKey(sheet, keyNumber + i);
    }
    // Side by edge index (left, top, right, bottom): its own key and its generic key.
    constexpr int kOwn[4] = {2, 3, 4, 5};
    constexpr int kGeneric[4] = {0, 1, 0, 1};
    for (int side = 0; side < 4; ++side) {
        const StyleLookup& own = found[kOwn[side]];
        const StyleLookup& generic = found[kGeneric[side]];
        // The generic key wins ties: generic at level 3 beats own at level 2. With neither found,
        // the edge keeps its value.
        const StyleLookup& chosen = (!own || generic.level >= own.level) ? generic : own;
        if (chosen)
            edges[side] = chosen.FirstByte();
    }
}

}  // namespace kor::ui
