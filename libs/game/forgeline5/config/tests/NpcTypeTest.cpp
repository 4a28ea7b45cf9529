/*
 * Decodes NPC records and checks the fields they set, the defaults they leave and the choices made
 * from them at run time. RecordWriter builds the bytes, which are decoded either alone by
 * DecodeRecord or through the list of an NpcWorld when language, content setting, game or other
 * NPCs matter. The later tests set fake variables and ask the decoded NPC which other NPC it shows
 * and which state value applies.
 */
#include "game/forgeline5/config/NpcType.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/FakeDefinitionSource.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::config::NpcType;
using kor::config::NpcTypeList;
using kor::config::StateOverrides;
using kor::config::testing::DecodeRecord;
using kor::config::testing::FakeDefinitionSource;
using kor::config::testing::FakeVariableProvider;
using kor::config::testing::OpcodeCase;
using kor::config::testing::RecordWriter;
using kor::config::testing::RunOpcodeTable;
using kor::config::testing::SentinelOpcode;
using Bytes = std::vector<std::uint8_t>;
using NpcWorld = kor::config::testing::LargeTypeWorld<NpcTypeList>;

// A record's position in the vector is the NPC's id. The defaults give full content, language 0
// and the main game, so a test names just the settings it varies.
NpcWorld MakeNpcWorld(std::vector<Bytes> records, bool fullContent = true, std::int32_t language = 0,
                      std::int32_t game = 0)
{
    return NpcWorld(18, 9, 7, std::move(records), fullContent, language, game);
}

TEST(NpcTypeTest, TheEmptyRecordGivesTheDefaultsInEveryLanguage)
{
    // Indexed by language. The entry is the word expected in the sixth option, which an empty
    // record still fills.
    const char* examine[] = {"Examine", "Untersuchen", "Examiner", "Examinar", "", "", "Examinar"};
    for (std::int32_t language = 0; language < 7; ++language) {
        SCOPED_TRACE(language);
        NpcWorld world = MakeNpcWorld({Bytes{0}}, true, language);
        const auto npc = world.list->Get(0);
        ASSERT_TRUE(npc);
        EXPECT_EQ(npc->size, 1);
        EXPECT_EQ(npc->combatLevel, -1);
        EXPECT_EQ(npc->turnSpeed, 32);
        EXPECT_EQ(npc->ambient, 64);
        EXPECT_EQ(npc->scale, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
        // Option 6 at index 5 holds the default word; the record's own options 1 to 5 take indexes
        // 0 to 4.
        EXPECT_EQ(npc->options[5], examine[language]);
        EXPECT_EQ(npc->movementSpeed, 1);
        EXPECT_EQ(npc->cursorKind, 9);
        EXPECT_EQ(npc->soundParam, 255);
        EXPECT_EQ(npc->levelComparison, 1);  // main game
        EXPECT_TRUE(npc->interactable);
        EXPECT_FALSE(npc->bounds);
        // Languages 4 and 5 have empty words: the empty options 1 and 2 match them.
        EXPECT_EQ(npc->attackOption, language == 4 || language == 5 ? 0 : 6);
        // Index 5 is the default option found by its word. For the attack option above, 6 means
        // that no option matched, since valid indexes end at 5.
        EXPECT_EQ(npc->examineOption, language == 4 || language == 5 ? 1 : 5);
    }
}

TEST(NpcTypeTest, EachOpcodeBetweenTwoSentinels)
{
    // Opcode 95 sets the combat level, first to 1 and then to 7. A case that read the wrong number
    // of bytes would throw the second one out of step, so the level would not come out as 7.
    const SentinelOpcode<NpcType> sentinel{95, {0, 1}, {0, 7}, [](const NpcType& n) { EXPECT_EQ(n.combatLevel, 7); }};
    using N = const NpcType&;
    // Each case gives a name, the opcode, its payload and a check; with nullptr the sentinels
    // alone prove that the payload has the right length. Some values are converted on the way: a
    // scale of 64 is 64 / 128 = 0.5, the ambient byte 0xF6 is -10 and gives 64 - 10 = 54, and a
    // duration of 15 becomes 300, twenty times as much. Speed kind 4 is read but leaves the
    // default 1.
    const std::vector<OpcodeCase<NpcType>> cases = {
        {"models", 1, RecordWriter().U8(2).SmartId(5).SmartId(70000).Take(),
         [](N n) { EXPECT_EQ(n.models, (std::vector<std::int32_t>{5, 70000})); }},
        {"name", 2, RecordWriter().String("Guard").Take(), [](N n) { EXPECT_EQ(n.name, "Guard"); }},
        {"size", 12, {3}, [](N n) { EXPECT_EQ(n.size, 3); }},
        {"option 1", 30, RecordWriter().String("Talk-to").Take(), [](N n) { EXPECT_EQ(n.options[0], "Talk-to"); }},
        {"option 5", 34, RecordWriter().String("Pay").Take(), [](N n) { EXPECT_EQ(n.options[4], "Pay"); }},
        {"ignored byte", 39, {5}, nullptr},
        {"recolours", 40, RecordWriter().RecolourList({{1, 0xFFFE}}).Take(),
         [](N n) {
             EXPECT_EQ(n.recolourFrom, (std::vector<std::int16_t>{1}));
             // Colours are kept as signed 16-bit values, so 0xFFFE comes out as 65534 - 65536 =
             // -2.
             EXPECT_EQ(n.recolourTo, (std::vector<std::int16_t>{-2}));
         }},
        {"retextures", 41, RecordWriter().RecolourList({{3, 4}}).Take(),
         [](N n) { EXPECT_EQ(n.retextureTo, (std::vector<std::int16_t>{4})); }},
        {"skipped bytes", 42, {2, 9, 9}, nullptr},
        {"head models", 60, RecordWriter().U8(1).SmartId(9).Take(),
         [](N n) { EXPECT_EQ(n.headModels, (std::vector<std::int32_t>{9})); }},
        {"no minimap dot", 93, {}, [](N n) { EXPECT_FALSE(n.minimapDot); }},
        {"scale x z", 97, {0, 64}, [](N n) { EXPECT_EQ(n.scale, (std::array<float, 3>{0.5f, 1.0f, 0.5f})); }},
        {"scale y", 98, {1, 0}, [](N n) { EXPECT_FLOAT_EQ(n.scale[1], 2.0f); }},
        {"priority flag", 99, {}, [](N n) { EXPECT_TRUE(n.priorityFlag); }},
        {"ambient", 100, {0xF6}, [](N n) { EXPECT_EQ(n.ambient, 54); }},
        {"ignored byte 101", 101, {1}, nullptr},
        {"turn speed", 103, {1, 0}, [](N n) { EXPECT_EQ(n.turnSpeed, 256); }},
        {"not interactable", 107, {}, [](N n) { EXPECT_FALSE(n.interactable); }},
        {"other route", 109, {}, [](N n) { EXPECT_FALSE(n.standardRoute); }},
        {"flag E", 111, {}, [](N n) { EXPECT_FALSE(n.flagE); }},
        {"skip 4", 113, {1, 2, 3, 4}, nullptr},
        {"skip 2", 114, {1, 2}, nullptr},
        {"value E", 119, {4}, [](N n) { EXPECT_EQ(n.valueE, 4); }},
        {"overhead height", 123, {0, 90}, [](N n) { EXPECT_EQ(n.overheadHeight, 90); }},
        {"value F", 125, {0xFE}, [](N n) { EXPECT_FLOAT_EQ(n.valueF, -2.0f); }},
        {"render set", 127, {0, 12}, [](N n) { EXPECT_EQ(n.renderSet, 12); }},
        {"speed kind", 128, {3}, [](N n) { EXPECT_EQ(n.movementSpeed, 3); }},
        {"speed kind above 3 ignored", 128, {4}, [](N n) { EXPECT_EQ(n.movementSpeed, 1); }},
        {"sounds", 134, {0xFF, 0xFF, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF, 5},
         [](N n) {
             // The payload is four 16-bit sounds and a range byte, with 0xFFFF for no sound. One
             // real sound is enough to set the flag; the next case has none, and the flag stays
             // clear although its range is 5.
             EXPECT_TRUE(n.hasSounds);
             EXPECT_EQ(n.idleSound, -1);
             EXPECT_EQ(n.soundB, 7);
             EXPECT_EQ(n.soundRange, 5);
         }},
        {"no sounds", 134, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5}, [](N n) { EXPECT_FALSE(n.hasSounds); }},
        {"attack cursor", 137, {0, 44},
         [](N n) {
             EXPECT_EQ(n.attackCursor, 44);
             // The attack cursor is also written to the entry of option 2, while the other options
             // keep -1.
             EXPECT_EQ(n.optionCursors, (std::vector<std::int32_t>{-1, 44, -1, -1, -1, -1}));
         }},
        {"overhead sprite", 138, RecordWriter().SmartId(300).Take(), [](N n) { EXPECT_EQ(n.overheadSprite, 300); }},
        {"value A", 139, RecordWriter().SmartId(-1).Take(), [](N n) { EXPECT_EQ(n.valueA, -1); }},
        {"sound param", 140, {7}, [](N n) { EXPECT_EQ(n.soundParam, 7); }},
        {"flag D", 141, {}, [](N n) { EXPECT_TRUE(n.flagD); }},
        {"map element", 142, {0, 3}, [](N n) { EXPECT_EQ(n.mapElement, 3); }},
        {"no priority value", 143, {}, [](N n) { EXPECT_TRUE(n.noPriorityValue); }},
        {"full option", 152, RecordWriter().String("Trade").Take(), [](N n) { EXPECT_EQ(n.options[2], "Trade"); }},
        {"tint", 155, {1, 2, 3, 4}, [](N n) { EXPECT_EQ(n.tint, (std::array<std::uint8_t, 4>{1, 2, 3, 4})); }},
        {"level comparison on", 158, {}, [](N n) { EXPECT_EQ(n.levelComparison, 1); }},
        {"level comparison off", 159, {}, [](N n) { EXPECT_EQ(n.levelComparison, 0); }},
        {"quests", 160, {2, 0, 5, 1, 0}, [](N n) { EXPECT_EQ(n.questIds, (std::vector<std::int32_t>{5, 256})); }},
        {"occlusion", 163, {1}, [](N n) { EXPECT_EQ(n.occlusionMode, 1); }},
        {"sound values", 164, {0, 1, 0, 2},
         [](N n) {
             EXPECT_EQ(n.soundValueA, 1);
             EXPECT_EQ(n.soundValueB, 2);
         }},
        {"value C", 165, {9}, [](N n) { EXPECT_EQ(n.valueC, 9); }},
        {"sound range 2", 168, {6}, [](N n) { EXPECT_EQ(n.soundRange2, 6); }},
        {"flag A", 169, {}, [](N n) { EXPECT_FALSE(n.flagA); }},
        {"option cursor", 175, {0, 8}, [](N n) { EXPECT_EQ(n.optionCursors[5], 8); }},
        {"flagged views", 178, {}, [](N n) { EXPECT_FALSE(n.drawnInFlaggedViews); }},
        {"bounds", 179, {0x30, 0x50, 0x40, 0x41, 0x42, 0x43},
         [](N n) {
             ASSERT_TRUE(n.bounds);
             // A one-byte value is stored plus 64, so the bytes read as -16, 16, 0, 1, 2 and 3.
             // The first three are the low corner and the last three the high corner. The vertical
             // pair is negated and swapped: the low end is -2 from the fifth value and the high
             // end -16 from the second.
             EXPECT_EQ(n.bounds->min, (std::array<float, 4>{-16.0f, -2.0f, 0.0f, 0.0f}));
             EXPECT_EQ(n.bounds->max, (std::array<float, 4>{1.0f, -16.0f, 3.0f, -1.0f}));
         }},
        {"bounds two-byte", 179, {0x80, 0x00, 0xFF, 0xFF, 0x40, 0x40, 0x40, 0x40},
         [](N n) {
             ASSERT_TRUE(n.bounds);
             // A first byte with its top bit set starts a two-byte value, stored plus 49152:
             // 0x8000 gives 32768 - 49152 = -16384. 0xFFFF gives 16383, which is negated because
             // it is the vertical value.
             EXPECT_FLOAT_EQ(n.bounds->min[0], -16384.0f);
             EXPECT_FLOAT_EQ(n.bounds->max[1], -16383.0f);
         }},
        {"duration", 180, {15}, [](N n) { EXPECT_EQ(n.durationA, 300); }},
        {"value B and byte", 181, {0, 5, 6},
         [](N n) {
             // The payload is a 16-bit value followed by a single byte, so 0, 5, 6 splits into 5
             // and 6.
             EXPECT_EQ(n.valueB, 5);
             EXPECT_EQ(n.byteA, 6);
         }},
        {"flag C", 182, {}, [](N n) { EXPECT_TRUE(n.flagC); }},
        {"cursor kind", 184, {2}, [](N n) { EXPECT_EQ(n.cursorKind, 2); }},
        {"flag B", 185, {}, [](N n) { EXPECT_FALSE(n.flagB); }},
        {"value D", 252, {0, 77}, [](N n) { EXPECT_EQ(n.valueD, 77); }},
        {"priority value", 253, {200}, [](N n) { EXPECT_EQ(n.priorityValue, 200); }},
        {"parameters", 249, RecordWriter().Params({{5, kor::Variant(std::int32_t{12})}}).Take(),
         [](N n) { EXPECT_EQ(n.GetParamInt(5, nullptr), 12); }},
        {"unknown opcode", 200, {}, nullptr},
    };
    RunOpcodeTable(sentinel, cases);
}

TEST(NpcTypeTest, SlotsIconsOffsetsAndTransformsFollowTheirMasks)
{
    // Mask 0x0005 over two pairs: positions 0 and 2, -1 between.
    auto npc = DecodeRecord<NpcType>(RecordWriter().U8(40).RecolourList({{10, 11}, {20, 21}}).U8(44).U16(5).End().Take());
    EXPECT_EQ(npc->recolourFrom, (std::vector<std::int16_t>{10, -1, 20}));
    EXPECT_EQ(npc->recolourTo, (std::vector<std::int16_t>{11, -1, 21}));
    // The slots record where each original pair went: the first stayed at 0 and the second moved
    // to 2.
    EXPECT_EQ(npc->recolourSlots, (std::vector<std::uint8_t>{0, 2}));
    // New pairs after the mask drop the slots, which pointed into the earlier arrays.
    npc = DecodeRecord<NpcType>(
        RecordWriter().U8(40).RecolourList({{10, 11}, {20, 21}}).U8(44).U16(0x14).U8(40).RecolourList({{1, 2}}).End().Take());
    // Mask 0x14 has bits 2 and 4 set, so it had spread the pairs to positions 2 and 4. The single
    // new pair is at position 0, and slots kept from before would point past its end.
    EXPECT_EQ(npc->recolourFrom, (std::vector<std::int16_t>{1}));
    EXPECT_TRUE(npc->recolourSlots.empty());
    // A mask with more set bits than pairs is ignored.
    npc = DecodeRecord<NpcType>(RecordWriter().U8(41).RecolourList({{1, 2}}).U8(45).U16(3).End().Take());
    // Mask 3 asks for two pairs and there is one, so the list stays as it was read and no slots
    // are recorded.
    EXPECT_EQ(npc->retextureFrom, (std::vector<std::int16_t>{1}));
    EXPECT_TRUE(npc->retextureSlots.empty());

    // Icons 0x05: three entries, entry 1 empty, an index byte 0 reads -1.
    npc = DecodeRecord<NpcType>(RecordWriter().U8(102).U8(5).SmartId(7).SmartNumber(3).SmartId(8).SmartNumber(0).End().Take());
    // Mask 5 has bits 0 and 2 set, so the record brings two entries, and entry 1 is filled with -1
    // for both id and index.
    EXPECT_EQ(npc->iconIds, (std::vector<std::int32_t>{7, -1, 8}));
    // An index is stored plus one: 3 reads as 2, and 0 reads as -1.
    EXPECT_EQ(npc->iconIndexes, (std::vector<std::int32_t>{2, -1, -1}));

    // Offsets per model; an index past the models is ignored.
    npc = DecodeRecord<NpcType>(
        RecordWriter().U8(1).U8(2).SmartId(1).SmartId(2).U8(121).U8(2).U8(1).I8(-3).I8(4).I8(5).U8(9).I8(1).I8(1).I8(1).End().Take());
    // The list always matches the model count, so model 0 has a zero offset although the record
    // names none for it. Index 9 is dropped with its three bytes.
    ASSERT_EQ(npc->modelOffsets.size(), 2u);
    EXPECT_EQ(npc->modelOffsets[0], (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(npc->modelOffsets[1], (std::array<float, 3>{-3, 4, 5}));

    // 106 with n = 1, ids (7, 65535): (7, -1, -1); 118 with default 9, n = 0, id 4: (4, 9).
    npc = DecodeRecord<NpcType>(RecordWriter().U8(106).U16(0xFFFF).U16(3).SmartNumber(1).U16(7).U16(0xFFFF).End().Take());
    // The count n is the highest position, so n = 1 brings two ids. One more entry is appended for
    // values outside the list: -1 for opcode 106, and the default from the record for opcode 118.
    EXPECT_EQ(npc->transforms, (std::vector<std::int32_t>{7, -1, -1}));
    EXPECT_EQ(npc->transformVarbit, -1);
    EXPECT_EQ(npc->transformVarp, 3);
    npc = DecodeRecord<NpcType>(RecordWriter().U8(118).U16(2).U16(0xFFFF).U16(9).SmartNumber(0).U16(4).End().Take());
    EXPECT_EQ(npc->transforms, (std::vector<std::int32_t>{4, 9}));
    EXPECT_EQ(npc->transformVarbit, 2);
}

TEST(NpcTypeTest, TransformsPickTheShownNpcByTheVariable)
{
    // 0: transforms (7, -1, -1) on variable 3; 1: default 9, entry 4 on varbit 2; 4, 7 and 9 plain.
    const Bytes plain{0};
    // Ten records, so ids 4, 7 and 9 exist as ordinary NPCs that the transforms can show.
    std::vector<Bytes> records(10, plain);
    records[0] = RecordWriter().U8(106).U16(0xFFFF).U16(3).SmartNumber(1).U16(7).U16(0xFFFF).End().Take();
    records[1] = RecordWriter().U8(118).U16(2).U16(0xFFFF).U16(9).SmartNumber(0).U16(4).End().Take();
    NpcWorld world = MakeNpcWorld(records);
    FakeDefinitionSource source;
    source.knownVariables[3] = true;
    source.knownVarbits[2] = true;
    FakeVariableProvider provider;
    const auto first = world.list->Get(0);
    const auto second = world.list->Get(1);
    ASSERT_TRUE(first && second);

    struct Case {
        const char* name;
        // A plain pointer: first and second above keep the NPCs alive while the cases run.
        const NpcType* npc;
        std::int32_t value;
        std::int32_t shown;  // -1 hidden
    };
    // The value is the position in the transform list. In (7, -1, -1) value 0 gives 7, value 1
    // gives -1, and 5 and -3 lie outside and take the last entry. In (4, 9) value 1 reaches the
    // appended default.
    const Case cases[] = {
        {"value 0 shows 7", first.Get(), 0, 7},      {"value 1 hides", first.Get(), 1, -1},
        {"value 5 takes the last", first.Get(), 5, -1}, {"value -3 takes the last", first.Get(), -3, -1},
        {"varbit 0 shows 4", second.Get(), 0, 4},    {"varbit 1 shows the default", second.Get(), 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.variables[3] = kor::Variant(c.value);
        // Both variables get the value, so one loop serves both NPCs: the first reads variable 3,
        // the second varbit 2.
        provider.varbits[2] = c.value;
        // Starts as true so that a shown NPC passes only if ResolveTransform clears it.
        bool hidden = true;
        // The shown NPC may need a request first.
        kor::shared_ptr<NpcType> shown = c.npc->ResolveTransform(hidden, &provider, source);
        // An empty result has two meanings, told apart by the flag: hidden, which is final for
        // this value, or not loaded yet, which a second call settles.
        if (!shown && !hidden)
            shown = c.npc->ResolveTransform(hidden, &provider, source);
        EXPECT_EQ(hidden, c.shown == -1);
        EXPECT_EQ(shown ? shown->GetId() : -1, c.shown);
    }
    // Without a provider the NPC shows itself.
    bool hidden = true;
    EXPECT_EQ(first->ResolveTransform(hidden, nullptr, source).Get(), first.Get());
    EXPECT_FALSE(hidden);
    // A variable holding another kind reads -1 (the last entry) and does not stop the client.
    provider.variables[3] = kor::Variant(std::string("text"));
    // The -1 lies outside (7, -1, -1), so the last entry applies and the NPC is hidden.
    EXPECT_FALSE(first->ResolveTransform(hidden, &provider, source));
    EXPECT_TRUE(hidden);
}

TEST(NpcTypeTest, OptionIndexesFullContentAndLevelComparison)
{
    struct Case {
        const char* name;
        std::int32_t language;
        std::vector<std::string> options;  // options 1 to 5
        std::int32_t first, attack, examine;
    };
    // Expected indexes count from 0, with 6 for none. A record's own Examine at index 4 wins over
    // the default at 5. Attack and Examine are matched by the word of the current language, so
    // "Attack" in German is an ordinary first option. With no options the first index is 6,
    // because the default Examine at 5 does not count for it.
    const Case cases[] = {
        {"English", 0, {"Talk-to", "Attack", "", "", "Examine"}, 0, 1, 4},
        {"German", 1, {"Sprechen", "Angreifen", "", "", "Untersuchen"}, 0, 1, 4},
        {"English words in German", 1, {"Attack", "", "", "", ""}, 0, 6, 5},
        {"no options", 0, {"", "", "", "", ""}, 6, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWriter record;
        // Opcodes 30 to 34 set options 1 to 5. An empty option is left out of the record rather
        // than written as an empty string.
        for (std::size_t i = 0; i < 5; ++i)
            if (!c.options[i].empty())
                record.U8(static_cast<std::uint32_t>(30 + i)).String(c.options[i]);
        NpcWorld world = MakeNpcWorld({record.End().Take()}, true, c.language);
        const auto npc = world.list->Get(0);
        ASSERT_TRUE(npc);
        EXPECT_EQ(npc->firstOption, c.first);
        EXPECT_EQ(npc->attackOption, c.attack);
        EXPECT_EQ(npc->examineOption, c.examine);
    }

    // Full content off: opcode 151 leaves option 2 empty, opcode 31 sets it.
    NpcWorld partial = MakeNpcWorld({RecordWriter().U8(151).String("Trade").End().Take(),
                                     RecordWriter().U8(31).String("Trade").End().Take()},
                                    false);
    EXPECT_EQ(partial.list->Get(0)->options[1], "");
    EXPECT_EQ(partial.list->Get(1)->options[1], "Trade");

    // levelComparison follows the game record unless the record sets it.
    NpcWorld otherGame = MakeNpcWorld({Bytes{0}, Bytes{158, 0}}, true, 0, 3);
    EXPECT_EQ(otherGame.list->Get(0)->levelComparison, 0);
    // Opcode 158 sets the comparison to 1 even in game 3, where the empty record gets 0.
    EXPECT_EQ(otherGame.list->Get(1)->levelComparison, 1);
}

TEST(NpcTypeTest, StateBlockReadsAllListsAndChoosesByRange)
{
    // Every list, between two sentinels (opcode 95).
    RecordWriter block;
    // After opcode 186 come two bytes that the checks leave alone, the varbit, the variable
    // (0xFFFF for none) and a mask. 0x1F announces all five lists, which must follow in the order
    // written here.
    block.U8(95).U16(1).U8(186).U8(0xAA).U8(0xBB).U16(5).U16(0xFFFF).U8(0x1F);
    // One slot, number 4, with one range from 2 to 5 and model 300. The 3 after the model is
    // followed by three signed offsets, which arrive as y, x and z; a 0 in its place, as in the
    // second record below, has none after it.
    block.U8(1).U8(4).U8(1).U16(2).U16(5).SmartId(300).U8(3).I8(-1).I8(2).I8(3);  // body
    // A head entry has the same shape but ends after the model, without the offset part.
    block.U8(1).U8(1).U8(1).U16(6).U16(8).SmartId(301);                           // head
    block.U8(1).U8(2).U8(1).U16(9).U16(9).U16(11).U16(12);                        // retexture
    // One slot, number 3, holds two ranges: 0 to 0 turns 1 into 2, and 10 to 10 turns 3 into 4.
    block.U8(1).U8(3).U8(2).U16(0).U16(0).U16(1).U16(2).U16(10).U16(10).U16(3).U16(4);  // recolour
    // Tints have no slot: a count, the range and then the four tint bytes.
    block.U8(1).U16(20).U16(30).U8(1).U8(2).U8(3).U8(4);                          // tint
    // The default value closes the block. The level of 42 after it is reached only if every list
    // was read to its exact end.
    block.U16(7).U8(95).U16(42).End();
    auto npc = DecodeRecord<NpcType>(block.Take());
    // Refers into the current NPC, so it must not be used once npc is replaced by the second
    // record below.
    const StateOverrides& state = npc->state;
    EXPECT_EQ(npc->combatLevel, 42);
    EXPECT_EQ(state.varbit, 5);
    EXPECT_EQ(state.varp, -1);
    EXPECT_EQ(state.defaultValue, 7);
    ASSERT_EQ(state.bodyModelOverrides.size(), 1u);
    const auto& body = state.bodyModelOverrides[0];
    EXPECT_EQ(body.slot, 4);
    EXPECT_EQ(body.model, 300);
    EXPECT_EQ(body.offsetY, -1.0f);
    EXPECT_EQ(body.offsetX, 2.0f);
    EXPECT_EQ(body.offsetZ, 3.0f);
    ASSERT_EQ(state.headModelOverrides.size(), 1u);
    EXPECT_EQ(state.headModelOverrides[0].model, 301);
    ASSERT_EQ(state.retextureOverrides.size(), 1u);
    EXPECT_EQ(state.retextureOverrides[0].to, 12);
    // The nested form is flattened: the one slot with two ranges becomes two entries, each
    // carrying slot 3 itself.
    ASSERT_EQ(state.recolourOverrides.size(), 2u);
    EXPECT_EQ(state.recolourOverrides[1].slot, 3);
    EXPECT_EQ(state.recolourOverrides[1].from, 3);
    ASSERT_EQ(state.tintOverrides.size(), 1u);
    EXPECT_EQ(state.tintOverrides[0].weight, 4);

    // Only a body override on [2, 5] (varp 8, default 0).
    npc = DecodeRecord<NpcType>(RecordWriter()
                                    .U8(186).U16(0).U16(0xFFFF).U16(8).U8(0x01)
                                    .U8(1).U8(0).U8(1).U16(2).U16(5).SmartId(1).U8(0)
                                    .U16(0).End().Take());
    FakeDefinitionSource source;
    source.knownVariables[8] = true;
    FakeVariableProvider provider;
    provider.variables[8] = kor::Variant(std::int32_t{3});
    // 3 lies in the range 2 to 5 and is returned as it is. 7 lies in no range and falls back to
    // the default 0, as does a missing provider.
    EXPECT_EQ(npc->state.CurrentValue(&provider, source), 3);
    provider.variables[8] = kor::Variant(std::int32_t{7});
    EXPECT_EQ(npc->state.CurrentValue(&provider, source), 0);
    EXPECT_EQ(npc->state.CurrentValue(nullptr, source), 0);
    // Starts at a value no check expects, so the first call must write it.
    std::int32_t out = -5;
    provider.variables[8] = kor::Variant(std::int32_t{4});
    // The old value 3 and the new value 4 fall in the same range and choose the same override, so
    // nothing changed, yet out still receives the 4.
    EXPECT_FALSE(npc->HasStateChanged(&provider, source, 3, out));
    EXPECT_EQ(out, 4);
    provider.variables[8] = kor::Variant(std::int32_t{6});
    // 6 leaves the range, so the override no longer applies and the state has changed. Out
    // receives the raw 6, not the default that CurrentValue would give.
    EXPECT_TRUE(npc->HasStateChanged(&provider, source, 3, out));
    EXPECT_EQ(out, 6);
    // Without a provider no change is reported, although the old value 3 had an override, and out
    // is set to 0.
    EXPECT_FALSE(npc->HasStateChanged(nullptr, source, 3, out));
    EXPECT_EQ(out, 0);
}

}  // namespace
