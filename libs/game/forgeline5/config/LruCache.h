#pragma once

#include "core/SharedPtr.h"
#include "heap/Memory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace kor::config {

namespace detail {

// Node storage inside its owner: kSlots slots of kSlotSize bytes handed out through a free list and
// one bucket array of up to kBucketBytes; any other request (larger, or beyond the inline room) goes
// to the program-wide allocator and back. The owner must not move.
template <std::size_t kSlots, std::size_t kSlotSize, std::size_t kBucketBytes>
class InlineNodeArena {
public:
    InlineNodeArena() = default;
    InlineNodeArena(const InlineNodeArena&) = delete;
    InlineNodeArena& operator=(const InlineNodeArena&) = delete;

    void* Allocate(std::size_t bytes, std::size_t alignment)
    {
        if (alignment <= 16) {
            if (bytes <= kSlotSize) {
                if (m_free) {
                    void* slot = m_free;
                    m_free = *static_cast<void**>(slot);
                    return slot;
                }
                if (m_unused < kSlots)
                    return m_slots[m_unused++];
            }
            if (bytes <= kBucketBytes && !m_bucketsTaken) {
                m_bucketsTaken = true;
                return m_buckets;
            }
        }
        return memory::AllocateAligned(bytes, alignment < 16 ? 16 : alignment);
    }

    void Deallocate(void* p)
    {
        auto* byte = static_cast<std::byte*>(p);
        if (byte >= &m_slots[0][0] && byte < &m_slots[0][0] + sizeof(m_slots)) {
            *static_cast<void**>(p) = m_free;
            m_free = p;
        } else if (byte == m_buckets) {
            m_bucketsTaken = false;
        } else {
            memory::Deallocate(p);
        }
    }

private:
    static constexpr std::size_t kSlotCount = kSlots ? kSlots : 1;
    static constexpr std::size_t kBucketRoom = kBucketBytes ? kBucketBytes : 16;

    alignas(16) std::byte m_slots[kSlotCount][kSlotSize];
    alignas(16) std::byte m_buckets[kBucketRoom];
    void* m_free = nullptr;
    std::size_t m_unused = 0;
    bool m_bucketsTaken = false;
};

template <class T, class Arena>
class ArenaAllocator {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = ArenaAllocator<U, Arena>;
    };

    explicit ArenaAllocator(Arena* arena) noexcept : m_arena(arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U, Arena>& other) noexcept : m_arena(other.m_arena)
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(m_arena->Allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t) noexcept { m_arena->Deallocate(p); }

    template <class U>
    bool operator==(const ArenaAllocator<U, Arena>& other) const noexcept
    {
        return m_arena == other.m_arena;
    }

private:
    template <class, class> friend class ArenaAllocator;
    Arena* m_arena;
};

// Hash of the hash variant: the key itself, so that the bucket is the key modulo the bucket count.
struct IdentityKeyHash {
    std::size_t operator()(std::uint64_t key) const noexcept { return static_cast<std::size_t>(key); }
};

}  // namespace detail

// A bounded least-recently-used cache of shared handles under 64-bit keys. capacity bounds the sum
// of the entries' costs (every insertion costs 1); 0 means unbounded. Entries are kept in recency
// order, least recently used first; Age drops entries unused for a number of its calls that only
// the cache still holds. Main thread only (handles it gave out may be released anywhere).
//
// kHashed: a hash map (bucket = key modulo kInlineBuckets, never rehashed) instead of an ordered map
// (keys compared as unsigned). The first kInlineNodes nodes and the bucket array live inside the
// cache, so a cache within that room never allocates; nodes beyond it come from the program-wide
// allocator and go back to it when removed. The cache must not move.
template <class T, bool kHashed, std::size_t kInlineNodes, std::size_t kInlineBuckets = 0>
class LruCache {
public:
    struct Entry {
        shared_ptr<T> handle;
        std::uint64_t key = 0;
        std::int32_t cost = 0;
        std::uint64_t lastUse = 0;
        Entry* older = nullptr;
        Entry* newer = nullptr;
    };

private:
    using Value = std::pair<const std::uint64_t, Entry>;
    // Room for a node of either map: the value plus the tree's or the chain's links.
    static constexpr std::size_t kSlotSize = (sizeof(Value) + 32 + 15) / 16 * 16;
    using Arena = detail::InlineNodeArena<kInlineNodes, kSlotSize, kInlineBuckets * sizeof(void*)>;
    using Allocator = detail::ArenaAllocator<Value, Arena>;
    using Map = std::conditional_t<kHashed,
                                   std::unordered_map<std::uint64_t, Entry, detail::IdentityKeyHash,
                                                      std::equal_to<std::uint64_t>, Allocator>,
                                   std::map<std::uint64_t, Entry, std::less<std::uint64_t>, Allocator>>;

public:
    static constexpr float kMaxLoadFactor = 10000.0f;

    explicit LruCache(std::int32_t capacity) : m_capacity(capacity), m_free(capacity), m_map(MakeMap())
    {
        m_anchor.older = m_anchor.newer = &m_anchor;
    }
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;
    ~LruCache() { Clear(); }

    // The entry of the key, moved to the most recently used end and stamped now; or null.
    Entry* FindWithTouch(std::uint64_t key)
    {
        auto it = m_map.find(key);
        if (it == m_map.end())
            return nullptr;
        Entry& entry = it->second;
        Unlink(entry);
        Append(entry);
        entry.lastUse = m_tick;
        return &entry;
    }

    // Stores the handle under the key (replacing an entry of the key), evicting least recently used
    // entries while over the bound, whoever else holds them. The reference stays valid until that
    // entry is removed.
    const shared_ptr<T>& Insert(const shared_ptr<T>& handle, std::uint64_t key)
    {
        if (auto it = m_map.find(key); it != m_map.end())
            Remove(it);
        if (m_capacity != 0) {
            --m_free;
            while (m_free < 0 && m_anchor.newer != &m_anchor)
                Remove(m_map.find(m_anchor.newer->key));
        }
        auto [it, inserted] = m_map.try_emplace(key);
        Entry& entry = it->second;
        entry.handle = handle;
        entry.key = key;
        entry.cost = 1;
        entry.lastUse = m_tick;
        Append(entry);
        return entry.handle;
    }

    // Changes the bound, evicting least recently used entries while over it. Capacity 0 on a bounded
    // cache empties it; raising an unbounded cache's capacity starts its free budget afresh.
    // capacity must not be negative.
    void SetCapacity(std::int32_t capacity)
    {
        if (capacity == m_capacity)
            return;
        m_free += capacity - m_capacity;
        while (m_free < 0 && m_anchor.newer != &m_anchor)
            Remove(m_map.find(m_anchor.newer->key));
        m_capacity = capacity;
        if (m_capacity == 0)
            m_free = 0;
    }

    // Advances the tick, then drops from the least recently used end every entry unused for ticks
    // or more calls that only the cache holds; stops at the first younger entry. Entries held
    // elsewhere (or empty) stay and are looked at again on the next call.
    void Age(std::uint32_t ticks)
    {
        ++m_tick;
        Entry* entry = m_anchor.newer;
        while (entry != &m_anchor) {
            if (m_tick - entry->lastUse < ticks)
                break;
            Entry* newer = entry->newer;
            if (entry->handle && entry->handle.UseCount() == 1)
                Remove(m_map.find(entry->key));
            entry = newer;
        }
    }

    // Drops every entry; free returns to the capacity; the tick goes on.
    void Clear()
    {
        m_map.clear();
        m_anchor.older = m_anchor.newer = &m_anchor;
        m_free = m_capacity;
    }

    // Removes one entry (budget, recency list, map).
    void EraseEntry(Entry& entry) { Remove(m_map.find(entry.key)); }

    std::int32_t GetCapacity() const { return m_capacity; }
    std::int32_t GetFree() const { return m_free; }
    std::size_t GetCount() const { return m_map.size(); }
    std::uint64_t GetTick() const { return m_tick; }
    std::size_t GetBucketCount() const
    {
        if constexpr (kHashed)
            return m_map.bucket_count();
        else
            return 0;
    }

    // Visits the entries from the least to the most recently used.
    template <class Visit>
    void ForEachOldestFirst(Visit&& visit) const
    {
        for (const Entry* entry = m_anchor.newer; entry != &m_anchor; entry = entry->newer)
            visit(*entry);
    }

private:
    Map MakeMap()
    {
        if constexpr (kHashed) {
            Map map{Allocator(&m_arena)};
            map.max_load_factor(kMaxLoadFactor);
            map.rehash(kInlineBuckets);
            return map;
        } else {
            return Map(Allocator(&m_arena));
        }
    }

    void Unlink(Entry& entry)
    {
        entry.older->newer = entry.newer;
        entry.newer->older = entry.older;
    }
    void Append(Entry& entry)
    {
        entry.newer = &m_anchor;
        entry.older = m_anchor.older;
        m_anchor.older->newer = &entry;
        m_anchor.older = &entry;
    }
    void Remove(typename Map::iterator it)
    {
        Entry& entry = it->second;
        if (m_capacity != 0)
            m_free += entry.cost;
        Unlink(entry);
        m_map.erase(it);
    }

    std::int32_t m_capacity;
    std::int32_t m_free;
    Arena m_arena;
    Map m_map;
    Entry m_anchor;
    std::uint64_t m_tick = 0;
};

// The ordered variant with 32 inline nodes (policy 1, the quick-chat stores, the type-29 side cache).
template <class T>
using OrderedLruCache = LruCache<T, false, 32>;

// The hash variant with inline nodes and buckets.
template <class T, std::size_t kInlineNodes, std::size_t kBuckets>
using HashLruCache = LruCache<T, true, kInlineNodes, kBuckets>;

}  // namespace kor::config
