#include "game/forgeline5/entities/PlayerAppearanceRecord.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using testing::FakeAppearanceDefinitions;

// Writes appearance blocks over the fake definitions' layout: slots 0, 1 (customisable), 2 (not
// sent), 3; colour slots of 5 and 3 colours, one texture-colour slot of 2.
struct AppearanceBlock {
    std::vector<std::uint8_t> bytes;
    void U8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) { U8(v >> 8), U8(v); }
    void Name(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        U8(0);
    }
    // A plain body: slot 0 a kit, slot 1 an item, slot 3 empty; no customisation; colours.
    void Body(std::uint32_t kit, std::uint32_t item, std::vector<std::uint8_t> colours = {1, 2, 1})
    {
        U16(AppearanceBody::kKitBase + kit);
        U16(AppearanceBody::kItemBase + item);
        U8(0);
        U16(0);
        bytes.insert(bytes.end(), colours.begin(), colours.end());
        U16(808);
    }
    // Name, combat level 90, level with bonus 95, range 10, no sounds.
    void Tail(const std::string& name = "Ann")
    {
        Name(name);
        U8(90), U8(95), U8(10), U8(0);
    }
};

TEST(AppearanceRecordTest, ReadsAPlainBlock)
{
    FakeAppearanceDefinitions definitions;
    definitions.itemTeams[40] = 7;
    AppearanceBlock b;
    b.U8(0x18), b.U8(1);
    b.Body(3, 40);
    b.Tail();
    AppearanceRecord record;
    ASSERT_TRUE(record.Decode(b.bytes, definitions));
    EXPECT_EQ(record.GetSize(), 4);
    EXPECT_EQ(record.titleId, -1);
    EXPECT_TRUE(record.pairs.empty());
    EXPECT_EQ(record.visibility, 1);
    EXPECT_EQ(record.body.wornSlots, (std::vector<std::int64_t>{AppearanceBody::Kit(3), AppearanceBody::Item(40),
                                                                 AppearanceBody::kEmptySlot, AppearanceBody::kEmptySlot}));
    EXPECT_EQ(record.body.team, 7);
    EXPECT_EQ(record.body.baseAnimationSet, 808);
    EXPECT_EQ(record.body.colours, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(record.body.textureColours, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(record.name, "Ann");
    EXPECT_EQ(record.combatLevel, 90);
    EXPECT_EQ(record.levelWithBonus, 95);
    EXPECT_EQ(record.levelRange, 10);
    EXPECT_EQ(record.skillTotal, 0);
    // Radius 0: no sounds.
    EXPECT_EQ(record.soundIds, (std::array<std::int32_t, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(record.soundVolume, -1);
    EXPECT_FALSE(record.HasAmbientSounds());
    EXPECT_TRUE(record.title.empty());
    EXPECT_EQ(record.titleNamePosition, 0u);

    // A privileged local player in the live environment sees the player whatever the byte says.
    definitions.seesEveryPlayer = true;
    ASSERT_TRUE(record.Decode(b.bytes, definitions));
    EXPECT_EQ(record.visibility, 0);
    EXPECT_EQ(record.name, "Ann");
}

TEST(AppearanceRecordTest, FormsAndLimits)
{
    FakeAppearanceDefinitions definitions;
    // NPC form shown as the player's own body (0x7FFF): the team byte follows, no mask; colour
    // bytes equal to their slot's count become 0; a skill total of 0xFFFF is -1; sounds.
    AppearanceBlock b;
    b.U8(0x04 | 0x02), b.U8(2), b.U16(300), b.U8(4), b.U16(301), b.U8(5), b.U8(0);
    b.U16(0xffff), b.U16(0x7fff), b.U8(9);
    b.U8(5), b.U8(3), b.U8(2);
    b.U16(0xffff);
    b.Name("");
    b.U8(70), b.U16(0xffff);
    b.U8(6), b.U16(10), b.U16(0xffff), b.U16(12), b.U16(13), b.U8(200);
    AppearanceRecord record;
    ASSERT_TRUE(record.Decode(b.bytes, definitions));
    EXPECT_EQ(record.pairs, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{300, 4}, {301, 5}}));
    EXPECT_EQ(record.body.npcId, -1);
    EXPECT_EQ(record.body.team, 9);
    EXPECT_EQ(record.body.colours, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(record.body.textureColours, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(record.body.baseAnimationSet, -1);
    EXPECT_EQ(record.name, "");
    EXPECT_EQ(record.skillTotal, -1);
    EXPECT_EQ(record.levelWithBonus, 70);
    EXPECT_EQ(record.levelRange, -1);
    EXPECT_EQ(record.soundRadius, 6);
    EXPECT_EQ(record.soundIds, (std::array<std::int32_t, 4>{10, -1, 12, 13}));
    EXPECT_EQ(record.soundVolume, 200);

    // Without the skill-total form a range of 255 is none.
    AppearanceBlock c;
    c.U8(0), c.U8(0);
    c.Body(1, 2);
    c.Name("B");
    c.U8(3), c.U8(4), c.U8(255), c.U8(0);
    ASSERT_TRUE(record.Decode(c.bytes, definitions));
    EXPECT_EQ(record.levelRange, -1);
    EXPECT_EQ(record.soundVolume, -1);
}

TEST(AppearanceRecordTest, CustomisationsFollowTheMask)
{
    FakeAppearanceDefinitions definitions;
    AppearanceBlock b;
    b.U8(0), b.U8(0);
    b.U16(AppearanceBody::kItemBase + 5), b.U16(AppearanceBody::kItemBase + 6), b.U8(0);
    // Customisable slots 0 and 1 are mask bits 0 and 1: only slot 1's record follows.
    b.U16(0x0002), b.U8(77);
    b.U8(0), b.U8(0), b.U8(0), b.U16(1);
    b.Tail();
    AppearanceRecord record;
    ASSERT_TRUE(record.Decode(b.bytes, definitions));
    EXPECT_EQ(record.body.customisations[0], nullptr);
    ASSERT_NE(record.body.customisations[1], nullptr);
    EXPECT_TRUE(record.body.customisations[1]->Equals(testing::ByteCustomisation(77)));

    // A customisation for a slot whose item has no record layout (or no item) cannot be skipped.
    AppearanceBlock c = b;
    c.bytes[4] = static_cast<std::uint8_t>((AppearanceBody::kItemBase + 1500) >> 8);
    c.bytes[5] = static_cast<std::uint8_t>(AppearanceBody::kItemBase + 1500);
    EXPECT_FALSE(record.Decode(c.bytes, definitions));
}

TEST(AppearanceRecordTest, TitlesAndTheirNameMark)
{
    FakeAppearanceDefinitions definitions;
    definitions.titles[{false, 3}] = Variant(std::string_view("<name> the Bold"));
    definitions.titles[{true, 200}] = Variant(std::string_view("Sir "));
    definitions.titles[{false, 4}] = Variant(std::int32_t{12});
    struct Case {
        std::vector<std::uint8_t> head;  // flags and title id
        std::string title;
        std::size_t position;
        bool notText;
    };
    const Case cases[] = {
        {{0x40, 3}, "<name> the Bold", 0, false},
        {{0xc0, 0x80, 200}, "Sir ", std::string::npos, false},
        {{0x40, 4}, "", 0, true},
        // A missing id in an enumeration without a default value: no title.
        {{0x40, 5}, "", 0, false},
    };
    for (const Case& c : cases) {
        AppearanceBlock b;
        b.bytes = c.head;
        b.U8(0);
        b.Body(1, 1);
        b.Tail("Cy");
        AppearanceRecord record;
        ASSERT_TRUE(record.Decode(b.bytes, definitions));
        EXPECT_EQ(record.title, c.title);
        EXPECT_EQ(record.titleNamePosition, c.position);
        EXPECT_EQ(record.titleNotText, c.notText);
    }
}

TEST(AppearanceRecordTest, EveryCutOfABlockFails)
{
    FakeAppearanceDefinitions definitions;
    AppearanceBlock b;
    b.U8(0x46), b.U8(3), b.U8(1), b.U16(300), b.U8(4), b.U8(0);
    b.Body(3, 40);
    b.Name("Dee");
    b.U8(90), b.U8(95), b.U8(10), b.U8(1), b.U16(1), b.U16(2), b.U16(3), b.U16(4), b.U8(5);
    AppearanceRecord record;
    ASSERT_TRUE(record.Decode(b.bytes, definitions));
    for (std::size_t n = 0; n < b.bytes.size(); ++n)
        EXPECT_FALSE(record.Decode(std::span<const std::uint8_t>(b.bytes.data(), n), definitions)) << n;
}

}  // namespace
}  // namespace kor::game
