/*
 * A mutex-guarded map from key code to a held flag, shared by the whole process through one
 * instance.
 */
#include "hal/input/HeldKeyTable.h"

namespace kor::hal {

bool HeldKeyTable::IsHeld(std::int32_t key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_keys.find(key);
    return it != m_keys.end() && it->second != 0;
}

void HeldKeyTable::MarkHeld(std::int32_t key)
{
    std::lock_guard lock(m_mutex);
    m_keys[key] = 1;
}

void HeldKeyTable::MarkReleased(std::int32_t key)
{
    std::lock_guard lock(m_mutex);
    // The entry stays with flag 0 instead of being erased, which is why readers test the flag and
    // not just the key's presence.
    m_keys[key] = 0;
}

std::vector<std::int32_t> HeldKeyTable::GetHeldKeys() const
{
    // The result is a copy made under the lock, so it can be out of date once returned.
    std::lock_guard lock(m_mutex);
    std::vector<std::int32_t> held;
    for (const auto& [key, flag] : m_keys) {
        if (flag != 0)
            held.push_back(key);
    }
    return held;
}

void HeldKeyTable::Clear()
{
    std::lock_guard lock(m_mutex);
    m_keys.clear();
}

HeldKeyTable& HeldKeys()
{
    static auto* table = new HeldKeyTable;  // never destroyed: exit handlers may still read it
    return *table;
}

}  // namespace kor::hal
