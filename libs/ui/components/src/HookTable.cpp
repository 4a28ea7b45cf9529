/*
 * Keeps hooks in a vector sorted by event number and mirrors in a bit mask which low-numbered
 * events have a script. Set updates both; Find asks the mask before it searches the vector.
 */
#include "ui/components/HookTable.h"

namespace kor::ui {

std::size_t HookTable::LowerBound(std::uint8_t event) const
{
    std::size_t low = 0;
    std::size_t high = m_entries.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (m_entries[middle].first < event)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

const ScriptHook* HookTable::Find(std::uint8_t event) const
{
    if (!HasBit(event))
        return nullptr;
    const std::size_t at = LowerBound(event);
    if (at == m_entries.size() || m_entries[at].first != event)
        return nullptr;
    const ScriptHook& hook = m_entries[at].second;
    return hook.scriptId == ScriptHook::kNoScript ? nullptr : &hook;
}

void HookTable::Set(std::uint8_t event, const ScriptHook& hook)
{
    // Events from kMaskedEvents up have no mask bit. Storing kNoScript clears the bit but leaves
    // the entry in the vector, and Find then returns null.
    if (event < kMaskedEvents) {
        const std::uint64_t bit = std::uint64_t{1} << event;
        m_mask = hook.scriptId != ScriptHook::kNoScript ? (m_mask | bit) : (m_mask & ~bit);
    }
    const std::size_t at = LowerBound(event);
    if (at == m_entries.size() || m_entries[at].first != event) {
        // Requested capacity goes 1, 2, 4, 8, so a table with one hook asks for just one entry.
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.empty() ? 1 : m_entries.size() * 2);
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at), {event, ScriptHook{}});
    }
    ScriptHook& stored = m_entries[at].second;
    stored.scriptId = hook.scriptId;
    stored.arguments.clear();
    stored.arguments.insert(stored.arguments.end(), hook.arguments.begin(), hook.arguments.end());
}

}  // namespace kor::ui
