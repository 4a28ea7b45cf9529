/*
 * Builds small defaults records byte by byte, decodes them and compares the fields with values
 * worked out by hand. A record is a run of opcode bytes, some with a payload, closed by a zero, so
 * a payload read with the wrong width shifts what follows and shows up in later fields. The level
 * tests go one step further: entries point at experience tables, read from the record or built in,
 * and game::Stat turns experience into a level through such an entry. A Stat only borrows its
 * entry, so the decoded tables have to outlive it.
 */
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/StatLevels.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::config {
namespace {

using testing::RecordWriter;

TEST(DefaultsFilesTest, GameplayDefaultsSpaceMarkSlotsWithoutOffsets)
{
    // No slot count is given here, so the decoder falls back to four slots, 20 apart in y and all
    // at x 0.
    auto plain = DecodeGameplayDefaults(RecordWriter().U8(4).End().Bytes());
    EXPECT_EQ(plain->markY, (std::vector<std::int16_t>{0, 20, 40, 60}));
    EXPECT_EQ(plain->markX, (std::vector<std::int16_t>{0, 0, 0, 0}));
    EXPECT_FALSE(plain->openSingleEntryMenus);

    // Opcode 3 sets the slot count. The spacing of 20 has to be built from that count, so six
    // slots end at 5 * 20 = 100.
    auto six = DecodeGameplayDefaults(RecordWriter().U8(3).U8(6).End().Bytes());
    EXPECT_EQ(six->markY, (std::vector<std::int16_t>{0, 20, 40, 60, 80, 100}));

    // Explicit offsets come as interleaved x, y pairs: (-1, 5) and (7, -9). They replace the
    // computed spacing for both slots.
    auto offsets = DecodeGameplayDefaults(RecordWriter().U8(3).U8(2).U8(1).I16(-1).I16(5).I16(7).I16(-9).End().Bytes());
    EXPECT_EQ(offsets->markX, (std::vector<std::int16_t>{-1, 7}));
    EXPECT_EQ(offsets->markY, (std::vector<std::int16_t>{5, -9}));
}

TEST(DefaultsFilesTest, GameplayDefaultsReadEveryOpcode)
{
    RecordWriter w;
    // 40000 does not fit the two-byte form of a smart id, so this also covers the four-byte form.
    // The next two opcodes carry 24-bit values.
    w.U8(2).SmartId(40000).U8(5).U24(0x010203).U8(6).U24(7);
    w.U8(7);
    // Writes the full grid of 10 slots by 4 targets, which has no count in the record. A cell is a
    // target, a palette length and that many 16-bit values. Only cell [1][2] gets a palette, so a
    // decoder that ignored the length would misread the cells after it.
    for (int slot = 0; slot < 10; ++slot)
        for (int target = 0; target < 4; ++target) {
            w.I16(slot * 10 + target).U16(slot == 1 && target == 2 ? 2 : 0);
            if (slot == 1 && target == 2)
                w.I16(-5).I16(6);
        }
    // Opcodes and values overlap on purpose of the layout: 8 and 10 stand alone, 9 carries 12, 11
    // carries 13, 12 carries two 16-bit values, and 13, 14 and 15 carry 14, 15 and 16. Read with
    // the wrong width, a value would pass for the next opcode.
    w.U8(8).U8(9).U8(12).U8(10).U8(11).U8(13).U8(12).U16(1).U16(2).U8(13).U8(14).U8(14).U8(15).U8(15).U8(16);
    w.U8(16).U8(17).I32(1).U8(18).I32(2).U8(19).I32(3).U8(20).U16(4).U8(5).U8(21).U8(22);
    w.U8(22);
    for (int i = 0; i < 6; ++i)
        w.SmartId(i);
    // Still the payload of opcode 22, after its six ids: two signed offsets, one marker id, four
    // ids (10 to 13) and two more (14 and -1).
    w.I8(-3).I8(4).SmartId(9).SmartId(10).SmartId(11).SmartId(12).SmartId(13).SmartId(14).SmartId(-1);
    w.U8(24).I32(-24).U8(25);
    for (int i = 0; i < 6; ++i)
        w.SmartId(100 + i);
    // Opcode 23 comes last, after 29, so the decoder may not count on ascending opcodes. Its grid
    // has the same shape as that of opcode 7, here with target -1 and empty palettes.
    w.U8(26).I32(26).U8(27).I32(27).U8(28).I32(28).U8(29).I32(-29).I32(29).U8(23);
    for (int slot = 0; slot < 10; ++slot)
        for (int target = 0; target < 4; ++target)
            w.I16(-1).U16(0);
    w.End();
    auto d = DecodeGameplayDefaults(w.Bytes());
    EXPECT_EQ(d->settingA2, 40000);
    EXPECT_EQ(d->settingB2, 0x010203);
    EXPECT_EQ(d->settingC2, 7);
    EXPECT_EQ(d->colourPalettes[1][2].target, 12);
    EXPECT_EQ(d->colourPalettes[1][2].palette, (std::vector<std::int16_t>{-5, 6}));
    EXPECT_EQ(d->colourPalettes[9][3].target, 93);
    EXPECT_FALSE(d->flagF2);
    EXPECT_EQ(d->settingG2, 12);
    EXPECT_FALSE(d->flagH2);
    EXPECT_EQ(d->settingJ2, 13);
    EXPECT_EQ(d->settingR2, 1);
    EXPECT_EQ(d->settingS2, 2);
    EXPECT_EQ(d->settingU2, 14);
    EXPECT_EQ(d->settingT2, 15);
    EXPECT_EQ(d->settingV2, 16);
    EXPECT_TRUE(d->cameraFlag);
    EXPECT_EQ(d->amountColours[0], 1);
    EXPECT_EQ(d->amountColours[2], 3);
    EXPECT_EQ(d->settingD2, 4);
    EXPECT_EQ(d->settingE2, 5);
    EXPECT_EQ(d->settingW2, 22);
    EXPECT_EQ(d->markerIds[5], 5);
    EXPECT_EQ(d->flagOffsetX, -3);
    EXPECT_EQ(d->flagOffsetY, 4);
    EXPECT_EQ(d->markerId, 9);
    EXPECT_EQ(d->markerIds4[3], 13);
    EXPECT_EQ(d->markerIds2[0], 14);
    EXPECT_EQ(d->markerIds2[1], -1);
    EXPECT_EQ(d->settingX2, -24);
    EXPECT_EQ(d->defaultIds[5], 105);
    EXPECT_EQ(d->amountColours[3], 26);
    EXPECT_EQ(d->amountColours[5], 28);
    EXPECT_EQ(d->menuSettings[0], -29);
    EXPECT_EQ(d->materialPalettes[0][0].target, -1);

    // Defaults of a file with no opcodes.
    auto empty = DecodeGameplayDefaults(std::vector<std::uint8_t>{0});
    // The field is signed, so it is cast before the comparison with a colour whose top bit is set.
    EXPECT_EQ(static_cast<std::uint32_t>(empty->amountColours[0]), 0xFFFF00FFu);
    EXPECT_EQ(empty->settingW2, 100);
    EXPECT_EQ(empty->menuSettings[1], -1);
}

TEST(DefaultsFilesTest, AppearanceLayoutAndInputDefaults)
{
    // Opcode 7 carries no count of its own: its four bytes match the four slots that opcode 1 gave
    // earlier. Each is stored less one, so 0, 1, 2, 9 become -1, 0, 1, 8, and a zero byte means
    // -1.
    auto layout = DecodeAppearanceLayout(RecordWriter()
                                             .U8(1).U8(4).U8(0).U8(1).U8(2).U8(0)
                                             .U8(3).U8(5).U8(4).U8(6)
                                             .U8(5).U8(2).U8(1).U8(3)
                                             .U8(6).U8(0)
                                             .U8(7).U8(0).U8(1).U8(2).U8(9)
                                             .End()
                                             .Bytes());
    EXPECT_EQ(layout->slotKinds, (std::vector<std::int32_t>{0, 1, 2, 0}));
    // Derived by the decoder, not read: the kinds 0, 1, 2, 0 hold two zeros and one two.
    EXPECT_EQ(layout->kindZeroSlots, 2);
    EXPECT_EQ(layout->kindTwoSlots, 1);
    EXPECT_EQ(layout->settingY2, 5);
    EXPECT_EQ(layout->settingZ2, 6);
    EXPECT_EQ(layout->hiddenB3, (std::vector<std::int32_t>{1, 3}));
    EXPECT_TRUE(layout->hiddenC3.empty());
    EXPECT_EQ(layout->slotValues, (std::vector<std::int32_t>{-1, 0, 1, 8}));

    // Opcodes 1 to 4 fill conditions 0 to 3, and the kind byte after the opcode picks the payload.
    // Kind 0 has a button, a minimum count and a counted key list, kind 1 a key code and
    // modifiers, kind 2 just a counted key list.
    auto input = DecodeInputDefaults(RecordWriter()
                                         .U8(1).U8(0).I8(-1).U8(2).U8(1).U8(16)
                                         .U8(2).U8(1).U8(65).U8(4)
                                         .U8(3).U8(2).U8(2).U8(5).U8(6)
                                         .U8(4).U8(7)
                                         .U8(8).U8(1).U8(1).U8(1)
                                         .U8(6).U8(2).U8(30).U8(31)
                                         .U8(11).U8(12).I32(-4).U8(13).I32(9)
                                         .End()
                                         .Bytes());
    const auto& mouse = input->conditions[0];
    EXPECT_TRUE(mouse.present);
    EXPECT_EQ(mouse.button, -1);
    EXPECT_EQ(mouse.minCount, 2u);
    EXPECT_EQ(mouse.keys, (std::vector<std::int32_t>{16}));
    EXPECT_EQ(input->conditions[1].keyCode, 65);
    EXPECT_EQ(input->conditions[1].modifiers, 4u);
    EXPECT_EQ(input->conditions[2].keys, (std::vector<std::int32_t>{5, 6}));
    // Kind 7: no condition, only its kind byte taken.
    EXPECT_FALSE(input->conditions[3].present);
    EXPECT_EQ(input->keyGroups[1], (std::vector<std::int32_t>{30, 31}));
    EXPECT_TRUE(input->flagA3);
    EXPECT_EQ(input->valueB4, -4);
    EXPECT_EQ(input->valueC4, 9);
}

TEST(DefaultsFilesTest, TheBuiltInExperienceTableMatchesItsFormula)
{
    // Entry i - 1 is a running sum divided by four. For i = 1 the term is floor(1 + 331.2) = 332,
    // giving 83; i = 2 adds 367, and 699 / 4 gives 174.
    const auto& table = LevelTables::BuiltInTable();
    ASSERT_EQ(table.size(), 120u);
    EXPECT_EQ((std::vector<std::uint32_t>(table.begin(), table.begin() + 5)),
              (std::vector<std::uint32_t>{83, 174, 276, 388, 512}));
    EXPECT_EQ(table.back(), 115126838u);
    // An independent evaluation in double precision.
    double sum = 0;
    for (int i = 1; i <= 120; ++i) {
        // The sum is kept whole and shifted only for the comparison. Dividing each term first
        // would lose the fractions: the third entry would be 83 + 91 + 101 = 275 instead of 1105 /
        // 4 = 276.
        sum += std::floor(i + 300.0 * std::exp2(i / 7.0));
        EXPECT_EQ(table[static_cast<std::size_t>(i - 1)], static_cast<std::uint32_t>(sum) >> 2) << i;
    }
}

TEST(DefaultsFilesTest, LevelEntriesDeriveTheirMaximumAndCheckTheirIndexes)
{
    // The flag byte decides which optional bytes follow: 0b0011 brings a cap level, 0b0111 adds a
    // table number, 0b1111 also a first level. One closing byte, read as flagE3, ends the entry.
    // The table list runs until index 255 and not by the 2 in front of it. Entries come before the
    // tables here, so their links and maxima can be settled only once the tables are read.
    auto tables = DecodeLevelTables(RecordWriter()
                                        .U8(1)
                                        .U8(4)
                                        // Entry 0: capped, cap 99, cap level 120, built-in table.
                                        .U8(0).U16(99).U8(0b0011).U8(120).U8(1)
                                        // Entry 1: flags 0.
                                        .U8(1).U16(99).U8(0).U8(0)
                                        // Entry 5 (grows the entries): table 1 of the file, first level 3.
                                        .U8(5).U16(10).U8(0b1111).U8(10).U8(1).U8(3).U8(0)
                                        // Entry 2: table 9 (unknown): the built-in table.
                                        .U8(2).U16(5).U8(0b0111).U8(5).U8(9).U8(0)
                                        .U8(2)
                                        .U8(2)
                                        .U8(1).U16(3).I32(10).I32(20).I32(30)
                                        .U8(7).U16(1).I32(1)
                                        .U8(0).U16(0)
                                        .U8(255)
                                        .End()
                                        .Bytes());
    ASSERT_EQ(tables->entries.size(), 6u);
    // The cap of 99 counts here, not the cap level of 120: m = 99 - 1 = 98, so the maximum is 10 *
    // table[97] = 10 * 13034431.
    EXPECT_EQ(tables->entries[0].maximumValue, 130344310);
    EXPECT_TRUE(tables->entries[0].flagE3);
    EXPECT_EQ(tables->entries[1].maximumValue, -1);
    EXPECT_EQ(tables->entries[1].capLevel, -1);
    // m = 10 - 3 = 7, table 1 has 3 values: 10 * table[2].
    EXPECT_EQ(tables->entries[5].maximumValue, 300);
    EXPECT_EQ(tables->entries[5].firstLevel, 3);
    // Compares addresses: the entry points into the decoded object itself, so it is valid only as
    // long as that object lives.
    EXPECT_EQ(tables->entries[5].table, &tables->tables[1]);
    EXPECT_EQ(tables->entries[2].table, &LevelTables::BuiltInTable());
    EXPECT_EQ(tables->entries[2].maximumValue, 10 * 388);
    // Entries the file did not give keep index -1.
    EXPECT_EQ(tables->entries[3].index, -1);
    // Table 0 was emptied: an entry on it has maximum 0.
    auto empty = DecodeLevelTables(
        RecordWriter().U8(2).U8(1).U8(0).U16(0).U8(255).U8(1).U8(1).U8(0).U16(50).U8(0b0111).U8(60).U8(0).U8(0).End().Bytes());
    EXPECT_EQ(empty->entries[0].maximumValue, 0);
}

TEST(DefaultsFilesTest, ColourDefaultsRotateColoursAndBoundTheirTable)
{
    // Opcode n stores into values[n - 1]. The colours of opcodes 2 and 7 are rotated left by eight
    // bits, which moves the top byte to the bottom. Opcodes from 100 address the table as 100 + 8
    // * r + c: 134 is r 4, c 2 and lands in table[2][4]. Positions outside the table must take no
    // payload, or opcode 6 at the end would be misread.
    auto d = DecodeColourDefaults(RecordWriter()
                                      .U8(1).I32(11)
                                      .U8(2).U32(0xAA112233)
                                      .U8(4).U8(4)
                                      .U8(7).U32(0x01020304)
                                      .U8(100 + 8 * 4 + 2).U16(42)
                                      .U8(100).U16(7)
                                      .U8(103)  // c 3: carries nothing
                                      .U8(140)  // r 5: carries nothing
                                      .U8(6).I32(-6)
                                      .End()
                                      .Bytes());
    EXPECT_EQ(d->values[0], 11);
    EXPECT_EQ(static_cast<std::uint32_t>(d->values[1]), 0x112233AAu);
    EXPECT_EQ(d->values[3], 4);
    EXPECT_EQ(static_cast<std::uint32_t>(d->values[6]), 0x02030401u);
    EXPECT_EQ(d->values[5], -6);
    EXPECT_EQ(d->table[2][4], 42);
    EXPECT_EQ(d->table[0][0], 7);
    EXPECT_EQ(DecodeDefaultsRecord(5, {}), nullptr);
}

TEST(DefaultsFilesTest, StatLevelsFollowTheExperienceTable)
{
    auto tables = DecodeLevelTables(RecordWriter().U8(1).U8(1).U8(0).U16(99).U8(1).U8(0).End().Bytes());
    game::Stat stat;
    stat.entry = &tables->entries[0];
    struct Case {
        std::uint32_t experience;
        std::int32_t level;
    };
    // Both sides of the first threshold: 82 stays at level 1, 83 reaches 2. 200000000 lies beyond
    // the last table value, so there the cap of 99 decides.
    for (const Case c : {Case{0, 1}, Case{82, 1}, Case{83, 2}, Case{174, 3}, Case{200000000, 99}}) {
        stat.SetExperience(c.experience);
        EXPECT_EQ(stat.level, c.level) << c.experience;
    }
    stat.SetExperience(300000000);
    EXPECT_EQ(stat.experience, 200000000u);
    // Scaled experience is held in tenths, so the threshold of 83 moves to 830 and the limit grows
    // from 200000000 to 2000000000. The input of 3000000000 fits only an unsigned 32-bit value.
    stat.scaled = true;
    stat.SetExperience(830);
    EXPECT_EQ(stat.level, 2);
    stat.SetExperience(829);
    EXPECT_EQ(stat.level, 1);
    stat.SetExperience(3000000000u);
    EXPECT_EQ(stat.experience, 2000000000u);
    // The cap wins over first level + n.
    auto low = DecodeLevelTables(RecordWriter().U8(1).U8(1).U8(0).U16(3).U8(0).U8(0).End().Bytes());
    game::Stat capped;
    capped.entry = &low->entries[0];
    capped.SetExperience(100000);
    EXPECT_EQ(capped.level, 3);
}

}  // namespace
}  // namespace kor::config
