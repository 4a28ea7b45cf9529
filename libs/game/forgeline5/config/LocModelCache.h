#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/LargeDefinitionList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::config {

// The scenery list's model cache: a hash map of 1,025 buckets over a node vector (room for 1,024
// reserved), keyed by a 64-bit model key, with a most-recently-used list and a use tick per entry.
// Age drops, from the oldest end, old entries that nobody else holds. Main thread only.
template <class Object>
class LocModelCache final : public DerivedObjectCache {
public:
    static constexpr std::size_t kBucketCount = 1025;

    // The two limits the list gives at construction (1,024 and 1,024).
    LocModelCache(std::size_t entryLimit, std::size_t sizeLimit)
        : m_entryLimit(entryLimit), m_sizeLimit(sizeLimit), m_buckets(kBucketCount, kNone)
    {
        m_nodes.reserve(1024);
    }

    // The object under key (moved to the newest end, its use tick renewed), or the empty handle.
    shared_ptr<Object> Find(std::uint64_t key)
    {
        const std::int32_t index = Lookup(key);
        if (index == kNone)
            return {};
        Node& node = m_nodes[static_cast<std::size_t>(index)];
        node.useTick = m_tick;
        Unlink(index);
        LinkNewest(index);
        return node.object;
    }

    // Puts object under key, replacing an entry of the same key; newest, used now.
    void Insert(std::uint64_t key, shared_ptr<Object> object)
    {
        std::int32_t index = Lookup(key);
        if (index != kNone) {
            Node& node = m_nodes[static_cast<std::size_t>(index)];
            m_totalSize -= node.size;
            Unlink(index);
        } else {
            index = TakeNode();
            Node& node = m_nodes[static_cast<std::size_t>(index)];
            node.key = key;
            std::int32_t& head = m_buckets[Bucket(key)];
            node.nextInBucket = head;
            head = index;
            ++m_count;
        }
        Node& node = m_nodes[static_cast<std::size_t>(index)];
        node.size = m_sizeAccounting && object ? object->GetCacheSize() : 0;
        m_totalSize += node.size;
        node.object = std::move(object);
        node.useTick = m_tick;
        LinkNewest(index);
    }

    // Empties the node vector, the buckets and the most-recently-used list.
    void Clear() override
    {
        m_nodes.clear();
        m_buckets.assign(kBucketCount, kNone);
        m_free = kNone;
        m_oldest = m_newest = kNone;
        m_count = 0;
        m_totalSize = 0;
    }

    // One tick more; then, from the oldest end while entries are at least ticks old, drops those
    // held by the cache alone.
    void Age(std::uint32_t ticks) override
    {
        ++m_tick;
        std::int32_t index = m_oldest;
        while (index != kNone) {
            Node& node = m_nodes[static_cast<std::size_t>(index)];
            if (m_tick - node.useTick < ticks)
                break;
            const std::int32_t next = node.newer;
            if (node.object.UseCount() <= 1)
                Remove(index);
            index = next;
        }
    }

    void SetSizeAccounting(bool on) { m_sizeAccounting = on; }
    std::size_t GetCount() const { return m_count; }
    std::size_t GetTotalSize() const { return m_totalSize; }
    std::uint32_t GetTick() const { return m_tick; }
    std::size_t GetEntryLimit() const { return m_entryLimit; }
    std::size_t GetSizeLimit() const { return m_sizeLimit; }

private:
    static constexpr std::int32_t kNone = -1;

    struct Node {
        std::uint64_t key = 0;
        shared_ptr<Object> object;
        std::uint32_t useTick = 0;
        std::size_t size = 0;
        std::int32_t nextInBucket = kNone;  // also the free list's link
        std::int32_t older = kNone;
        std::int32_t newer = kNone;
    };

    static std::size_t Bucket(std::uint64_t key) { return static_cast<std::size_t>(key % kBucketCount); }

    std::int32_t Lookup(std::uint64_t key) const
    {
        for (std::int32_t index = m_buckets[Bucket(key)]; index != kNone;
             index = m_nodes[static_cast<std::size_t>(index)].nextInBucket)
            if (m_nodes[static_cast<std::size_t>(index)].key == key)
                return index;
        return kNone;
    }

    std::int32_t TakeNode()
    {
        if (m_free != kNone) {
            const std::int32_t index = m_free;
            m_free = m_nodes[static_cast<std::size_t>(index)].nextInBucket;
            m_nodes[static_cast<std::size_t>(index)] = Node{};
            return index;
        }
        m_nodes.emplace_back();
        return static_cast<std::int32_t>(m_nodes.size() - 1);
    }

    void LinkNewest(std::int32_t index)
    {
        Node& node = m_nodes[static_cast<std::size_t>(index)];
        node.older = m_newest;
        node.newer = kNone;
        if (m_newest != kNone)
            m_nodes[static_cast<std::size_t>(m_newest)].newer = index;
        m_newest = index;
        if (m_oldest == kNone)
            m_oldest = index;
    }

    void Unlink(std::int32_t index)
    {
        Node& node = m_nodes[static_cast<std::size_t>(index)];
        if (node.older != kNone)
            m_nodes[static_cast<std::size_t>(node.older)].newer = node.newer;
        else
            m_oldest = node.newer;
        if (node.newer != kNone)
            m_nodes[static_cast<std::size_t>(node.newer)].older = node.older;
        else
            m_newest = node.older;
        node.older = node.newer = kNone;
    }

    void Remove(std::int32_t index)
    {
        Unlink(index);
        Node& node = m_nodes[static_cast<std::size_t>(index)];
        std::int32_t* link = &m_buckets[Bucket(node.key)];
        while (*link != index)
            link = &m_nodes[static_cast<std::size_t>(*link)].nextInBucket;
        *link = node.nextInBucket;
        m_totalSize -= node.size;
        node.object = {};
        node.nextInBucket = m_free;
        m_free = index;
        --m_count;
    }

    std::size_t m_entryLimit;
    std::size_t m_sizeLimit;
    std::vector<std::int32_t> m_buckets;
    std::vector<Node> m_nodes;
    std::int32_t m_free = kNone;
    std::int32_t m_oldest = kNone;
    std::int32_t m_newest = kNone;
    std::size_t m_count = 0;
    std::size_t m_totalSize = 0;
    std::uint32_t m_tick = 0;
    bool m_sizeAccounting = false;
};

}  // namespace kor::config
