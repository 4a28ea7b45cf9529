/*
 * Stores two flag bytes per key in a vector kept sorted by key, and works out a fade factor for an
 * emitter. Lookups are binary searches, so Set inserts at the position the search gives and the
 * order holds. An absent key reads as all bits clear, and the clearing methods drop an entry once
 * both of its bytes reach zero. The fade code shares no state with the flag set.
 */
#include "game/forgeline5/world/SceneryFlagSet.h"

#include <algorithm>
#include <cmath>

namespace kor::game {

std::vector<SceneryFlagSet::Entry>::iterator SceneryFlagSet::Find(std::int32_t key)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    return it != m_entries.end() && it->key == key ? it : m_entries.end();
}

// The erase invalidates the caller's iterator, so it must not be used after this call; end() must
// not be passed in.
void SceneryFlagSet::RemoveIfEmpty(std::vector<Entry>::iterator entry)
{
    if (entry->flagsA == 0 && entry->flagsB == 0)
        m_entries.erase(entry);
}

// Returns true only when a bit of maskA was newly set; a change to flagsB alone is not reported.
bool SceneryFlagSet::Set(std::int32_t key, std::uint8_t maskA, std::uint8_t maskB)
{
    if (maskA == 0 && maskB == 0)
        return false;
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    if (it == m_entries.end() || it->key != key)
        it = m_entries.insert(it, Entry{key, 0, 0});
    // Taken before the OR below, which would otherwise make it false every time: flagsA 1 with
    // maskA 3 gives true, flagsA 3 gives false.
    const bool changed = (it->flagsA & maskA) != maskA;
    it->flagsA |= maskA;
    it->flagsB |= maskB;
    return changed;
}

// Acts only when every bit of the mask is set: flagsA 1 with mask 3 stays 1 and returns false.
// ClearB needs just one matching bit.
bool SceneryFlagSet::ClearA(std::int32_t key, std::uint8_t mask)
{
    auto it = Find(key);
    if (it == m_entries.end() || (it->flagsA & mask) != mask)
        return false;
    it->flagsA &= static_cast<std::uint8_t>(~mask);
    RemoveIfEmpty(it);
    return true;
}

bool SceneryFlagSet::ClearB(std::int32_t key, std::uint8_t mask)
{
    auto it = Find(key);
    if (it == m_entries.end() || (it->flagsB & mask) == 0)
        return false;
    it->flagsB &= static_cast<std::uint8_t>(~mask);
    RemoveIfEmpty(it);
    return true;
}

bool SceneryFlagSet::TestA(std::int32_t key, std::uint8_t mask) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    return it != m_entries.end() && it->key == key && (it->flagsA & mask) != 0;
}

std::uint8_t SceneryFlagSet::GetA(std::int32_t key) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    return it != m_entries.end() && it->key == key ? it->flagsA : 0;
}

float SceneryFade::Factor(const SceneryFadeEmitter& emitter, const SceneryFadeDefinition& definition,
                          float fallback) const
{
    if (mode == kModeOff)
        return 0.0f;
    const bool faded = emitter.marker == SceneryFadeEmitter::kDistanceFaded;
    if (faded && mode == kModeDistance) {
        const float d2 = emitter.squaredDistance;
        if (d2 == 0.0f || d2 >= definition.maximumSquaredDistance)
            return 0.0f;
        if (d2 <= definition.minimumSquaredDistance)
            return 1.0f;
        // Linear in real distance, hence the root: startDistance 2000 and a squared distance of
        // 6250000 give 2500, so the factor is 0.5. The emitter's weight is not applied on this
        // path.
        return 1.0f - std::min(1.0f, (std::sqrt(d2) - definition.startDistance) / 1000.0f);
    }
    return (faded ? fallback : 1.0f) * emitter.weight;
}

}  // namespace kor::game
