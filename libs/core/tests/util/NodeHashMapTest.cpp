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
    EXPECT_EQ(PrimeRehashPolicy::NextPrime(2 * 503), 1031u);
    EXPECT_EQ(PrimeRehashPolicy::NextPrime(4), 5u);

    PrimeRehashPolicy policy;
    EXPECT_EQ(policy.RehashFor(1, 0, 1), 2u);  // first insertion into an empty map
    EXPECT_EQ(policy.RehashFor(2, 1, 1), 0u);
    EXPECT_EQ(policy.RehashFor(2, 2, 1), 5u);  // the third element

    PrimeRehashPolicy inline503;
    inline503.SetBucketCount(503);
    EXPECT_EQ(inline503.RehashFor(503, 502, 1), 0u);
    EXPECT_EQ(inline503.RehashFor(503, 503, 1), 1031u);
}

TEST(NodeHashMapTest, AgreesWithAnOrderedMapAndKeepsTheLoadBound)
{
    using Map = NodeHashMap<std::uint32_t, std::uint32_t, std::hash<std::uint32_t>, std::equal_to<>>;
    Map map;
    std::map<std::uint32_t, std::uint32_t> reference;
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        const std::uint32_t key = random() % 3000;
        const auto result = map.Insert(key, static_cast<std::uint32_t>(i));
        const bool inserted = reference.emplace(key, static_cast<std::uint32_t>(i)).second;
        ASSERT_EQ(result.inserted, inserted);
        ASSERT_EQ(result.node->value, reference[key]);
        ASSERT_LE(map.size(), map.BucketCount());
    }
    EXPECT_EQ(map.size(), reference.size());
    std::size_t visited = 0;
    map.ForEach([&](Map::Node& node) {
        ++visited;
        EXPECT_EQ(reference.at(node.key), node.value);
    });
    EXPECT_EQ(visited, reference.size());
    EXPECT_EQ(map.Find(3001), nullptr);
}

}  // namespace
