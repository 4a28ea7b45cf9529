/*
 * Checks a set of per-key bit masks, first by hand and then with random edits mirrored in a
 * std::map. An entry holds hidden and highlight bits, lives while either byte is nonzero, and is
 * kept in ascending key order.
 */
#include "game/forgeline5/entities/InstanceMaskSet.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

namespace kor::game {
namespace {

TEST(InstanceMaskSetTest, EntriesLiveWhileABitIsSet)
{
    InstanceMaskSet set(4);
    EXPECT_EQ(set.dirty, 1);
    EXPECT_FALSE(set.HasHidden());
    EXPECT_TRUE(set.SetHidden(30, InstanceMaskSet::kRemoved));
    EXPECT_FALSE(set.SetHidden(30, InstanceMaskSet::kRemoved));  // already set
    EXPECT_TRUE(set.SetHidden(10, InstanceMaskSet::kHiddenByLevel | InstanceMaskSet::kSwitchedOff));
    // FindOrInsert can create an entry with no bits, so the caller sets one straight away. Keys
    // went in as 30, 10, 20 and must come out sorted.
    set.FindOrInsert(20).highlightBits = InstanceMaskSet::kHighlightCandidate;
    ASSERT_EQ(set.GetEntries().size(), 3u);
    EXPECT_EQ(set.GetEntries()[0].key, 10);
    EXPECT_EQ(set.GetEntries()[1].key, 20);
    EXPECT_EQ(set.GetEntries()[2].key, 30);
    EXPECT_TRUE(set.HasHidden());
    // Hidden bits clear only when all requested are set.
    EXPECT_FALSE(set.ClearHidden(10, InstanceMaskSet::kRemoved | InstanceMaskSet::kHiddenByLevel));
    EXPECT_TRUE(set.ClearHidden(10, InstanceMaskSet::kHiddenByLevel));
    EXPECT_TRUE(set.TestHidden(10, InstanceMaskSet::kSwitchedOff));
    EXPECT_TRUE(set.ClearHidden(10, InstanceMaskSet::kSwitchedOff));
    EXPECT_EQ(set.Find(10), nullptr);  // both bytes 0: gone
    // Highlight bits clear when any requested is set.
    set.SetHidden(20, InstanceMaskSet::kRemoved);
    EXPECT_TRUE(set.ClearHighlight(20, InstanceMaskSet::kHighlightCandidate | InstanceMaskSet::kHighlighted));
    ASSERT_NE(set.Find(20), nullptr);  // still hidden
    EXPECT_FALSE(set.ClearHighlight(20, InstanceMaskSet::kHighlighted));
    EXPECT_TRUE(set.ClearHidden(20, InstanceMaskSet::kRemoved));
    EXPECT_FALSE(set.ClearHidden(99, InstanceMaskSet::kRemoved));
    ASSERT_EQ(set.GetEntries().size(), 1u);
}

TEST(InstanceMaskSetTest, SeededEditsMatchAMap)
{
    // A fixed seed makes a failure repeatable, and 64 keys with three bits make repeats and
    // removals frequent.
    std::mt19937 random(89);
    InstanceMaskSet set;
    std::map<std::int32_t, std::pair<std::uint8_t, std::uint8_t>> reference;
    for (int step = 0; step < 4000; ++step) {
        const auto key = static_cast<std::int32_t>(random() % 64);
        const auto bits = static_cast<std::uint8_t>(1u << (random() % 3));
        switch (random() % 3) {
        case 0:
            set.SetHidden(key, bits);
            reference[key].first |= bits;
            break;
        case 1: {
            auto found = reference.find(key);
            const bool expect = found != reference.end() && (found->second.first & bits) == bits;
            EXPECT_EQ(set.ClearHidden(key, bits), expect);
            if (expect) {
                found->second.first &= static_cast<std::uint8_t>(~bits);
                // Drops the reference entry as the set does. The second byte is never written
                // here, so it stays 0.
                if (found->second == std::pair<std::uint8_t, std::uint8_t>{0, 0})
                    reference.erase(found);
            }
            break;
        }
        default:
            // The count comes first because reference[key] would insert an empty entry for a
            // missing key and spoil the final size.
            EXPECT_EQ(set.TestHidden(key, bits), reference.count(key) && (reference[key].first & bits) != 0);
            break;
        }
    }
    // Asserted, not just expected: with unequal sizes the walk below could run past the end. Both
    // sides are in ascending key order, so they can be compared in step.
    ASSERT_EQ(set.GetEntries().size(), reference.size());
    auto entry = set.GetEntries().begin();
    for (const auto& [key, bytes] : reference) {
        EXPECT_EQ(entry->key, key);
        EXPECT_EQ(entry->hiddenBits, bytes.first);
        ++entry;
    }
}

}  // namespace
}  // namespace kor::game
