/*
 * Keeps overrides of a component's event mask and target parameter, keyed by packed id and then by
 * sub index. Set writes one of the two values over a range, Find falls back to the component's own
 * values, and ClearInterface drops the overrides of a whole interface.
 */
#include "ui/ComponentEvents.h"

#include "ui/InterfaceRegistry.h"
#include "ui/components/Component.h"

#include <vector>

namespace kor::ui {

ComponentEvents OwnComponentEvents(const Component& component)
{
    return ComponentEvents{static_cast<std::int32_t>(component.m_events), component.m_targetParam};
}

void ComponentEventTable::Set(InterfaceRegistry& components, std::int32_t packedId, std::int32_t first,
                              std::int32_t last, std::int32_t mask, std::int32_t param, bool paramMode)
{
    if (last < first)
        return;
    // Comes after the range check, so an empty range leaves no outer entry behind.
    auto& inner = m_table[packedId];
    // 64-bit counter: a range ending at the largest int32 still ends.
    for (std::int64_t s = first; s <= last; ++s) {
        const auto subIndex = static_cast<std::int32_t>(s);
        ComponentEvents other;
        const auto existing = inner.find(subIndex);
        if (existing != inner.end() && !existing->second.IsDefault()) {
            other = existing->second;
        } else if (subIndex == -1) {
            // Sub index -1 stands for the component itself, so the value not being set is taken
            // from its own events.
            const kor::shared_ptr<Component>& component = components.FindComponent(packedId);
            if (component)
                other = OwnComponentEvents(*component);
        } else {
            other = ComponentEvents{0, -1};
        }
        // Only one half changes: setting mask 5 over {2, 7} gives {5, 7}, while setting param 5
        // gives {2, 5}.
        inner[subIndex] = paramMode ? ComponentEvents{other.mask, param} : ComponentEvents{mask, other.param};
    }
}

ComponentEvents ComponentEventTable::Find(const Component& component) const
{
    // Most ticks no override exists: the walk asks for every component without hashing then.
    const auto outer = m_table.empty() ? m_table.end() : m_table.find(component.GetPackedId());
    if (outer != m_table.end()) {
        // Maps 0xffff to the -1 under which Set stores the component itself.
        const std::int32_t subIndex = component.m_subIndex == 0xffff ? -1 : component.m_subIndex;
        const auto inner = outer->second.find(subIndex);
        if (inner != outer->second.end())
            return inner->second;
    }
    return OwnComponentEvents(component);
}

void ComponentEventTable::ClearInterface(std::int32_t interfaceId)
{
    // Keys are gathered first, since erasing inside the loop would invalidate its iterator. The
    // upper 16 bits name the interface: 0x00050003 belongs to interface 5.
    std::vector<std::int32_t> keys;
    for (const auto& [key, inner] : m_table)
        if (static_cast<std::uint32_t>(key) >> 16 == static_cast<std::uint32_t>(interfaceId))
            keys.push_back(key);
    for (const std::int32_t key : keys)
        m_table.erase(key);
}

}  // namespace kor::ui
