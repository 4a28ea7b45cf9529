/*
 * Checks the decoders of the small definition types and the behaviour built on their fields. For
 * each type the defaults come from a record holding just the end byte, and a table then runs
 * opcodes between two sentinels with different values, so that a wrong data length shows in the
 * second one. Further tests cover the position of the reader after decoding, the text and
 * transforms of overhead marks, the arrays of animation masks, and sprites cached through a list.
 * Sprite and transform tests use fakes whose answers are set during the test.
 */
#include "core/math/Colour.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/FakeDefinitionSource.h"
#include "game/forgeline5/config/tests/ValueTablesScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace kor::config {
namespace {

using testing::DecodeRecord;
using testing::OpcodeCase;
using testing::RecordWriter;
using testing::RunOpcodeTable;
using testing::SentinelOpcode;

// Starts a new writer per call, so the records in the tables cannot share bytes.
RecordWriter W() { return RecordWriter(); }

class SmallDefinitionTypesTest : public testing::ValueTablesTest {};

TEST_F(SmallDefinitionTypesTest, ParamTypeOpcodes)
{
    // A parameter without a type opcode has a null value type, so users of GetValueType have to
    // expect null.
    auto defaults = DecodeRecord<ParamType>({0});
    EXPECT_EQ(defaults->GetValueType(), nullptr);
    EXPECT_EQ(defaults->GetDefaultInt(), 0);
    EXPECT_EQ(defaults->GetDefaultString(), "");
    EXPECT_TRUE(defaults->GetFlag());

    // The values 1 and 2 both differ from the default of 0. The check expects 2, which holds when
    // the second sentinel was read from the right place.
    const SentinelOpcode<ParamType> sentinel{2, W().I32(1).Take(), W().I32(2).Take(),
                                             [](const ParamType& d) { EXPECT_EQ(d.GetDefaultInt(), 2); }};
    // Opcode 1 finds the type by a character code and opcode 101 by its id. An unknown code still
    // takes its byte and leaves the type null.
    RunOpcodeTable<ParamType>(
        sentinel,
        {
            {"1 type code", 1, W().U8('s').Take(),
             [](const ParamType& d) { EXPECT_EQ(d.GetValueType(), ScriptVarType::ById(kStringType)); }},
            {"1 unknown code", 1, W().U8(2).Take(), [](const ParamType& d) { EXPECT_EQ(d.GetValueType(), nullptr); }},
            {"4 flag", 4, {}, [](const ParamType& d) { EXPECT_FALSE(d.GetFlag()); }},
            {"5 default string", 5, W().String("abc").Take(),
             [](const ParamType& d) { EXPECT_EQ(d.GetDefaultString(), "abc"); }},
            {"101 type id", 101, W().SmartNumber(kLongType).Take(),
             [](const ParamType& d) { EXPECT_EQ(d.GetValueType(), ScriptVarType::ById(kLongType)); }},
            {"unknown 3", 3, {}, nullptr},
        });
}

TEST_F(SmallDefinitionTypesTest, FloorUnderlayOpcodes)
{
    // Texture -1 means none, and a scale of 1 is what the stored value 128 gives.
    auto d = DecodeRecord<FloorUnderlayType>({0});
    EXPECT_EQ(d->colour, 0);
    EXPECT_EQ(d->textureId, -1);
    EXPECT_EQ(d->scale, 1.0f);
    EXPECT_TRUE(d->flagA && d->flagB);

    // The scale is stored in 128ths: 384 / 128 = 3. The first sentinel's 128 equals the default
    // scale, so the check can pass just through the second.
    const SentinelOpcode<FloorUnderlayType> sentinel{3, W().U16(128).Take(), W().U16(384).Take(),
                                                     [](const FloorUnderlayType& u) { EXPECT_EQ(u.scale, 3.0f); }};
    // The three colour bytes of opcode 1 are read but not kept, so colour remains 0. For the
    // texture, 0xFFFF is turned into -1.
    RunOpcodeTable<FloorUnderlayType>(
        sentinel, {
                      {"1 colour skipped", 1, W().Colour(0x123456).Take(),
                       [](const FloorUnderlayType& u) { EXPECT_EQ(u.colour, 0); }},
                      {"2 texture", 2, W().U16(77).Take(), [](const FloorUnderlayType& u) { EXPECT_EQ(u.textureId, 77); }},
                      {"2 none", 2, W().U16(0xFFFF).Take(), [](const FloorUnderlayType& u) { EXPECT_EQ(u.textureId, -1); }},
                      {"4 flag", 4, {}, [](const FloorUnderlayType& u) { EXPECT_FALSE(u.flagA); }},
                      {"unknown 5", 5, {}, nullptr},
                  });
}

TEST_F(SmallDefinitionTypesTest, FloorOverlayOpcodesAndColourConversion)
{
    // The flags differ in their defaults: F and G start out true, E and H false. Opcode 10
    // therefore clears its flag while opcodes 12 and 21 set theirs.
    auto d = DecodeRecord<FloorOverlayType>({0});
    EXPECT_EQ(d->settingE1, 8);
    EXPECT_EQ(d->settingH1, 64);
    EXPECT_EQ(d->settingH2, 255);
    EXPECT_EQ(d->settingH3, 63);
    EXPECT_EQ(d->settingH4, 64);
    EXPECT_TRUE(d->flagF && d->flagG);
    EXPECT_FALSE(d->flagE || d->flagH);

    // White: through the palette with its lightness scaled, so not white.
    const std::uint16_t packed = math::RgbToHsl16(0xFFFFFF);
    // Only the low 7 bits, the lightness, are scaled; a lightness of 100 becomes 100 * 74 / 127 =
    // 58 in whole numbers. The remaining bits pass unchanged into the palette index. The palette
    // colour then moves up 8 bits to make room for the low byte 0xFF.
    const std::uint32_t expectedWhite =
        (math::BuildColourPaletteHsl()[(packed & 0xFF80) | ((packed & 0x7F) * 74 / 127)] << 8) | 0xFF;
    EXPECT_EQ(FloorOverlayType::ConvertColour(0xFFFFFF), expectedWhite);
    EXPECT_NE(expectedWhite, 0xFFFFFFFFu);

    const SentinelOpcode<FloorOverlayType> sentinel{20, W().U16(1).Take(), W().U16(2).Take(),
                                                    [](const FloorOverlayType& o) { EXPECT_EQ(o.settingH3, 2); }};
    // Magenta, 0xFF00FF, gives colour 0 through opcode 1, but opcode 13 stores the same number
    // raw. The texture takes one byte in opcode 2 and two in opcode 3, where 0xFFFF means none.
    // Opcode 9 stores 128ths (64 gives 0.5), opcode 14 multiplies by four (3 gives 12), and opcode
    // 21 sets its flag while its byte must still be read.
    RunOpcodeTable<FloorOverlayType>(
        sentinel,
        {
            {"1 magenta", 1, W().Colour(0xFF00FF).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.colour, 0); }},
            {"1 white", 1, W().Colour(0xFFFFFF).Take(),
             [=](const FloorOverlayType& o) { EXPECT_EQ(static_cast<std::uint32_t>(o.colour), expectedWhite); }},
            {"2 texture byte", 2, W().U8(200).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.textureId, 200); }},
            {"3 texture none", 3, W().U16(0xFFFF).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.textureId, -1); }},
            {"7 secondary", 7, W().Colour(0xFFFFFF).Take(),
             [=](const FloorOverlayType& o) { EXPECT_EQ(static_cast<std::uint32_t>(o.secondaryColour), expectedWhite); }},
            {"9 scale", 9, W().U16(64).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.scale, 0.5f); }},
            {"10", 10, {}, [](const FloorOverlayType& o) { EXPECT_FALSE(o.flagF); }},
            {"11", 11, W().U8(9).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.settingE1, 9); }},
            {"12", 12, {}, [](const FloorOverlayType& o) { EXPECT_TRUE(o.flagE); }},
            {"13 raw colour", 13, W().Colour(0xFF00FF).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.colour3, 0xFF00FF); }},
            {"14 times 4", 14, W().U8(3).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.settingH1, 12); }},
            {"16", 16, W().U8(7).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.settingH2, 7); }},
            {"21", 21, W().U8(2).Take(), [](const FloorOverlayType& o) { EXPECT_TRUE(o.flagH); }},
            {"22", 22, W().U16(300).Take(), [](const FloorOverlayType& o) { EXPECT_EQ(o.settingH4, 300); }},
            {"unknown 15", 15, {}, nullptr},
        });
}

TEST_F(SmallDefinitionTypesTest, EffectAnimationOpcodes)
{
    // The model defaults to 0 but the sequence to -1, so just the latter has a default that says
    // none.
    auto d = DecodeRecord<EffectAnimType>({0});
    EXPECT_EQ(d->modelId, 0);
    EXPECT_EQ(d->sequenceId, -1);
    EXPECT_EQ(d->lightness, 64);
    EXPECT_TRUE(d->flagV);

    // Both scales are stored in 128ths, so 256 gives 2 and the 64 of opcode 5 gives 0.5.
    const SentinelOpcode<EffectAnimType> sentinel{4, W().U16(128).Take(), W().U16(256).Take(),
                                                  [](const EffectAnimType& e) { EXPECT_EQ(e.horizontalScale, 2.0f); }};
    // Opcode 6 converts degrees to radians, 90 becoming about 1.5708. Opcode 7 adds a signed byte
    // to the base of 64: 0xF6 is -10, which gives 54. Opcodes 9 and 16 both select mode 3, the
    // first with a fixed value and the second with a 32-bit one, while opcode 15 sets the value.
    // Opcodes 8, 44 and 45 have data that must be consumed although nothing is checked of it.
    RunOpcodeTable<EffectAnimType>(
        sentinel,
        {
            {"1 wide model", 1, W().SmartId(70000).Take(), [](const EffectAnimType& e) { EXPECT_EQ(e.modelId, 70000); }},
            {"2 none", 2, W().SmartId(-1).Take(), [](const EffectAnimType& e) { EXPECT_EQ(e.sequenceId, -1); }},
            {"5", 5, W().U16(64).Take(), [](const EffectAnimType& e) { EXPECT_EQ(e.verticalScale, 0.5f); }},
            {"6 degrees", 6, W().U16(90).Take(),
             [](const EffectAnimType& e) { EXPECT_NEAR(e.rotation, 1.5707963f, 1e-5f); }},
            {"7 F6", 7, W().U8(0xF6).Take(), [](const EffectAnimType& e) { EXPECT_EQ(e.lightness, 54); }},
            {"8 skipped", 8, W().U8(1).Take(), nullptr},
            {"9", 9, {}, [](const EffectAnimType& e) { EXPECT_EQ(e.mode, 3); EXPECT_EQ(e.modeValue, 8224); }},
            {"10", 10, {}, [](const EffectAnimType& e) { EXPECT_TRUE(e.flagK); }},
            {"15", 15, W().U16(500).Take(), [](const EffectAnimType& e) { EXPECT_EQ(e.modeValue, 500); }},
            {"16", 16, W().I32(-2).Take(), [](const EffectAnimType& e) { EXPECT_EQ(e.mode, 3); EXPECT_EQ(e.modeValue, -2); }},
            {"40", 40, W().RecolourList({{1, 2}, {3, 4}}).Take(),
             [](const EffectAnimType& e) {
                 // The pairs 1 to 2 and 3 to 4 are split into two lists of equal length; the same
                 // index in both belongs to one replacement.
                 EXPECT_EQ(e.recolours.from, (std::vector<std::uint16_t>{1, 3}));
                 EXPECT_EQ(e.recolours.to, (std::vector<std::uint16_t>{2, 4}));
             }},
            {"41", 41, W().RecolourList({{9, 8}}).Take(),
             [](const EffectAnimType& e) { EXPECT_EQ(e.retextures.to, (std::vector<std::uint16_t>{8})); }},
            {"44", 44, W().U16(1).Take(), nullptr},
            {"45", 45, W().U16(1).Take(), nullptr},
            {"46", 46, {}, [](const EffectAnimType& e) { EXPECT_FALSE(e.flagV); }},
            {"unknown 3", 3, {}, nullptr},
        });
}

TEST_F(SmallDefinitionTypesTest, OverheadBarOpcodes)
{
    // A fadeStart of -1 means that neither opcode 4 nor opcode 11 was given, which differs from
    // the 0 that opcode 4 stores.
    auto d = DecodeRecord<OverheadBarType>({0});
    EXPECT_EQ(d->settingL, 255);
    EXPECT_EQ(d->settingN, 2);
    EXPECT_EQ(d->fadeStart, -1);
    EXPECT_EQ(d->step, 1);
    EXPECT_EQ(d->displayTime, 70);
    EXPECT_EQ(d->variants[2].background, -1);

    // The default display time is 70, so the checked value of 2 must come from the closing
    // sentinel.
    const SentinelOpcode<OverheadBarType> sentinel{5, W().U16(1).Take(), W().U16(2).Take(),
                                                   [](const OverheadBarType& b) { EXPECT_EQ(b.displayTime, 2); }};
    // Opcodes 7 and 8 fill variant 0, 9 and 10 variant 1, and 12 and 13 variant 2, the fill coming
    // first in each pair. Opcode 11 breaks the run: it belongs to fadeStart and has a plain 16-bit
    // value. Opcodes 1 and 6 each skip two bytes.
    RunOpcodeTable<OverheadBarType>(
        sentinel,
        {
            {"1 skipped", 1, W().U16(9).Take(), nullptr},
            {"6 skipped", 6, W().U16(9).Take(), nullptr},
            {"2", 2, W().U8(4).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.settingL, 4); }},
            {"3", 3, W().U8(5).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.settingM, 5); }},
            {"4", 4, {}, [](const OverheadBarType& b) { EXPECT_EQ(b.fadeStart, 0); }},
            {"7", 7, W().SmartId(40000).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.variants[0].fill, 40000); }},
            {"8", 8, W().SmartId(8).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.variants[0].background, 8); }},
            {"9", 9, W().SmartId(9).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.variants[1].fill, 9); }},
            {"10", 10, W().SmartId(10).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.variants[1].background, 10); }},
            {"11", 11, W().U16(11).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.fadeStart, 11); }},
            {"12", 12, W().SmartId(12).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.variants[2].fill, 12); }},
            {"13", 13, W().SmartId(13).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.variants[2].background, 13); }},
            {"14", 14, W().SmartId(14).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.centreSprite, 14); }},
            {"15", 15, W().SmartId(15).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.endSprite, 15); }},
            {"16", 16, {}, [](const OverheadBarType& b) { EXPECT_TRUE(b.stretched); }},
            {"17", 17, W().U8(6).Take(), [](const OverheadBarType& b) { EXPECT_EQ(b.settingN, 6); }},
            {"unknown 18", 18, {}, nullptr},
        });
}

TEST_F(SmallDefinitionTypesTest, OverheadMarkOpcodes)
{
    // The default colour is white, which a record may also name, so colourSet is what tells a
    // chosen white from the default.
    auto d = DecodeRecord<OverheadMarkType>({0});
    EXPECT_EQ(d->colour, 0xFFFFFF);
    EXPECT_FALSE(d->colourSet);
    EXPECT_EQ(d->settingD1, 70);
    EXPECT_EQ(d->settingF1, -1);
    // With multiplier and divisor both 1, an amount is shown as it is.
    EXPECT_EQ(d->multiplier, 1);
    EXPECT_EQ(d->divisor, 1);
    EXPECT_TRUE(d->transformIds.empty());

    const SentinelOpcode<OverheadMarkType> sentinel{9, W().U16(1).Take(), W().U16(2).Take(),
                                                    [](const OverheadMarkType& m) { EXPECT_EQ(m.settingD1, 2); }};
    // The sprite opcodes are not in slot order: 3, 5, 4 and 6 fill slots 0, 1, 2 and 3. Opcode 11
    // sets settingF1 to 0, while opcode 14 reads a value for it. Opcodes 7, 10, 13, 16, 19 and 20
    // read signed 16-bit numbers, so negative values must survive.
    RunOpcodeTable<OverheadMarkType>(
        sentinel,
        {
            {"1", 1, W().SmartId(3).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.font, 3); }},
            {"2", 2, W().Colour(0x102030).Take(),
             [](const OverheadMarkType& m) { EXPECT_EQ(m.colour, 0x102030); EXPECT_TRUE(m.colourSet); }},
            {"3", 3, W().SmartId(31).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.sprites[0], 31); }},
            {"4", 4, W().SmartId(33).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.sprites[2], 33); }},
            {"5", 5, W().SmartId(32).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.sprites[1], 32); }},
            {"6", 6, W().SmartId(34).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.sprites[3], 34); }},
            {"7 signed", 7, W().I16(-4).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.settingX1, -4); }},
            {"8 text", 8, W().VersionedString("x %1").Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.text, "x %1"); }},
            {"10 signed", 10, W().I16(-5).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.settingY1, -5); }},
            {"11", 11, {}, [](const OverheadMarkType& m) { EXPECT_EQ(m.settingF1, 0); }},
            {"12", 12, W().U8(200).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.settingP, 200); }},
            {"13", 13, W().I16(-6).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.settingQ, -6); }},
            {"14", 14, W().U16(600).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.settingF1, 600); }},
            {"16", 16, W().I16(-1).I16(2).Take(),
             [](const OverheadMarkType& m) { EXPECT_EQ(m.offsetR, -1); EXPECT_EQ(m.offsetS, 2); }},
            {"17", 17, W().U16(0xFFFF).U16(7).U8(2).U16(10).U16(0xFFFF).U16(12).Take(),
             [](const OverheadMarkType& m) {
                 // The byte 2 is the last index, not a count, so three ids follow: 10, none and
                 // 12. A further -1 is appended as the entry for values out of range, and 0xFFFF
                 // becomes -1 in each place.
                 EXPECT_EQ(m.transformVarbit, -1);
                 EXPECT_EQ(m.transformVariable, 7);
                 EXPECT_EQ(m.transformIds, (std::vector<std::int32_t>{10, -1, 12, -1}));
             }},
            {"18", 18, W().U16(4).U16(0xFFFF).U16(99).U8(0).U16(10).Take(),
             [](const OverheadMarkType& m) {
                 // Opcode 18 has one more number ahead of the last index. That number, 99, takes
                 // the final place instead of -1, and a last index of 0 still means one id.
                 EXPECT_EQ(m.transformVarbit, 4);
                 EXPECT_EQ(m.transformIds, (std::vector<std::int32_t>{10, 99}));
             }},
            {"19", 19, W().I16(-3).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.multiplier, -3); }},
            {"20", 20, W().I16(4).Take(), [](const OverheadMarkType& m) { EXPECT_EQ(m.divisor, 4); }},
            {"unknown 15", 15, {}, nullptr},
        });
    // A versioned string whose version byte is not 0 is empty and takes one byte.
    auto versioned = DecodeRecord<OverheadMarkType>(W().U8(8).U8(1).U8(9).U16(5).End().Take());
    // The version byte 1 ends the string at once, so the following 9 is read as an opcode with the
    // value 5. Had the text been read, settingD1 would have stayed at 70.
    EXPECT_EQ(versioned->text, "");
    EXPECT_EQ(versioned->settingD1, 5);
}

// The decoders read through a cursor of their own and hand its position back: DecodeAll leaves the
// reader just after the record's 0 (what follows untouched), or at the end of bytes that end with an
// opcode's data; one opcode's Decode takes that opcode's data and no more, and cut data fails the reader.
TEST_F(SmallDefinitionTypesTest, DecodersLeaveTheReaderJustAfterWhatTheyRead)
{
    struct Case {
        const char* name;
        // A factory rather than one object, because each check below needs a definition that no
        // earlier decode has touched.
        std::function<std::unique_ptr<Definition>()> make;
        std::vector<std::uint8_t> opcode;  // the opcode byte, then its data
    };
    const Case cases[] = {
        {"underlay", [] { return std::make_unique<FloorUnderlayType>(nullptr, 1); }, W().U8(3).U16(256).Take()},
        {"effect", [] { return std::make_unique<EffectAnimType>(nullptr, 1); },
         W().U8(40).RecolourList({{1, 2}, {3, 4}}).Take()},
        {"bar", [] { return std::make_unique<OverheadBarType>(nullptr, 1); }, W().U8(7).SmartId(40000).Take()},
        {"mark", [] { return std::make_unique<OverheadMarkType>(nullptr, 1); },
         W().U8(8).VersionedString("a %1").Take()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opcode appears twice, so a decoder that loses its place after the first would fail
        // on the second. The end byte follows, then six bytes outside the record.
        std::vector<std::uint8_t> bytes = c.opcode;
        bytes.insert(bytes.end(), c.opcode.begin(), c.opcode.end());
        bytes.push_back(0);
        // Taken before the extra bytes are added, so it marks the place just behind the end byte.
        const std::size_t recordEnd = bytes.size();
        bytes.insert(bytes.end(), {5, 6, 7, 8, 9, 10});
        io::ByteReader reader(bytes);
        EXPECT_TRUE(c.make()->DecodeAll(reader).IsReady());
        EXPECT_EQ(reader.Position(), recordEnd);

        // Here the bytes stop right after the opcode's data, with no end byte; that counts as a
        // complete record, not as a failure.
        io::ByteReader unended(c.opcode);
        EXPECT_TRUE(c.make()->DecodeAll(unended).IsReady());
        EXPECT_EQ(unended.Remaining(), 0u);

        // Decode gets the opcode number as an argument, so the opcode byte is left out of the
        // data. The one extra byte must be the one left over.
        std::vector<std::uint8_t> data(c.opcode.begin() + 1, c.opcode.end());
        data.push_back(0x55);
        io::ByteReader single(data);
        c.make()->Decode(single, c.opcode[0]);
        EXPECT_FALSE(single.HasFailed());
        EXPECT_EQ(single.Remaining(), 1u);
        // Removes two bytes: the extra one and the last byte of the real data. For the underlay
        // that leaves one of its two scale bytes.
        io::ByteReader cut(data.data(), data.size() - 2);
        c.make()->Decode(cut, c.opcode[0]);
        EXPECT_TRUE(cut.HasFailed());
        // A failed read also moves the reader to the end, so nothing is left for a caller to
        // decode by mistake.
        EXPECT_EQ(cut.Remaining(), 0u);
    }
}

TEST_F(SmallDefinitionTypesTest, MarkAmountsReplaceEveryPlaceholderIn64Bits)
{
    OverheadMarkType mark(nullptr, 1);
    mark.text = "%1 of %1";
    mark.multiplier = 3;
    mark.divisor = 2;
    // The amount is multiplied before it is divided: 5 * 3 / 2 = 7 in whole numbers. Dividing
    // first would give 6.
    EXPECT_EQ(mark.FormatAmount(5), "7 of 7");
    mark.text = "%1";
    mark.multiplier = 32767;
    mark.divisor = 1;
    // The product 2000000000 * 32767 does not fit in 32 bits, so the multiplication itself has to
    // be done in 64.
    EXPECT_EQ(mark.FormatAmount(2000000000), "65534000000000");
    mark.divisor = 0;
    // A divisor of 0 skips the division, leaving -4 * 32767 = -131068.
    EXPECT_EQ(mark.FormatAmount(-4), "-131068");
    mark.text = "none";
    EXPECT_EQ(mark.FormatAmount(1), "none");
}

TEST_F(SmallDefinitionTypesTest, MarkTransformsPickTheEntryOfTheValue)
{
    testing::FakeDefinitionSource source;
    testing::FakeVariableProvider provider;
    for (std::int32_t id : {10, 11, 12})
        source.marks[id] = MakeShared<OverheadMarkType>(nullptr, id);
    // The source must know a variable or varbit before its value counts; variable 8, used further
    // down, is deliberately not registered.
    source.knownVariables[7] = true;
    source.knownVarbits[4] = true;

    // Held by a shared pointer because Resolve can return the mark itself as one.
    auto mark = MakeShared<OverheadMarkType>(nullptr, 1);
    // Opcode 17: variable 7, ids a, b, c = 10, 11, 12.
    auto decoded = DecodeRecord<OverheadMarkType>(W().U8(17).U16(0xFFFF).U16(7).U8(2).U16(10).U16(11).U16(12).End().Take());
    // Copies just the transform fields, so the shared mark behaves as if it had been decoded from
    // the record.
    mark->transformVarbit = decoded->transformVarbit;
    mark->transformVariable = decoded->transformVariable;
    mark->transformIds = decoded->transformIds;
    struct Case {
        std::int32_t value;
        std::int32_t expected;
    };
    // The decoded list is 10, 11, 12, -1. Values 0 to 2 pick their own entry, while 3 and -1 are
    // out of range and take the last one, whose -1 yields no mark.
    for (const Case c : {Case{0, 10}, Case{1, 11}, Case{2, 12}, Case{3, -1}, Case{-1, -1}}) {
        provider.variables[7] = Variant(c.value);
        shared_ptr<OverheadMarkType> shown = mark->Resolve(&provider, &source);
        EXPECT_EQ(shown ? shown->GetId() : -1, c.expected) << c.value;
    }
    // A string where an integer belongs reads as -1: the last entry.
    provider.variables[7] = Variant(std::string_view("x"));
    EXPECT_FALSE(mark->Resolve(&provider, &source));

    // Through a varbit; a variable the source does not know takes the last entry.
    mark->transformVarbit = 4;
    // The varbit goes first when both are set: variable 7 still holds a string, which would have
    // given no mark, yet the result is entry 1.
    provider.varbits[4] = 1;
    EXPECT_EQ(mark->Resolve(&provider, &source)->GetId(), 11);
    mark->transformVarbit = -1;
    mark->transformVariable = 8;
    // The last entry changes from -1 to 12 so that falling back to it gives a mark that can be
    // told from no result.
    mark->transformIds.back() = 12;
    EXPECT_EQ(mark->Resolve(&provider, &source)->GetId(), 12);

    // No transform or no provider: the mark itself.
    auto plain = MakeShared<OverheadMarkType>(nullptr, 2);
    EXPECT_EQ(plain->Resolve(&provider, &source), plain);
    // Without a provider there is no value to choose by, so even a mark with transforms returns
    // itself.
    EXPECT_EQ(mark->Resolve(nullptr, &source), mark);
}

TEST_F(SmallDefinitionTypesTest, AnimationMasksFlagIndicesAndWeighBones)
{
    // The arrays are not allocated until an opcode needs them, so callers must check for empty
    // before indexing.
    auto empty = DecodeRecord<AnimMaskType>({0});
    EXPECT_TRUE(empty->IndexFlags().empty());
    EXPECT_TRUE(empty->BoneWeights().empty());
    EXPECT_FALSE(empty->HasData());

    // Opcode 2 with a count of 2 and the indices 5 and 700.
    auto flags = DecodeRecord<AnimMaskType>(W().U8(2).SmartNumber(2).SmartNumber(5).SmartNumber(700).End().Take());
    ASSERT_EQ(flags->IndexFlags().size(), 800u);
    EXPECT_EQ(flags->IndexFlags()[5], 1);
    EXPECT_EQ(flags->IndexFlags()[700], 1);
    // Exactly two entries are set, so nothing but the listed indices was flagged.
    EXPECT_EQ(std::count(flags->IndexFlags().begin(), flags->IndexFlags().end(), 1), 2);
    EXPECT_TRUE(flags->HasData());

    // The first byte, 255, is the weight of bones that are not listed; then one bone follows,
    // number 3, with the weight 0.
    auto weights = DecodeRecord<AnimMaskType>(W().U8(4).U8(255).SmartNumber(1).SmartNumber(3).U8(0).End().Take());
    ASSERT_EQ(weights->BoneWeights().size(), 256u);
    EXPECT_EQ(weights->BoneWeights()[3], 0.0f);
    // Weights are bytes divided by 255, so bone 4 gets the general weight of 255 / 255 = 1.
    EXPECT_EQ(weights->BoneWeights()[4], 1.0f);
    EXPECT_TRUE(weights->HasData());

    // The last of 2, 3 and 4 decides the data flag; indices past the arrays are ignored.
    auto last = DecodeRecord<AnimMaskType>(
        W().U8(2).SmartNumber(1).SmartNumber(900).U8(4).U8(51).SmartNumber(0).End().Take());
    // Opcode 4 came last and listed no bones, so there is no data.
    EXPECT_FALSE(last->HasData());
    // Index 900 lies past the 800 flags and is dropped without failing the record.
    EXPECT_EQ(std::count(last->IndexFlags().begin(), last->IndexFlags().end(), 1), 0);
    // With no bones listed, bone 100 has the general weight 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(last->BoneWeights()[100], 0.2f);

    // Opcode 3: 1 + 1 + 2 x (1 + 1) bytes, read and ignored.
    const auto skipped = W().U8(3).U8(9).SmartNumber(2).SmartNumber(1).U8(1).SmartNumber(2).U8(2).U8(2).SmartNumber(1).SmartNumber(6).End().Take();
    auto three = DecodeRecord<AnimMaskType>(skipped);
    // The opcode 2 behind the skipped data is read correctly, which proves that opcode 3 consumed
    // exactly its own bytes.
    EXPECT_EQ(three->IndexFlags()[6], 1);
    EXPECT_TRUE(three->HasData());

    const SentinelOpcode<AnimMaskType> sentinel{2, W().SmartNumber(1).SmartNumber(5).Take(),
                                                W().SmartNumber(1).SmartNumber(9).Take(), [](const AnimMaskType& m) {
                                                    EXPECT_EQ(m.IndexFlags()[9], 1);
                                                    // Index 5 was flagged by the first sentinel. Finding
                                                    // it cleared shows that a second opcode 2 replaces
                                                    // the flags instead of adding to them.
                                                    EXPECT_EQ(m.IndexFlags()[5], 0);
                                                }};
    RunOpcodeTable<AnimMaskType>(
        sentinel, {
                      {"3", 3, W().U8(0).SmartNumber(1).SmartNumber(200).U8(1).Take(), nullptr},
                      {"4", 4, W().U8(0).SmartNumber(1).SmartNumber(200).U8(255).Take(),
                       [](const AnimMaskType& m) { EXPECT_EQ(m.BoneWeights()[200], 1.0f); }},
                      {"unknown 1", 1, {}, nullptr},
                  });
}

// A sprite source answering per id as a test sets it, recording every load.
class RecordingSpriteSource final : public OverheadSpriteSource {
public:
    // Derives from CachedObject so that the side cache can hold it, and carries its id so that a
    // test can tell which sprite came back.
    struct Sprite final : CachedObject {
        explicit Sprite(std::int32_t id) : id(id) {}
        std::int32_t id;
        bool valid = true;
    };
    const LoadResult& Load(std::int32_t spriteId, shared_ptr<CachedObject>& out) override
    {
        // Recorded before the outcome is known, so attempts that end in Pending or Failed are
        // listed too.
        loads.push_back(spriteId);
        // Pending is tested ahead of missing, so an id in both sets stays pending. In both cases
        // out is left untouched.
        if (pending.count(spriteId))
            return LoadResult::Pending();
        if (missing.count(spriteId))
            return LoadResult::Failed();
        auto sprite = MakeShared<Sprite>(spriteId);
        // Validity is fixed at the time of loading; changing the invalid set later does not affect
        // sprites already handed out.
        sprite->valid = !invalid.count(spriteId);
        out = sprite;
        return LoadResult::Ready();
    }
    // The cast holds as long as the sprites passed in were made by this source.
    bool IsValid(const CachedObject& sprite) const override { return static_cast<const Sprite&>(sprite).valid; }

    std::vector<std::int32_t> loads;
    std::set<std::int32_t> pending;
    std::set<std::int32_t> missing;
    std::set<std::int32_t> invalid;
};

// Turns a null sprite into -1, so that an unexpected miss shows up as a failed comparison instead
// of a crash.
std::int32_t SpriteId(const shared_ptr<CachedObject>& sprite)
{
    return sprite ? static_cast<const RecordingSpriteSource::Sprite&>(*sprite).id : -1;
}

TEST_F(SmallDefinitionTypesTest, OverheadSpritesLoadTogetherAndPendingOnesLeaveTheCache)
{
    testing::FakeKx5Client content;
    ArchiveDescriptor archive;
    const TypeDescriptor type{46, 0, 0};
    // The test uses the list for its side cache; its definitions are not loaded. It is declared
    // before the mark and the bar that keep a pointer to it.
    SideCacheList<SmallSideCache> list(nullptr, nullptr, content, archive, type, 32);
    OverheadMarkType mark(&list, 1);
    mark.sprites[0] = 10;
    mark.sprites[1] = 11;
    // A slot without a sprite, which must not lead to a load.
    mark.sprites[2] = -1;
    mark.sprites[3] = 13;
    RecordingSpriteSource source;
    source.pending = {11};

    // The id -1 is answered before the source is touched, so even the mark's other sprites are not
    // loaded yet.
    EXPECT_FALSE(mark.GetSprite(source, -1));
    EXPECT_TRUE(source.loads.empty());
    // The first ask loads every sprite of the mark; the pending one is not cached.
    EXPECT_EQ(SpriteId(mark.GetSprite(source, 13)), 13);
    // The loads follow the slots in order and pass over the empty one.
    EXPECT_EQ(source.loads, (std::vector<std::int32_t>{10, 11, 13}));
    // Sprites 10 and 13 are cached; the pending 11 is left out, so a later ask can try it again.
    EXPECT_EQ(list.GetSideCache().GetCount(), 2u);
    EXPECT_FALSE(mark.GetSprite(source, 11));
    EXPECT_EQ(list.GetSideCache().GetCount(), 2u);
    // Cached valid sprites answer without loading; the pending one is asked for again.
    source.loads.clear();
    EXPECT_EQ(SpriteId(mark.GetSprite(source, 10)), 10);
    EXPECT_TRUE(source.loads.empty());
    source.pending.clear();
    // Sprite 11 can load now. The log then shows it alone, because 10 and 13 are cached and valid.
    EXPECT_EQ(SpriteId(mark.GetSprite(source, 11)), 11);
    EXPECT_EQ(source.loads, (std::vector<std::int32_t>{11}));

    // A bar without a list has no cache.
    OverheadBarType bar(nullptr, 2);
    bar.centreSprite = 5;
    // The sprite is one of the bar's own, so the empty answer comes from the null list and not
    // from an unknown id.
    EXPECT_FALSE(bar.GetSprite(source, 5));
    OverheadBarType listed(&list, 3);
    listed.endSprite = 7;
    // Set before the first load, since the source decides validity when it creates the sprite.
    source.invalid = {7};
    // An invalid cached sprite is not loaded again: the lookup answers what the cache holds.
    EXPECT_EQ(SpriteId(listed.GetSprite(source, 7)), 7);
    source.loads.clear();
    EXPECT_EQ(SpriteId(listed.GetSprite(source, 7)), 7);
    // The repeated lookup returns the invalid sprite without a load, so callers cannot take a
    // returned sprite as valid.
    EXPECT_TRUE(source.loads.empty());
}

}  // namespace
}  // namespace kor::config
