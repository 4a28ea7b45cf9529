/*
 * Checks how stored icon keys are decoded and then worked through step by step, with fakes in
 * place of drawing and pin storage. Each Update draws a window of up to 100 entries from the
 * cursor, which moves past ready icons until the list is complete. The fixture's cache and list
 * work on the same keys and the same pin map, so entries the cache gives up on vanish from the
 * list too. Times are plain numbers handed to Update, so long waits need no clock. Keys must be
 * decoded before the first Update, because an empty list completes there.
 */
#include "sk2client/services/ItemIconCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kor {
namespace {

// Icons by item id: Ready unless listed as pending; items listed as missing have no definition.
class FakeIconGraphics final : public IconPreloadGraphics {
public:
    bool IsItemDefined(std::int32_t itemId) override { return !missing.count(itemId); }
    ui::SpriteLoad DrawIcon(ui::Graphic& graphic) override
    {
        // Recorded before the result is chosen, so pending icons count as drawn and a retry adds
        // the same id again.
        drawn.push_back(graphic.m_item.itemId);
        return pending.count(graphic.m_item.itemId) ? ui::SpriteLoad::Pending : ui::SpriteLoad::Ready;
    }

    std::set<std::int32_t> missing;
    std::set<std::int32_t> pending;
    std::vector<std::int32_t> drawn;
};

class FakePins final : public IconPreloadCounts {
public:
    // A key not seen before starts at zero through the map's operator[]. Map nodes do not move, so
    // a pointer handed out earlier stays valid when other keys are added.
    std::int32_t* GetPreloadCount(std::uint64_t key) override { return &pins[key]; }
    std::map<std::uint64_t, std::int32_t> pins;
};

// Keys 1..count as the stored list holds them (item id = key).
std::vector<std::uint8_t> StoredList(std::uint32_t count, std::size_t keysStored)
{
    // The count is stored high byte first: 250 gives 0x00, 0xFA and 2000 gives 0x07, 0xD0.
    std::vector<std::uint8_t> bytes = {4, 2, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    // The keys run the other way, low byte first: key 258 would be 02 01 and six zero bytes.
    for (std::size_t i = 0; i < keysStored; ++i)
        for (int b = 0; b < 8; ++b)
            bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(i + 1) >> (8 * b)) & 0xFF));
    return bytes;
}

// Declaration order matters: the list takes the address of the pins, and the cache is built on the
// list, the graphics and the pins.
struct IconCacheFixture : ::testing::Test {
    FakeIconGraphics graphics;
    FakePins pins;
    ItemIconPreloadList list{&pins};
    ItemIconCache cache{list, graphics, &pins};
};

TEST_F(IconCacheFixture, StoredValuesAndAnEmptyListCompleteAtTheFirstStep)
{
    EXPECT_TRUE(list.Decode(std::vector<std::uint8_t>{4, 2, 0, 0}));
    // Decoding alone completes nothing, even with no keys; the first Update does. Progress must
    // then read 100 although there is no entry to divide by.
    EXPECT_FALSE(cache.IsComplete());
    cache.Update(0);
    EXPECT_TRUE(cache.IsComplete());
    EXPECT_EQ(cache.GetProgress(), 100);
    EXPECT_TRUE(graphics.drawn.empty());
    EXPECT_EQ(cache.GetSlot(0), nullptr);

    ItemIconPreloadList other;
    // A count of 2,000 with its 16,004 bytes: the first 1,536 keys.
    EXPECT_TRUE(other.Decode(StoredList(2000, 2000)));
    EXPECT_EQ(other.GetSize(), 1536u);
    // Another version: nothing.
    ItemIconPreloadList refused;
    std::vector<std::uint8_t> wrongVersion = StoredList(2, 2);
    wrongVersion[1] = 1;
    EXPECT_FALSE(refused.Decode(wrongVersion));
    EXPECT_EQ(refused.GetSize(), 0u);
    // Shorter than its count: the whole keys present, nothing read past the end.
    std::vector<std::uint8_t> cut = StoredList(3, 3);
    // Three keys make 4 + 24 = 28 bytes. Cutting 5 leaves 19 key bytes: two whole keys and 3 bytes
    // of the third, which are dropped.
    cut.resize(cut.size() - 5);
    ItemIconPreloadList shorter;
    shorter.Decode(cut);
    EXPECT_EQ(shorter.GetKeys(), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(IconCacheFixture, ReadyIconsAdvanceAHundredAStep)
{
    list.Decode(StoredList(250, 250));
    cache.Update(0);
    EXPECT_EQ(cache.GetCursor(), 100u);
    // 100 of 250 entries is 40 percent. The next steps bring the cursor to 200 and then 250, so
    // the third completes the list.
    EXPECT_EQ(cache.GetProgress(), 40);
    EXPECT_EQ(graphics.drawn.size(), 100u);
    cache.Update(1);
    EXPECT_FALSE(cache.IsComplete());
    cache.Update(2);
    EXPECT_TRUE(cache.IsComplete());
    EXPECT_EQ(cache.GetProgress(), 100);
    // Completion releases the graphics, so the first slot is empty again.
    EXPECT_EQ(cache.GetSlot(0), nullptr);
    EXPECT_EQ(graphics.drawn.size(), 250u);
    EXPECT_EQ(cache.GetFramesRun(), 3u);
}

TEST_F(IconCacheFixture, APendingFirstIconHoldsTheCursorAndTheLaterGraphics)
{
    list.Decode(StoredList(150, 150));
    graphics.pending = {1};
    cache.Update(0);
    EXPECT_EQ(cache.GetCursor(), 0u);
    // Progress counts ready icons, not the cursor: 99 of the 100 in the window are ready, giving
    // 9900 / 150 = 66 percent while the cursor is still 0.
    EXPECT_EQ(cache.GetProgress(), 99 * 100 / 150);
    for (std::size_t slot = 0; slot < 100; ++slot) {
        ASSERT_NE(cache.GetSlot(slot), nullptr) << slot;
        EXPECT_EQ(cache.GetSlot(slot)->m_item.itemId, static_cast<std::int32_t>(slot + 1));
    }
    graphics.pending.clear();
    graphics.drawn.clear();
    cache.Update(10);
    // Entries 0-99 are drawn again (now all ready), the cursor passes them.
    EXPECT_EQ(cache.GetCursor(), 100u);
    EXPECT_EQ(graphics.drawn.front(), 1);
}

TEST_F(IconCacheFixture, AKeyWithoutItemLeavesTheListAndTheNextIsDrawnTheSameStep)
{
    list.Decode(StoredList(101, 101));
    graphics.missing = {2};
    cache.Update(0);
    // Key 2 is removed without a draw and the window closes up, so the 100 draws are 1, 3, 4 and
    // so on to 101. That covers the 100 keys left, and one step completes the list.
    ASSERT_EQ(graphics.drawn.size(), 100u);
    EXPECT_EQ(graphics.drawn[0], 1);
    EXPECT_EQ(graphics.drawn[1], 3);
    EXPECT_EQ(graphics.drawn.back(), 101);
    EXPECT_EQ(list.GetSize(), 100u);
    EXPECT_TRUE(cache.IsComplete());
    EXPECT_FALSE(list.IsChanged());  // saved only with the next change or at exit
}

TEST_F(IconCacheFixture, AnIconNeverReadyIsDroppedAfterThirtySeconds)
{
    list.Decode(StoredList(3, 3));
    graphics.pending = {2};
    cache.Update(1000);
    EXPECT_EQ(cache.GetCursor(), 1u);
    // The wait counts from the first try at 1000 and the limit is inclusive: one millisecond
    // earlier the entry is still kept.
    cache.Update(1000 + ItemIconCache::kNeverReadyMs - 1);
    EXPECT_FALSE(cache.IsComplete());
    cache.Update(1000 + ItemIconCache::kNeverReadyMs);
    EXPECT_TRUE(cache.IsComplete());
    EXPECT_EQ(list.GetKeys(), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(IconCacheFixture, PinsAreRaisedOnlyFromZeroAndAddDropsTheOldest)
{
    list.Decode(StoredList(2, 2));
    pins.pins[1] = 3;
    cache.Add(99);  // before completion: ignored
    cache.Update(0);
    // Key 1 already had a count of 3 and keeps it; key 2 had none and gets 1.
    EXPECT_EQ(pins.pins[1], 3);
    EXPECT_EQ(pins.pins[2], 1);
    EXPECT_EQ(list.GetSize(), 2u);

    ItemIconPreloadList full{&pins};
    full.Decode(StoredList(1536, 1536));
    ItemIconCache fullCache{full, graphics, &pins};
    // 1536 entries at 100 a step need 16 steps, as 15 reach only 1500.
    for (int step = 0; step < 16; ++step)
        fullCache.Update(static_cast<std::uint64_t>(step));
    ASSERT_TRUE(fullCache.IsComplete());
    EXPECT_EQ(pins.pins[1], 3);
    fullCache.Add(5000);
    EXPECT_EQ(full.GetSize(), 1536u);
    EXPECT_EQ(full.GetKeys().front(), 2u);
    // Adding to the full list pushes out key 1, and its pin falls by one from 3 to 2, not to zero,
    // so other holders keep theirs.
    EXPECT_EQ(pins.pins[1], 2);
    EXPECT_TRUE(full.IsChanged());
}

TEST(ItemIconCacheText, KeysGraphicsAndTexts)
{
    ItemIconPreloadList list;
    list.SetPreloadDone(true);
    // 0x420123 is item 0x123 with bits 17 and 22 set; its bytes are stored low byte first, after a
    // count of one.
    list.Touch(0x420123);
    EXPECT_EQ(list.Encode(), (std::vector<std::uint8_t>{4, 2, 0, 1, 0x23, 0x01, 0x42, 0, 0, 0, 0, 0}));

    // Item 0x123, outline 2, both flags, shadow 0xABCDEF.
    const std::uint64_t key = 0x123 | (1u << 17) | (2u << 18) | (1u << 20) | (1u << 21) | (0xABCDEFull << 22);
    const auto graphic = ItemIconCache::MakeIconGraphic(key);
    EXPECT_EQ(graphic->m_item.itemId, 0x123);
    EXPECT_EQ(graphic->m_item.amount, 1);
    EXPECT_EQ(graphic->m_sprite.outline, 2);
    EXPECT_EQ(graphic->m_sprite.shadowColour, 0xABCDEFu);
    EXPECT_EQ(graphic->m_item.icon.flags, ui::ItemIconHolder::kPlayerAppearance | ui::ItemIconHolder::kNoPreload);
    EXPECT_EQ(graphic->m_item.icon.iconKey, -1);

    EXPECT_EQ(ItemIconCache::StatusText(0, 40), "Pre-loading inventory icons...40%");
    EXPECT_EQ(ItemIconCache::StatusText(1, 7), "Vorbereitung der Inventarsymbole...7%");
    // Language 4 has no sentence, so the percentage stands alone.
    EXPECT_EQ(ItemIconCache::StatusText(4, 5), "5%");
    EXPECT_EQ(ItemIconCache::StatusText(6, 0), "Precargando iconos del inventario...0%");
}

}  // namespace
}  // namespace kor
