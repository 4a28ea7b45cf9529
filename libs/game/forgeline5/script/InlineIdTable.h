#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kor::game {

// A hash table from 32-bit id to value with room for Capacity entries and Capacity + 1 buckets
// inside the object, so that it never allocates up to that size. Beyond it, further entries go to
// heap storage and the bucket count doubles whenever the entries would outnumber the buckets. A
// key's bucket is the id (as unsigned) modulo the bucket count; a bucket keeps its entries in
// insertion order. Main thread.
template <typename Value, std::size_t Capacity>
class InlineIdTable {
public:
    InlineIdTable() { m_inlineBuckets.fill(kNone); }
    InlineIdTable(const InlineIdTable&) = delete;
    InlineIdTable& operator=(const InlineIdTable&) = delete;

    std::size_t GetSize() const { return m_size; }
    std::size_t GetBucketCount() const { return m_bucketCount; }

    Value* Find(std::int32_t id)
    {
        for (std::int32_t index = Buckets()[BucketOf(id)]; index != kNone; index = NodeAt(index).next) {
            if (NodeAt(index).id == id)
                return &NodeAt(index).value;
        }
        return nullptr;
    }
    const Value* Find(std::int32_t id) const { return const_cast<InlineIdTable*>(this)->Find(id); }

    // The id's value, made from Value() when absent (inserted flag set then).
    Value& FindOrInsert(std::int32_t id, bool* inserted = nullptr)
    {
        if (Value* found = Find(id)) {
            if (inserted)
                *inserted = false;
            return *found;
        }
        if (m_size + 1 > m_bucketCount)
            Rehash(m_bucketCount * 2);
        const std::int32_t index = AllocateNode();
        Node& node = NodeAt(index);
        node.id = id;
        node.value = Value();
        node.next = kNone;
        std::int32_t* link = &Buckets()[BucketOf(id)];
        while (*link != kNone)
            link = &NodeAt(*link).next;
        *link = index;
        ++m_size;
        if (inserted)
            *inserted = true;
        return node.value;
    }

    bool Erase(std::int32_t id)
    {
        for (std::int32_t* link = &Buckets()[BucketOf(id)]; *link != kNone; link = &NodeAt(*link).next) {
            const std::int32_t index = *link;
            if (NodeAt(index).id == id) {
                *link = NodeAt(index).next;
                FreeNode(index);
                return true;
            }
        }
        return false;
    }

    // Walks the entries in bucket order from bucket first; visit(id, value, stop) answers true to
    // remove the entry and false to keep it, and sets stop to end the walk after this entry. Answers
    // the bucket the walk stopped in, or the bucket count when it ran to the end.
    template <typename Visit>
    std::size_t Walk(Visit&& visit, std::size_t first = 0)
    {
        std::int32_t* buckets = Buckets();
        for (std::size_t bucket = first; bucket < m_bucketCount && m_size != 0; ++bucket) {
            std::int32_t* link = &buckets[bucket];
            while (*link != kNone) {
                const std::int32_t index = *link;
                bool stop = false;
                if (visit(NodeAt(index).id, NodeAt(index).value, stop)) {
                    *link = NodeAt(index).next;
                    FreeNode(index);
                } else {
                    link = &NodeAt(index).next;
                }
                if (stop)
                    return bucket;
            }
        }
        return m_bucketCount;
    }

    // Removes every entry; storage that grew stays.
    void Clear()
    {
        Walk([](std::int32_t, Value&, bool&) { return true; });
    }

    // Whether any entry lives outside the inline room.
    bool HasGrown() const { return !m_heapNodes.empty() || !m_grownBuckets.empty(); }

private:
    static constexpr std::int32_t kNone = -1;
    struct Node {
        std::int32_t id = 0;
        std::int32_t next = kNone;
        Value value{};
    };

    std::size_t BucketOf(std::int32_t id) const { return static_cast<std::uint32_t>(id) % m_bucketCount; }
    std::int32_t* Buckets() { return m_grownBuckets.empty() ? m_inlineBuckets.data() : m_grownBuckets.data(); }
    Node& NodeAt(std::int32_t index)
    {
        const auto slot = static_cast<std::size_t>(index);
        return slot < Capacity ? m_inlineNodes[slot] : m_heapNodes[slot - Capacity];
    }

    std::int32_t AllocateNode()
    {
        if (m_freeList != kNone) {
            const std::int32_t index = m_freeList;
            m_freeList = NodeAt(index).next;
            return index;
        }
        if (m_used < Capacity)
            return static_cast<std::int32_t>(m_used++);
        m_heapNodes.emplace_back();
        return static_cast<std::int32_t>(Capacity + m_heapNodes.size() - 1);
    }
    void FreeNode(std::int32_t index)
    {
        NodeAt(index).value = Value();
        NodeAt(index).next = m_freeList;
        m_freeList = index;
        --m_size;
    }

    void Rehash(std::size_t bucketCount)
    {
        std::vector<std::int32_t> order;
        order.reserve(m_size);
        std::int32_t* old = Buckets();
        for (std::size_t bucket = 0; bucket < m_bucketCount; ++bucket) {
            for (std::int32_t index = old[bucket]; index != kNone; index = NodeAt(index).next)
                order.push_back(index);
        }
        std::vector<std::int32_t> grown(bucketCount, kNone);
        m_grownBuckets.swap(grown);
        m_bucketCount = bucketCount;
        for (const std::int32_t index : order) {
            Node& node = NodeAt(index);
            node.next = kNone;
            std::int32_t* link = &m_grownBuckets[BucketOf(node.id)];
            while (*link != kNone)
                link = &NodeAt(*link).next;
            *link = index;
        }
    }

    std::array<Node, Capacity> m_inlineNodes{};
    std::array<std::int32_t, Capacity + 1> m_inlineBuckets{};
    std::deque<Node> m_heapNodes;
    std::vector<std::int32_t> m_grownBuckets;
    std::size_t m_bucketCount = Capacity + 1;
    std::size_t m_used = 0;
    std::size_t m_size = 0;
    std::int32_t m_freeList = kNone;
};

}  // namespace kor::game
