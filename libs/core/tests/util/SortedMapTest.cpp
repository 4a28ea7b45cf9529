/*
 * Checks a map that keeps its entries sorted by key in one contiguous array. The tests cover the
 * order after insertion, the hint as a mere shortcut, the capacity of a copy, and insertion at a
 * given position both with and without growth. Positions are compared as offsets from begin().
 */
#include "core/util/SortedMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
using kor::util::SortedMap;
using Table = SortedMap<std::uint16_t, std::uint16_t>;

// Lists the keys in iteration order, so comparing the result checks the order as well as the
// content.
std::vector<std::uint16_t> KeysOf(const Table& table)
{
    std::vector<std::uint16_t> keys;
    for (const auto& entry : table)
        keys.push_back(entry.first);
    return keys;
}

TEST(SortedMapTest, InsertKeepsOrderAndRefusesAPresentKey)
{
    Table table;
    // The keys arrive unsorted and include both ends of the 16-bit range. The value for 0xFFFF
    // wraps to 0.
    for (std::uint16_t key : {40, 0xFFFF, 3, 17, 0})
        EXPECT_TRUE(table.Emplace(key, static_cast<std::uint16_t>(key + 1)).second);
    EXPECT_EQ(KeysOf(table), (std::vector<std::uint16_t>{0, 3, 17, 40, 0xFFFF}));

    const auto [it, inserted] = table.Emplace(17, 999);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it->first, 17);
    // The refused insertion returns the present entry with its old value, 17 + 1, and not 999.
    EXPECT_EQ(it->second, 18);
    EXPECT_EQ(table.size(), 5u);

    EXPECT_EQ(table.Find(40)->second, 41);
    EXPECT_EQ(table.Find(41), table.end());
    EXPECT_EQ(table.LowerBound(41)->first, 0xFFFF);
}

TEST(SortedMapTest, InsertAtHintSkipsTheSearchOnlyWhereTheOrderHolds)
{
    struct Case {
        const char* name;
        std::size_t hint;
        std::uint16_t key;
    };
    // Hints are indexes into the keys 2, 10, 20. Key 5 with hint 1 fits between 2 and 10, while
    // key 50 with hint 0 belongs at index 3, so that hint must be ignored.
    const Case cases[] = {
        {"right place", 1, 5},  {"end, larger key", 3, 50}, {"hint too early", 0, 50},
        {"hint too late", 3, 1}, {"present key", 1, 10},     {"beginning", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table hinted;
        Table searched;
        for (std::uint16_t key : {2, 10, 20}) {
            hinted.Emplace(key, key);
            searched.Emplace(key, key);
        }
        const auto* at = hinted.InsertAtHint(hinted.begin() + c.hint, {c.key, 7});
        const auto [expected, inserted] = searched.Insert({c.key, 7});
        // The two tables own separate arrays, so only offsets can be compared, not the pointers.
        EXPECT_EQ(at - hinted.begin(), expected - searched.begin());
        EXPECT_EQ(KeysOf(hinted), KeysOf(searched));
        EXPECT_EQ(at->second, expected->second);
    }
}

TEST(SortedMapTest, CopyHoldsExactlyItsEntries)
{
    SortedMap<std::uint16_t, std::string> table;
    table.Reserve(32);
    table.Emplace(9, "nine");
    table.Emplace(4, "four");
    SortedMap<std::uint16_t, std::string> copy(table);
    // The copy takes room for its 2 entries and not the 32 reserved in the source.
    EXPECT_EQ(copy.capacity(), 2u);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].second, "four");
    EXPECT_EQ(copy[1].second, "nine");
    EXPECT_EQ(table.capacity(), 32u);
}

TEST(SortedMapTest, InsertCopyAtGrowsAFullArrayAndAcceptsItsOwnEntry)
{
    // Names long enough to live outside the string: a bad move shows up under the sanitizer.
    SortedMap<std::int32_t, std::string> anchors;
    anchors.Reserve(4);
    for (std::int32_t key : {-5, 1, 3, 8})
        anchors.Emplace(key, "anchor number " + std::to_string(key) + " with a long name");
    ASSERT_EQ(anchors.capacity(), 4u);

    // LowerBound(2) points at key 3, index 2. The array is full, so it grows from 4 to 8 and the
    // returned pointer refers to the new array.
    auto* at = anchors.InsertCopyAt(anchors.LowerBound(2), {2, "a second long anchor name, copied in"});
    EXPECT_EQ(at->first, 2);
    EXPECT_EQ(anchors.capacity(), 8u);
    const std::vector<std::int32_t> keys = {-5, 1, 2, 3, 8};
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(anchors[i].first, keys[i]);
    EXPECT_EQ(anchors[0].second, "anchor number -5 with a long name");
    EXPECT_EQ(anchors[4].second, "anchor number 8 with a long name");

    // An entry of the list itself, with room to spare: copied before anything moves.
    anchors.InsertCopyAt(anchors.begin() + 1, anchors[0]);
    EXPECT_EQ(anchors[1].second, "anchor number -5 with a long name");
    EXPECT_EQ(anchors[5].second, "anchor number 8 with a long name");
}

}  // namespace
