/*
 * Tests a bounded list of 64-bit icon keys that is ordered from least to most recently used and
 * kept between runs. They cover its byte format, how it treats damaged or oversized values, what
 * touching a key does to the order and to the preload counts, and when it is saved. Touches have
 * an effect only after SetPreloadDone(true), so tests that add keys call that first. The last test
 * goes through a real store in a temporary folder.
 */
#include "content/cache/ItemIconPreloadList.h"

#include "content/tests/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using kor::ItemIconPreloadList;

// Stands in for the sprite cache's entries.
class FakeCounts final : public kor::IconPreloadCounts {
public:
    // A key seen for the first time gets an entry with count 0, so the pointer is not null. Map
    // entries do not move when others are added, so pointers handed out earlier stay valid.
    std::int32_t* GetPreloadCount(std::uint64_t key) override { return &counts[key]; }
    std::map<std::uint64_t, std::int32_t> counts;
};

std::vector<std::uint8_t> StoredValue(std::uint16_t count, std::size_t keys, std::uint8_t first = 4)
{
    // The stated count and the number of keys actually appended are separate, so a value can claim
    // more than it holds. A count of 2,000 is written as 07 D0, high byte first, while the keys
    // 0x1000, 0x1001 and so on are written low byte first.
    std::vector<std::uint8_t> value = {first, 2, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    for (std::size_t i = 0; i < keys; ++i)
        for (int b = 0; b < 8; ++b)
            value.push_back(static_cast<std::uint8_t>((0x1000 + i) >> (8 * b)));
    return value;
}

TEST(ItemIconPreloadListTest, StoredFormIsMagicBigEndianCountAndLittleEndianKeys)
{
    ItemIconPreloadList list;
    EXPECT_EQ(list.Encode(), (std::vector<std::uint8_t>{4, 2, 0, 0}));

    list.SetPreloadDone(true);
    list.Touch(0x0102030405060708ull);
    list.Touch(0x11);
    const std::vector<std::uint8_t> expected = {4, 2, 0, 2, 8, 7, 6, 5, 4, 3, 2, 1, 0x11, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(list.Encode(), expected);

    ItemIconPreloadList copy;
    EXPECT_TRUE(copy.Decode(expected));
    EXPECT_EQ(copy.GetKeys(), (std::vector<std::uint64_t>{0x0102030405060708ull, 0x11}));
    // Decoding does not count as a change; otherwise a freshly loaded list would be due for saving
    // at once.
    EXPECT_FALSE(copy.IsChanged());
}

TEST(ItemIconPreloadListTest, DecodingKeepsToTheCapacityAndTheValuesEnd)
{
    // A wrong first byte or fewer than four bytes rejects the value. A wrong count does not: the
    // result is the smallest of the stated count, the whole keys present and the capacity. A count
    // of 10 with 3 keys gives 3, and three stray bytes after one key are ignored.
    const struct {
        const char* what;
        std::vector<std::uint8_t> value;
        bool used;
        std::size_t keys;
    } cases[] = {
        {"2,000 stored keys", StoredValue(2000, 2000), true, 1536},
        {"first byte not 4", StoredValue(3, 3, 5), false, 0},
        {"count beyond the bytes", StoredValue(10, 3), true, 3},
        {"a partial key at the end", [] { auto v = StoredValue(2, 1); v.insert(v.end(), {1, 2, 3}); return v; }(), true, 1},
        {"shorter than the header", {4, 2, 0}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ItemIconPreloadList list;
        EXPECT_EQ(list.Decode(c.value), c.used);
        EXPECT_EQ(list.GetSize(), c.keys);
    }
}

TEST(ItemIconPreloadListTest, TouchKeepsTheMostRecentAndCountsPreloads)
{
    FakeCounts sprites;
    ItemIconPreloadList list(&sprites);
    list.Touch(1);
    EXPECT_EQ(list.GetSize(), 0u);  // nothing before the preload pass is done
    list.SetPreloadDone(true);

    // Keys 0 to 1535 fill the list exactly, with 0 as the oldest.
    for (std::uint64_t key = 0; key < ItemIconPreloadList::kCapacity; ++key)
        list.Touch(key);
    EXPECT_TRUE(list.IsChanged());
    EXPECT_EQ(sprites.counts.at(0), 1);

    static_assert(ItemIconPreloadList::kCapacity == 1536);
    list.Save();  // no store: nothing, and the changed flag stays
    EXPECT_TRUE(list.IsChanged());

    // Touching a listed key moves it to the end without marking a change.
    ItemIconPreloadList fresh;
    // The stored value holds the keys 1 and 2, oldest first, so touching 1 turns the order into 2,
    // 1.
    fresh.Decode(std::vector<std::uint8_t>{4, 2, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    fresh.SetPreloadDone(true);
    fresh.Touch(1);
    EXPECT_FALSE(fresh.IsChanged());
    EXPECT_EQ(fresh.GetKeys(), (std::vector<std::uint64_t>{2, 1}));

    // A new key with the list full drops the least recently used one and its preload.
    list.Touch(0);  // 0 becomes the most recent; 1 is now the oldest
    list.Touch(5000);
    const auto keys = list.GetKeys();
    EXPECT_EQ(keys.size(), ItemIconPreloadList::kCapacity);
    EXPECT_EQ(keys.front(), 2u);
    EXPECT_EQ(keys.back(), 5000u);
    // Dropping key 1 takes its count from 1 back to 0, while the entry itself remains in the fake.
    EXPECT_EQ(sprites.counts.at(1), 0);
    EXPECT_EQ(sprites.counts.at(5000), 1);
    list.Touch(5000);
    EXPECT_EQ(sprites.counts.at(5000), 1);  // counted once while positive
}

TEST(ItemIconPreloadListTest, IconKeyFieldsPackIntoTheirBits)
{
    const kor::ItemIconKey fields{0x1ABCD, 3, true, false, 0xFEDCBA};
    const std::uint64_t key = fields.Pack();
    // The item id fills bits 0 to 17, the style bits 18 and 19, and flagA bit 20. The icon value
    // starts at bit 22, which leaves bit 21 for flagB.
    EXPECT_EQ(key, 0x1ABCDull | (3ull << 18) | (1ull << 20) | (0xFEDCBAull << 22));
    const kor::ItemIconKey back = kor::ItemIconKey::Unpack(key);
    EXPECT_EQ(back.itemId, 0x1ABCDu);
    EXPECT_EQ(back.style, 3u);
    EXPECT_TRUE(back.flagA);
    EXPECT_FALSE(back.flagB);
    EXPECT_EQ(back.iconValue, 0xFEDCBAu);
    // An icon value of 25 one-bits shifted by 22 would reach bit 46. The result must be zero from
    // there up, so only 24 bits of the value may be kept.
    EXPECT_EQ((kor::ItemIconKey{0x3FFFF, 7, false, false, 0x1FFFFFF}.Pack() >> 46), 0u);
}

TEST(ItemIconPreloadListTest, ListIsSavedThroughTheObjectCacheStore)
{
    // Declared first so that the folders outlive the lists and the store opened on them below.
    kor::testing::TempCacheRoots roots;
    {
        ItemIconPreloadList list;
        ASSERT_TRUE(list.Load("game"));
        list.SetPreloadDone(true);
        list.Touch(7);
        list.Update(100'000);  // first change: saved at once
        EXPECT_FALSE(list.IsChanged());
        list.Touch(8);
        list.Update(100'000 + 29'999);
        EXPECT_TRUE(list.IsChanged());  // within 30,000 ms of the last save
        // Exactly 30,000 ms after the save at 100,000 is enough; 1 ms less was not.
        list.Update(100'000 + 30'000);
        EXPECT_FALSE(list.IsChanged());
        list.Touch(9);
    }  // destroyed with a store: saved unconditionally

    ItemIconPreloadList loaded;
    ASSERT_TRUE(loaded.Load("game"));
    // The keys need not be there when Load returns, so the test pumps until all three have
    // arrived. Key 9 can only come from the save on destruction, as no Update followed its touch.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return loaded.GetSize() == 3; }));
    EXPECT_EQ(loaded.GetKeys(), (std::vector<std::uint64_t>{7, 8, 9}));

    auto store = kor::SqlKeyValueStore::Open("ObjCache", kor::StoreScope::Cache, "game", kor::StoreLayout::Blob);
    const auto stored = kor::testing::GetValue(*store, "PreloadList");
    ASSERT_TRUE(stored.value);
    // A header of 4 bytes and three keys of 8 bytes make 28.
    EXPECT_EQ(stored.value->size(), 4u + 3 * 8);
}

}  // namespace
