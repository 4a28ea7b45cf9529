#include "game/forgeline5/entities/EntityOrderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kor::game {
namespace {

TEST(EntityOrderingsTest, NearbyResultsByTruncatedTileDistance)
{
    const TileCoordinate query{0, 10, 20};
    EXPECT_EQ(TileDistanceKey(query, {0, 13, 21}), 3);
    EXPECT_EQ(TileDistanceKey(query, {0, 13, 22}), 3);  // sqrt(13) = 3.6
    EXPECT_EQ(TileDistanceKey(query, {3, 14, 20}), 4);  // the level takes no part
    std::vector<NearbyResult<std::string>> results = {
        {{0, 14, 20}, "far"}, {{0, 13, 22}, "b"}, {{1, 10, 20}, "here"}, {{0, 13, 21}, "a"}};
    SortByTileDistance(results, query);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].handle, "here");
    EXPECT_TRUE((results[1].handle == "a" && results[2].handle == "b") ||
                (results[1].handle == "b" && results[2].handle == "a"));
    EXPECT_EQ(results[3].handle, "far");
}

TEST(EntityOrderingsTest, UnplacedNpcsAndEmptyPlayerSlotsSortLast)
{
    EXPECT_EQ(kUnplacedSortKey, 3.4028235e38f);
    const std::map<std::int32_t, math::Vector3> npcs = {{1, {5, 0, 0}}, {2, {1, 1, 0}}, {4, {0, 0, -3}}};
    std::vector<std::int32_t> indexes = {3, 1, 2, 4};
    SortNpcsByDistance(indexes, math::Vector3{0, 0, 0}, [&npcs](std::int32_t index) -> std::optional<math::Vector3> {
        const auto found = npcs.find(index);
        return found == npcs.end() ? std::nullopt : std::optional<math::Vector3>(found->second);
    });
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{2, 4, 1, 3}));

    const std::map<std::int32_t, float> keys = {{7, 2.5f}, {9, -1.0f}};
    std::vector<std::int32_t> slots = {8, 7, 9};
    SortPlayersByKey(slots, [&keys](std::int32_t index) -> std::optional<float> {
        const auto found = keys.find(index);
        return found == keys.end() ? std::nullopt : std::optional<float>(found->second);
    });
    EXPECT_EQ(slots, (std::vector<std::int32_t>{9, 7, 8}));
}

// A NaN key (a position gone bad) cannot break the sort: it goes after every other key, including
// the unplaced ones, and equal keys keep the list's order.
TEST(EntityOrderingsTest, NanKeysSortLastAndTiesKeepTheListOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::map<std::int32_t, float> keys = {{1, nan}, {2, 1.0f}, {3, -0.0f}, {4, 1.0f}, {6, 0.0f}};
    // Short lists and the long ones of a crowd (radix sorted) order alike.
    for (const std::int32_t rounds : {40, 100}) {
        std::vector<std::int32_t> slots;
        for (std::int32_t round = 0; round < rounds; ++round)
            for (std::int32_t index = 1; index <= 6; ++index)
                slots.push_back(index);
        SortPlayersByKey(slots, [&keys](std::int32_t index) -> std::optional<float> {
            const auto found = keys.find(index);
            return found == keys.end() ? std::nullopt : std::optional<float>(found->second);
        });
        // -0 ranks just before +0; the equal keys of 2 and 4 stay interleaved as the list had them.
        const auto count = static_cast<std::size_t>(rounds);
        std::vector<std::int32_t> expected(count, 3);
        expected.insert(expected.end(), count, 6);
        for (std::int32_t round = 0; round < rounds; ++round)
            expected.insert(expected.end(), {2, 4});
        expected.insert(expected.end(), count, 5);
        expected.insert(expected.end(), count, 1);
        EXPECT_EQ(slots, expected) << rounds << " rounds";
    }
}

// A crowd's keys (negative, equal, huge, NaN) against a stable sort of the same keys.
TEST(EntityOrderingsTest, LongListsMatchAStableSort)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(-300, 300);
    // One set of working lists for every size, as the player list keeps it from tick to tick.
    FloatKeySortScratch work;
    for (const std::size_t size : {std::size_t{255}, std::size_t{256}, std::size_t{2000}, std::size_t{1027}}) {
        std::vector<float> keys(size);
        std::vector<std::int32_t> indexes(size);
        for (std::size_t i = 0; i < size; ++i) {
            const int v = pick(random);
            keys[i] = v == 300 ? std::numeric_limits<float>::quiet_NaN() : v == -300 ? kUnplacedSortKey : v * 0.37f;
            indexes[i] = static_cast<std::int32_t>(i) * 3 + 1;
        }
        std::vector<std::size_t> order(size);
        for (std::size_t i = 0; i < size; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
            if (std::isnan(keys[b]))
                return !std::isnan(keys[a]);
            return !std::isnan(keys[a]) && keys[a] < keys[b];
        });
        std::vector<std::int32_t> expected;
        for (const std::size_t i : order)
            expected.push_back(indexes[i]);
        SortIndexesByFloatKey(indexes, keys, work);
        EXPECT_EQ(indexes, expected) << size;
    }
}

}  // namespace
}  // namespace kor::game
