#pragma once

#include "core/util/PrimeRehashPolicy.h"
#include "heap/Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace kor::util {

// Memory of a node hash map from the allocator stack (alignment 16).
struct HeapNodeAllocator {
    void* Allocate(std::size_t bytes) { return memory::AllocateAligned(bytes, 16); }
    void* AllocateBuckets(std::size_t bytes) { return memory::AllocateAligned(bytes, 16); }
    void Deallocate(void* p, std::size_t) { memory::Deallocate(p); }
};

// A chained hash map whose nodes {key, value, next} each come from the allocator one by one:
// buckets are an array of chain heads plus a non-null end marker, grown by PrimeRehashPolicy
// (maximum load 1.0, growth 2.0 unless set otherwise) and never shrunk. A map without elements has
// one bucket in a shared array and owns no memory. The allocator is an object with
// Allocate(bytes), AllocateBuckets(bytes) and Deallocate(pointer, bytes). One thread at a time.
template <class Key, class Value, class Hash, class Equal, class Allocator = HeapNodeAllocator>
class NodeHashMap {
public:
    struct Node {
        Key key;
        Value value;
        Node* next;
    };
    struct InsertResult {
        Node* node;
        std::size_t bucket;
        bool inserted;
    };

    explicit NodeHashMap(Allocator allocator = Allocator{}, std::size_t initialBuckets = 1)
        : m_allocator(std::move(allocator))
    {
        if (initialBuckets > 1)
            Rehash(initialBuckets);
    }
    NodeHashMap(const NodeHashMap&) = delete;
    NodeHashMap& operator=(const NodeHashMap&) = delete;
    ~NodeHashMap()
    {
        for (std::size_t i = 0; i < m_bucketCount; ++i) {
            for (Node* node = m_buckets[i]; node;) {
                Node* next = node->next;
                node->~Node();
                m_allocator.Deallocate(node, sizeof(Node));
                node = next;
            }
            m_buckets[i] = nullptr;
        }
        m_size = 0;
        if (m_bucketCount > 1)
            m_allocator.Deallocate(m_buckets, BucketBytes(m_bucketCount));
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t BucketCount() const { return m_bucketCount; }
    PrimeRehashPolicy& Policy() { return m_policy; }
    Allocator& GetAllocator() { return m_allocator; }

    // The node of an equal key with the inserted flag false (value dropped), else a new node at the
    // front of its chain.
    InsertResult Insert(const Key& key, const Value& value) { return InsertHashed(key, Hash{}(key), value); }
    InsertResult InsertHashed(const Key& key, std::uint64_t hash, const Value& value = Value{})
    {
        std::size_t bucket = static_cast<std::size_t>(hash % m_bucketCount);
        for (Node* node = m_buckets[bucket]; node; node = node->next)
            if (Equal{}(node->key, key))
                return {node, bucket, false};
        Node* node = new (m_allocator.Allocate(sizeof(Node))) Node{key, value, nullptr};
        if (const std::size_t buckets = m_policy.RehashFor(m_bucketCount, m_size, 1)) {
            Rehash(buckets);
            bucket = static_cast<std::size_t>(hash % m_bucketCount);
        }
        node->next = m_buckets[bucket];
        m_buckets[bucket] = node;
        ++m_size;
        return {node, bucket, true};
    }

    Node* Find(const Key& key) const
    {
        for (Node* node = m_buckets[static_cast<std::size_t>(Hash{}(key) % m_bucketCount)]; node; node = node->next)
            if (Equal{}(node->key, key))
                return node;
        return nullptr;
    }

    // Visits every node, bucket by bucket.
    template <class Visit>
    void ForEach(Visit visit)
    {
        for (std::size_t i = 0; i < m_bucketCount; ++i)
            for (Node* node = m_buckets[i]; node; node = node->next)
                visit(*node);
    }

    // Moves every chain into a new array of bucketCount buckets.
    void Rehash(std::size_t bucketCount)
    {
        auto** fresh = static_cast<Node**>(m_allocator.AllocateBuckets(BucketBytes(bucketCount)));
        std::memset(fresh, 0, bucketCount * sizeof(Node*));
        fresh[bucketCount] = EndMarker();
        for (std::size_t i = 0; i < m_bucketCount; ++i) {
            while (Node* node = m_buckets[i]) {
                m_buckets[i] = node->next;
                const auto bucket = static_cast<std::size_t>(Hash{}(node->key) % bucketCount);
                node->next = fresh[bucket];
                fresh[bucket] = node;
            }
        }
        if (m_bucketCount > 1)
            m_allocator.Deallocate(m_buckets, BucketBytes(m_bucketCount));
        m_buckets = fresh;
        m_bucketCount = bucketCount;
        m_policy.SetBucketCount(bucketCount);
    }

private:
    static std::size_t BucketBytes(std::size_t count) { return (count + 1) * sizeof(Node*); }
    static Node* EndMarker() { return reinterpret_cast<Node*>(~std::uintptr_t{0}); }
    static Node** EmptyBuckets()
    {
        static Node* s_empty[2] = {nullptr, EndMarker()};
        return s_empty;
    }

    Allocator m_allocator;
    Node** m_buckets = EmptyBuckets();
    std::size_t m_bucketCount = 1;
    std::size_t m_size = 0;
    PrimeRehashPolicy m_policy;
};

}  // namespace kor::util
