#pragma once

#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace kor {

// Shared objects by a 64-bit key under a total cost budget, in least-recently-used order. Budget
// pressure evicts the oldest entries even when others still hold their objects (the cache only
// forgets them); Trim drops entries that have not been used for a number of ticks once nobody else
// holds them. Main thread only; no lock. kNodeCapacity is the entry count the map is sized for up
// front.
template <class T, std::size_t kNodeCapacity = 128>
class LruCache {
public:
    struct Entry {
        shared_ptr<T> m_value;
        std::uint64_t m_key = 0;
        std::int32_t m_cost = 0;
        std::uint64_t m_lastUse = 0;  // tick of the last insertion or use
        Entry* m_prev = nullptr;      // towards the oldest
        Entry* m_next = nullptr;      // towards the newest
    };

    // A budget of 0 means no budget: costs are not counted and insertion never evicts.
    explicit LruCache(std::int32_t budget) : m_budget(budget), m_remaining(budget)
    {
        m_entries.reserve(kNodeCapacity);
        m_order.m_prev = m_order.m_next = &m_order;
    }

    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;
    ~LruCache() { Clear(); }

    // Stores value under key at the newest end, replacing an entry with the same key, and with a
    // budget evicts the oldest entries until the costs fit (or only the new entry is left). A
    // negative cost counts as 0. Returns the new entry, valid until it is removed.
    Entry* Insert(shared_ptr<T> value, std::int32_t cost, std::uint64_t key)
    {
        if (cost < 0)
            cost = 0;
        if (auto it = m_entries.find(key); it != m_entries.end())
            Remove(&it->second);
        if (m_budget != 0) {
            m_remaining -= cost;
            while (m_remaining < 0 && m_order.m_next != &m_order)
                Remove(m_order.m_next);
        }
        Entry& entry = m_entries[key];
        entry.m_value = std::move(value);
        entry.m_key = key;
        entry.m_cost = cost;
        entry.m_lastUse = m_tick;
        LinkNewest(&entry);
        return &entry;
    }

    // The entry of key, marked as used now and moved to the newest end; null when absent.
    Entry* Find(std::uint64_t key)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return nullptr;
        Entry* entry = &it->second;
        Unlink(entry);
        entry->m_lastUse = m_tick;
        LinkNewest(entry);
        return entry;
    }

    // The entry of key, left where it stands in the use order; null when absent.
    const Entry* Peek(std::uint64_t key) const
    {
        auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : &it->second;
    }

    // Advances the use clock by one, then drops, from the oldest on, every entry at least maxAge
    // ticks old that only the cache holds; entries still held elsewhere stay. Returns the first
    // entry younger than maxAge, or null when none is.
    Entry* Trim(std::uint64_t maxAge)
    {
        ++m_tick;
        Entry* entry = m_order.m_next;
        while (entry != &m_order && m_tick - entry->m_lastUse >= maxAge) {
            Entry* next = entry->m_next;
            if (entry->m_value.UseCount() == 1)
                Remove(entry);
            entry = next;
        }
        return entry == &m_order ? nullptr : entry;
    }

    // Drops one entry (releasing the cache's reference to its object).
    void Remove(Entry* entry)
    {
        if (m_budget != 0)
            m_remaining += entry->m_cost;
        Unlink(entry);
        const std::uint64_t key = entry->m_key;  // erase must not read the key from the node it frees
        m_entries.erase(key);
    }

    // Drops every entry and restores the whole budget.
    void Clear()
    {
        m_entries.clear();
        m_order.m_prev = m_order.m_next = &m_order;
        m_remaining = m_budget;
    }

    std::int32_t GetBudget() const { return m_budget; }
    // The budget minus the costs held; negative while one entry alone exceeds the budget.
    std::int64_t GetRemaining() const { return m_remaining; }
    std::uint64_t GetTick() const { return m_tick; }
    std::size_t Size() const { return m_entries.size(); }
    Entry* Oldest() { return m_order.m_next == &m_order ? nullptr : m_order.m_next; }
    Entry* Newest() { return m_order.m_prev == &m_order ? nullptr : m_order.m_prev; }

private:
    void Unlink(Entry* entry)
    {
        entry->m_prev->m_next = entry->m_next;
        entry->m_next->m_prev = entry->m_prev;
        entry->m_prev = entry->m_next = nullptr;
    }

    void LinkNewest(Entry* entry)
    {
        entry->m_prev = m_order.m_prev;
        entry->m_next = &m_order;
        m_order.m_prev->m_next = entry;
        m_order.m_prev = entry;
    }

    std::int32_t m_budget;
    // 64-bit so that costs of up to 2^31 - 1 each cannot overflow it.
    std::int64_t m_remaining;
    std::unordered_map<std::uint64_t, Entry> m_entries;
    Entry m_order;  // sentinel of the use order: m_next is the oldest, m_prev the newest
    std::uint64_t m_tick = 0;
};

}  // namespace kor
