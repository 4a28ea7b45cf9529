/*
 * Stores item containers in a vector sorted by a key made of id and flag, so lookups are binary
 * searches. Each container keeps its slots and, only when needed, a parallel list of parameter
 * maps. Inserting or removing an entry can move the others, so a container reference must not be
 * held across such a call.
 */
#include "game/forgeline5/net/Containers.h"

#include <algorithm>

namespace kor::game {

const std::map<std::int32_t, Variant>* Container::GetParameters(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_parameters.size())
        return nullptr;
    return &m_parameters[static_cast<std::size_t>(index)];
}

bool Container::SetSlot(std::int32_t index, std::int32_t object, std::int32_t count, bool hasParameters,
                        std::int32_t definitionSize)
{
    if (index < 0 || index > kMaxSlotIndex)
        return false;
    const auto at = static_cast<std::size_t>(index);
    if (at >= m_slots.size() || (hasParameters && at >= m_parameters.size())) {
        // Grows to the definition's size at once, or further if the index demands it: with size
        // 28, index 3 gives 28 slots and index 30 gives 31.
        const std::size_t size = std::max<std::size_t>(at + 1, static_cast<std::size_t>(std::max(definitionSize, 0)));
        if (m_slots.size() < size)
            m_slots.resize(size);
        if (hasParameters && m_parameters.size() < size)
            m_parameters.resize(size);
    }
    m_slots[at] = {object, count};
    // Parameters of the slot's former content must not survive, so SetParameter has to come after
    // SetSlot.
    if (at < m_parameters.size())
        m_parameters[at].clear();
    return true;
}

void Container::SetParameter(std::int32_t index, std::int32_t key, const Variant& value)
{
    // Never grows the list; SetSlot with hasParameters makes the room.
    if (index >= 0 && static_cast<std::size_t>(index) < m_parameters.size())
        m_parameters[static_cast<std::size_t>(index)][key] = value;
}

void Container::Clear()
{
    m_slots.clear();
    m_parameters.clear();
}

std::vector<KeyedTable::Entry>::iterator KeyedTable::LowerBound(std::int64_t key)
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                            [](const Entry& entry, std::int64_t k) { return entry.key < k; });
}

Container* KeyedTable::Find(std::int32_t id, bool flag)
{
    // Both flag variants of an id sit side by side: id 93 gives 186 or 187. Widening first keeps
    // the doubling from overflowing.
    const std::int64_t key = static_cast<std::int64_t>(id) * 2 + (flag ? 1 : 0);
    auto it = LowerBound(key);
    return it != m_entries.end() && it->key == key ? &it->container : nullptr;
}

Container& KeyedTable::FindOrInsert(std::int32_t id, bool flag)
{
    const std::int64_t key = static_cast<std::int64_t>(id) * 2 + (flag ? 1 : 0);
    auto it = LowerBound(key);
    // Inserting at the lower bound keeps the vector sorted, which every lookup relies on.
    if (it == m_entries.end() || it->key != key)
        it = m_entries.insert(it, Entry{key, Container(id)});
    return it->container;
}

Container& KeyedTable::Reset(std::int32_t id, bool flag)
{
    Container& container = FindOrInsert(id, flag);
    container.Clear();
    return container;
}

bool KeyedTable::Remove(std::int32_t id, bool flag)
{
    const std::int64_t key = static_cast<std::int64_t>(id) * 2 + (flag ? 1 : 0);
    auto it = LowerBound(key);
    if (it == m_entries.end() || it->key != key)
        return false;
    m_entries.erase(it);
    return true;
}

}  // namespace kor::game
