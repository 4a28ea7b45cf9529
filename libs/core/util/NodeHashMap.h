#pragma once

#include "core/util/PrimeRehashPolicy.h"
#include "heap/Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace kor::util {

// The remainder of a 64-bit value by a fixed divisor through a precomputed 128-bit reciprocal:
// three multiplications in place of a division, exact for every value and divisor.
class BucketDivisor {
public:
    explicit BucketDivisor(std::uint64_t divisor)
        : m_divisor(divisor), m_reciprocal(divisor > 1 ? ~Wide{0} / divisor + 1 : Wide{0})
    {
    }

    std::size_t Remainder(std::uint64_t value) const
    {
        // The fraction value / divisor in 128 bits, times the divisor: its integer part.
        const Wide fraction = m_reciprocal * value;
        const Wide low = static_cast<Wide>(static_cast<std::uint64_t>(fraction)) * m_divisor;
        const Wide high = static_cast<Wide>(static_cast<std::uint64_t>(fraction >> 64)) * m_divisor;
        return static_cast<std::size_t>((high + (low >> 64)) >> 64);
    }

private:
    __extension__ typedef unsigned __int128 Wide;

    std::uint64_t m_divisor;
    Wide m_reciprocal;
};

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
        std::size_t bucket = BucketOf(hash);
        for (Node* node = m_buckets[bucket]; node; node = node->next)
            if (Equal{}(node->key, key))
                return {node, bucket, false};
        Node* node = new (m_allocator.Allocate(sizeof(Node))) Node{key, value, nullptr};
        if (const std::size_t buckets = m_policy.RehashFor(m_bucketCount, m_size, 1)) {
            Rehash(buckets);
            bucket = BucketOf(hash);
        }
        node->next = m_buckets[bucket];
        m_buckets[bucket] = node;
        ++m_size;
        return {node, bucket, true};
    }

    Node* Find(const Key& key) const { return FindHashed(key, Hash{}(key)); }
    // Find with the key's hash computed by the caller.
    Node* FindHashed(const Key& key, std::uint64_t hash) const
    {
        for (Node* node = m_buckets[BucketOf(hash)]; node; node = node->next)
            if (Equal{}(node->key, key))
                return node;
        return nullptr;
    }
    // Starts loading the chain a later lookup of this hash walks (a hint; changes nothing).
    void Prefetch(std::uint64_t hash) const { __builtin_prefetch(m_buckets[BucketOf(hash)]); }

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
        const BucketDivisor divisor(bucketCount);
        for (std::size_t i = 0; i < m_bucketCount; ++i) {
            while (Node* node = m_buckets[i]) {
                m_buckets[i] = node->next;
                const std::size_t bucket = divisor.Remainder(Hash{}(node->key));
                node->next = fresh[bucket];
                fresh[bucket] = node;
            }
        }
        if (m_bucketCount > 1)
            m_allocator.Deallocate(m_buckets, BucketBytes(m_bucketCount));
        m_buckets = fresh;
        m_bucketCount = bucketCount;
        m_divisor = divisor;
        m_policy.SetBucketCount(bucketCount);
    }

    // The bucket of a hash: hash % BucketCount().
    std::size_t BucketOf(std::uint64_t hash) const { return m_divisor.Remainder(hash); }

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
    BucketDivisor m_divisor{1};
    std::size_t m_size = 0;
    PrimeRehashPolicy m_policy;
};

}  // namespace kor::util
