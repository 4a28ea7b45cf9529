#include "ui/components/Stylesheet.h"

#include "ui/components/StyleKeys.h"

#include <algorithm>

namespace kor::ui {

Stylesheet::Stylesheet(std::int32_t id, std::int32_t parentId, std::vector<StyleProperty> properties)
    : m_id(id), m_parentId(parentId), m_properties(std::move(properties))
{
    std::stable_sort(m_properties.begin(), m_properties.end(),
                     [](const StyleProperty& a, const StyleProperty& b) { return a.hash < b.hash; });
}

const std::uint32_t* Stylesheet::FindOwn(std::uint32_t hash) const
{
    auto it = std::lower_bound(m_properties.begin(), m_properties.end(), hash,
                               [](const StyleProperty& p, std::uint32_t h) { return p.hash < h; });
    return it != m_properties.end() && it->hash == hash ? &it->value : nullptr;
}

StyleLookup Stylesheet::FindProperty(std::uint32_t hash) const
{
    // Each step holds the sheet it stands on, so a parent released meanwhile ends the walk safely.
    kor::shared_ptr<Stylesheet> held;
    const Stylesheet* sheet = this;
    for (int links = 0;; ++links) {
        if (const std::uint32_t* value = sheet->FindOwn(hash)) {
            const std::uint8_t level = sheet->GetLevel();
            if (level == 0)
                return {};
            return {sheet, value, level};
        }
        if (sheet->m_parentId == -1 || links >= kMaxParentLinks)
            return {};
        held = sheet->m_parent.Lock();
        if (!held)
            return {};
        sheet = held.Get();
    }
}

std::uint8_t Stylesheet::GetLevel() const
{
    kor::shared_ptr<Stylesheet> held = m_parent.Lock();
    int level = 1;
    while (held) {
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
        if (keyNumber >= 0 && keyNumber < kStyleKeyCount - i)
            found[i] = FindStyleKey(sheet, keyNumber + i);
    }
    // Side by edge index (left, top, right, bottom): its own key and its generic key.
    constexpr int kOwn[4] = {2, 3, 4, 5};
    constexpr int kGeneric[4] = {0, 1, 0, 1};
    for (int side = 0; side < 4; ++side) {
        const StyleLookup& own = found[kOwn[side]];
        const StyleLookup& generic = found[kGeneric[side]];
        const StyleLookup& chosen = (!own || generic.level >= own.level) ? generic : own;
        if (chosen)
            edges[side] = chosen.FirstByte();
    }
}

}  // namespace kor::ui
