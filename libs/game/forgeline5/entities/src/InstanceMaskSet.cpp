/*
 * Stores hidden and highlight bits per key in a vector kept sorted by key, with at most one entry
 * for each. Every lookup goes through a binary search, so insertions must use the position it
 * returns. The clearing methods erase an entry once both masks are zero. Inserting or erasing can
 * invalidate entry pointers and references obtained earlier.
 */
#include "game/forgeline5/entities/InstanceMaskSet.h"

#include <algorithm>

namespace kor::game {

std::vector<InstanceMaskEntry>::iterator InstanceMaskSet::LowerBound(std::int32_t key)
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                            [](const InstanceMaskEntry& entry, std::int32_t k) { return entry.key < k; });
}

std::vector<InstanceMaskEntry>::const_iterator InstanceMaskSet::LowerBound(std::int32_t key) const
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                            [](const InstanceMaskEntry& entry, std::int32_t k) { return entry.key < k; });
}

// A new entry starts with both masks zero, so the caller must set a bit or an empty entry stays
// behind.
InstanceMaskEntry& InstanceMaskSet::FindOrInsert(std::int32_t key)
{
    auto at = LowerBound(key);
    if (at != m_entries.end() && at->key == key)
        return *at;
    return *m_entries.insert(at, InstanceMaskEntry{key, 0, 0});
}

// Returns true if at least one bit was new: adding 3 to 1 does, adding 1 to 3 does not.
bool InstanceMaskSet::SetHidden(std::int32_t key, std::uint8_t bits)
{
    if (bits == 0)
        return false;
    InstanceMaskEntry& entry = FindOrInsert(key);
    const bool changed = (entry.hiddenBits & bits) != bits;
    entry.hiddenBits |= bits;
    return changed;
}

// All the given bits must be set, or nothing changes: clearing 3 from 1 returns false.
bool InstanceMaskSet::ClearHidden(std::int32_t key, std::uint8_t bits)
{
    auto at = LowerBound(key);
    if (at == m_entries.end() || at->key != key || (at->hiddenBits & bits) != bits || bits == 0)
        return false;
    at->hiddenBits &= static_cast<std::uint8_t>(~bits);
    if (at->hiddenBits == 0 && at->highlightBits == 0)
        m_entries.erase(at);
    return true;
}

// Unlike ClearHidden, one matching bit is enough: clearing 3 from 1 leaves 0 and returns true.
bool InstanceMaskSet::ClearHighlight(std::int32_t key, std::uint8_t bits)
{
    auto at = LowerBound(key);
    if (at == m_entries.end() || at->key != key || (at->highlightBits & bits) == 0)
        return false;
    at->highlightBits &= static_cast<std::uint8_t>(~bits);
    if (at->hiddenBits == 0 && at->highlightBits == 0)
        m_entries.erase(at);
    return true;
}

const InstanceMaskEntry* InstanceMaskSet::Find(std::int32_t key) const
{
    auto at = LowerBound(key);
    return at != m_entries.end() && at->key == key ? &*at : nullptr;
}

bool InstanceMaskSet::TestHidden(std::int32_t key, std::uint8_t bits) const
{
    const InstanceMaskEntry* entry = Find(key);
    return entry && (entry->hiddenBits & bits) != 0;
}

// Entries may hold highlight bits alone, so a non-empty set is not proof.
bool InstanceMaskSet::HasHidden() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const InstanceMaskEntry& entry) { return entry.hiddenBits != 0; });
}

}  // namespace kor::game
