/*
 * Builds head icon blocks byte by byte, feeds them to a HeadIconSlots and checks the slots and the
 * icons it hands out. A block is one mask byte, then a record for each set bit, so Block and
 * PutBigSmart together fix the wire format the decoder must read. Time is a plain number passed to
 * each call, which lets a test step through a fade without a clock. Fades depend on that order: a
 * block starts or keeps one, and a later GetHeadIcons call evaluates it and empties a slot whose
 * fade-out has ended.
 */
#include "game/forgeline5/entities/HeadIconSlots.h"

#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace kor::game {

namespace {

struct Record {
    std::uint8_t iconIndex;
    std::uint16_t setId;
    std::int32_t flags;
    std::int32_t fadeInTime;
    std::int32_t fadeOutTime;
    std::int32_t value;
};

// Writes two bytes below 0x8000 and four bytes from there up, high byte first. The value must not
// be negative: -1 would take the short branch and leave as FF FF, whose top bit marks the long
// form.
void PutBigSmart(std::vector<std::uint8_t>& bytes, std::int32_t value)
{
    if (value < 0x8000) {
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    // The top bit tells a reader that four bytes follow rather than two: 40000 is 0x9C40 and goes
    // out as 80 00 9C 40.
    const std::uint32_t word = static_cast<std::uint32_t>(value) | 0x80000000u;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// A block with a record for each slot given.
std::vector<std::uint8_t> Block(const std::map<std::size_t, Record>& records)
{
    std::uint8_t mask = 0;
    // Slots must be below 8, since a higher bit is lost in the cast to one byte. Slots 0 and 5
    // give mask 0x21, and the map's ascending order puts the records in the order of their bits.
    for (const auto& [slot, record] : records)
        mask = static_cast<std::uint8_t>(mask | 1u << slot);
    std::vector<std::uint8_t> bytes{mask};
    for (const auto& [slot, record] : records) {
        bytes.push_back(record.iconIndex);
        bytes.push_back(static_cast<std::uint8_t>(record.setId >> 8));
        bytes.push_back(static_cast<std::uint8_t>(record.setId));
        for (const std::int32_t value : {record.flags, record.fadeInTime, record.fadeOutTime, record.value})
            PutBigSmart(bytes, value);
    }
    return bytes;
}

bool Decode(HeadIconSlots& slots, const std::vector<std::uint8_t>& bytes, std::uint64_t now)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    return slots.Decode(reader, now);
}

struct FakeSets final : HeadIconSets {
    std::map<std::pair<std::int32_t, std::int32_t>, HeadIconImage> loaded;
    // The key is the set first and the icon second, the reverse of their order in a Record. The
    // pointer returned stays valid while its entry is in the map, because map nodes do not move.
    const HeadIconImage* Find(std::int32_t setId, std::int32_t iconIndex) override
    {
        const auto found = loaded.find({setId, iconIndex});
        return found == loaded.end() ? nullptr : &found->second;
    }
};

TEST(HeadIconSlotsTest, ReadsRecordsAndClearsUnlistedSlots)
{
    HeadIconSlots slots;
    // Slot 5 takes the edge values: set 0xFFFF must read back as -1, and 40000 needs the four-byte
    // form. With flags 0 there is no fade, so its opacity target is 1 at once.
    ASSERT_TRUE(Decode(slots, Block({{0, {4, 12, 0, 0, 0, 7}}, {5, {9, 0xFFFF, 0, 0, 0, 40000}}}), 100));
    EXPECT_EQ(slots[0].iconIndex, 4);
    EXPECT_EQ(slots[0].setId, 12);
    EXPECT_EQ(slots[0].value, 7);
    EXPECT_EQ(slots[5].setId, -1);
    EXPECT_EQ(slots[5].value, 40000);
    EXPECT_EQ(slots[5].fade.endValue, 1.0f);

    // Mask 0 with no slot fading out empties all eight.
    ASSERT_TRUE(Decode(slots, {0}, 200));
    for (std::size_t i = 0; i < HeadIconSlots::kCount; ++i) {
        EXPECT_EQ(slots[i].iconIndex, -1) << i;
        EXPECT_EQ(slots[i].setId, -1) << i;
        EXPECT_EQ(slots[i].value, 0) << i;
    }
    // No bytes at all reads as mask 0.
    ASSERT_TRUE(Decode(slots, Block({{1, {3, 3, 0, 0, 0, 0}}}), 300));
    ASSERT_TRUE(Decode(slots, {}, 400));
    EXPECT_EQ(slots[1].iconIndex, -1);
}

TEST(HeadIconSlotsTest, AnEqualRecordKeepsItsFadeIn)
{
    HeadIconSlots slots;
    const auto block = Block({{2, {1, 8, HeadIconSlots::kFadeIn, 500, 0, 3}}});
    // The fade runs from 1000 to 1000 + 500. Sending the same record again at 1200 must not move
    // either end, or a repeated update would hold the icon near transparent.
    ASSERT_TRUE(Decode(slots, block, 1000));
    EXPECT_EQ(slots[2].fade.startTime, 1000u);
    EXPECT_EQ(slots[2].fade.endTime, 1500u);
    EXPECT_EQ(slots[2].fade.startValue, 0.0f);
    ASSERT_TRUE(Decode(slots, block, 1200));
    EXPECT_EQ(slots[2].fade.startTime, 1000u);
    EXPECT_EQ(slots[2].fade.endTime, 1500u);
    // A changed value restarts it from the opacity reached.
    ASSERT_TRUE(Decode(slots, Block({{2, {1, 8, HeadIconSlots::kFadeIn, 500, 0, 4}}}), 1250));
    EXPECT_EQ(slots[2].fade.startTime, 1250u);
    EXPECT_FLOAT_EQ(slots[2].fade.startValue, 0.5f);
}

TEST(HeadIconSlotsTest, FadesOutThenEmptiesOnTheNextLook)
{
    HeadIconSlots slots;
    FakeSets sets;
    const graphics::SpriteRef sprite = MakeShared<graphics::Sprite>();
    sets.loaded[{8, 1}] = {11, 22, sprite};
    ASSERT_TRUE(Decode(slots, Block({{3, {1, 8, HeadIconSlots::kFadeOut, 0, 300, 0}}}), 1000));
    // Dropping the slot from the mask starts its 300-long fade-out at 2000, so the look at 2150
    // finds it half done. The slot keeps its record until a look at or after 2300.
    ASSERT_TRUE(Decode(slots, {0}, 2000));
    // Twelve entries on purpose: GetHeadIcons must cut the list to kCount, just as it must grow
    // the emptied one further down.
    std::vector<HeadIconDisplay> out(12);
    slots.GetHeadIcons(out, sets, 2150);
    ASSERT_EQ(out.size(), HeadIconSlots::kCount);
    EXPECT_EQ(out[3].first, 11);
    EXPECT_EQ(out[3].second, 22);
    EXPECT_EQ(out[3].sprite.Get(), sprite.Get());
    EXPECT_FLOAT_EQ(out[3].opacity, 0.5f);
    EXPECT_EQ(out[0].sprite.Get(), nullptr);

    slots.GetHeadIcons(out, sets, 2300);
    EXPECT_EQ(out[3].sprite.Get(), nullptr);
    EXPECT_EQ(out[3].opacity, 0.0f);
    EXPECT_EQ(slots[3].iconIndex, -1);

    // Without a fade-out time the icon hides at once.
    ASSERT_TRUE(Decode(slots, Block({{4, {1, 8, HeadIconSlots::kFadeOut, 0, 0, 0}}}), 3000));
    ASSERT_TRUE(Decode(slots, {0}, 3001));
    out.clear();
    slots.GetHeadIcons(out, sets, 3001);
    EXPECT_EQ(out.size(), HeadIconSlots::kCount);
    EXPECT_EQ(slots[4].iconIndex, -1);
}

TEST(HeadIconSlotsTest, AnUnloadedSetShowsNothingButKeepsTheSlot)
{
    HeadIconSlots slots;
    FakeSets sets;
    ASSERT_TRUE(Decode(slots, Block({{6, {2, 30, 0, 0, 0, 0}}}), 10));
    std::vector<HeadIconDisplay> out;
    // Find returns null because nothing was put in the sets. The display entry stays blank, yet
    // the slot's record survives the look, unlike one whose fade-out has ended.
    slots.GetHeadIcons(out, sets, 20);
    EXPECT_EQ(out[6].sprite.Get(), nullptr);
    EXPECT_EQ(out[6].opacity, 0.0f);
    EXPECT_EQ(slots[6].iconIndex, 2);
}

TEST(HeadIconSlotsTest, AShortBlockChangesNoSlot)
{
    HeadIconSlots slots;
    ASSERT_TRUE(Decode(slots, Block({{0, {5, 6, 0, 0, 0, 1}}}), 10));
    auto block = Block({{0, {7, 8, 0, 0, 0, 2}}, {1, {7, 8, 0, 0, 0, 0x12345}}});
    // Cutting starts at 1 because an empty block is valid and reads as mask 0. The whole block has
    // 25 bytes: the mask, 11 for the first record and 13 for the second. A cut of 12 leaves the
    // first record complete, yet slot 0 must still hold its old values, so nothing may be stored
    // before the last record has been read.
    for (std::size_t cut = 1; cut < block.size(); ++cut) {
        const std::vector<std::uint8_t> prefix(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(Decode(slots, prefix, 20)) << cut;
        EXPECT_EQ(slots[0].iconIndex, 5) << cut;
        EXPECT_EQ(slots[0].value, 1) << cut;
    }
}

}  // namespace
}  // namespace kor::game
