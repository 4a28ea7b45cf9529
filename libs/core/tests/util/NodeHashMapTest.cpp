/*
 * Checks a hash map that hands out nodes, along with the two parts it relies on: the policy that
 * picks prime bucket counts and the divisor that turns a hash into a bucket index. The map is
 * compared with std::map over the same random insertions.
 */
#include "core/util/NodeHashMap.h"
#include "core/util/PrimeRehashPolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>

namespace {
using kor::util::NodeHashMap;
using kor::util::PrimeRehashPolicy;

TEST(PrimeRehashPolicyTest, BucketCountsOfTheList)
{
    EXPECT_EQ(PrimeRehashPolicy::PreviousPrime(513), 503u);
    // 1009 is prime as well, yet 1006 gives 1031: the policy picks from its own list and not from
    // all primes.
    EXPECT_EQ(PrimeRehashPolicy::NextPrime(2 * 503), 1031u);
    EXPECT_EQ(PrimeRehashPolicy::NextPrime(4), 5u);

    PrimeRehashPolicy policy;
    // The arguments are the bucket count, the elements present and the elements to add; 0 means no
    // rehash. With 2 buckets and 2 elements, a third needs at least twice the buckets, 4, and the
    // next listed prime is 5.
    EXPECT_EQ(policy.RehashFor(1, 0, 1), 2u);  // first insertion into an empty map
    EXPECT_EQ(policy.RehashFor(2, 1, 1), 0u);
    EXPECT_EQ(policy.RehashFor(2, 2, 1), 5u);  // the third element

    PrimeRehashPolicy inline503;
    inline503.SetBucketCount(503);
    EXPECT_EQ(inline503.RehashFor(503, 502, 1), 0u);
    EXPECT_EQ(inline503.RehashFor(503, 503, 1), 1031u);
}

// The reciprocal remainder equals the division's for the bucket counts the maps take and for the
// values at the ends of the range.
TEST(NodeHashMapTest, BucketDivisorGivesTheRemainderOfADivision)
{
    std::mt19937_64 random(7);
    // The values sit at zero, around the divisor 503, at the 32-bit limit, at the top bit and at
    // the 64-bit maximum.
    const std::uint64_t edges[] = {0, 1, 2, 502, 503, 504, 0xFFFFFFFFull, 0x100000000ull, ~0ull, ~0ull - 1,
                                   0x8000000000000000ull};
    for (const std::uint64_t divisor : {1ull, 2ull, 5ull, 11ull, 503ull, 1031ull, 2053ull, 1000003ull, 4294967291ull}) {
        const kor::util::BucketDivisor bucket(divisor);
        for (const std::uint64_t value : edges)
            ASSERT_EQ(bucket.Remainder(value), value % divisor) << value << " % " << divisor;
        for (int i = 0; i < 20000; ++i) {
            const std::uint64_t value = random();
            ASSERT_EQ(bucket.Remainder(value), value % divisor) << value << " % " << divisor;
        }
    }
}

TEST(NodeHashMapTest, AgreesWithAnOrderedMapAndKeepsTheLoadBound)
{
    using Map = NodeHashMap<std::uint32_t, std::uint32_t, std::hash<std::uint32_t>, std::equal_to<>>;
    Map map;
    std::map<std::uint32_t, std::uint32_t> reference;
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        // 5000 draws from 3000 keys are bound to repeat, so both new and present keys are
        // inserted.
        const std::uint32_t key = random() % 3000;
        const auto result = map.Insert(key, static_cast<std::uint32_t>(i));
        const bool inserted = reference.emplace(key, static_cast<std::uint32_t>(i)).second;
        ASSERT_EQ(result.inserted, inserted);
        // A present key keeps its first value, as with emplace, and the returned node is the
        // existing one.
        ASSERT_EQ(result.node->value, reference[key]);
        ASSERT_LE(map.size(), map.BucketCount());
    }
    EXPECT_EQ(map.size(), reference.size());
    std::size_t visited = 0;
    map.ForEach([&](Map::Node& node) {
        ++visited;
        EXPECT_EQ(reference.at(node.key), node.value);
    });
    // Together with the lookups in the loop, equal counts show that no entry was left out.
    EXPECT_EQ(visited, reference.size());
    // Keys stay below 3000, so this one was never inserted.
    EXPECT_EQ(map.Find(3001), nullptr);
}

}  // namespace
