/*
 * Follows LocType from record bytes to use: decoding, the settling pass after it, the loss of
 * options without full content, transforms, and the caches for transforms and models. Opcode tests
 * read a record with DecodeRecord and see the fields as read, while tests of settled values also
 * run PostDecode through DecodeFinished. Tests that need lookups serve their records from a
 * LocWorld, whose list loads and decodes them. A lookup there can answer Pending at first, so
 * those tests ask a second time before they check the result.
 */
#include "game/forgeline5/config/LocType.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/FakeDefinitionSource.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::LocCachedObject;
using kor::config::LocModelCache;
using kor::config::LocTransformCache;
using kor::config::LocType;
using kor::config::LocTypeList;
using kor::config::testing::DecodeRecord;
using kor::config::testing::FakeDefinitionSource;
using kor::config::testing::FakeVariableProvider;
using kor::config::testing::OpcodeCase;
using kor::config::testing::RecordWriter;
using kor::config::testing::RunOpcodeTable;
using kor::config::testing::SentinelOpcode;
using Bytes = std::vector<std::uint8_t>;
using LocWorld = kor::config::testing::LargeTypeWorld<LocTypeList>;

// The position of a record is its definition id. The world is returned as a temporary and so built
// directly in the caller's variable. That matters because its list was given the addresses of
// members of the world, which a move would leave behind.
LocWorld MakeLocWorld(std::vector<Bytes> records, bool fullContent = true)
{
    return LocWorld(16, 6, 8, std::move(records), fullContent);
}

// No list takes part here, so PostDecode is called by hand. It has to come after the whole record
// has been read, because it fills in what the record left undecided.
std::unique_ptr<LocType> DecodeFinished(const Bytes& bytes)
{
    auto loc = DecodeRecord<LocType>(bytes);
    loc->PostDecode();
    return loc;
}

TEST(LocTypeTest, PostDecodeSettlesTheUndecidedFields)
{
    // A record of just the end marker sets nothing, so these checks show the defaults together
    // with what PostDecode makes of them.
    auto loc = DecodeFinished({0});
    EXPECT_EQ(loc->interactable, 0);
    EXPECT_FALSE(loc->flagL);
    EXPECT_EQ(loc->occupiesTiles, 1);
    EXPECT_EQ(loc->options[5], "Examine");
    EXPECT_TRUE(loc->examineOnly);
    EXPECT_EQ(loc->sizeX, 1);
    EXPECT_EQ(loc->blockType, 2);
    EXPECT_EQ(loc->decorOffset, 64);
    EXPECT_FALSE(loc->sound);

    struct Case {
        const char* name;
        Bytes record;
        std::int32_t interactable;
        bool flagL;
        bool examineOnly;
    };
    // interactable becomes 1 for a lone shape 10 or for an option, but not for two shapes, and a
    // 19 with value 0 in the record wins over the option. flagL does not simply follow it: with
    // valueD 0 it is set while interactable stays 0. In these cases examineOnly is cleared by an
    // option alone.
    const Case cases[] = {
        {"shape 10 alone", RecordWriter().U8(1).U8(1).U8(10).U8(0).End().Take(), 1, true, true},
        {"two shapes", RecordWriter().U8(1).U8(2).U8(10).U8(0).U8(10).U8(0).End().Take(), 0, false, true},
        {"an option", RecordWriter().U8(31).String("Open").End().Take(), 1, true, false},
        {"valueD 0", RecordWriter().U8(186).U8(0).End().Take(), 0, true, true},
        {"set by the record", RecordWriter().U8(19).U8(0).U8(31).String("Open").End().Take(), 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loc = DecodeFinished(c.record);
        EXPECT_EQ(loc->interactable, c.interactable);
        EXPECT_EQ(loc->flagL, c.flagL);
        EXPECT_EQ(loc->examineOnly, c.examineOnly);
    }
    // 74 after 17: unblocked but flagged.
    loc = DecodeFinished({17, 74, 0});
    EXPECT_EQ(loc->blockType, 0);
    EXPECT_TRUE(loc->blockFlag);
    // Occupancy follows the block type when the record does not set it: type 0 gives 0 here, while
    // the default type 2 gave 1 above.
    EXPECT_EQ(loc->occupiesTiles, 0);
}

TEST(LocTypeTest, EachOpcodeBetweenTwoSentinels)
{
    // The bytes of a case sit between two uses of opcode 14, which sets sizeX first to 2 and then
    // to 5. Finding 5 at the end shows that the case read exactly its own payload, since a byte
    // too few or too many would make the reader miss the second 14. Cases with a null check rest
    // on this alone, among them 177, an unknown opcode that is passed over.
    const SentinelOpcode<LocType> sentinel{14, {2}, {5}, [](const LocType& l) { EXPECT_EQ(l.sizeX, 5); }};
    using L = const LocType&;
    // Several values are scaled on reading: decor offset 5 * 4 = 20, ambient 0xFC is -4 and gives
    // 64 - 4 = 60, contrast 0xFE is -2 and gives -2 * 5 = -10, contour 3 * 256 = 768, and scale 64
    // / 128 = 0.5. Model offsets are multiplied by 4, and y is also negated, so a y of 2 becomes
    // -8 while a z of 3 becomes 12.
    const std::vector<OpcodeCase<LocType>> cases = {
        {"shapes", 1, RecordWriter().U8(2).U8(10).U8(2).SmartId(4).SmartId(5).U8(4).U8(0).Take(),
         [](L l) {
             EXPECT_EQ(l.shapes, (std::vector<std::uint8_t>{10, 4}));
             ASSERT_EQ(l.modelLists.size(), 2u);
             EXPECT_EQ(l.modelLists[0], (std::vector<std::int32_t>{4, 5}));
             // A shape with no models still gets an empty list, which keeps shapes and modelLists
             // the same length.
             EXPECT_TRUE(l.modelLists[1].empty());
         }},
        {"name", 2, RecordWriter().String("Door").Take(), [](L l) { EXPECT_EQ(l.name, "Door"); }},
        {"size z", 15, {3}, [](L l) { EXPECT_EQ(l.sizeZ, 3); }},
        {"unblocked", 17, {}, [](L l) { EXPECT_EQ(l.blockType, 0); EXPECT_FALSE(l.blockFlag); }},
        {"no block flag", 18, {}, [](L l) { EXPECT_FALSE(l.blockFlag); }},
        {"interactable", 19, {1}, [](L l) { EXPECT_EQ(l.interactable, 1); }},
        {"contour 1", 21, {}, [](L l) { EXPECT_EQ(l.contourMode, 1); }},
        {"model flag", 22, {}, [](L l) { EXPECT_TRUE(l.modelFlag); }},
        {"animation", 24, {0, 9}, [](L l) { EXPECT_EQ(l.animations.size(), 1u); EXPECT_EQ(l.animations[0].id, 9); }},
        {"animation none", 24, {0x7F, 0xFF}, [](L l) { EXPECT_TRUE(l.animations.empty()); }},
        {"block 1", 27, {}, [](L l) { EXPECT_EQ(l.blockType, 1); }},
        {"decor offset", 28, {5}, [](L l) { EXPECT_EQ(l.decorOffset, 20); }},
        {"ambient", 29, {0xFC}, [](L l) { EXPECT_EQ(l.ambient, 60); }},
        {"option", 33, RecordWriter().String("Search").Take(), [](L l) { EXPECT_EQ(l.options[3], "Search"); }},
        {"contrast", 39, {0xFE}, [](L l) { EXPECT_EQ(l.contrast, -10); }},
        {"recolours", 40, RecordWriter().RecolourList({{1, 0xFFFE}}).Take(),
         [](L l) { EXPECT_EQ(l.recolourTo, (std::vector<std::uint16_t>{0xFFFE})); }},
        {"retextures", 41, RecordWriter().RecolourList({{3, 4}}).Take(),
         [](L l) { EXPECT_EQ(l.retextureFrom, (std::vector<std::uint16_t>{3})); }},
        {"skipped", 42, {1, 0}, nullptr},
        {"mirrored", 62, {}, [](L l) { EXPECT_TRUE(l.mirrored); }},
        {"nothing 64", 64, {}, nullptr},
        {"scale y", 66, {0, 64}, [](L l) { EXPECT_FLOAT_EQ(l.scale[1], 0.5f); }},
        {"flag K", 69, {1}, [](L l) { EXPECT_TRUE(l.flagK); }},
        {"offset x", 70, {0xFF, 0xFF}, [](L l) { EXPECT_FLOAT_EQ(l.offset[0], -4.0f); }},
        {"offset y", 71, {0, 2}, [](L l) { EXPECT_FLOAT_EQ(l.offset[1], -8.0f); }},
        {"offset z", 72, {0, 3}, [](L l) { EXPECT_FLOAT_EQ(l.offset[2], 12.0f); }},
        {"flag J", 73, {}, [](L l) { EXPECT_TRUE(l.flagJ); }},
        {"occupies", 75, {0}, [](L l) { EXPECT_EQ(l.occupiesTiles, 0); }},
        {"transforms", 77, RecordWriter().U16(0xFFFF).U16(4).SmartNumber(1).SmartId(5).SmartId(-1).Take(),
         [](L l) {
             // The number before the ids is the last index, not a count, so 1 is followed by two
             // ids, 5 and -1. Opcode 77 carries no default and ends the list with an extra -1;
             // opcode 92 puts its default there instead, the 8 in the next case. A variable of
             // 0xFFFF reads as -1, meaning none.
             EXPECT_EQ(l.transforms, (std::vector<std::int32_t>{5, -1, -1}));
             EXPECT_EQ(l.transformVarbit, -1);
             EXPECT_EQ(l.transformVarp, 4);
         }},
        {"transforms with default", 92, RecordWriter().U16(1).U16(0xFFFF).SmartId(8).SmartNumber(1).SmartId(5).SmartId(6).Take(),
         [](L l) { EXPECT_EQ(l.transforms, (std::vector<std::int32_t>{5, 6, 8})); }},
        {"sound", 78, {0, 40, 3},
         [](L l) {
             ASSERT_TRUE(l.sound);
             EXPECT_EQ(l.sound->soundId, 40);
             EXPECT_EQ(l.sound->soundRange, 3);
             // Opcode 78 creates the sound block but carries no level, so this is the level a new
             // block starts with.
             EXPECT_EQ(l.sound->level, 255);
         }},
        {"random sounds", 79, {0, 1, 0, 2, 4, 2, 0, 7, 0, 8},
         [](L l) {
             ASSERT_TRUE(l.sound);
             // The payload is the u16 values 1 and 2, a byte 4, a count of 2 and the ids 7 and 8;
             // the second u16 is the one checked here.
             EXPECT_EQ(l.sound->randomDelayMax, 2);
             EXPECT_EQ(l.sound->randomSounds, (std::vector<std::int32_t>{7, 8}));
         }},
        {"contour 2", 81, {3}, [](L l) { EXPECT_EQ(l.contourMode, 2); EXPECT_EQ(l.contourParam, 768); }},
        {"flag D", 82, {}, [](L l) { EXPECT_TRUE(l.flagD); }},
        {"flag E", 88, {}, [](L l) { EXPECT_FALSE(l.flagE); }},
        {"flag H", 89, {}, [](L l) { EXPECT_FALSE(l.flagH); }},
        {"restricted", 91, {}, [](L l) { EXPECT_TRUE(l.restricted); }},
        {"contour 3", 93, {1, 0}, [](L l) { EXPECT_EQ(l.contourMode, 3); EXPECT_EQ(l.contourParam, 256); }},
        {"contour 4", 94, {}, [](L l) { EXPECT_EQ(l.contourMode, 4); }},
        {"contour 5", 95, {0xFF, 0xFE}, [](L l) { EXPECT_EQ(l.contourMode, 5); EXPECT_EQ(l.contourParam, -2); }},
        {"flag M", 97, {}, [](L l) { EXPECT_TRUE(l.flagM); }},
        {"render flag", 98, {}, [](L l) { EXPECT_TRUE(l.clearsRenderFlag); }},
        {"byte C", 101, {4}, [](L l) { EXPECT_EQ(l.byteC, 4); }},
        {"map scene", 102, {0, 6}, [](L l) { EXPECT_EQ(l.mapScene, 6); }},
        {"sound level", 104, {2}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_EQ(l.sound->level, 2); }},
        {"flag N", 105, {}, [](L l) { EXPECT_TRUE(l.flagN); }},
        {"weighted animations", 106, RecordWriter().U8(2).SmartId(3).U8(1).SmartId(4).U8(3).Take(),
         [](L l) {
             ASSERT_EQ(l.animations.size(), 2u);
             // Weights are stored as shares of 65535: 65535 * 1 / 4 = 16383 and 65535 * 3 / 4 =
             // 49151, both cut to whole numbers. They add up to 65534, so a picker must cope with
             // a draw beyond the last share.
             EXPECT_EQ(l.animations[0].weight, 16383);
             EXPECT_EQ(l.animations[1].weight, 49151);
         }},
        {"weights of 0 stay", 106, RecordWriter().U8(2).SmartId(3).U8(0).SmartId(4).U8(0).Take(),
         [](L l) {
             ASSERT_EQ(l.animations.size(), 2u);
             // Weights that add up to 0 cannot be turned into shares, so they are kept as read.
             EXPECT_EQ(l.animations[0].weight, 0);
             EXPECT_EQ(l.animations[1].weight, 0);
         }},
        {"animation id none", 106, {1, 0x7F, 0xFF, 5},
         [](L l) { ASSERT_EQ(l.animations.size(), 1u); EXPECT_EQ(l.animations[0].id, -1); }},
        {"map element", 107, {0, 9}, [](L l) { EXPECT_EQ(l.mapElement, 9); }},
        {"full option", 150, RecordWriter().String("Use").Take(), [](L l) { EXPECT_EQ(l.options[0], "Use"); }},
        {"values", 160, {1, 0, 3}, [](L l) { EXPECT_EQ(l.valueList, (std::vector<std::int32_t>{3})); }},
        {"contour 3 wide", 162, {0, 1, 0, 0}, [](L l) { EXPECT_EQ(l.contourParam, 65536); }},
        {"tint", 163, {1, 2, 3, 4}, [](L l) { EXPECT_EQ(l.tint, (std::array<std::uint8_t, 4>{1, 2, 3, 4})); }},
        {"placement offset", 165, {0xFF, 0xFF}, [](L l) { EXPECT_FLOAT_EQ(l.placementOffset[1], -1.0f); }},
        {"floor occupancy", 167, {0, 2}, [](L l) { EXPECT_EQ(l.floorOccupancy, 2); }},
        {"skipped smart", 170, {0x80, 0x10}, nullptr},
        {"skipped small smart", 171, {5}, nullptr},
        {"sound rates", 173, {0, 1, 0, 2}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_EQ(l.sound->rateMax, 2); }},
        {"sound value E", 178, {6}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_EQ(l.sound->valueE, 6); }},
        {"sound flag O", 179, {}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_TRUE(l.sound->flagO); }},
        {"value D", 186, {0}, [](L l) { EXPECT_EQ(l.valueD, 0); }},
        {"flag L", 188, {}, [](L l) { EXPECT_TRUE(l.flagL); }},
        {"flag C", 189, {}, [](L l) { EXPECT_TRUE(l.flagC); }},
        {"value slot", 192, {0, 9}, [](L l) { EXPECT_EQ(l.valueSlots, (std::vector<std::int32_t>{-1, -1, 9, -1, -1, -1})); }},
        {"byte A", 196, {1}, [](L l) { EXPECT_EQ(l.byteA, 1); }},
        {"byte B", 197, {1}, [](L l) { EXPECT_EQ(l.byteB, 1); }},
        {"flag B", 198, {}, [](L l) { EXPECT_TRUE(l.flagB); }},
        {"flag F", 199, {}, [](L l) { EXPECT_FALSE(l.flagF); }},
        {"flag I", 200, {}, [](L l) { EXPECT_TRUE(l.flagI); }},
        {"bounds", 201, {64, 64, 64, 65, 65, 65},
         [](L l) {
             ASSERT_TRUE(l.bounds);
             // A byte of 64 reads as 0 and 65 as 1. The y axis is negated, which also swaps its
             // two ends: the range 0 to 1 becomes -1 to 0, so min stays below max.
             EXPECT_EQ(l.bounds->min, (std::array<float, 4>{0.0f, -1.0f, 0.0f, 0.0f}));
             EXPECT_EQ(l.bounds->max, (std::array<float, 4>{1.0f, 0.0f, 1.0f, -1.0f}));
         }},
        {"value A", 202, {3}, [](L l) { EXPECT_EQ(l.valueA, 3); }},
        {"flag G", 203, {}, [](L l) { EXPECT_FALSE(l.flagG); }},
        {"sound value F", 250, {3}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_EQ(l.sound->valueF, 3); }},
        {"sound flag P", 251, {1}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_TRUE(l.sound->flagP); }},
        {"sound distances A", 252, {0, 10, 0, 20, 0x01, 0xF4},
         [](L l) {
             ASSERT_TRUE(l.sound);
             EXPECT_FLOAT_EQ(l.sound->distanceA, 10.0f);
             EXPECT_FLOAT_EQ(l.sound->distanceB, 20.0f);
             // The factor is written in thousandths: 0x01F4 is 500, which gives 0.5.
             EXPECT_FLOAT_EQ(l.sound->factorA, 0.5f);
         }},
        {"sound value G", 253, {3}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_EQ(l.sound->valueG, 3); }},
        {"sound flag Q", 254, {2}, [](L l) { ASSERT_TRUE(l.sound); EXPECT_FALSE(l.sound->flagQ); }},
        {"sound distances C", 255, {0, 1, 0, 2, 0x07, 0xD0},
         [](L l) {
             ASSERT_TRUE(l.sound);
             EXPECT_FLOAT_EQ(l.sound->distanceC, 1.0f);
             // 0x07D0 is 2000 thousandths, so the factor is 2. The distanceA checked next is not
             // part of this payload and keeps the value of a new sound block.
             EXPECT_FLOAT_EQ(l.sound->factorB, 2.0f);
             EXPECT_FLOAT_EQ(l.sound->distanceA, 3000.0f);
         }},
        {"unknown", 177, {}, nullptr},
    };
    RunOpcodeTable(sentinel, cases);
}

TEST(LocTypeTest, AnimationsSlotsEffectsAndStateBlock)
{
    // 24 after a two-entry 106 replaces the first id only.
    auto loc = DecodeRecord<LocType>(RecordWriter().U8(106).U8(2).SmartId(3).U8(1).SmartId(4).U8(3).U8(24).SmartId(9).End().Take());
    ASSERT_EQ(loc->animations.size(), 2u);
    EXPECT_EQ(loc->animations[0].id, 9);
    // Opcode 24 brings an id without a weight, so the share worked out by 106 stays with the
    // entry.
    EXPECT_EQ(loc->animations[0].weight, 16383);
    EXPECT_EQ(loc->animations[1].id, 4);

    // Mask 0b1010 over two pairs.
    loc = DecodeRecord<LocType>(RecordWriter().U8(40).RecolourList({{1, 2}, {3, 4}}).U8(44).U16(0b1010).End().Take());
    // Bits 1 and 3 are set, so pair 0 moves to slot 1 and pair 1 to slot 3. Slots 0 and 2 are
    // filled with 0xFFFF on both sides, and recolourSlots keeps the place of each pair, so that
    // later recolours can be matched to it.
    EXPECT_EQ(loc->recolourFrom, (std::vector<std::uint16_t>{0xFFFF, 1, 0xFFFF, 3}));
    EXPECT_EQ(loc->recolourTo, (std::vector<std::uint16_t>{0xFFFF, 2, 0xFFFF, 4}));
    EXPECT_EQ(loc->recolourSlots, (std::vector<std::uint8_t>{1, 3}));

    // Effect attachment: rotation from the angles (b, a, c) in radians.
    RecordWriter effect;
    effect.U8(204).U8(1).U16(77).U8(3).I32(-5).I32(6).I32(7);
    effect.U32(std::bit_cast<std::uint32_t>(90.0f)).U32(std::bit_cast<std::uint32_t>(45.0f)).U32(std::bit_cast<std::uint32_t>(30.0f));
    loc = DecodeRecord<LocType>(effect.End().Take());
    ASSERT_EQ(loc->effectAttachments.size(), 1u);
    const auto& attachment = loc->effectAttachments[0];
    EXPECT_EQ(attachment.effectId, 77);
    // The byte in the record is 3, but the stored flag is 1.
    EXPECT_EQ(attachment.flag, 1);
    EXPECT_EQ(attachment.position, (std::array<std::int32_t, 3>{-5, 6, 7}));
    kor::math::Matrix3 expected;
    const float toRadians = std::numbers::pi_v<float> / 180.0f;
    // The record holds the angles in the order 90, 45, 30, and the second one goes first into
    // FromEuler. Mixing up the first two would give another rotation.
    kor::math::Matrix3::FromEuler(expected, 45.0f * toRadians, 90.0f * toRadians, 30.0f * toRadians);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(attachment.rotation.m[i][j], expected.m[i][j]);

    // The state block drops list 1 and keeps the rest; list 2 is the model overrides.
    RecordWriter block;
    // The byte 0x03 announces both lists. The first must be read to its end although its entries
    // are dropped, because the second list and the default value follow directly after it in the
    // stream.
    block.U8(205).U8(0).U8(0).U16(0xFFFF).U16(3).U8(0x03);
    block.U8(1).U8(0).U8(1).U16(1).U16(2).SmartId(10).U8(1).I8(5);
    block.U8(1).U8(2).U8(1).U16(3).U16(4).SmartId(11);
    block.U16(9).U8(14).U8(4).End();
    loc = DecodeRecord<LocType>(block.Take());
    EXPECT_TRUE(loc->state.bodyModelOverrides.empty());
    ASSERT_EQ(loc->GetModelOverrides().size(), 1u);
    EXPECT_EQ(loc->GetModelOverrides()[0].slot, 2);
    EXPECT_EQ(loc->GetModelOverrides()[0].model, 11);
    EXPECT_EQ(loc->state.varp, 3);
    EXPECT_EQ(loc->state.defaultValue, 9);
    // This comes from the opcode 14 written after the block, so it shows that the block was read
    // to exactly its last byte.
    EXPECT_EQ(loc->sizeX, 4);
}

TEST(LocTypeTest, RestrictedContentWithoutFullContentLosesItsOptions)
{
    // The final false turns full content off. Record 0 is restricted as a whole by opcode 91 and
    // loses its options and its value list. Record 1 is not restricted and loses only the option
    // given by 150, while the one from 31 stays.
    LocWorld world = MakeLocWorld({RecordWriter().U8(91).U8(30).String("Open").U8(160).U8(1).U16(3).End().Take(),
                                   RecordWriter().U8(150).String("Open").U8(31).String("Close").End().Take()},
                                  false);
    const auto restricted = world.list->Get(0);
    ASSERT_TRUE(restricted);
    // The loop includes slot 5, so the "Examine" that PostDecode gives other definitions must be
    // gone as well.
    for (const std::string& option : restricted->options)
        EXPECT_EQ(option, "");
    EXPECT_TRUE(restricted->valueList.empty());
    const auto open = world.list->Get(1);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->options[0], "");
    EXPECT_EQ(open->options[1], "Close");
    EXPECT_EQ(open->options[5], "Examine");
}

TEST(LocTypeTest, TransformsResolveThroughTheListAndTheCache)
{
    // 0: entries (1, 2, -1, 3) on varbit 6 (92 with n = 2, default 3); 1 to 3 plain;
    // 4: entries (-1, 2) on variable 5.
    std::vector<Bytes> records(5, Bytes{0});
    // The default 3 is written before the ids but stored after them, so the written order 3, 1, 2,
    // -1 becomes (1, 2, -1, 3).
    records[0] = RecordWriter().U8(92).U16(6).U16(0xFFFF).SmartId(3).SmartNumber(2).SmartId(1).SmartId(2).SmartId(-1).End().Take();
    records[4] = RecordWriter().U8(92).U16(0xFFFF).U16(5).SmartId(2).SmartNumber(0).SmartId(-1).End().Take();
    LocWorld world = MakeLocWorld(records);
    const auto loc = world.list->Get(0);
    ASSERT_TRUE(loc);
    ASSERT_EQ(loc->transforms, (std::vector<std::int32_t>{1, 2, -1, 3}));

    // An empty pointer is shown as -1, so a hidden target and a definition can be compared as
    // plain numbers.
    auto idOf = [](const kor::shared_ptr<LocType>& l) { return l ? l->GetId() : -1; };
    kor::shared_ptr<LocType> out;
    // Index 5 on four entries, no provider: the last entry that is not -1. Pending until loaded.
    const LoadResult* answer = &loc->TransformTo(out, 5, false);
    // The first lookup may only start the fetch of the target, and a second call then settles it.
    // The answer is kept as a pointer because TransformTo returns a reference, which could not be
    // pointed at the second result.
    if (answer->IsPending())
        answer = &loc->TransformTo(out, 5, false);
    EXPECT_TRUE(answer->IsReady());
    EXPECT_EQ(idOf(out), 3);
    // Index 2 is in range but holds -1, so the definition is hidden there: no fallback to the last
    // entry is tried, and out is emptied rather than left on definition 3.
    EXPECT_TRUE(loc->TransformTo(out, 2, false).IsFailed());
    EXPECT_FALSE(out);

    FakeDefinitionSource source;
    // The source says which varbits and variables exist, and the provider supplies their current
    // values; the test sets both sides for varbit 6 and variable 5.
    source.knownVarbits[6] = true;
    source.knownVariables[5] = true;
    FakeVariableProvider provider;
    struct Case {
        std::int32_t value;
        bool ready;
        std::int32_t shown;
    };
    // Values 0 and 1 pick their own entries and 2 meets the -1 and fails. 7 and -1 lie outside the
    // four entries on either side, and both fall to the last one, definition 3.
    const Case cases[] = {{0, true, 1}, {1, true, 2}, {2, false, -1}, {7, true, 3}, {-1, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        provider.varbits[6] = c.value;
        answer = &loc->ResolveTransform(out, &provider, source);
        if (answer->IsPending())
            answer = &loc->ResolveTransform(out, &provider, source);
        EXPECT_EQ(answer->IsReady(), c.ready);
        EXPECT_EQ(idOf(out), c.shown);
    }
    // A fixed index wins over the variable.
    const_cast<LocType&>(*loc).transformFixed = 1;
    // Varbit 6 still holds -1 from the last case, which would show definition 3; the fixed index 1
    // shows definition 2 instead.
    EXPECT_TRUE(loc->ResolveTransform(out, &provider, source).IsReady());
    EXPECT_EQ(idOf(out), 2);
    const_cast<LocType&>(*loc).transformFixed = -1;

    // With a provider an out-of-range index only tries the last entry.
    const auto hiddenLast = world.list->Get(4);
    ASSERT_TRUE(hiddenLast);
    // 9 lies past the two entries (-1, 2), so the last one, definition 2, is shown.
    provider.variables[5] = kor::Variant(std::int32_t{9});
    EXPECT_TRUE(hiddenLast->ResolveTransform(out, &provider, source).IsReady());
    EXPECT_EQ(idOf(out), 2);

    // The cache resolves again only for another definition or index, and after a Pending answer:
    // a definition of a list still loading answers Pending first.
    LocWorld late(16, 6, 8, records, true, 0, 0, false);
    // The second list has not been loaded and cannot hand out definition 0 yet, so the definition
    // is made straight from the pool and decoded by hand. It names that list as its owner, and its
    // transforms are looked up there.
    const auto early = kor::ObjectPool<LocType>::MakeShared(late.list.get(), 0);
    kor::io::ByteReader reader(records[0]);
    ASSERT_TRUE(early->DecodeAll(reader).IsReady());
    LocTransformCache cache;
    provider.varbits[6] = 1;
    // Index 1 leads to definition 2, which the unloaded list cannot give yet. This answer must not
    // be remembered, or the call after Load would not get through to the list.
    EXPECT_TRUE(cache.Resolve(out, early, &provider, source).IsPending());
    ASSERT_TRUE(late.Load());
    answer = &cache.Resolve(out, early, &provider, source);
    if (answer->IsPending())
        answer = &cache.Resolve(out, early, &provider, source);
    ASSERT_TRUE(answer->IsReady());
    EXPECT_EQ(idOf(out), 2);
    // This extra hold keeps the first target alive after the list and the cache let go of it. Its
    // address therefore cannot be used again for a new object, and the pointer comparisons below
    // stay meaningful.
    const kor::shared_ptr<LocType> first = out;
    // After a clear the list would make a new definition: the same one back shows no lookup.
    late.list->Clear();
    EXPECT_TRUE(cache.Resolve(out, early, &provider, source).IsReady());
    EXPECT_EQ(out.Get(), first.Get());
    // Another index looks up again.
    provider.varbits[6] = 0;
    // The index has changed from 1 to 0, so the cache asks the cleared list, which may have to
    // fetch the target again and answer Pending once.
    answer = &cache.Resolve(out, early, &provider, source);
    if (answer->IsPending())
        answer = &cache.Resolve(out, early, &provider, source);
    EXPECT_EQ(idOf(out), 1);
    // The cache remembers one answer, not one per index: going back to 1 looks definition 2 up
    // again, and since the list was cleared in between, a different object with the same id comes
    // back.
    provider.varbits[6] = 1;
    answer = &cache.Resolve(out, early, &provider, source);
    if (answer->IsPending())
        answer = &cache.Resolve(out, early, &provider, source);
    EXPECT_EQ(idOf(out), 2);
    EXPECT_NE(out.Get(), first.Get());
    // A definition without transforms is answered as itself.
    const auto plain = world.list->Get(3);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(cache.Resolve(out, plain, &provider, source).IsReady());
    EXPECT_EQ(out.Get(), plain.Get());
}

// An object with a freely chosen size, so that the expected totals of the cache can be added up by
// hand.
struct TestModel final : LocCachedObject {
    explicit TestModel(std::size_t bytes) : size(bytes) {}
    std::size_t GetCacheSize() const override { return size; }
    std::size_t size;
};

TEST(LocTypeTest, ModelCacheAgesFromTheOldestEndDroppingOnlyWhatItAloneHolds)
{
    LocModelCache<LocCachedObject> cache(1024, 1024);
    // Accounting is switched on before the first insert, so the total covers all four entries: 10
    // + 20 + 30 + 40 = 100.
    cache.SetSizeAccounting(true);
    auto make = [](std::size_t bytes) { return kor::shared_ptr<LocCachedObject>(kor::MakeShared<TestModel>(bytes)); };
    cache.Insert(1, make(10));
    cache.Insert(1026, make(20));  // same bucket as 1
    kor::shared_ptr<LocCachedObject> held = make(30);
    cache.Insert(2, held);
    // Each call moves the tick on by one and then drops entries that have gone unused for at least
    // the given number of ticks, here 5.
    cache.Age(5);  // tick 1
    cache.Age(5);  // tick 2
    cache.Insert(3, make(40));  // used at tick 2
    EXPECT_EQ(cache.GetCount(), 4u);
    EXPECT_EQ(cache.GetTotalSize(), 100u);
    // Entry 1 is used again: newest, use tick 2.
    EXPECT_TRUE(cache.Find(1));
    for (int i = 0; i < 3; ++i)
        cache.Age(5);  // ticks 3 to 5
    // Tick 5: 1026 and 2 are 5 ticks old; 2 is held elsewhere and stays. 3 and 1 are younger.
    EXPECT_FALSE(cache.Find(1026));
    // Find is itself a use: it moves entry 2 to the newest end and sets its last use to tick 5,
    // which the next steps rely on.
    EXPECT_TRUE(cache.Find(2));
    EXPECT_EQ(cache.GetCount(), 3u);
    // Only entry 1026 with its size of 20 has left, so 100 - 20 = 80.
    EXPECT_EQ(cache.GetTotalSize(), 80u);
    // With the outside hold gone, the cache alone holds entry 2, and from here on its age decides.
    held = {};
    // The walk stops at the first young entry: 2 was just used (newest) and stays.
    cache.Age(3);
    // This look renews entry 2 once more, now at tick 6.
    EXPECT_TRUE(cache.Find(2));
    // Last used at tick 6, entry 2 reaches the limit of 3 at tick 9, and the four calls run to
    // tick 10. An empty cache with a total of 0 shows that each removal also took its size off.
    for (int i = 0; i < 4; ++i)
        cache.Age(3);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetTotalSize(), 0u);
    // Replacing and clearing.
    cache.Insert(7, make(1));
    // The second insert under key 7 takes the place of the first, so the old size of 1 is taken
    // off and the total is 2, not 3.
    cache.Insert(7, make(2));
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.GetTotalSize(), 2u);
    cache.Clear();
    EXPECT_FALSE(cache.Find(7));
    EXPECT_EQ(cache.GetCount(), 0u);

    // The scenery list clears and ages its cache with the policy.
    LocWorld world = MakeLocWorld({Bytes{0}});
    world.list->GetModelCache().Insert(5, make(1));
    world.list->Age(2000);
    // The 2000 is not added to the cache's tick: one call on the list is one tick.
    EXPECT_EQ(world.list->GetModelCache().GetTick(), 1u);
    world.list->Clear();
    EXPECT_EQ(world.list->GetModelCache().GetCount(), 0u);
}

}  // namespace
