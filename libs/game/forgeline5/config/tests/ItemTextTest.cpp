#include "game/forgeline5/config/ItemText.h"

#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/ItemManagerWorld.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kor::config::DefinitionManager;
using kor::config::ItemText;
using kor::config::testing::ItemManagerFixture;
using kor::config::testing::RecordWriter;

// The letters by language: thousands, millions, thousand millions, million millions, above.
const char* const kItemAmountLetters[7][5] = {{"K", "M", "B", "T", "Q"}, {"K", "M", "G", "T", "P"}, {"K", "M", "G", "T", "P"},
                                    {"K", "M", "B", "T", "Q"}, {"", "", "", "", ""},      {"", "", "", "", ""},
                                    {"K", "M", "B", "T", "Q"}};

TEST(ItemTextTest, StackSizeTextGroupsDigitsAndAbbreviates)
{
    struct SizeCase {
        std::uint64_t amount;
        const char* grouped;  // Python's format(amount, ',')
        int magnitude;        // -1: shown whole in yellow
        const char* shortPart;
    };
    const SizeCase cases[] = {
        {0, "0", -1, nullptr},
        {99999, "99,999", -1, nullptr},
        {100000, "100,000", 0, "100"},
        {123456, "123,456", 0, "123"},
        {1234567, "1,234,567", 0, "1,234"},
        {99999999, "99,999,999", 1, "99"},
        {1234567890, "1,234,567,890", 2, "1"},
        {999999999999ULL, "999,999,999,999", 2, "999"},
        {1000000000000ULL, "1,000,000,000,000", 3, "1"},
        {18446744073709551615ULL, "18,446,744,073,709,551,615", 4, "18,446"},
    };
    // 9 lies outside the table: English.
    for (std::int32_t language : {0, 1, 2, 3, 4, 5, 6, 9}) {
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(std::to_string(language) + " " + c.grouped);
            std::string out = "stale";
            ItemText::StackSizeText(out, c.amount, language);
            if (c.magnitude < 0) {
                EXPECT_EQ(out, std::string("<col=ffff00>") + c.grouped + "</col>");
                continue;
            }
            const std::string colour = c.magnitude == 0 ? "<col=ffffff>" : "<col=00ff80>";
            const char* letter = kItemAmountLetters[language < 7 ? language : 0][c.magnitude];
            EXPECT_EQ(out, " " + colour + c.shortPart + letter + " (" + c.grouped + ")</col>");
        }
    }
}

// Items: 0 "Coins" stackable, 1 "Sword", 2 "Arrow" of stack mode 2; amount colours 1 to 6 set.
class ItemTextWorldTest : public ItemManagerFixture {
protected:
    DefinitionManager& LoadItems()
    {
        return LoadWith({RecordWriter().U8(2).String("Coins").U8(11).End().Take(),
                         RecordWriter().U8(2).String("Sword").End().Take(),
                         RecordWriter().U8(2).String("Arrow").U8(165).End().Take()},
                        RecordWriter()
                            .U8(17).U32(0x00000001).U8(18).U32(0x00ABCDEF).U8(19).U32(0xFF000003)
                            .U8(26).U32(0x12345604).U8(27).U32(0x00000A05).U8(28).U32(0xDEADBE06)
                            .End()
                            .Take());
    }
};

TEST_F(ItemTextWorldTest, TheManagerMakesTheItemList)
{
    DefinitionManager& manager = LoadItems();
    ASSERT_NE(Items(), nullptr);
    EXPECT_EQ(Items()->GetManager(), &manager);
    EXPECT_TRUE(Items()->HasFullContent());
    ASSERT_TRUE(Items()->Get(0));
    EXPECT_EQ(Items()->Get(0)->name, "Coins");
}

TEST_F(ItemTextWorldTest, MenuNames)
{
    DefinitionManager& manager = LoadItems();
    struct MenuCase {
        std::int32_t id;
        std::uint64_t amount;
        std::int32_t language;
        bool answer;
        const char* text;
    };
    const MenuCase cases[] = {
        {0, 1, 0, true, "<col=ff9040>Coins</col> x <col=ffff00>1</col>"},
        {1, 1, 0, true, "Sword"},
        {2, 1, 0, true, "Arrow"},
        {1, 2, 0, true, "<col=ff9040>Sword</col> x <col=ffff00>2</col>"},
        {0, 123456, 0, true, "<col=ff9040>Coins</col> x  <col=ffffff>123K (123,456)</col>"},
        {0, 1234567890, 1, true, "<col=ff9040>Coins</col> x  <col=00ff80>1G (1,234,567,890)</col>"},
        {0, UINT64_MAX, 0, true, "Coins"},
        {1, UINT64_MAX, 0, true, "Sword"},
        {-1, 5, 0, false, ""},
        {50, 5, 0, false, ""},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " x " + std::to_string(c.amount));
        std::string out = "stale";
        EXPECT_EQ(ItemText::MenuName(out, c.id, c.amount, &manager, c.language), c.answer);
        EXPECT_EQ(out, c.text);
    }
    std::string out;
    EXPECT_FALSE(ItemText::MenuName(out, 0, 1, nullptr, 0));
}

TEST_F(ItemTextWorldTest, ShortAmounts)
{
    DefinitionManager& manager = LoadItems();
    struct ShortCase {
        std::int32_t id;
        std::int64_t amount;
        std::int32_t mode;
        std::int32_t language;
        bool answer;
        const char* text;
    };
    const ShortCase cases[] = {
        {0, 0, 1, 0, true, "<col=00000001>0</col>"},
        {0, 99999, 1, 0, true, "<col=00000001>99999</col>"},
        {0, 100000, 1, 0, true, "<col=00ABCDEF>100K</col>"},
        {0, 9999999, 1, 0, true, "<col=00ABCDEF>9999K</col>"},
        {0, 10000000, 1, 0, true, "<col=FF000003>10M</col>"},
        {0, 9999999999LL, 1, 0, true, "<col=FF000003>9999M</col>"},
        {0, 10000000000LL, 1, 1, true, "<col=12345604>10G</col>"},
        {0, 10000000000000LL, 1, 0, true, "<col=00000A05>10T</col>"},
        {0, 10000000000000000LL, 1, 2, true, "<col=DEADBE06>10P</col>"},
        {0, INT64_MAX, 1, 0, true, "<col=DEADBE06>9223Q</col>"},
        {0, 9999999, 1, 4, true, "<col=00ABCDEF>9999</col>"},
        // Mode 2: only stackable items or amounts other than 1; other modes show nothing.
        {1, 1, 2, 0, true, ""},
        {2, 1, 2, 0, true, ""},
        {0, 1, 2, 0, true, "<col=00000001>1</col>"},
        {1, 5, 2, 0, true, "<col=00000001>5</col>"},
        {0, 5, 0, 0, true, ""},
        {0, -1, 1, 0, false, ""},
        {-1, 5, 1, 0, false, ""},
        {50, 5, 1, 0, false, ""},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " x " + std::to_string(c.amount) + " mode " + std::to_string(c.mode));
        std::string out = "stale";
        EXPECT_EQ(ItemText::ShortAmountText(out, c.id, c.amount, c.mode, &manager, c.language), c.answer);
        EXPECT_EQ(out, c.text);
    }
}

}  // namespace
